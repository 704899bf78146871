#include "SignalCore/PitchTime/Dither.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

const double CDither<double>::_coeffs[14] = {12,         1.47933,     -1.59032, 1.64436,   -1.36613,
                                             0.926704,   -0.557931,   0.267859, -0.106726, 0.0285161,
                                             0.00123066, -0.00616555, 0.003067, 0.0};

bool CDither<double>::init(int sampleRate, int enable, int noiseShaping, float amplitude, int bits) {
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

void CDither<double>::process64(double* sample) {
    if (!enabled) {
        return;
    }
    // Two uniform values make a triangular distribution. The sum is formed
    // in 64 bits; with RAND_MAX = 2^31 - 1 the result fits 32 bits.
    const long long first = std::rand();
    const long long second = std::rand();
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
