#pragma once

// The two sound engines inside the glitch effect. GranularEngine is a
// 32-voice grain player over a 16-second stereo history: free grains
// scattered behind the moment the pad went on (Granular), or tempo-locked
// slices that jump back a whole number of slices and may play reversed
// (Shuffle). FmEngine holds the ring modulator (a sine pair) and the FM
// delay whose read point the low-passed signal itself moves.
//
// Per sample the owner calls BeginSample, then the per-channel operation
// for each channel, then Advance. Prepare sizes the buffers (it allocates)
// and runs when the sample rate changes; everything else runs on the audio
// thread without allocating. Each engine draws from its own seedable
// generator.

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace Quendra::DSP::Glitch {

// The four-point cubic read of a ring at a delay behind the write index,
// clamped to 2 .. length - 3 samples.
float InterpolatedRead(const std::vector<float>& buffer, int length, int writeIndex, double delay);

class GranularEngine {
public:
    static constexpr int kGrains = 32;

    struct Settings {
        double triggerPeriod = 1.0; // samples between grain starts
        std::int32_t grainLength = 1;
        std::int32_t range = 1; // look-back, samples
        float scatter = 0.0f;
        std::int32_t pitchMode = 0; // 0 manual, 1 major, 2 minor, 3 harmony, 4 random
        std::int32_t semitones = 0;
        float reverseProbability = 0.0f;
        float width = 0.0f;
        float mix = 1.0f;
        bool syncTrigger = false;
        std::int32_t triggerGrid = 1;
        bool sliceMode = false;
        float jumpProbability = 0.0f;
    };

    struct Grain {
        bool active = false;
        std::int32_t age = 0;
        std::int32_t length = 1;
        double delay = 0.0;
        double speed = 0.0;
        float gainLeft = 1.0f;
        float gainRight = 1.0f;
        float envelope = 0.0f;
    };

    GranularEngine() { random_.seed(1); }

    void Prepare(int sampleRate);
    void Seed(std::uint32_t seed) { random_.seed(seed == 0 ? 1u : seed); }
    Settings& Configure() { return settings_; }
    void SetRandomPan(bool on) { randomPan_ = on; }
    void SetMaximumLookBack(int samples) { maximumLookBack_ = samples; }

    void BeginSample(bool on, long long position);
    float Process(int channel, float x);
    void Advance();

    bool Active() const { return active_; }
    float WetLevel() const { return wetLevel_; }
    const std::array<Grain, kGrains>& Grains() const { return grains_; }
    int HistoryLength() const { return length_; }
    // Semitones of the last grain started; for tests.
    int LastSemitones() const { return lastSemitones_; }

private:
    int DrawSemitones();
    double Uniform01() { return static_cast<double>(random_() - 1) * (1.0 / 2147483648.0); }
    void StartGrain();

    Settings settings_;
    std::vector<float> history_[2];
    std::int32_t length_ = 8;
    std::int32_t writeIndex_ = 0;
    std::array<Grain, kGrains> grains_{};
    float fadeStep_ = 1.0f;
    float ramp1ms_ = 1.0f;
    float ramp5ms_ = 1.0f;
    float normalization_ = 1.0f;
    double triggerPhase_ = 0.0;
    std::int32_t elapsed_ = 0;
    std::int32_t maximumLookBack_ = 0;
    float wetLevel_ = 0.0f;
    bool active_ = false;
    bool previousOn_ = false;
    bool randomPan_ = true;
    int lastSemitones_ = 0;
    std::minstd_rand random_;
};

class FmEngine {
public:
    struct Settings {
        float drive = 0.0f;   // 0..1
        float tone = 1000.0f; // Hz
        float fmMix = 1.0f;
        float ringFrequency = 100.0f; // Hz
        float spread = 0.0f;          // octaves
        float ringMix = 1.0f;
    };

    void Prepare(int sampleRate);
    // Once per block: depth, tone filter and ring increments.
    void Configure(const Settings& settings, bool stereo);

    void BeginSample(bool fmOn, bool ringOn);
    float ProcessFm(int channel, float x);
    float ProcessRing(int channel, float x);
    void Advance();

    float FmWetLevel() const { return fmWetLevel_; }
    float RingWetLevel() const { return ringWetLevel_; }
    double PhaseIncrement(int channel) const { return increment_[channel]; }

private:
    struct Svf {
        float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
        float s1[2] = {}, s2[2] = {};
        void Design(float hz, int sampleRate);
        float LowPass(int channel, float x);
    };

    Settings settings_;
    std::vector<float> delay_[2];
    std::int32_t length_ = 8;
    std::int32_t writeIndex_ = 0;
    Svf tone_;
    std::int32_t sampleRate_ = 44100;
    float fadeStep_ = 1.0f;
    double depth_ = 0.0;
    float fmWetLevel_ = 0.0f;
    bool fmActive_ = false;
    Svf ring_;
    double phase_[2] = {};
    double increment_[2] = {};
    float sine_[2] = {};
    float ringWetLevel_ = 0.0f;
};

} // namespace Quendra::DSP::Glitch
