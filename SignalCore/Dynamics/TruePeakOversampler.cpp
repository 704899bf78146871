#include "SignalCore/Dynamics/TruePeakOversampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

void FIROversamplerFloat::Design(int factor) {
    factor_ = std::clamp(factor, 1, 16);
    filter_.Design(factor_);
    std::fill(outputBlock_, outputBlock_ + factor_, 0.0f);
}

float FIROversamplerFloat::Peak(float first) {
    outputBlock_[0] = first;
    float peak = std::fabs(first);
    for (int j = 1; j < factor_; ++j) {
        outputBlock_[j] = filter_.ProcessSample(0.0f);
        peak = std::max(peak, std::fabs(outputBlock_[j]));
    }
    return peak;
}

} // namespace Quendra::DSP
