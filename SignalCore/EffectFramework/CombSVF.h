#pragma once

// The auto filter's per-channel filter: a trapezoidal state-variable filter
// with low-pass, high-pass, band-pass, band-stop and peaking outputs from one
// topology and a band-shelf output from a second. Cutoff, resonance and gain
// are given anew for every sample; nothing is cached. Its two integrators
// run through 256-value delay lines, so a non-zero resonance count turns the
// resonance into a comb of resonances whose spacing in hertz does not depend
// on the sample rate. Allocation-free.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace Quendra::DSP {

template <typename T>
class SVF {
public:
    // The six outputs of one sample.
    struct Outputs {
        T lowPass = 0;
        T highPass = 0;
        T bandPass = 0;
        T bandStop = 0;
        T peaking = 0;
        T bandShelf = 0;
    };

    SVF() {
        for (int k = -60; k <= 61; ++k) {
            decibels_[k + 60] = static_cast<T>(std::pow(10.0, k / 20.0));
        }
        g_ = std::tan(std::numbers::pi_v<T> * lastCutoff_ / sampleRate_);
    }

    // Writes the rate (limited to 1..192000) and recomputes the warped
    // frequency of the last cutoff; states and delay lines stay.
    void SetSampleRate(T rate) {
        sampleRate_ = std::clamp(rate, T(1), T(192000));
        halfRate_ = sampleRate_ / 2;
        inverseRate_ = 1 / sampleRate_;
        g_ = std::tan(std::numbers::pi_v<T> * lastCutoff_ / sampleRate_);
    }

    // One sample. type 0..4 uses the first topology (outputs 0..4), type 5
    // the band shelf (output 5; the others keep their last values). a is the
    // resonance count 2^N - 1 (0 for the plain filter), gain a linear gain
    // for the peaking and shelf forms, resonance in dB, cutoff in Hz.
    const Outputs& Compute(int type, int a, T gain, T resonance, T cutoff, T x) {
        cutoff = std::min(cutoff, halfRate_ - 1000);
        resonance = std::min(resonance, T(60));
        resonance = resonance > -60 ? resonance : T(-60);
        cutoff = cutoff > 1 ? cutoff : T(1);
        lastResonance_ = resonance;

        const int i = static_cast<int>(resonance);
        const T f = resonance - static_cast<T>(i);
        const T q = (1 - f) * decibels_[i + 60] + f * decibels_[i + 61];

        if (type == 5) {
            ComputeShelf(gain, q, cutoff, x);
            return outputs_;
        }
        multiple_ = std::max(T(1), std::nearbyint(sampleRate_ / 48000));
        if (a != 0) {
            cutoff *= multiple_;
            delay_ = static_cast<int>((a + 1) * multiple_ - 1);
        } else {
            delay_ = 0;
        }
        lastCutoff_ = cutoff;
        g_ = std::tan(std::numbers::pi_v<T> * cutoff / sampleRate_);
        damping_ = 1 / q;
        T k = 0;
        if (type == 4) {
            damping_ *= std::sqrt(1 / gain);
            k = gain - 1;
        }
        twoDamping_ = 2 * damping_;
        const T hp = (x - twoDamping_ * s1_ - g_ * s1_ - s2_) / (g_ * g_ + twoDamping_ * g_ + 1);
        const T bp = s1_ + g_ * hp;
        const T lp = s2_ + g_ * bp;
        outputs_.lowPass = lp;
        outputs_.highPass = hp;
        outputs_.bandPass = bp;
        outputs_.bandStop = x - twoDamping_ * bp;
        outputs_.peaking = x + k * twoDamping_ * bp;
        s1_ = Integrate(line1_, write1_, bp + g_ * hp);
        s2_ = Integrate(line2_, write2_, lp + g_ * bp);
        return outputs_;
    }

    const Outputs& LastOutputs() const { return outputs_; }
    T SampleRate() const { return sampleRate_; }
    T Damping() const { return damping_; }
    T TwoDamping() const { return twoDamping_; }
    T LastCutoff() const { return lastCutoff_; }
    T LastResonance() const { return lastResonance_; }
    T RateMultiple() const { return multiple_; }
    int Delay() const { return delay_; }

private:
    // Writes the integrator's new state into its line and takes the state
    // that comes back delay_ samples later.
    T Integrate(T* line, std::uint8_t& write, T value) {
        line[write] = value;
        const std::uint8_t read = static_cast<std::uint8_t>(write - delay_);
        ++write;
        return line[read];
    }

    void ComputeShelf(T gain, T q, T cutoff, T x) {
        const T sqrt2 = std::numbers::sqrt2_v<T>;
        const T g = std::tan(std::numbers::pi_v<T> * cutoff / sampleRate_);
        const T r = std::pow(1 / gain, T(0.25)) / q;
        const T k = g * g + 1;
        const T w = 2 * r * g / k;
        const T hp = (x - sqrt2 * q2_ - w * q2_ - q1_) / (w * w + sqrt2 * w + 1);
        const T u = w * hp + q2_;
        const T v = w * u + q1_;
        const T p1 = t1_ + g * v;
        const T p2 = t2_ + g * u;
        t1_ = p1 + g * v;
        t2_ = p2 + g * u;
        q1_ = ((2 * r * u - p1) * g + v - t1_ * g) / k;
        q2_ = ((2 * r * hp - p2) * g + u - t2_ * g) / k;
        shelfHighPass_ = hp;
        shelfU_ = u;
        shelfV_ = v;
        outputs_.bandShelf = hp + sqrt2 * u * std::sqrt(gain) + v * gain;
    }

    T line1_[256] = {};
    T line2_[256] = {};
    std::uint8_t write1_ = 0;
    std::uint8_t write2_ = 0;
    T s1_ = 0;
    T s2_ = 0;
    T q1_ = 0, q2_ = 0, t1_ = 0, t2_ = 0;
    T shelfHighPass_ = 0, shelfU_ = 0, shelfV_ = 0;
    T sampleRate_ = 44100;
    T halfRate_ = 22050;
    T inverseRate_ = T(1) / T(44100);
    T lastResonance_ = 0;
    T lastCutoff_ = 1000;
    T multiple_ = 1;
    int delay_ = 0;
    T g_ = 0;
    T damping_ = 1;
    T twoDamping_ = 2;
    Outputs outputs_;
    // The linear value of every whole decibel from -60 to 61.
    T decibels_[122] = {};
};

} // namespace Quendra::DSP
