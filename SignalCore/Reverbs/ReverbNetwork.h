#pragma once

// The delay-network reverb's per-channel signal path: a 15 Hz high-pass on
// the input, a 19-tap early-reflection line, a tone low-pass on the early
// reflections, six parallel combs with a leaky low-pass in each loop, one
// all-pass and an alignment line that puts the tail behind the early
// reflections (or the early reflections behind the tail). Delays and gains
// glide through smoothed values; while something glides the lines are read
// at fractional positions and every smoother steps each sample, in steady
// state the lines are read at integer indices and nothing steps.
//
// The set-up (ReverbSetup.h) builds the lines and moves the targets; this
// header only processes. Processing allocates nothing and takes no lock.

#include "SignalCore/Reverbs/ReverbDelayLine.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

namespace Quendra::DSP::ReverbPrivate {

// The reverb's parameter record: nine pairs, the first channel's value first.
struct _transform_props {
    std::int32_t preDelay[2];  // tenths of a millisecond
    std::int32_t earlyMix[2];  // early share of the wet signal, 2000 = 100 %
    std::int32_t length[2];    // milliseconds
    std::int32_t wetLevel[2];  // tenths of a dB; -450 and below silent
    std::int32_t dryLevel[2];  // tenths of a dB; -450 and below silent
    std::int32_t damping[2];   // 1000 = factor 1.0
    std::int32_t earlySize[2]; // time scale of the early pattern, 1000 = 1.0
    std::int32_t roomSize[2];  // time scale of the combs, 1000 = 1.0
    std::int32_t spare[2];     // stored only

    static constexpr int kFieldCount = 18;
    std::int32_t& Field(int i) { return (&preDelay[0])[i]; }
    const std::int32_t& Field(int i) const { return (&preDelay[0])[i]; }
    bool operator==(const _transform_props&) const = default;
};
static_assert(sizeof(_transform_props) == 72);

// The tone filter of one channel's early reflections.
struct ToneSettings {
    double cutoff = 300.0;   // Hz
    double brightness = 1.0; // share of the unfiltered early reflections
    bool operator==(const ToneSettings&) const = default;
};

// Early-reflection tap times (seconds) and gains.
inline constexpr float kTapTimes[19] = {0.0f,    0.0043f, 0.0215f, 0.0225f, 0.0268f, 0.0270f, 0.0298f,
                                        0.0458f, 0.0485f, 0.0572f, 0.0587f, 0.0595f, 0.0612f, 0.0707f,
                                        0.0708f, 0.0726f, 0.0741f, 0.0753f, 0.0797f};
inline constexpr double kTapGains[19] = {0.85,  0.841, 0.504, 0.491, 0.379, 0.38,  0.346, 0.289, 0.272, 0.192,
                                         0.193, 0.217, 0.181, 0.18,  0.181, 0.176, 0.142, 0.167, 0.134};
// Comb time factors (seconds at room size 1.0), offsets (samples) and the
// damping factors of their loop low-passes.
inline constexpr float kCombTimes[6] = {0.050f, 0.056f, 0.061f, 0.068f, 0.072f, 0.078f};
inline constexpr int kCombOffsets[6] = {4, 7, 15, 29, 31, 34};
inline constexpr float kCombDamping[6] = {0.46f, 0.48f, 0.50f, 0.52f, 0.53f, 0.55f};
inline constexpr double kCombDampingExact[6] = {0.46, 0.48, 0.50, 0.52, 0.53, 0.55};
inline constexpr double kAllpassTime = 0.006;
inline constexpr double kAllpassGain = 0.7;
inline constexpr double kHighPassHz = 15.0;
inline constexpr double kDampingReferenceRate = 50000.0;
inline constexpr double kLengthConstant = 0.366;
inline constexpr double kDelaySmoothing = 0.00005;
inline constexpr double kGainSmoothing = 0.001;
inline constexpr int kTapCount = 19;
inline constexpr int kCombCount = 6;
inline constexpr int kLineCount = 9;

// A state-variable section used as the input high-pass and the tone low-pass.
template <typename T>
struct FilterSection {
    T cutoff = T(0.2); // fraction of the sample rate, at most 0.499
    T g = 0;
    T twoRPlusG = 0;
    T a1 = 0;
    T r = T(1.4142);
    T s1 = 0;
    T s2 = 0;
    T low = 0; // last high-pass side outputs, kept for inspection
    T band = 0;

    FilterSection() { SetCutoff(T(0.2)); }
    void SetCutoff(T normalised) {
        cutoff = std::min(normalised, T(0.499));
        g = static_cast<T>(std::tan(std::numbers::pi * static_cast<double>(cutoff)));
        twoRPlusG = 2 * r + g;
        a1 = 1 / (1 + 2 * r * g + g * g);
    }
    T HighPass(T x) {
        const T h = (x - twoRPlusG * s1 - s2) * a1;
        const T b = g * h + s1;
        const T l = g * b + s2;
        s1 = b + g * h;
        s2 = l + g * b;
        band = b;
        low = l;
        return h;
    }
    T LowPass(T x) {
        const T bp = ((x - s2) * g + s1) * a1;
        s1 = 2 * bp - s1;
        const T lp = s2 + g * bp;
        s2 = lp + g * bp;
        return lp;
    }
    void ResetState() { s1 = s2 = low = band = 0; }
};

template <typename T>
struct ChannelData {
    using Value = Smoothed<T>;
    using Line = DelayLine<T>;
    using ReadIdxType = DelayLinePrivate::ReadIdxType;

    ChannelData() {
        for (Value& v : combDelays) {
            delaySmoothers.push_back(&v);
        }
        for (Value& v : tapDelays) {
            delaySmoothers.push_back(&v);
        }
        delaySmoothers.push_back(&tailOffset);
        gainSmoothers = {&earlyLevel, &tailLevel, &dryLevel, &wetLevel};
        for (Value& v : combDamping) {
            gainSmoothers.push_back(&v);
        }
        for (Value& v : combFeedback) {
            gainSmoothers.push_back(&v);
        }
        for (Value* v : gainSmoothers) {
            v->coefficient = static_cast<T>(kGainSmoothing);
        }
        for (Value* v : delaySmoothers) {
            v->coefficient = static_cast<T>(kDelaySmoothing);
        }
    }
    ChannelData(const ChannelData&) = delete;
    ChannelData& operator=(const ChannelData&) = delete;

    bool HasLines() const { return earlyLine != nullptr; }

    // Switches the lines' reading mode; fractional reading leaves the
    // all-pass line on integer indices. Each switch keeps the readers where
    // they are.
    void SetBuffersReadIndexMode(ReadIdxType type) {
        for (int i = 0; i < kLineCount; ++i) {
            Line* line = delayLines[static_cast<std::size_t>(i)].get();
            if (!line || (i == 7 && type == ReadIdxType::Float) || line->readIdxType == type) {
                continue;
            }
            line->readIdxType = type;
            line->CopyOldIndexToNewIndex(type);
        }
    }

    // Arrival test of a smoother list: arrived smoothers snap; true while
    // any is still moving.
    static bool Moving(const std::vector<Value*>& list) {
        bool moving = false;
        for (Value* v : list) {
            moving = !v->Arrived() || moving;
        }
        return moving;
    }

    // One sample through the network. Fractional: lines read at the
    // smoothed delays; otherwise at their integer parts.
    template <bool Fractional>
    T Tick(T x) {
        const T h = dcFilter.HighPass(x);
        T e = h;
        if (longestTap != 0) {
            DelayLineMultipleReaders<T>& line = *earlyLine;
            T sum = 0;
            for (int j = 0; j < kTapCount; ++j) {
                sum += static_cast<T>(kTapGains[j]) * ReadTap(line, j);
            }
            e = sum;
            for (int j = 0; j < kTapCount; ++j) {
                SetTap<Fractional>(line, j, tapDelays[j].value);
            }
            line.Write(h);
        }
        const T offset = Fractional ? tailOffset.value : std::trunc(tailOffset.value);
        T delayedEarly = 0;
        if (offset < 0) {
            delayedEarly = ReadOne<Fractional>(*alignLine);
            alignLine->Write(e);
            SetOne<Fractional>(*alignLine, -offset);
        }
        const T lp = toneFilter.LowPass(e);
        const T bright = static_cast<T>(brightness);
        const T t = e * bright + lp * (1 - bright);
        const T u = t / 6;
        T s = 0;
        for (int i = 0; i < kCombCount; ++i) {
            Line& line = *combLines[i];
            const T y = ReadOne<Fractional>(line);
            combLowpass[i] = combLowpass[i] * combDamping[i].value + y;
            line.Write(combLowpass[i] * combFeedback[i].value + u);
            SetOne<Fractional>(line, combDelays[i].value);
            s += y;
        }
        Line& ap = *allpassLine;
        const T m = ap.buffer[static_cast<std::size_t>(ap.readIndex & ap.mask)];
        const T a = static_cast<T>(kAllpassGain) * s + m;
        ap.Write(s - static_cast<T>(kAllpassGain) * a);
        ap.readIndex = (ap.writeIndex - allpassDelay) & ap.mask;

        const T dry = dryLevel.value * h;
        if (offset > 0) {
            const T tail = ReadOne<Fractional>(*alignLine);
            const T out = wetLevel.value * (tailLevel.value * tail + earlyLevel.value * t) + dry;
            alignLine->Write(a);
            SetOne<Fractional>(*alignLine, offset);
            return out;
        }
        if (offset < 0) {
            return wetLevel.value * (tailLevel.value * a + earlyLevel.value * delayedEarly) + dry;
        }
        // No offset: neither part waits; the early part stays tone-filtered.
        return wetLevel.value * (tailLevel.value * a + earlyLevel.value * t) + dry;
    }

    // Processes frames samples in place while delays glide (every smoother
    // steps), while only gains glide, or in steady state.
    void ProcessMoving(T* samples, int stride, int frames, bool delaysMoving, bool gainsMoving) {
        if (delaysMoving) {
            SetBuffersReadIndexMode(ReadIdxType::Float);
            for (int k = 0; k < frames; ++k) {
                for (Value* v : delaySmoothers) {
                    v->Step();
                }
                if (gainsMoving) {
                    for (Value* v : gainSmoothers) {
                        v->Step();
                    }
                }
                T& x = samples[static_cast<std::ptrdiff_t>(k) * stride];
                x = Tick<true>(x);
            }
            return;
        }
        SetBuffersReadIndexMode(ReadIdxType::Int);
        for (int k = 0; k < frames; ++k) {
            if (gainsMoving) {
                for (Value* v : gainSmoothers) {
                    v->Step();
                }
            }
            T& x = samples[static_cast<std::ptrdiff_t>(k) * stride];
            x = Tick<false>(x);
        }
    }

    // Silence in every line and loop low-pass.
    void ResetDelayBuffers() {
        for (auto& line : delayLines) {
            if (line) {
                line->Clear();
            }
        }
        for (T& v : combLowpass) {
            v = 0;
        }
    }
    void ResetEqState() {
        toneFilter.ResetState();
        dcFilter.ResetState();
    }
    void SnapAll() {
        for (Value* v : delaySmoothers) {
            v->Snap();
        }
        for (Value* v : gainSmoothers) {
            v->Snap();
        }
    }

    Value tapDelays[kTapCount];
    Value combDelays[kCombCount];
    std::int32_t combLengths[kCombCount] = {};
    std::int32_t longestTap = 0;
    Value tailOffset;
    std::int32_t allpassDelay = 0;
    Value earlyLevel;
    Value wetLevel;
    Value tailLevel;
    Value dryLevel;
    Value combDamping[kCombCount];
    Value combFeedback[kCombCount];
    T combLowpass[kCombCount] = {};
    std::array<std::unique_ptr<Line>, kLineCount> delayLines;
    Line* allpassLine = nullptr;
    Line* alignLine = nullptr;
    DelayLineMultipleReaders<T>* earlyLine = nullptr;
    Line* combLines[kCombCount] = {};
    std::vector<Value*> delaySmoothers;
    std::vector<Value*> gainSmoothers;
    FilterSection<T> toneFilter;
    FilterSection<T> dcFilter;
    double toneCutoff = 300.0;
    double brightness = 1.0;

private:
    static T ReadTap(const DelayLineMultipleReaders<T>& line, int j) {
        return line.Read(static_cast<std::size_t>(j));
    }
    template <bool Fractional>
    static void SetTap(DelayLineMultipleReaders<T>& line, int j, T delay) {
        if constexpr (Fractional) {
            line.SetReaderForDelay(static_cast<std::size_t>(j), static_cast<float>(delay));
        } else {
            line.readIndices[static_cast<std::size_t>(j)] =
                (line.writeIndex - static_cast<std::int32_t>(delay)) & line.mask;
        }
    }
    template <bool Fractional>
    static T ReadOne(const Line& line) {
        if constexpr (Fractional) {
            return line.Read();
        } else {
            return line.buffer[static_cast<std::size_t>(line.readIndex & line.mask)];
        }
    }
    template <bool Fractional>
    static void SetOne(Line& line, T delay) {
        if constexpr (Fractional) {
            line.SetReaderForDelay(static_cast<float>(delay));
        } else {
            line.readIndex = (line.writeIndex - static_cast<std::int32_t>(delay)) & line.mask;
        }
    }
};

template <typename T>
struct ReverbData {
    ChannelData<T> channels[2];
};

// Processes frames samples of the first channelCount channels (two at most)
// in place; sample k of channel ch is at channels[ch][k * stride].
template <typename T>
void ProcessChannels(T* const* channels, int stride, int channelCount, int frames, ReverbData<T>* data) {
    const int count = std::min(channelCount, 2);
    for (int ch = 0; ch < count; ++ch) {
        ChannelData<T>& state = data->channels[ch];
        if (!state.HasLines()) {
            continue;
        }
        const bool delaysMoving = ChannelData<T>::Moving(state.delaySmoothers);
        const bool gainsMoving = ChannelData<T>::Moving(state.gainSmoothers);
        state.ProcessMoving(channels[ch], stride, frames, delaysMoving, gainsMoving);
    }
}

} // namespace Quendra::DSP::ReverbPrivate
