#include "SignalCore/Dynamics/TruePeakOversampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numbers>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace Quendra::DSP {

void FIRLowpassFilter<float>::Design(int factor) {
    factor = std::clamp(factor, 1, 16);
    const float inverse = 1.0f / static_cast<float>(factor);
    const float wc = static_cast<float>(std::numbers::pi * static_cast<double>(inverse));
    for (int i = 0; i < kTaps; ++i) {
        const int n = i - 24;
        const double arg = static_cast<double>(n) * static_cast<double>(wc);
        const double s = std::abs(n) <= 0.000001 ? 1.0 : std::sin(arg) / arg;
        const double w = 0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * i / 48.0);
        coefficients_[i] = static_cast<float>(s * w);
        reversed_[kTaps - 1 - i] = coefficients_[i];
    }
    Reset();
}

void FIRLowpassFilter<float>::Reset() {
    std::memset(history_, 0, sizeof history_);
    position_ = 0;
}

float FIRLowpassFilter<float>::Accumulate() {
    // Twelve groups of four history entries, oldest first, against the
    // reversed taps, in four single-precision lanes.
    history_[49] = history_[0];
    history_[50] = history_[1];
    history_[51] = history_[2];
    int base = position_ + 1;
#if defined(__SSE__)
    __m128 acc = _mm_setzero_ps();
    for (int group = 0; group < 12; ++group) {
        if (base > 48) {
            base -= 49;
        }
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(history_ + base), _mm_load_ps(reversed_ + 4 * group)));
        base += 4;
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, acc);
#else
    float lanes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int group = 0; group < 12; ++group) {
        if (base > 48) {
            base -= 49;
        }
        const float* h = history_ + base;
        const float* r = reversed_ + 4 * group;
        for (int lane = 0; lane < 4; ++lane) {
            lanes[lane] += h[lane] * r[lane];
        }
        base += 4;
    }
#endif
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

float FIRLowpassFilter<float>::ProcessSample(float x) {
    history_[position_] = x;
    const float y = Accumulate() + x * reversed_[48];
    position_ = position_ == 48 ? 0 : position_ + 1;
    return y;
}

double FIRLowpassFilter<float>::ProcessSample(double x) {
    history_[position_] = static_cast<float>(x);
    const float newest = static_cast<float>(x * static_cast<double>(reversed_[48]));
    const float y = Accumulate() + newest;
    position_ = position_ == 48 ? 0 : position_ + 1;
    return y;
}

namespace {

// Which products the direct filter forms for each upsampled phase of a
// factor, in its order. For phase j it adds the product of the entry d
// upsampled samples back (d = 48 down to 1) into accumulator lane
// (48 - d) mod 4, with tap d, then the newest entry's product (tap 0). The
// stuffed zeros sit everywhere but where d = j mod factor, at the input
// sample (d - j) / factor back.
template <int Factor>
struct PhaseTerms {
    int start[Factor + 1] = {};
    int age[48] = {};
    int lane[48] = {};
    int tap[48] = {};

    constexpr PhaseTerms() {
        int count = 0;
        for (int j = 0; j < Factor; ++j) {
            start[j] = count;
            for (int d = 48; d >= 1; --d) {
                if (d < j || (d - j) % Factor != 0) {
                    continue;
                }
                age[count] = (d - j) / Factor;
                lane[count] = (48 - d) % 4;
                tap[count] = d;
                ++count;
            }
        }
        start[Factor] = count;
    }
};

} // namespace

void FIROversamplerFloat::Design(int factor) {
    factor_ = std::clamp(factor, 1, 16);
    filter_.Design(factor_);
    std::copy(filter_.Coefficients(), filter_.Coefficients() + 49, taps_);
    newestTap_ = taps_[0];
    Reset();
}

void FIROversamplerFloat::Reset() {
    filter_.Reset();
    std::fill(std::begin(inputs_), std::end(inputs_), 0.0f);
    std::fill(outputBlock_, outputBlock_ + 16, 0.0f);
    position_ = 0;
}

// The products of the stuffed zeros add nothing to the direct filter's
// sums (x + 0 is x), so leaving them out gives the same floats.
template <int Factor>
float FIROversamplerFloat::BlockOf(float x, float newestProduct) {
    static constexpr PhaseTerms<Factor> kTerms{};
    position_ = position_ == kHistory - 1 ? 0 : position_ + 1;
    inputs_[position_] = x;
    inputs_[position_ + kHistory] = x;
    // newest[-age] is the input `age` samples back.
    const float* newest = inputs_ + position_ + kHistory;
    float peak = 0.0f;
#pragma GCC unroll 16
    for (int j = 0; j < Factor; ++j) {
        float lanes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
#pragma GCC unroll 48
        for (int t = kTerms.start[j]; t < kTerms.start[j + 1]; ++t) {
            lanes[kTerms.lane[t]] += newest[-kTerms.age[t]] * taps_[kTerms.tap[t]];
        }
        float y = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
        if (j == 0) {
            y += newestProduct;
        }
        outputBlock_[j] = y;
        peak = std::max(peak, std::fabs(y));
    }
    return peak;
}

float FIROversamplerFloat::Block(float x, float newestProduct) {
    switch (factor_) {
    case 1:
        return BlockOf<1>(x, newestProduct);
    case 2:
        return BlockOf<2>(x, newestProduct);
    case 3:
        return BlockOf<3>(x, newestProduct);
    case 4:
        return BlockOf<4>(x, newestProduct);
    case 5:
        return BlockOf<5>(x, newestProduct);
    case 6:
        return BlockOf<6>(x, newestProduct);
    case 7:
        return BlockOf<7>(x, newestProduct);
    case 8:
        return BlockOf<8>(x, newestProduct);
    case 9:
        return BlockOf<9>(x, newestProduct);
    case 10:
        return BlockOf<10>(x, newestProduct);
    case 11:
        return BlockOf<11>(x, newestProduct);
    case 12:
        return BlockOf<12>(x, newestProduct);
    case 13:
        return BlockOf<13>(x, newestProduct);
    case 14:
        return BlockOf<14>(x, newestProduct);
    case 15:
        return BlockOf<15>(x, newestProduct);
    default:
        return BlockOf<16>(x, newestProduct);
    }
}

} // namespace Quendra::DSP
