#include "SignalCore/EffectFramework/VinylNoise.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Quendra::DSP::NoisesGen {

SeedSequence::SeedSequence(unsigned seed) : state_(seed * 6364136223846793005ull + 1442695040888963407ull) {}

std::uint32_t SeedSequence::Next() {
    // A 64-bit linear congruential step, high bits out: 31-bit values.
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state_ >> 33);
}

template <typename T>
VinylNoise<T>::VinylNoise(unsigned seed) : sine_(65536) {
    for (int i = 0; i < 65536; ++i) {
        sine_[static_cast<std::size_t>(i)] = std::sin(2.0 * std::numbers::pi * i / 65536.0);
    }
    for (int i = 0; i <= 240; ++i) {
        gains_[static_cast<std::size_t>(i)] = std::pow(10.0, (i - 120) / 20.0);
    }
    for (OnePole& s : modulationLow_) {
        s.cutoff = 1.0;
    }
    for (OnePole& s : wobbleLow_) {
        s.cutoff = 0.05;
    }
    for (OnePole& s : crackleLow_) {
        s.cutoff = 1.0;
    }
    for (OnePole& s : crackleHigh_) {
        s.cutoff = 1.0;
    }
    for (OnePole& s : clickLow_) {
        s.cutoff = 1.0;
    }
    pop_.cutoff = 1000.0;
    Seed(seed);
    SetSR(48000.0);
}

template <typename T>
void VinylNoise<T>::Seed(unsigned seed) {
    SeedSequence sequence(seed);
    master_ = {sequence.Next(), 0};
    NoiseLcg* subs[15] = {&crackleCut_, &crackleMod_,  &clickCut_,     &crackleLen_, &crackleVal_,
                          &clickLen_,   &crackleTrig_, &crackleBurst_, &clickTrig_,  &popFreq_,
                          &popTrig_,    &clickVal_,    &popVal_,       &static_,     &wobble_};
    for (NoiseLcg* g : subs) {
        const double r = master_.Next();
        *g = {static_cast<std::uint32_t>((r + 1.0) / 2.0 * 1073741824.0), 0};
    }
}

template <typename T>
void VinylNoise<T>::SetSR(double sampleRate) {
    sr_ = sampleRate;
    inverseSr_ = 1.0 / sampleRate;
    nyquist_ = sampleRate / 2.0;
    auto low = [&](OnePole& s) { s.p = std::exp(-2.0 * std::numbers::pi * s.cutoff / sr_); };
    auto high = [&](OnePole& s) { s.p = std::exp(-std::numbers::pi * (nyquist_ - s.cutoff) / nyquist_); };
    for (OnePole& s : crackleLow_) {
        low(s);
    }
    for (OnePole& s : crackleHigh_) {
        high(s);
    }
    for (OnePole& s : modulationLow_) {
        low(s);
    }
    for (OnePole& s : clickLow_) {
        low(s);
    }
    for (OnePole& s : wobbleLow_) {
        low(s);
    }
    low(pop_);
    humIncrement = static_cast<std::uint32_t>(humFrequency / sr_ * 65536.0);
    wobbleIncrement_ = 0.5 / sr_ * 65536.0;
}

template <typename T>
double VinylNoise<T>::Gain(double level) const {
    const int i = std::clamp(static_cast<int>(level), -120, 120);
    return gains_[static_cast<std::size_t>(i + 120)];
}

template <typename T>
T VinylNoise<T>::Compute() {
    const double twoPi = 2.0 * std::numbers::pi;
    // Crackles.
    double r = crackleMod_.Next();
    for (OnePole& s : modulationLow_) {
        r = s.LowPass(r);
    }
    const double v = 400.0 * r;
    modulation_ = (v / (std::fabs(v) + 1.0) + 1.0) / 2.0;
    const double m = modulation_;
    const double m2 = m * m, m4 = m2 * m2, m8 = m4 * m4;
    const double rate = m8 * m8 * 500.0 + 2.0;
    const bool crackleFires = crackleTrig_.Uniform() > 1.0 - rate * crackleDensity / sr_;
    if (crackleFires) {
        crackleLowCut_ = std::pow(crackleCut_.Uniform(), 7.0) * 20000.0 + 1000.0;
        crackleHighCut_ = m4 * 16000.0 + 400.0;
        amplitude_ = 1024.0 * m;
        crackleLength_ =
            static_cast<int>(std::pow(crackleLen_.Uniform(), 4.0) * 16.0 * crackleThickness + 1.0);
        crackleLength_ = std::clamp(crackleLength_, 1, kLineLength);
        crackleHeld_ = std::pow(crackleVal_.Next(), 7.0);
    }
    const double crackleDelayed = crackleRing_.Push(crackleHeld_, crackleLength_);
    double x = crackleBurst_.Next() * (crackleHeld_ - crackleDelayed);
    if (crackleFires) {
        for (OnePole& s : crackleLow_) {
            s.cutoff = crackleLowCut_;
            s.p = 1.0 / (1.0 + twoPi * crackleLowCut_ / sr_);
        }
        for (OnePole& s : crackleHigh_) {
            s.cutoff = crackleHighCut_;
            s.p = 1.0 / (1.0 + std::numbers::pi * (nyquist_ - crackleHighCut_) / nyquist_);
        }
    }
    for (OnePole& s : crackleLow_) {
        x = s.LowPass(x);
    }
    for (OnePole& s : crackleHigh_) {
        x = s.HighPass(x);
    }
    const double crackle = x * 0.005 * amplitude_ * Gain(crackleLevel);

    // Clicks.
    const bool clickFires = clickTrig_.Uniform() > 1.0 - 2.0 * clickDensity / sr_;
    if (clickFires) {
        clickCut_Hz_ = std::pow(clickCut_.Uniform(), 16.0) * 20000.0;
        clickLength_ =
            std::clamp(static_cast<int>(std::pow(clickLen_.Uniform(), 4.0) * 4.0 * clickThickness + 1.0), 1,
                       kLineLength);
        clickHeld_ = std::pow(clickVal_.Next(), 7.0);
        for (OnePole& s : clickLow_) {
            s.cutoff = clickCut_Hz_;
            s.p = 1.0 / (1.0 + twoPi * clickCut_Hz_ / sr_);
        }
    }
    double c = clickHeld_ - clickRing_.Push(clickHeld_, clickLength_);
    for (OnePole& s : clickLow_) {
        c = s.LowPass(c);
    }
    const double click = c * Gain(clickLevel);

    // Pops.
    if (popTrig_.Uniform() > 1.0 - 0.1 * popDensity / sr_) {
        pop_.cutoff = 2.0 * popFreq_.Uniform() + 0.25;
        popHeld_ = popVal_.Next();
        pop_.p = std::exp(-twoPi * pop_.cutoff / sr_);
    }
    const double popDelayed = popRing_.Push(popHeld_, 16);
    pop_.y = pop_.p * pop_.y + (1.0 - pop_.p) * (popHeld_ - popDelayed);
    const double pop = pop_.y * 50.0 * Gain(popLevel);

    // Static and hum.
    staticY_ = colourPole * staticY_ + (1.0 - std::fabs(colourPole)) * static_.Next();
    const double stat =
        (0.001 * colourGain * staticY_ + 0.001 * sine_[humPosition_ & 0xFFFF]) * Gain(staticLevel);
    humPosition_ = (humPosition_ + humIncrement) & 0xFFFF;

    // Wobble.
    double w = wobble_.Next();
    for (OnePole& s : wobbleLow_) {
        w = s.LowPass(w);
    }
    const double wv = 16384.0 * w;
    const double shaped = (wv / (std::fabs(wv) + 1.0) + 1.0) / 2.0;
    const std::size_t at = static_cast<std::size_t>(static_cast<long long>(wobblePosition_) & 0xFFFF);
    const double s2 = shaped * shaped, s4 = s2 * s2, s8 = s4 * s4, s16 = s8 * s8;
    const double factor = s16 * s16 * s16 * (sine_[at] + 1.0) / 2.0 + 1.0;
    wobblePosition_ = std::fmod(wobblePosition_ + wobbleIncrement_, 65536.0);

    const double z = factor * (crackle + click + pop + stat);
    return static_cast<T>(z / (std::fabs(z) + 1.0));
}

template class VinylNoise<double>;
template class VinylNoise<float>;

} // namespace Quendra::DSP::NoisesGen
