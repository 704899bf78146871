// The compressor's saved state: a fixed core (header word, settings image,
// preset and display values) and an extension with the later fields, plus
// the import of the older effect's state record. User interface thread only.

#include "SignalCore/Dynamics/Compressor.h"

#include "Bedrock/FrameworkBase/QuendraException.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace Quendra::DSP {

using namespace CompressorPrivate;

static_assert(std::endian::native == std::endian::little, "the saved state is little-endian");

namespace {

constexpr std::size_t kCoreEnd = 4 + Compressor::kImageSize; // 16100
constexpr std::size_t kMarkerOffset = kCoreEnd + 12;         // 16112

void Put(std::vector<char>& out, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

template <typename T>
void PutValue(std::vector<char>& out, T value) {
    Put(out, &value, sizeof value);
}

// Reads sequentially; a read past the end is damaged data.
class Reader {
public:
    Reader(const std::vector<char>& data) : data_(data) {}
    void Read(void* out, std::size_t size) {
        if (position_ + size > data_.size()) {
            throw QuendraException("Error reading data");
        }
        std::memcpy(out, data_.data() + position_, size);
        position_ += size;
    }
    template <typename T>
    T Value() {
        T value;
        Read(&value, sizeof value);
        return value;
    }
    std::size_t Left() const { return data_.size() - position_; }

private:
    const std::vector<char>& data_;
    std::size_t position_ = 0;
};

// The settings image of a channel block from an editor map: every element,
// then the closing point at full scale.
void ImageBlock(const CompMapStereo& maps, int channel, TRANSFORM_MAP& block, std::int32_t& count) {
    block = TRANSFORM_MAP{};
    const ChannelMap& map = maps.maps[channel];
    int n = 0;
    for (; n < map.size() && n < kMapPoints - 1; ++n) {
        block.points[n] = {map.at(n).key, map.at(n).value.level};
        block.relativeLevels[n] = map.at(n).value.relative;
    }
    block.points[n] = {1.0f, maps.ceiling[channel]};
    count = n + 1;
    block.thresholdX = maps.thresholdPoint[channel].x;
    block.mapMarker = kMapMarker;
}

} // namespace

void Compressor::GetSettingsChunk(std::vector<char>& out) {
    std::lock_guard lock(settingsLock);
    auto image = std::make_unique<TRANSFORM_PROPS>();
    image->params = uiState.params;
    ImageBlock(uiState.map, 0, image->mapL, image->params.numPointsL);
    ImageBlock(uiState.map, 1, image->mapR, image->params.numPointsR);

    std::vector<char> block;
    block.reserve(kChunkSize);
    PutValue(block, GetEffectWord());
    Put(block, &image->params, kSavedParameterBytes);
    Put(block, &image->mapR, sizeof(TRANSFORM_MAP));
    Put(block, &image->mapL, sizeof(TRANSFORM_MAP));
    PutValue(block, currentPreset);
    PutValue(block, thresholdSetting);
    PutValue(block, ratioSetting);
    PutValue(block, kExtensionMarker);
    PutValue(block, std::int32_t{1});
    PutValue(block, uiState.params.lookahead);
    PutValue(block, uiState.params.smoothingOrder);
    PutValue(block, uiState.params.envelopeType);
    PutValue(block, uiState.params.truePeakFactor);
    PutValue(block, static_cast<std::int32_t>(GetEffectId()));
    if (block.size() != kChunkSize) {
        throw QuendraException("Error writing data");
    }
    out = std::move(block);
}

void Compressor::SetSettingsChunk(std::vector<char>& in) {
    const std::size_t size = in.size();
    std::uint64_t marker = 0;
    if (size >= kMarkerOffset + 8) {
        std::memcpy(&marker, in.data() + kMarkerOffset, 8);
    }
    const bool core = size >= kCoreEnd + 8 && size <= kMarkerOffset;
    const bool extended = size >= kCoreEnd + 28 && marker == kExtensionMarker;
    if (!core && !extended) {
        throw QuendraException("Compressor: damaged settings data (" + std::to_string(size) + " bytes)");
    }

    // Everything is read and checked before the effect changes.
    Reader reader(in);
    const auto header = reader.Value<std::int32_t>();
    auto image = std::make_unique<TRANSFORM_PROPS>();
    reader.Read(&image->params, kSavedParameterBytes);
    reader.Read(&image->mapR, sizeof(TRANSFORM_MAP));
    reader.Read(&image->mapL, sizeof(TRANSFORM_MAP));
    if (image->params.numPointsL < 0 || image->params.numPointsL > kMapPoints ||
        image->params.numPointsR < 0 || image->params.numPointsR > kMapPoints) {
        throw QuendraException("Compressor: damaged settings data (point count out of range)");
    }
    std::int32_t preset = currentPreset;
    std::int32_t threshold = thresholdSetting;
    std::int32_t ratio = ratioSetting;
    if (reader.Left() >= 5) {
        preset = reader.Value<std::int32_t>();
        if (reader.Left() >= 9) {
            threshold = reader.Value<std::int32_t>();
            ratio = reader.Value<std::int32_t>();
        }
    }
    TRANSFORM_PARAMETERS extension = uiState.params;
    int effectId = GetEffectId();
    if (reader.Left() > 0 && reader.Value<std::uint64_t>() == kExtensionMarker) {
        reader.Value<std::int32_t>(); // version
        extension.lookahead = reader.Value<std::int32_t>();
        extension.smoothingOrder = reader.Value<std::int32_t>();
        extension.envelopeType = reader.Value<std::int32_t>();
        extension.truePeakFactor = reader.Value<std::int32_t>();
        effectId = reader.Value<std::int32_t>();
    }

    std::lock_guard lock(settingsLock);
    SetEffectWord(header);
    currentPreset = preset;
    thresholdSetting = threshold;
    ratioSetting = ratio;
    std::memcpy(static_cast<void*>(&uiState.params), &image->params, kSavedParameterBytes);
    uiState.params.lookahead = extension.lookahead;
    uiState.params.smoothingOrder = extension.smoothingOrder;
    uiState.params.envelopeType = extension.envelopeType;
    uiState.params.truePeakFactor = extension.truePeakFactor;
    SetEffectId(effectId);
    CookMaps(uiState, *image);
    SubmitUiSettingsChange();
}

void Compressor::SetSettingsFromLegacyDirectX(const void* data, std::size_t length) {
    if (!data || length < kLegacySize) {
        return;
    }
    std::vector<char> block;
    GetSettingsChunk(block);
    if (block.size() < kCoreEnd) {
        return;
    }
    const auto* record = static_cast<const char*>(data);
    auto image = std::make_unique<TRANSFORM_PROPS>();
    std::memcpy(static_cast<void*>(&image->params), block.data() + 4, kSavedParameterBytes);
    std::memcpy(&image->mapR, block.data() + 4 + kSavedParameterBytes, sizeof(TRANSFORM_MAP));
    std::memcpy(&image->mapL, block.data() + 4 + kSavedParameterBytes + sizeof(TRANSFORM_MAP),
                sizeof(TRANSFORM_MAP));
    const TRANSFORM_PARAMETERS current = image->params;
    std::memcpy(static_cast<void*>(&image->params), record, kSavedParameterBytes);
    for (int ch = 0; ch < 2; ++ch) {
        // The older record keeps release in units of 100 microseconds.
        image->params.release[ch] = std::min(image->params.release[ch], 10000) * 10;
    }
    MapPoint legacy[2][kMapPoints];
    std::memcpy(legacy[1], record + 96, sizeof legacy[1]);
    std::memcpy(legacy[0], record + 96 + sizeof legacy[1], sizeof legacy[0]);
    const std::int32_t counts[2] = {image->params.numPointsL, image->params.numPointsR};
    bool valid[2];
    for (int ch = 0; ch < 2; ++ch) {
        const int n = counts[ch];
        valid[ch] = n >= 2 && n <= kMapPoints;
        for (int i = 0; valid[ch] && i < n; ++i) {
            const MapPoint p = legacy[ch][i];
            valid[ch] = std::isfinite(p.x) && std::isfinite(p.y) && p.x >= 0.0f && p.x <= 1.0f &&
                        p.y >= 0.0f && p.y <= 1.0f && (i == 0 || p.x > legacy[ch][i - 1].x);
        }
        valid[ch] = valid[ch] && legacy[ch][n - 1].x == 1.0f;
    }
    if (valid[0] || valid[1]) {
        for (int ch = 0; ch < 2; ++ch) {
            const int from = valid[ch] ? ch : 1 - ch;
            TRANSFORM_MAP& target = image->Block(ch);
            target = TRANSFORM_MAP{};
            std::memcpy(target.points, legacy[from], sizeof target.points);
            image->NumPoints(ch) = counts[from];
        }
    } else {
        image->params.numPointsL = current.numPointsL;
        image->params.numPointsR = current.numPointsR;
    }
    std::memcpy(block.data() + 4, &image->params, kSavedParameterBytes);
    std::memcpy(block.data() + 4 + kSavedParameterBytes, &image->mapR, sizeof(TRANSFORM_MAP));
    std::memcpy(block.data() + 4 + kSavedParameterBytes + sizeof(TRANSFORM_MAP), &image->mapL,
                sizeof(TRANSFORM_MAP));
    SetSettingsChunk(block);
}

} // namespace Quendra::DSP
