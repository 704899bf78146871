#include "SignalCore/PitchTime/Dither.h"

#include <algorithm>
#include <cmath>

namespace {
// One step of splitmix64: spreads a small seed over the 64-bit state.
std::uint64_t Spread(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}
} // namespace

template <typename T>
const double CDither<T>::_coeffs[14] = {12,         1.47933,     -1.59032, 1.64436,   -1.36613,
                                        0.926704,   -0.557931,   0.267859, -0.106726, 0.0285161,
                                        0.00123066, -0.00616555, 0.003067, 0.0};

template <typename T>
void CDither<T>::SetSeed(std::uint32_t value) {
    seed = value;
    generator = Spread(value);
}

template <typename T>
std::int32_t CDither<T>::NextUniform() {
    // xorshift64*: the top 31 bits of the product are uniform.
    generator ^= generator >> 12;
    generator ^= generator << 25;
    generator ^= generator >> 27;
    return static_cast<std::int32_t>((generator * 0x2545F4914F6CDD1DULL) >> 33);
}

template <typename T>
bool CDither<T>::init(int sampleRate, int enable, int noiseShaping, float amplitude, int bits) {
    SetSeed(seed);
    shaping = noiseShaping != 0;
    if (enable == 0) {
        enabled = false;
        return false;
    }
    enabled = bits != 32;
    if (sampleRate < 44100) {
        shaping = false;
    } else {
        order = static_cast<std::int32_t>(_coeffs[0]);
        std::copy(_coeffs + 1, _coeffs + 14, coefficients);
    }
    if (bits == 16) {
        quantisationScale = 32768;
        noiseScale = amplitude * (1.0f / 32768.0f) * (1.0f / 1073741824.0f);
    } else if (bits == 24) {
        quantisationScale = 8388608;
        noiseScale = amplitude * (1.0f / 8388608.0f) * (1.0f / 1073741824.0f);
    } else {
        noiseScale = 0.0;
    }
    if (shaping) {
        std::fill(shaped, shaped + 26, 0.0);
        std::fill(quantised, quantised + 26, 0.0);
    }
    return true;
}

template <typename T>
void CDither<T>::process64(double* sample) {
    if (!enabled) {
        return;
    }
    // Two uniform values make a triangular distribution; the sum is formed
    // in 64 bits and the result fits 32 bits.
    const long long first = NextUniform();
    const long long second = NextUniform();
    const auto triangular = static_cast<std::int32_t>(first + second - 2147483647LL);
    const double d = triangular * noiseScale;
    if (!shaping) {
        *sample += d;
        return;
    }
    double s = 0.0;
    for (int k = 0; k < order; ++k) {
        s += coefficients[k] * (shaped[k] - quantised[k]);
    }
    for (int k = 25; k > 0; --k) {
        shaped[k] = shaped[k - 1];
        quantised[k] = quantised[k - 1];
    }
    shaped[0] = *sample + s;
    *sample = *sample + s + d;
    const double scaled = std::clamp(*sample * quantisationScale, -2147483648.0, 2147483647.0);
    quantised[0] =
        static_cast<double>(static_cast<std::int32_t>(std::isnan(scaled) ? 0.0 : scaled)) / quantisationScale;
}

template <typename T>
void CDither<T>::process(T* sample) {
    if (!enabled) {
        return;
    }
    double value = *sample;
    process64(&value);
    *sample = static_cast<T>(value);
}

template <typename T>
void CDither<T>::processBlock(T* samples, int count, int stride) {
    if (!enabled) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        process(samples + static_cast<std::ptrdiff_t>(i) * stride);
    }
}

template class CDither<float>;
template class CDither<double>;
