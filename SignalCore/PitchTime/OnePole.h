#pragma once

// The one-pole low-pass section of the PSOLA shifter and the NSDF
// detector: y = b (x + previous x) + a (previous y), with b = (1 - a) / 2
// and a = e^(-2 pi f / rate) for a corner frequency f.

#include <cmath>
#include <numbers>

namespace psola {

template <typename T>
struct OnePole {
    T a = 0;
    T b = 0.5;
    T x1 = 0;
    T y1 = 0;

    void SetCorner(double hz, double rate) {
        a = static_cast<T>(std::exp(-2.0 * std::numbers::pi * hz / rate));
        b = (T(1) - a) / T(2);
    }
    T Step(T x) {
        const T y = b * (x + x1) + a * y1;
        x1 = x;
        y1 = y;
        return y;
    }
};

} // namespace psola
