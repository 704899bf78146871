#pragma once

// The record-surface noise of the lo-fi generator's vinyl mode: crackles
// (bursts of filtered noise at a slowly drifting rate), clicks, pops, static
// of adjustable colour with a mains hum, all under a slow level wobble,
// summed and softly limited. Every random sequence comes from its own
// 32-bit linear congruential generator; the increments derive from one seed
// (the clock in seconds by default), so two models with the same seed run
// the same sequences. Compute allocates nothing.

#include <array>
#include <cstdint>
#include <vector>

namespace Quendra::DSP::NoisesGen {

// s = s * 1103515245 + k (mod 2^32); values in -1..1 and 0..1.
struct NoiseLcg {
    std::uint32_t increment = 0;
    std::uint32_t state = 0;
    double Next() {
        state = state * 1103515245u + increment;
        return static_cast<double>(static_cast<std::int32_t>(state)) / 2147483647.0;
    }
    double Uniform() { return (Next() + 1.0) / 2.0; }
};

// The increments a seed gives, in the order the standard generator would
// hand them out after srand(seed) (31-bit values).
class SeedSequence {
public:
    explicit SeedSequence(unsigned seed);
    std::uint32_t Next();

private:
    std::uint64_t state_;
};

// One-pole stages: y = p y + (1 - p) x.
struct OnePole {
    double y = 0.0;
    double p = 0.0;
    double cutoff = 1.0;
    double LowPass(double x) {
        y = (1.0 - p) * x + p * y;
        return y;
    }
    double HighPass(double x) {
        y = (1.0 - p) * x - p * y;
        return y;
    }
};

template <typename T>
class VinylNoise {
public:
    static constexpr int kLineLength = 16384;

    explicit VinylNoise(unsigned seed);
    // Seeds every generator again (states back to 0).
    void Seed(unsigned seed);
    void SetSR(double sampleRate);
    T Compute();

    // Written by the owner.
    double crackleDensity = 1.0, crackleThickness = 1.0, crackleLevel = 0.0;
    double clickDensity = 1.0, clickThickness = 1.0, clickLevel = 0.0;
    double popDensity = 1.0, popThickness = 1.0, popLevel = 0.0;
    double staticLevel = 0.0;
    double colourPole = 0.0;
    double colourGain = 1.0;
    double colourFrequency = 0.0;
    double humFrequency = 100.0;
    std::uint32_t humIncrement = 0;

    double SampleRate() const { return sr_; }
    double Nyquist() const { return nyquist_; }

private:
    // A ring of 16384 samples: write, advance, read `behind` positions back.
    struct Ring {
        std::vector<double> samples = std::vector<double>(kLineLength, 0.0);
        int write = 0;
        double Push(double v, int behind) {
            samples[static_cast<std::size_t>(write)] = v;
            write = (write + 1) & (kLineLength - 1);
            return samples[static_cast<std::size_t>((write - behind) & (kLineLength - 1))];
        }
    };
    double Gain(double level) const;

    double sr_ = 48000.0, inverseSr_ = 1.0 / 48000.0, nyquist_ = 24000.0;
    NoiseLcg master_;
    NoiseLcg crackleCut_, crackleMod_, clickCut_, crackleLen_, crackleVal_, clickLen_, crackleTrig_,
        crackleBurst_, clickTrig_, popFreq_, popTrig_, clickVal_, popVal_, static_, wobble_;
    std::vector<double> sine_;
    std::array<double, 241> gains_{};
    // Crackles.
    double modulation_ = 0.0, crackleLowCut_ = 1000.0, crackleHighCut_ = 1000.0, amplitude_ = 1.0;
    int crackleLength_ = 1;
    double crackleHeld_ = 0.0;
    Ring crackleRing_;
    OnePole crackleLow_[4], crackleHigh_[4], modulationLow_[4];
    // Clicks.
    double clickCut_Hz_ = 1000.0;
    int clickLength_ = 1;
    double clickHeld_ = 0.0;
    Ring clickRing_;
    OnePole clickLow_[4];
    // Pops.
    double popHeld_ = 0.0;
    Ring popRing_;
    OnePole pop_;
    // Static and hum.
    double staticY_ = 0.0;
    std::uint32_t humPosition_ = 0;
    // Wobble.
    OnePole wobbleLow_[4];
    double wobblePosition_ = 0.0, wobbleIncrement_ = 0.0;
};

} // namespace Quendra::DSP::NoisesGen
