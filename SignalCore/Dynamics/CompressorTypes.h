#pragma once

// The compressor's settings records and transfer-map forms, shared by the
// compressor's parameters, processing, presets and saved state.
//
// A transfer map maps input level to output level (linear, 1.0 = full
// scale) per channel. The editor form (CompMapStereo) is a sorted map with a
// threshold point and a ceiling; the stored form (TRANSFORM_MAP) is a fixed
// block of points handed to the audio thread and saved; the runtime form
// (RuntimeMap) holds precomputed slopes for the sample loop.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Quendra::DSP::CompressorPrivate {

constexpr int kMapPoints = 666;
constexpr int kRuntimePoints = 668;
constexpr float kMapMarker = -3.0f;
// -1 dB: the highest threshold.
constexpr double kMaxThreshold = 0.8912509381337456;

struct TRANSFORM_PARAMETERS {
    std::int32_t reservedHead[4] = {};
    std::int32_t attack[2] = {};  // units of 10 microseconds
    std::int32_t release[2] = {}; // units of 10 microseconds
    std::int32_t reservedMiddle[10] = {};
    std::int32_t outGain[2] = {}; // tenths of a dB; below -959 silence
    std::int32_t stereoLinkMode = 0;
    std::int16_t autoMakeupGain = 0;
    std::uint16_t sidechainMonitor = 0;
    std::int32_t numPointsL = 0;
    std::int32_t numPointsR = 0;
    std::int32_t lookahead = 0;
    std::int32_t smoothingOrder = 1;
    std::int32_t envelopeType = 0;
    std::int32_t truePeakFactor = 0;
};
static_assert(sizeof(TRANSFORM_PARAMETERS) == 112);
// The leading part saved in the state image (everything up to numPointsR).
constexpr std::size_t kSavedParameterBytes = 96;

struct MapPoint {
    float x = 0.0f;
    float y = 0.0f;
};

struct TRANSFORM_MAP {
    MapPoint points[kMapPoints] = {};
    float relativeLevels[kMapPoints] = {};
    float thresholdX = 0.0f;
    float mapMarker = 0.0f;
};
static_assert(sizeof(TRANSFORM_MAP) == 8000);

// The output level of a point and its level before the ceiling applies.
struct LevelRelative {
    float level = 0.0f;
    float relative = 0.0f;
};

// A channel's editor map: elements sorted by input level, unique keys.
class ChannelMap {
public:
    struct Element {
        float key;
        LevelRelative value;
    };

    // The value of key; a missing key is inserted as {0, 0}.
    LevelRelative& operator[](float key) {
        auto it = LowerBound(key);
        if (it == elements_.end() || it->key != key) {
            it = elements_.insert(it, Element{key, {}});
        }
        return it->value;
    }
    // Index of the element whose key equals key exactly, or -1.
    int Find(float key) const {
        const auto it = std::lower_bound(elements_.begin(), elements_.end(), key,
                                         [](const Element& e, float k) { return e.key < k; });
        return it != elements_.end() && it->key == key ? static_cast<int>(it - elements_.begin()) : -1;
    }
    // Index at which key would be inserted.
    int InsertPosition(float key) { return static_cast<int>(LowerBound(key) - elements_.begin()); }
    void clear() { elements_.clear(); }
    void reserve(std::size_t count) { elements_.reserve(count); }
    bool empty() const { return elements_.empty(); }
    int size() const { return static_cast<int>(elements_.size()); }
    Element& at(int i) { return elements_[static_cast<std::size_t>(i)]; }
    const Element& at(int i) const { return elements_[static_cast<std::size_t>(i)]; }
    bool operator==(const ChannelMap& other) const {
        return std::equal(elements_.begin(), elements_.end(), other.elements_.begin(), other.elements_.end(),
                          [](const Element& a, const Element& b) {
                              return a.key == b.key && a.value.level == b.value.level &&
                                     a.value.relative == b.value.relative;
                          });
    }

private:
    std::vector<Element>::iterator LowerBound(float key) {
        return std::lower_bound(elements_.begin(), elements_.end(), key,
                                [](const Element& e, float k) { return e.key < k; });
    }
    std::vector<Element> elements_;
};

struct CompMapStereo {
    ChannelMap maps[2]; // 0 left, 1 right
    MapPoint thresholdPoint[2];
    float ceiling[2] = {1.0f, 1.0f};
};

// The audio thread's settings object; blocks in saved order, right first.
struct TRANSFORM_PROPS {
    TRANSFORM_PARAMETERS params;
    TRANSFORM_MAP mapR;
    TRANSFORM_MAP mapL;
    std::unique_ptr<CompMapStereo> uiMap;

    TRANSFORM_MAP& Block(int channel) { return channel == 0 ? mapL : mapR; }
    const TRANSFORM_MAP& Block(int channel) const { return channel == 0 ? mapL : mapR; }
    std::int32_t& NumPoints(int channel) { return channel == 0 ? params.numPointsL : params.numPointsR; }
    std::int32_t NumPoints(int channel) const { return channel == 0 ? params.numPointsL : params.numPointsR; }
};

// Which channel the editor's controls show; kept for the editor only.
enum EditChannelMode : std::int32_t { EditBoth = 0, EditLeft = 1, EditRight = 2, EditMono = 3 };

struct TRANSFORM_PROPS_UI {
    TRANSFORM_PARAMETERS params;
    CompMapStereo map;
    EditChannelMode editChannelMode = EditBoth;
};

struct RuntimePoint {
    double x = 0.0;
    double y = 0.0;
    double slope = 0.0;
};

struct RuntimeMap {
    int count = 0;
    RuntimePoint points[kRuntimePoints];
};

} // namespace Quendra::DSP::CompressorPrivate
