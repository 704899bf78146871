#pragma once

// The feedback delay network of the diffuser and shimmer reverbs: a mono
// input split into two internal channels, five diffusion stages (delays,
// random polarities and a Hadamard mix; the last with modulated delays), a
// feedback block of two modulated, low-pass-damped combs coupled by a
// Householder matrix, a Hadamard output mix, a final diffusion stage, an
// early path, a chorus-like modulation per channel and single-precision
// output filters. The room size sets every length, the decay scaling and
// the feedback modulation together.
//
// Random lengths and polarities come from the network's own generator (a
// seed, then integers 0 .. 2147483647), never from the process-wide one, so
// nothing else in the process changes a network's lengths.
// Construction, initialize, setSampleRate and Reserve allocate; processing
// and the parameter operations do not.

#include "SignalCore/Reverbs/ModulatedDelay.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

enum class DelayDistribution : int { Exponential = 0, RandomSlots = 1, Equal = 2 };
enum class DiffuserDelayLogic : int { Halving = 0, SameLength = 1 };

// The network's random source with the interface of srand and rand().
class NetworkRandom {
public:
    explicit NetworkRandom(unsigned seed = 4231) { Seed(seed); }
    void Seed(unsigned seed) { engine_.seed(seed); }
    int Next() { return static_cast<int>(engine_() & 0x7FFFFFFFu); }
    // A draw scaled to 0 .. 1 in single precision.
    float Unit() { return static_cast<float>(static_cast<double>(Next()) / 2147483647.0); }

private:
    std::mt19937 engine_;
};

// The output filters: single-precision biquads (designs in the .cpp).
class NetworkFilter {
public:
    int type = 0;
    float frequency = 20000.0f;
    int sampleRate = 44100;
    float gainDb = -6.0f;
    float q = 0.707f;
    float a0 = 1.0f, a1 = 0.0f, a2 = 0.0f;
    float b1 = 0.0f, b2 = 0.0f;
    float outputGain = 1.0f;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

    float Step(float x) {
        const float y = a0 * x + a1 * x1 + a2 * x2 - b1 * y1 - b2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

protected:
    // Second-order Butterworth from its warped frequency (1/tan for the
    // low-pass with sign 1, tan for the high-pass with sign -1).
    void Butterworth(float w, float sign);
    void LinkwitzRiley(float f, float fs, bool lowPass);
    // First-order sections from their pole.
    void FirstOrder(float gamma, bool lowPass);
    // The cutoff the designs use: kept just below half the sample rate.
    float DesignFrequency() const { return std::min(frequency, 0.499f * static_cast<float>(sampleRate)); }
    float Theta() const {
        return static_cast<float>(2.0 * std::numbers::pi * DesignFrequency() /
                                  static_cast<double>(sampleRate));
    }
};

class LowPassFilter : public NetworkFilter {
public:
    LowPassFilter() { updateGains(); }
    // Designs 0 .. 6; any other type leaves the coefficients.
    void updateGains();
};

class HighPassFilter : public NetworkFilter {
public:
    HighPassFilter() {
        frequency = 17000.0f;
        updateGains();
    }
    // Designs 0 .. 3; any other type leaves the coefficients.
    void updateGains();
};

// Spreads a length over n lines; false for an unknown distribution.
bool SpreadLengths(float length, int n, DelayDistribution distribution, NetworkRandom& random, float* out);

template <typename T>
class MultiChannelDelay {
public:
    explicit MultiChannelDelay(int n) {
        for (int i = 0; i < n; ++i) {
            lines.push_back(std::make_unique<DelayLine<T>>());
        }
    }
    void setDelayLinesLength(float length, float, DelayDistribution distribution, NetworkRandom& random) {
        const int n = static_cast<int>(lines.size());
        if (length / static_cast<float>(n) < 0.1f) {
            length = 0.2f;
        }
        std::array<float, 16> values{};
        if (n > 16 || !SpreadLengths(length, n, distribution, random, values.data())) {
            return;
        }
        for (int i = 0; i < n; ++i) {
            lines[static_cast<std::size_t>(i)]->SetDelayTime(values[static_cast<std::size_t>(i)]);
        }
    }
    std::vector<std::unique_ptr<DelayLine<T>>> lines;
};

template <typename T>
class FlipPolarity {
public:
    void setNumberOfChannels(int n, NetworkRandom& random) {
        signs.clear();
        for (int i = 0; i < n; ++i) {
            signs.push_back(random.Next() % 2 == 1 ? 1 : -1);
        }
    }
    std::vector<int> signs;
};

template <typename T>
class Hadamard {
public:
    void setNumberOfChannels(int n) {
        count = n;
        scale = static_cast<float>(std::sqrt(1.0 / n));
    }
    static void hadamardUnscaled(std::vector<T*>& buffers, int start, int n, int size) {
        if (size < 2) {
            return;
        }
        const int half = size / 2;
        hadamardUnscaled(buffers, start, n, half);
        hadamardUnscaled(buffers, start + half, n, half);
        for (int i = 0; i < half; ++i) {
            T* a = buffers[static_cast<std::size_t>(start + i)];
            T* b = buffers[static_cast<std::size_t>(start + half + i)];
            for (int k = 0; k < n; ++k) {
                const T x = a[k], y = b[k];
                a[k] = x + y;
                b[k] = x - y;
            }
        }
    }
    int count = 0;
    float scale = 1.0f;
};

// The signs, the Hadamard mix and the scaling that end every diffusion pass.
template <typename T>
void SignAndMix(std::vector<T*>& buffers, int n, const FlipPolarity<T>& polarity, int channels) {
    for (int i = 0; i < channels; ++i) {
        const T sign = static_cast<T>(polarity.signs[static_cast<std::size_t>(i)]);
        T* b = buffers[static_cast<std::size_t>(i)];
        for (int k = 0; k < n; ++k) {
            b[k] *= sign;
        }
    }
    Hadamard<T>::hadamardUnscaled(buffers, 0, n, channels);
    const T scale = static_cast<T>(std::sqrt(1.0 / channels));
    for (int i = 0; i < channels; ++i) {
        T* b = buffers[static_cast<std::size_t>(i)];
        for (int k = 0; k < n; ++k) {
            b[k] *= scale;
        }
    }
}

template <typename T>
class MultiChannelDiffuser {
public:
    explicit MultiChannelDiffuser(int n) : channels(n) {}
    void constructBlocks(NetworkRandom& random) {
        bank = std::make_unique<MultiChannelDelay<T>>(channels);
        hadamard.setNumberOfChannels(channels);
        polarity.setNumberOfChannels(channels, random);
    }
    void processAudio(std::vector<T*>& buffers, int n) {
        for (int i = 0; i < channels; ++i) {
            bank->lines[static_cast<std::size_t>(i)]->processAudio(buffers[static_cast<std::size_t>(i)], n);
        }
        SignAndMix(buffers, n, polarity, channels);
    }
    int channels;
    std::unique_ptr<MultiChannelDelay<T>> bank;
    Hadamard<T> hadamard;
    FlipPolarity<T> polarity;
};

template <typename T>
class ModMultiChannelDiffuser {
public:
    ModMultiChannelDiffuser(int n, NetworkRandom& random) : channels(n) {
        for (int i = 0; i < n; ++i) {
            delays.push_back(std::make_unique<ModDelay<T>>());
            delays.back()->depth = 30.0f;
        }
        depthSetting = 30.0f;
        hadamard.setNumberOfChannels(n);
        polarity.setNumberOfChannels(n, random);
    }
    void setDelayLinesLength(float length, float, DelayDistribution distribution, NetworkRandom& random) {
        std::array<float, 16> values{};
        if (channels > 16 || !SpreadLengths(length, channels, distribution, random, values.data())) {
            return;
        }
        for (int i = 0; i < channels; ++i) {
            ModDelay<T>& d = *delays[static_cast<std::size_t>(i)];
            d.centerDelayTime = values[static_cast<std::size_t>(i)];
            d.SetDelayTime(values[static_cast<std::size_t>(i)]);
        }
    }
    void processAudio(std::vector<T*>& buffers, int n) {
        for (int i = 0; i < channels; ++i) {
            ModDelay<T>& d = *delays[static_cast<std::size_t>(i)];
            T* b = buffers[static_cast<std::size_t>(i)];
            for (int k = 0; k < n; ++k) {
                b[k] = d.processAudio(b[k]);
            }
        }
        SignAndMix(buffers, n, polarity, channels);
    }
    int channels;
    std::vector<std::unique_ptr<ModDelay<T>>> delays;
    float depthSetting = 0.0f;
    Hadamard<T> hadamard;
    FlipPolarity<T> polarity;
};

template <typename T>
class ModMultiChannelFeedback {
public:
    explicit ModMultiChannelFeedback(int n) : channels(n), householder(-2.0f / static_cast<float>(n)) {
        for (int i = 0; i < n; ++i) {
            delays.push_back(std::make_unique<ModDelay<T>>());
        }
    }
    // The feedback gain of every delay for the block's decay time: each path
    // falls by 60 dB in decayTime seconds.
    void UpdateGains() {
        for (auto& d : delays) {
            d->decayTime = decayTime;
            if (decayTime > 0.0f) {
                const float power = static_cast<float>(
                    std::pow(10.0, -3.0 * static_cast<double>(d->delayTime) / (1000.0 * decayTime)));
                d->feedbackGain = static_cast<float>(d->gainFactor) * power;
            } else {
                d->feedbackGain = std::copysign(0.0f, static_cast<float>(d->gainFactor));
            }
        }
    }
    int channels;
    int sampleRate = 44100;
    float minimumLength = 0.0f;
    float maximumLength = 0.0f;
    float decayTime = 0.0f;
    DelayDistribution distribution = DelayDistribution::RandomSlots;
    float householder;
    std::vector<std::unique_ptr<ModDelay<T>>> delays;
    float depthScale = 4.0f;
};

template <typename T>
class FDN {
public:
    static constexpr int kChannels = 2;
    static constexpr int kPlainStages = 4;
    // Draws one room-size call takes with the fixed shape and random slots.
    static constexpr int kRoomSizeDraws = 14;

    // Builds the network: its generator is seeded with 4231 and gives the
    // twelve polarity draws; then skipDraws draws are passed over (a second
    // network of a pair skips one room-size call's worth, so that the pair
    // draws different lengths, as one shared sequence would give them).
    explicit FDN(int skipDraws = 0);
    FDN(const FDN&) = delete;
    FDN& operator=(const FDN&) = delete;

    void initialize(float early, float diffusionMax, int sampleRate, float feedbackMax);
    void setRoomSize(float size, DiffuserDelayLogic logic, DelayDistribution diffuser,
                     DelayDistribution feedback);
    void setSampleRate(int rate);
    // Work buffers for blocks of up to frames samples; longer blocks are
    // processed in parts. Allocates.
    void Reserve(int frames);
    // Processes n samples in place: filtered reverb times wet plus input
    // times dry.
    void processAudio(T* samples, int n, float wet, float dry);

    void setDecayTime(float seconds);
    void setDampingFrequency(float hz);
    void setModulationDepth(float amount);
    void setModulationRate(float hz);
    void setLowPassFrequency(float hz);
    void setHighPassFrequency(float hz);

    int mergerMode = 0;
    std::unique_ptr<MultiChannelDelay<T>> earlyBank;
    std::vector<std::unique_ptr<MultiChannelDiffuser<T>>> diffusers;
    std::unique_ptr<ModMultiChannelDiffuser<T>> modulatedDiffuser;
    std::unique_ptr<ModMultiChannelFeedback<T>> feedback;
    LowPassFilter lowPass;
    HighPassFilter highPass;
    std::vector<std::unique_ptr<Modulation<T>>> modulations;
    Hadamard<T> outputMixer;
    std::unique_ptr<MultiChannelDiffuser<T>> finalDiffuser;
    int sampleRate = 44100;
    float earlyLength = 20.0f;
    float diffusionMax = 2000.0f;
    float feedbackMax = 2000.0f;
    DelayDistribution diffuserDistribution = DelayDistribution::RandomSlots;
    DelayDistribution feedbackDistribution = DelayDistribution::RandomSlots;
    DiffuserDelayLogic delayLogic = DiffuserDelayLogic::Halving;
    float decayTime = 0.0f;
    float decayScale = 1.0f;
    float earlyGain = 1.0f;
    float modulationWet = 1.0f;
    float modulationDry = static_cast<float>(std::cos(std::numbers::pi / 2.0));

private:
    void ProcessPart(T* samples, int n, float wet, float dry);

    NetworkRandom random_;
    int capacity_ = 0;
    std::vector<std::vector<T>> diffusion_, output_, early_;
    std::vector<T*> diffusionPointers_, outputPointers_;
};
