#pragma once

// The complete signal chain of the rotary speaker for one sample type: two
// drum and two horn rotors with their saturators, the microphone mixer with
// bleed between the rotors, the cabinet and the room, leaving a two-channel
// wet signal for the effect to mix with the dry input.
//
// InitProperties may allocate and runs while no block is processed;
// Process allocates nothing.

#include "SignalCore/RotaryGlitch/RotaryBlocks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Quendra {

enum class LeslieInputMode : std::int32_t { Mono = 0, DualMono = 1 };

// The effect names it Leslie::Processor<T>.
template <typename T>
class LeslieProcessor {
public:
    RotorProcessor<DrumTraits, T> drumRotors[2];
    RotorProcessor<HornTraits, T> hornRotors[2];
    SaturationProcessor<T> drumSaturators[2];
    SaturationProcessor<T> hornSaturators[2];
    CabinetProcessor<T> cabinet;
    MicPlacement<T> mic;
    CubicDelayLine<T> hornBleedLines[2], drumBleedLines[2];
    RoomProcessor<T> room;
    std::vector<T> wetBuffers[2];
    T targetSpeeds[2] = {T(6), T(0.8f)}; // horn, drum

    void InitProperties(T sampleRate, int maxFrames) {
        for (auto& r : drumRotors) {
            r.prepare(sampleRate);
        }
        for (auto& r : hornRotors) {
            r.prepare(sampleRate);
        }
        for (auto& s : drumSaturators) {
            s.prepare(sampleRate);
        }
        for (auto& s : hornSaturators) {
            s.prepare(sampleRate);
        }
        cabinet.prepare(sampleRate, maxFrames);
        mic.sampleRate = sampleRate;
        mic.Derive();
        const int bleed = static_cast<int>(T(0.0009f) * sampleRate) + 4;
        for (int i = 0; i < 2; ++i) {
            hornBleedLines[i].Resize(bleed, sampleRate);
            drumBleedLines[i].Resize(bleed, sampleRate);
        }
        room.prepareRoom(sampleRate, mic.closeness);
        for (int i = 0; i < 2; ++i) {
            drumRotors[i].saturator = &drumSaturators[i];
            hornRotors[i].saturator = &hornSaturators[i];
            drumRotors[i].mic = &mic;
            hornRotors[i].mic = &mic;
        }
        ApplyCabinet(cabinet.type);
        drumRotors[1].angle = drumRotors[0].angle;
        drumRotors[1].targetHz = drumRotors[0].targetHz;
        hornRotors[1].angle = hornRotors[0].angle;
        hornRotors[1].targetHz = hornRotors[0].targetHz;
        for (int i = 0; i < 2; ++i) {
            drumRotors[i].speedHz = targetSpeeds[1];
            hornRotors[i].speedHz = targetSpeeds[0];
        }
        for (auto& w : wetBuffers) {
            w.assign(static_cast<std::size_t>(std::max(maxFrames, 0)), T(0));
        }
    }

    // Capacity of the wet buffers: the largest block Process takes.
    int MaxFrames() const { return static_cast<int>(wetBuffers[0].size()); }

    void ApplyCabinet(int type) {
        cabinet.type = type;
        cabinet.updateFilters();
        cabinet.updateUserEqFilters();
        for (auto* s : {&drumSaturators[0], &drumSaturators[1], &hornSaturators[0], &hornSaturators[1]}) {
            s->setProfileByCabinet(type);
        }
        struct Voicing {
            float sweepMin, sweepMax, accel, decel, radius, am;
        };
        static constexpr Voicing kHorn[4] = {{3500, 9000, 1.8f, 2.4f, 0.254f, 0.46f},
                                             {3000, 8000, 2.6f, 2.2f, 0.254f, 0.42f},
                                             {2400, 9000, 3.6f, 3.2f, 0.254f, 0.44f},
                                             {3500, 9000, 0.9f, 1.2f, 0.254f, 0.24f}};
        static constexpr Voicing kDrum[4] = {{700, 1800, 7.0f, 5.5f, 0.216f, 0.38f},
                                             {650, 1600, 7.5f, 6.0f, 0.216f, 0.34f},
                                             {600, 1300, 6.5f, 6.5f, 0.191f, 0.32f},
                                             {700, 1700, 3.5f, 2.75f, 0.216f, 0.12f}};
        const int row = type >= 0 && type <= 2 ? type : 3;
        auto voice = [](auto& rotor, const Voicing& v) {
            rotor.radius = T(v.radius);
            rotor.SetSweepMin(T(v.sweepMin));
            rotor.sweepMaxHz = T(v.sweepMax);
            rotor.accelSeconds = T(v.accel);
            rotor.decelSeconds = T(v.decel);
            rotor.baseAmDepth = T(v.am);
        };
        voice(hornRotors[0], kHorn[row]);
        voice(hornRotors[1], kHorn[row]);
        voice(drumRotors[0], kDrum[row]);
        voice(drumRotors[1], kDrum[row]);
        PushMicTargets();
    }

    void UpdateTargetSpeeds(T x) {
        targetSpeeds[0] = T(0.73f) + T(5.97f) * x;
        targetSpeeds[1] = T(0.7f) + T(5.5f) * x;
    }

    void SyncSecondRotors() {
        drumRotors[1].angle = drumRotors[0].angle;
        drumRotors[1].speedHz = drumRotors[0].speedHz;
        drumRotors[1].targetHz = drumRotors[0].targetHz;
        hornRotors[1].angle = hornRotors[0].angle;
        hornRotors[1].speedHz = hornRotors[0].speedHz;
        hornRotors[1].targetHz = hornRotors[0].targetHz;
    }

    void ApplyDrive(T d) {
        for (auto& s : hornSaturators) {
            s.setDrive(T(1) + T(0.75f) * (d - T(1)));
        }
        for (auto& s : drumSaturators) {
            s.setDrive(d);
        }
        const T mix = std::clamp((d - T(1)) / T(9), T(0), T(1));
        for (int i = 0; i < 2; ++i) {
            drumRotors[i].saturationMix = mix;
            hornRotors[i].saturationMix = mix;
        }
    }

    void SetUserEqGain(int band, T g) {
        const T v = std::clamp(g, T(-12), T(12));
        (band == 0 ? cabinet.lowGainDb : band == 1 ? cabinet.midGainDb : cabinet.highGainDb) = v;
    }

    void ApplyMicPlacement() {
        mic.Derive();
        PushMicTargets();
    }

    // One block into the wet buffers; frames must not exceed MaxFrames().
    void Process(T* const* channels, int frames, LeslieInputMode inputMode, bool mono, float drumGain,
                 float hornGain) {
        const bool monoSum = inputMode != LeslieInputMode::DualMono || mono;
        const T s = mono ? T(0) : mic.spread;
        const T twoPi = T(6.2831855f);
        const T half = twoPi * std::clamp(s, T(-1), T(1));
        for (auto& r : hornRotors) {
            r.micHalfAngle = half;
        }
        for (auto& r : drumRotors) {
            r.micHalfAngle = monoSum ? T(0) : -half;
        }
        drumRotors[0].targetHz = targetSpeeds[1];
        hornRotors[0].targetHz = targetSpeeds[0];
        if (!monoSum) {
            drumRotors[1].targetHz = targetSpeeds[1];
            hornRotors[1].targetHz = targetSpeeds[0];
        }
        if (frames <= 0) {
            return;
        }
        T* wl = wetBuffers[0].data();
        T* wr = wetBuffers[1].data();
        std::fill(wl, wl + frames, T(0));
        std::fill(wr, wr + frames, T(0));
        const T* left = channels[0];
        const T* right = mono ? channels[0] : channels[1];
        const T closeness = std::clamp(mic.closeness, T(0), T(1));
        const T bleed = std::pow(T(10), (T(-12) * closeness - T(12)) / T(20));
        const T dg = static_cast<T>(drumGain), hg = static_cast<T>(hornGain);
        auto mixMicRow = [&](int row, T drum, T horn) {
            drumBleedLines[row].Write(drum);
            hornBleedLines[row].Write(horn);
            const T dDrum = drumBleedLines[row].Read(T(0.0009f) * drumBleedLines[row].sampleRate);
            const T dHorn = hornBleedLines[row].Read(T(0.0009f) * hornBleedLines[row].sampleRate);
            return dg * (drum + bleed * dHorn) + hg * (horn + bleed * dDrum);
        };
        for (int i = 0; i < frames; ++i) {
            T d1, d2, h1, h2, unused;
            if (monoSum) {
                const T x = (left[i] + right[i]) * T(0.5f);
                drumRotors[0].processSample(x, d1, d2);
                hornRotors[0].processSample(x, h1, h2);
            } else {
                drumRotors[0].processSample(left[i], d1, unused);
                hornRotors[0].processSample(left[i], h1, unused);
                drumRotors[1].processSample(right[i], unused, d2);
                hornRotors[1].processSample(right[i], unused, h2);
            }
            wl[i] = mixMicRow(0, d1, h1);
            wr[i] = mixMicRow(1, d2, h2);
        }
        for (int i = 0; i < frames; ++i) {
            cabinet.processSamplePair(wl[i], wr[i]);
        }
        const T levelTarget = RoomProcessor<T>::LevelFor(mic.closeness);
        for (int i = 0; i < frames; ++i) {
            room.processSamplePair(wl[i], wr[i], !mono, levelTarget);
        }
    }

private:
    void PushMicTargets() {
        const T W = mic.closeness;
        for (auto& r : hornRotors) {
            r.warpDepth = mic.hornWarp;
            r.amDepth = std::clamp(r.baseAmDepth * (T(1.35f) * W + T(0.25f)), T(0), T(1));
            r.sweepDepth = std::min(T(1), std::max(T(0), T(0.6f) + T(0.4f) * W));
        }
        for (auto& r : drumRotors) {
            r.warpDepth = mic.drumWarp;
            r.amDepth = std::clamp(r.baseAmDepth * (T(1.35f) * W + T(0.15f)), T(0), T(1));
            r.sweepDepth = std::min(T(1), std::max(T(0), T(0.7f) + T(0.3f) * W));
        }
        cabinet.lowOffsetDb = T(3) * W;
        cabinet.highOffsetDb = T(-3) * (T(1) - W) - (mic.setup == 1 ? T(3) : T(0));
    }
};

} // namespace Quendra
