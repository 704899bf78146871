#pragma once

// Monophonic, sample-by-sample pitch shifter by pitch-synchronous
// overlap-add. It keeps a ring of recent input (the pool), places pitch
// marks one period apart on it, and overlaps two windowed grains centred
// on the latest mark, launched at the output period (input period / ratio).
// A formant factor resamples each grain, moving the spectral envelope
// independently of the pitch. The owner feeds it a period estimate and a
// confidence flag (the NSDF detector supplies them).
//
// Construct, init, setSampleRate, then one processSample per input sample.
// Per-sample work allocates nothing; setSampleRate allocates the pool.

#include "SignalCore/PitchTime/OnePole.h"

#include <cstdint>
#include <memory>

namespace psola {

template <typename T>
class TD_PSOLA_pitchShifter {
public:
    struct Grain {
        std::int32_t index = 0;
        bool active = false;
        T readPosition = 0;
        T counter = 0;
        T windowLength = 0;
        T lifeLength = 0;
        Grain* otherForProgress = nullptr;
        Grain* otherForActivity = nullptr;
    };
    using OnePole = psola::OnePole<T>;

    TD_PSOLA_pitchShifter() = default;
    TD_PSOLA_pitchShifter(TD_PSOLA_pitchShifter&& other) noexcept;
    TD_PSOLA_pitchShifter& operator=(TD_PSOLA_pitchShifter&& other) noexcept;
    TD_PSOLA_pitchShifter(const TD_PSOLA_pitchShifter&) = delete;
    TD_PSOLA_pitchShifter& operator=(const TD_PSOLA_pitchShifter&) = delete;

    void init();
    void setSampleRate(int sr);
    void setFrequency(T f);
    void setPeriod(T p);
    void setConfidence(bool c);
    void setSilence(bool s) { silence = s; }
    void setPitchSemiTones(T st);
    void setRatio(T r);
    void setFormant(T f);
    T getFormant() const { return formant; }
    T getShiftAmount() const { return shiftAmount; }
    void calculate_k_threshold(double k);
    T processSample(T x);
    void processBuffer(const T* in, T* out, int n);
    void putSampleInPool(T x);
    void pitchMarkingAndMapping();
    bool distanceMarkerWriteIndex() const;
    void updateRatio();
    void updateIsUnison() { isUnison = (ratio == T(1) && formant == T(1)); }
    void initGrain(int i);
    T synthesis();
    T processSampleWithoutUpdatePool();
    // The dc-block step and wet gain shared by both output roads.
    T Wet(T y);

    Grain grains[2];
    T period = 1;
    T unconfidentRatio = 1;
    T wetGain = 1;
    T wetGainTarget = 1;
    T currentRatio = 1;
    T ratio = 1;
    T shiftAmount = 0;
    T lastMark = 0;
    T targetPeriod = 1;
    T formant = 1;
    T overlapThreshold = 0.5;
    T unisonMix = 1;
    double kThreshold = 0;
    OnePole dcBlock;
    OnePole formantSmoother;
    T sampleRate = 0;
    T coef5ms = 0;
    T coef50ms = 0;
    std::int32_t writeIndex = 0;
    std::int32_t poolSize = 0;
    std::int32_t poolMask = 0;
    bool silence = true;
    bool confidence = false;
    bool isUnison = true;
    T window[1024] = {};
    std::unique_ptr<T[]> pool;

private:
    void LinkGrains();
    T ReadPool(T position) const;
};

extern template class TD_PSOLA_pitchShifter<float>;
extern template class TD_PSOLA_pitchShifter<double>;

} // namespace psola
