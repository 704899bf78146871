// The compressor's sample loop, its detectors and envelopes, and the map and
// gain smoothers that glide between settings. Everything here runs on the
// audio thread and neither allocates nor locks.

#include "SignalCore/Dynamics/Compressor.h"

#include <cmath>
#include <type_traits>

namespace Quendra::DSP {

using namespace CompressorPrivate;

template <typename T>
T PeakHolder<T>::Process(T x) {
    const T v = std::abs(x);
    if (v < value[0] && counter[0] < holdSamples) {
        ++counter[0];
    } else {
        value[0] = v;
        counter[0] = 0;
    }
    for (int i = 1; i < 8; ++i) {
        const T u = value[i - 1];
        if (u >= value[i] || counter[i] >= holdSamples) {
            value[i] = u;
            counter[i] = 0;
        } else {
            ++counter[i];
        }
    }
    return value[7];
}

template class PeakHolder<double>;

// ---- Smoothers ------------------------------------------------------------

void ParameterSmoother::Initialize(const Compressor& compressor) {
    for (int ch = 0; ch < 2; ++ch) {
        const RuntimeMap& rm = compressor.runtimeMap_[ch];
        for (int i = 0; i < rm.count; ++i) {
            currentMap[ch][i] = rm.points[i];
            targetMap[ch][i] = rm.points[i];
        }
        pointCount[ch] = rm.count;
    }
}

void ParameterSmoother::RemovePoint(int channel, int index) {
    for (int i = index; i + 1 < pointCount[channel]; ++i) {
        currentMap[channel][i] = currentMap[channel][i + 1];
        targetMap[channel][i] = targetMap[channel][i + 1];
    }
    --pointCount[channel];
}

bool ParameterSmoother::UpdateState(const Compressor& compressor, int channel) {
    const RuntimeMap& rm = compressor.runtimeMap_[channel];
    RuntimePoint* cur = currentMap[channel];
    RuntimePoint* target = targetMap[channel];
    const int newCount = rm.count;
    const int oldCount = pointCount[channel];
    constexpr double kClose = 0.0001;
    if (newCount == oldCount) {
        bool moving = false;
        for (int i = 0; i < newCount; ++i) {
            target[i] = rm.points[i];
            if (std::abs(cur[i].x - target[i].x) < kClose && std::abs(cur[i].y - target[i].y) < kClose) {
                cur[i].x = target[i].x;
                cur[i].y = target[i].y;
            } else {
                moving = true;
            }
        }
        return moving && newCount > 0;
    }
    if (newCount > oldCount) {
        // Split the first segment so that the new points lie on the old curve.
        const int extra = newCount - oldCount;
        const double t = cur[1].x - cur[0].x;
        const double u = t == 0.0 ? 0.0 : (cur[1].y - cur[0].y) / t;
        for (int i = oldCount - 1; i >= 1; --i) {
            cur[i + extra] = cur[i];
            target[i + extra] = target[i];
        }
        for (int k = 1; k <= extra && k < kRuntimePoints; ++k) {
            const double step = k * t / (extra + 1);
            cur[k] = {cur[0].x + step, cur[0].y + step * u, cur[0].slope};
        }
        for (int i = 0; i < newCount; ++i) {
            target[i] = rm.points[i];
        }
        pointCount[channel] = newCount;
        return true;
    }
    // Fewer points: pad the target on its first segment, then drop current
    // points one by one once they lie on their neighbours' line.
    const int extra = oldCount - newCount;
    for (int i = 0; i < newCount; ++i) {
        target[i] = rm.points[i];
    }
    const double t = newCount > 1 ? target[1].x - target[0].x : 0.0;
    const double u = t == 0.0 ? 0.0 : (target[1].y - target[0].y) / t;
    for (int i = newCount - 1; i >= 1; --i) {
        target[i + extra] = target[i];
    }
    for (int k = 1; k <= extra; ++k) {
        const double step = k * t / (extra + 1);
        target[k] = {target[0].x + step, target[0].y + step * u, target[0].slope};
    }
    bool moving = false;
    for (int j = 0; j < pointCount[channel];) {
        if (std::abs(cur[j].x - target[j].x) < kClose && std::abs(cur[j].y - target[j].y) < kClose) {
            cur[j].x = target[j].x;
            cur[j].y = target[j].y;
            if (j > 0 && j < pointCount[channel] - 1) {
                const double dx = cur[j + 1].x - cur[j - 1].x;
                const double dy = cur[j + 1].y - cur[j - 1].y;
                const double norm = dx * dx + dy * dy;
                const double cross =
                    dy * cur[j].x - dx * cur[j].y + cur[j + 1].x * cur[j - 1].y - cur[j + 1].y * cur[j - 1].x;
                if (norm != 0.0 && cross * cross / norm <= 0.00000001) {
                    RemovePoint(channel, j);
                    continue;
                }
            }
        } else {
            moving = true;
        }
        ++j;
    }
    return moving || pointCount[channel] != newCount;
}

int ParameterSmoother::UpdateState(const Compressor& compressor) {
    const int left = UpdateState(compressor, 0) ? 1 : 0;
    const int right = UpdateState(compressor, 1) ? 1 : 0;
    return left | (right << 8);
}

void ParameterSmoother::ApplySmoothing(int channel, double a) {
    RuntimePoint* cur = currentMap[channel];
    const RuntimePoint* target = targetMap[channel];
    for (int i = 0; i < pointCount[channel]; ++i) {
        cur[i].x += (target[i].x - cur[i].x) * a;
        cur[i].y += (target[i].y - cur[i].y) * a;
    }
}

void ParameterSmoother::ComputeIntervalGain(int channel, int h) {
    RuntimePoint* cur = currentMap[channel];
    const double dx = cur[h + 1].x - cur[h].x;
    cur[h].slope = dx > 0.0 ? (cur[h + 1].y - cur[h].y) / dx : 1.0;
}

void GainSmoother::Initialize(const Compressor& compressor) {
    currentGain[0] = compressor.outGainLinear_[0];
    currentGain[1] = compressor.outGainLinear_[1];
}

int GainSmoother::UpdateState(const Compressor& compressor, bool smoothing[2]) {
    for (int ch = 0; ch < 2; ++ch) {
        if (std::abs(currentGain[ch] - compressor.outGainLinear_[ch]) <= 0.0001) {
            currentGain[ch] = compressor.outGainLinear_[ch];
            smoothing[ch] = false;
        } else {
            smoothing[ch] = true;
        }
    }
    return (smoothing[0] ? 1 : 0) | (smoothing[1] ? 1 << 8 : 0);
}

void GainSmoother::ApplySmoothing(const Compressor& compressor, int channel) {
    currentGain[channel] +=
        (compressor.outGainLinear_[channel] - currentGain[channel]) * compressor.smoothCoef_;
}

// ---- The sample loop --------------------------------------------------------

namespace {

template <typename T>
double Narrow(double value) {
    if constexpr (std::is_same_v<T, float>) {
        return static_cast<float>(value);
    } else {
        return value;
    }
}

} // namespace

template <typename T>
double Compressor::Detect(const T* detector, int channel, int i) {
    double d = detector[i];
    if (truePeakFactor_ != 0) {
        d = oversampler_[channel]->TruePeak(detector[i]);
    }
    switch (envelopeType_) {
    case 1:
        return Narrow<T>(static_cast<T>(d) * static_cast<T>(d));
    case 2:
        return Narrow<T>(peakHolder_[channel].Process(Narrow<T>(d)));
    default:
        return Narrow<T>(std::abs(d));
    }
}

template <typename T>
double Compressor::Envelope(double d, int channel) {
    double level;
    if (order_ == 1) {
        const double e = envelopeLevel[channel];
        const double next = d > e ? e + (d - e) * attackCoef_[channel] : e + (d - e) * releaseCoef_[channel];
        envelopeLevel[channel] = next;
        level = next;
        if (envelopeType_ == 1) {
            level = std::sqrt(std::max(level, 0.0));
        }
        return Narrow<T>(level);
    }
    EnvelopeCascade& c = cascade_[channel];
    double u = d;
    for (int s = 0; s < order_; ++s) {
        const double r = u > c.stage[s] ? c.attackRetention : c.releaseRetention;
        c.stage[s] = u + (c.stage[s] - u) * r;
        u = c.stage[s];
    }
    level = envelopeType_ == 1 ? std::sqrt(std::max(u, 0.0)) : u;
    envelopeLevel[channel] = level;
    return level;
}

namespace {

// The gain of the map at level, moving the cursor by neighbours.
inline double MapGain(const RuntimePoint* points, int limit, int& cursor, double level) {
    int h = cursor;
    if (h < limit && level > points[h + 1].x) {
        while (h < limit && level > points[h + 1].x) {
            ++h;
        }
    } else {
        while (h > 0 && level < points[h].x) {
            --h;
        }
    }
    cursor = h;
    return h;
}

inline double GainAt(const RuntimePoint* points, int h, double level) {
    if (level == 0.0) {
        return 1.0;
    }
    return ((level - points[h].x) * points[h].slope + points[h].y) / level;
}

} // namespace

template <typename T>
inline void Compressor::ApplyGain(T& x, int channel, double g, double og, bool editor) {
    if (lookahead_) {
        LookaheadDelay& delay = lookaheadDelay_[channel];
        delay.buffer[delay.writeIndex] = x;
        delay.readIndex = (delay.writeIndex - delay.delaySamples) & delay.mask;
        delay.writeIndex = (delay.writeIndex + 1) & delay.mask;
        x = static_cast<T>(delay.buffer[delay.readIndex] * g * og);
    } else {
        x = static_cast<T>(og * g * x);
    }
    if (editor) {
        gainMeter[channel] += (g - gainMeter[channel]) * meterCoef_;
    }
}

template <typename T, typename ParamSrc, typename GainSrc>
void Compressor::ProcessChannelMono(T* samples, const T* detector, int ch, int frames, int stride,
                                    int detectorStride) {
    constexpr bool smoothMap = std::is_same_v<ParamSrc, ParameterSmoother>;
    constexpr bool smoothGain = std::is_same_v<GainSrc, GainSmoother>;
    const RuntimeMap& rm = runtimeMap_[ch];
    const int limit = rm.count - 2;
    RuntimePoint* points = smoothMap ? mapSmoother_.currentMap[ch] : runtimeMap_[ch].points;
    const bool editor = editorAttached.load(std::memory_order_relaxed);
    for (int i = 0; i < frames; ++i) {
        if constexpr (smoothMap) {
            mapSmoother_.ApplySmoothing(ch, smoothCoef_);
        }
        if constexpr (smoothGain) {
            gainSmoother_.ApplySmoothing(*this, ch);
        }
        const double d = Detect<T>(detector, ch, i * detectorStride);
        const double level = Envelope<T>(d, ch);
        const int h = static_cast<int>(MapGain(points, limit, mapCursor_[ch], level));
        if constexpr (smoothMap) {
            mapSmoother_.ComputeIntervalGain(ch, h);
        }
        const double g = GainAt(points, h, level);
        const double og = smoothGain ? gainSmoother_.currentGain[ch] : outGainLinear_[ch];
        ApplyGain(samples[i * stride], ch, g, og, editor);
    }
}

template <typename T, typename ParamSrc, typename GainSrc>
void Compressor::ProcessStereoLinked(T** channels, const T* left, const T* right, int frames,
                                     int channelCount, int detectorStride) {
    constexpr bool smoothMap = std::is_same_v<ParamSrc, ParameterSmoother>;
    constexpr bool smoothGain = std::is_same_v<GainSrc, GainSmoother>;
    const bool byMax = linkMode_ == 2;
    const bool editor = editorAttached.load(std::memory_order_relaxed);
    for (int i = 0; i < frames; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            if constexpr (smoothMap) {
                mapSmoother_.ApplySmoothing(ch, smoothCoef_);
            }
            if constexpr (smoothGain) {
                gainSmoother_.ApplySmoothing(*this, ch);
            }
        }
        const double a = Detect<T>(left, 0, i * detectorStride);
        const double b = Detect<T>(right, 1, i * detectorStride);
        const double linked = Narrow<T>(byMax ? std::max(a, b) : (a + b) / 2.0);
        const double level = Envelope<T>(linked, 0);
        for (int k = 0; k < 2; ++k) {
            RuntimePoint* points = smoothMap ? mapSmoother_.currentMap[k] : runtimeMap_[k].points;
            const int h = static_cast<int>(MapGain(points, runtimeMap_[k].count - 2, mapCursor_[k], level));
            if (k >= channelCount) {
                continue;
            }
            if constexpr (smoothMap) {
                mapSmoother_.ComputeIntervalGain(k, h);
            }
            const double g = GainAt(points, h, level);
            const double og = smoothGain ? gainSmoother_.currentGain[k] : outGainLinear_[k];
            ApplyGain(channels[k][i], k, g, og, editor);
        }
    }
}

template <typename T, typename ParamSrc, typename GainSrc>
void Compressor::DispatchMono(T* samples, const T* detector, int channel, int frames) {
    ProcessChannelMono<T, ParamSrc, GainSrc>(samples, detector, channel, frames, 1, 1);
}

template <typename T>
void Compressor::RunPasses(T** channels, T** detectors, int detectorCount, int channelTotal, int frames,
                           bool sidechainSet) {
    if (lookahead_ && lookaheadDelay_[0].buffer.empty()) {
        // Not prepared for a format yet: nothing to delay through.
        lookahead_ = false;
    }
    if (detectorCount != 1 && linkMode_ != 0 && detectors[0] && (detectors[1] || channelTotal < 2)) {
        const T* right = detectors[1] ? detectors[1] : detectors[0];
        const bool map = mapSmoothing_[0] || mapSmoothing_[1];
        const bool gain = gainSmoothing_[0] || gainSmoothing_[1];
        if (map && gain) {
            ProcessStereoLinked<T, ParameterSmoother, GainSmoother>(channels, detectors[0], right, frames,
                                                                    channelTotal, 1);
        } else if (map) {
            ProcessStereoLinked<T, ParameterSmoother, GainGetter>(channels, detectors[0], right, frames,
                                                                  channelTotal, 1);
        } else if (gain) {
            ProcessStereoLinked<T, ParameterGetter, GainSmoother>(channels, detectors[0], right, frames,
                                                                  channelTotal, 1);
        } else {
            ProcessStereoLinked<T, ParameterGetter, GainGetter>(channels, detectors[0], right, frames,
                                                                channelTotal, 1);
        }
        return;
    }
    for (int i = 0; i < channelTotal; ++i) {
        const T* detector = sidechainSet ? detectors[std::min(i, sidechainChannels_ - 1)] : detectors[i];
        if (!detector) {
            detector = channels[i];
        }
        if (mapSmoothing_[i] && gainSmoothing_[i]) {
            DispatchMono<T, ParameterSmoother, GainSmoother>(channels[i], detector, i, frames);
        } else if (mapSmoothing_[i]) {
            DispatchMono<T, ParameterSmoother, GainGetter>(channels[i], detector, i, frames);
        } else if (gainSmoothing_[i]) {
            DispatchMono<T, ParameterGetter, GainSmoother>(channels[i], detector, i, frames);
        } else {
            DispatchMono<T, ParameterGetter, GainGetter>(channels[i], detector, i, frames);
        }
    }
}

template void Compressor::RunPasses<float>(float**, float**, int, int, int, bool);
template void Compressor::RunPasses<double>(double**, double**, int, int, int, bool);

} // namespace Quendra::DSP
