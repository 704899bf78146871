// The compressor's transfer map: the conversions between its editor, stored
// and runtime forms, and the threshold and ratio operations.

#include "SignalCore/Dynamics/Compressor.h"
#include "SignalCore/EffectFramework/Decibels.h"

#include <cmath>

namespace Quendra::DSP {

using namespace CompressorPrivate;

namespace {

// A stored block's point count, cut to what the block can hold.
int UsedPoints(const TRANSFORM_PROPS& props, int channel) {
    return std::clamp(props.NumPoints(channel), 0, kMapPoints);
}

bool BlockIsCurrent(const TRANSFORM_MAP& block, int count) {
    if (block.mapMarker != kMapMarker || !(block.thresholdX > 0.0f && block.thresholdX < 1.0f)) {
        return false;
    }
    bool found = false;
    for (int i = 0; i < count; ++i) {
        found = found || block.points[i].x == block.thresholdX;
    }
    if (!found) {
        return false;
    }
    for (int i = 0; i + 1 < count; ++i) {
        const float r = block.relativeLevels[i];
        if (!(r > 0.0f && r <= 100000.0f)) {
            return false;
        }
    }
    return true;
}

// An older block: the threshold is the point nearest the diagonal, and the
// relative levels are the points' levels.
void ConvertBlock(TRANSFORM_MAP& block, int count) {
    if (count < 2) {
        block.thresholdX = 0.5f;
    } else {
        int best = 0;
        for (int i = 1; i + 1 < count; ++i) {
            if (std::abs(block.points[i].x - block.points[i].y) <
                std::abs(block.points[best].x - block.points[best].y)) {
                best = i;
            }
        }
        block.thresholdX = block.points[best].x;
    }
    for (int i = 0; i < count; ++i) {
        block.relativeLevels[i] = block.points[i].y;
    }
}

} // namespace

void Compressor::CookMaps(TRANSFORM_PROPS_UI& ui, TRANSFORM_PROPS& props) {
    props.params.numPointsL = UsedPoints(props, 0);
    props.params.numPointsR = UsedPoints(props, 1);
    const bool current = BlockIsCurrent(props.mapL, props.params.numPointsL) &&
                         BlockIsCurrent(props.mapR, props.params.numPointsR);
    if (!current) {
        ConvertBlock(props.mapL, props.params.numPointsL);
        ConvertBlock(props.mapR, props.params.numPointsR);
    }
    CompMapStereo& m = ui.map;
    for (int ch = 0; ch < 2; ++ch) {
        const TRANSFORM_MAP& block = props.Block(ch);
        const int count = props.NumPoints(ch);
        ChannelMap& map = m.maps[ch];
        map.clear();
        map.reserve(kMapPoints);
        for (int i = 0; i < count; ++i) {
            if (block.points[i].x != 1.0f) {
                map[block.points[i].x] = {block.points[i].y, block.relativeLevels[i]};
            }
        }
        m.ceiling[ch] = count > 0 ? block.points[count - 1].y : 1.0f;
    }
    for (int ch = 0; ch < 2; ++ch) {
        ChannelMap& map = m.maps[ch];
        const float x = std::clamp(props.Block(ch).thresholdX, 0.0001f, 0.8912509f);
        float y;
        const int found = map.Find(x);
        if (found >= 0) {
            y = map.at(found).value.level;
        } else {
            const int pos = map.InsertPosition(x);
            float u = 0.0001f, t = 0.0001f;
            if (!map.empty()) {
                const auto& lower = map.at(pos == 0 ? 0 : pos - 1);
                u = lower.key;
                t = lower.value.level;
            }
            float v = 1.0f, w = m.ceiling[ch];
            if (pos < map.size()) {
                v = map.at(pos).key;
                w = map.at(pos).value.level;
            }
            if (x == u) {
                y = t;
            } else if (v == u) {
                // Below the first point: on the line from the origin to it.
                y = t * x / u;
            } else {
                y = t + (x - u) * (w - t) / (v - u);
            }
            map[x] = {y, y};
        }
        m.thresholdPoint[ch] = {x, y};
    }
}

void Compressor::BuildBlock(const CompMapStereo& maps, int channel, TRANSFORM_PROPS& props) {
    TRANSFORM_MAP& block = props.Block(channel);
    const ChannelMap& map = maps.maps[channel];
    int n = 0;
    for (int i = 0; i < map.size() && n < kMapPoints - 1; ++i) {
        const auto& element = map.at(i);
        if (!(element.key < 1.0f)) {
            break;
        }
        block.points[n] = {element.key, element.value.level};
        block.relativeLevels[n] = element.value.relative;
        ++n;
    }
    block.points[n] = {1.0f, maps.ceiling[channel]};
    block.relativeLevels[n] = 0.0f;
    props.NumPoints(channel) = n + 1;
    block.thresholdX = maps.thresholdPoint[channel].x;
    block.mapMarker = kMapMarker;
}

void Compressor::AdjustThreshold(std::int32_t threshold, int channel, CompMapStereo* maps) {
    if (threshold == -9999 || channel < 0 || channel > 1) {
        return;
    }
    CompMapStereo& m = maps ? *maps : uiState.map;
    const double d = std::min(Quendra::DSP::TenthsToGain(threshold), kMaxThreshold);
    // The ratio line's slope comes from the map being changed: on the audio
    // thread that is the settings object's own copy, never the editor's.
    const double x1 = m.thresholdPoint[channel].x;
    const double y1 = m.thresholdPoint[channel].y;
    const double c0 = m.ceiling[channel];
    const double w = d / x1;
    const double k = (std::log10(c0) - std::log10(y1)) / (-std::log10(x1));
    const double r = std::log10(d) / std::log10(x1);
    const double q = (1.0 - r) * (std::log10(y1) - std::log10(x1));
    ChannelMap& map = m.maps[channel];
    const int at = map.Find(m.thresholdPoint[channel].x);
    if (at < 0) {
        return;
    }
    for (int i = 0; i <= at; ++i) {
        auto& e = map.at(i);
        e.key = static_cast<float>(i == at ? d : e.key * w);
        e.value.level = static_cast<float>(e.value.level * w);
        e.value.relative = static_cast<float>(e.value.relative * w);
    }
    for (int i = at + 1; i < map.size(); ++i) {
        auto& e = map.at(i);
        e.key = static_cast<float>(std::pow(10.0, r * std::log10(e.key)));
        e.value.relative = static_cast<float>(std::pow(10.0, r * std::log10(e.value.relative) + q));
    }
    const double y = map.at(at).value.level;
    m.thresholdPoint[channel] = {map.at(at).key, map.at(at).value.level};
    m.ceiling[channel] = static_cast<float>(std::pow(10.0, std::log10(y) - k * std::log10(d)));
}

void Compressor::AdjustRatio(std::int32_t ratio, int channel, CompMapStereo* maps) {
    if (ratio == -9999 || channel < 0 || channel > 1) {
        return;
    }
    CompMapStereo& m = maps ? *maps : uiState.map;
    const auto s = static_cast<float>((std::pow(10.0, ratio / 168.30256606275174 + 1.0) - 10.0) / 300.0);
    const double x = m.thresholdPoint[channel].x;
    const double y = m.thresholdPoint[channel].y;
    const double z = m.ceiling[channel];
    ChannelMap& map = m.maps[channel];
    const int at = map.Find(m.thresholdPoint[channel].x);
    if (at < 0) {
        return;
    }
    const double zNew = std::pow(10.0, (0.0 - std::log10(x)) * s + std::log10(y));
    const auto ceiling = static_cast<float>(zNew);
    m.ceiling[channel] = ceiling;
    const double ds = (std::log10(zNew) - std::log10(z)) / (-std::log10(x));
    for (int i = at + 1; i < map.size(); ++i) {
        auto& e = map.at(i);
        e.value.relative = static_cast<float>(
            std::pow(10.0, std::log10(e.value.relative) + (std::log10(e.key) - std::log10(x)) * ds));
        e.value.level = std::min(e.value.relative, ceiling);
    }
}

void Compressor::ApplyRatioToMap(CompMapStereo* maps) {
    CompMapStereo& m = maps ? *maps : uiState.map;
    for (int ch = 0; ch < 2; ++ch) {
        ChannelMap& map = m.maps[ch];
        const int at = map.Find(m.thresholdPoint[ch].x);
        if (map.empty() || at < 0) {
            return;
        }
        for (int i = at + 1; i < map.size(); ++i) {
            map.at(i).value.level = std::min(map.at(i).value.relative, m.ceiling[ch]);
        }
    }
}

void Compressor::BuildRuntimeMap(int channel, const TRANSFORM_PROPS& props) {
    RuntimeMap& rm = runtimeMap_[channel];
    const TRANSFORM_MAP& block = props.Block(channel);
    const int n = UsedPoints(props, channel);
    rm.points[0] = {0.0, 0.0, 0.0};
    for (int i = 0; i < n; ++i) {
        rm.points[i + 1] = {block.points[i].x, block.points[i].y, 0.0};
    }
    rm.count = n + 1;
    if (n < 1 || block.points[n - 1].x != 1.0f) {
        rm.points[rm.count++] = {1.0, 1.0, 0.0};
    }
    if (props.params.autoMakeupGain != 0) {
        double top = 0.0;
        for (int i = 0; i < rm.count; ++i) {
            top = std::max(top, rm.points[i].y);
        }
        if (top > 0.0) {
            outGainLinear_[channel] *= 1.0 / top;
        }
    }
    CookSlopes(channel);
    if (mapCursor_[channel] >= rm.count - 1) {
        mapCursor_[channel] = rm.count - 2;
    }
}

void Compressor::CookSlopes(int channel) {
    RuntimeMap& rm = runtimeMap_[channel];
    for (int i = 0; i + 1 < rm.count; ++i) {
        const double dx = rm.points[i + 1].x - rm.points[i].x;
        rm.points[i].slope = dx == 0.0 ? 1.0 : (rm.points[i + 1].y - rm.points[i].y) / dx;
    }
}

} // namespace Quendra::DSP
