#pragma once

// Shared by the channel EQ tests: the measured and the closed-form complex
// response of a band filter, and a few signal helpers.

#include "SignalCore/ChannelEQ/DynEqBase.h"

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace EqTest {

using Complex = std::complex<double>;
inline constexpr double kPi = 3.141592653589793;

// The response at frequency fe (cycles per sample), from the DFT of an
// impulse response long enough for the tested settings to die away.
template <typename T>
std::vector<Complex> MeasureResponse(DynEqBase<T>& filter, const std::vector<double>& frequencies,
                                     int length = 32768) {
    std::vector<T> impulse(static_cast<std::size_t>(length), T(0));
    impulse[0] = T(1);
    filter.process(impulse.data(), impulse.data(), length, 0);
    std::vector<Complex> out;
    for (double fe : frequencies) {
        Complex sum = 0.0;
        const Complex step = std::polar(1.0, -2.0 * kPi * fe);
        Complex phase = 1.0;
        for (int n = 0; n < length; ++n) {
            sum += static_cast<double>(impulse[n]) * phase;
            phase *= step;
        }
        out.push_back(sum);
    }
    return out;
}

// Band settings in the units the band filters take.
struct BandSettings {
    int shape = 2;
    int order = 0;
    double frequency = 0.02; // cycles per sample
    double quality = 1.0;
    double gainDb = 0.0;
};

// The analog prototype of a section at the bilinear-mapped frequency:
// s = j tan(pi fe) / g, g being the section's warped cutoff.
inline Complex MapToAnalog(double fe, double g) {
    return Complex(0.0, std::tan(kPi * fe) / g);
}

// The closed-form response of a band at fe, from the shapes' designs.
inline Complex ExpectedResponse(const BandSettings& b, double fe) {
    const double f = std::min(b.frequency, 0.499);
    const double k = 1.0 / b.quality;
    const double p = std::pow(10.0, -b.gainDb / 20.0); // inverse linear gain
    const double c1 = std::cos(kPi / 8.0), c3 = std::cos(3.0 * kPi / 8.0);
    const double t = std::tan(kPi * f);
    auto bell = [](Complex s, double r, double mix) { return 1.0 + mix * s / (s * s + 2.0 * r * s + 1.0); };
    switch (b.shape) {
    case 2: {
        if (b.order == 0) {
            const double r = std::sqrt(p) * k;
            return bell(MapToAnalog(fe, t), r, (1.0 / p - 1.0) * 2.0 * r);
        }
        const double q = std::sqrt(p);
        const Complex s = MapToAnalog(fe, t);
        const double r1 = k * c1 * q, r2 = k * c3 * q;
        return bell(s, r1, 2.0 * r1 * (1.0 / q - 1.0)) * bell(s, r2, 2.0 * r2 * (1.0 / q - 1.0));
    }
    case 5: {
        // A Butterworth low-shelf prototype moved to the centre:
        // p = (s^2 + 1) / (2 W s).
        const Complex s = MapToAnalog(fe, t);
        if (b.order == 0) {
            const double q = std::sqrt(p);
            const Complex pp = (s * s + 1.0) / (2.0 * std::sqrt(q) * k * s);
            return (pp * pp + (std::sqrt(2.0) / q) * pp + 1.0 / (q * q)) /
                   (pp * pp + std::sqrt(2.0) * pp + 1.0);
        }
        const double q = std::pow(p, 0.25);
        const Complex pp = (s * s + 1.0) / (2.0 * std::sqrt(q) * k * s);
        Complex h = 1.0;
        for (double a : {c3, c1}) {
            h *= (pp * pp + (2.0 * a / q) * pp + 1.0 / (q * q)) / (pp * pp + 2.0 * a * pp + 1.0);
        }
        return h;
    }
    case 1:
    case 3: {
        const bool high = b.shape == 3;
        const double a = b.order == 0 ? std::sqrt(1.0 / p) : std::pow(1.0 / p, 0.25);
        const double factor = high ? a / (1.0 + a) : 1.0 + 1.0 / a;
        const double g = std::tan(kPi * std::min(0.499, b.frequency * factor));
        const Complex s = MapToAnalog(fe, g);
        auto shelf = [&](double r) {
            const Complex d = s * s + 2.0 * r * s + 1.0;
            return high ? (a * a * s * s + 2.0 * a * r * s + 1.0) / d : (s * s + 2.0 * a * r * s + a * a) / d;
        };
        return b.order == 0 ? shelf(k) : shelf(c1 * k) * shelf(c3 * k);
    }
    default: {
        const bool high = b.shape == 0;
        auto pass = [&](double g, double r) {
            const Complex s = MapToAnalog(fe, g);
            const Complex d = s * s + 2.0 * r * s + 1.0;
            return high ? s * s / d : 1.0 / d;
        };
        const double gain = 1.0 / p;
        if (b.order == 0) {
            return gain * pass(t, k);
        }
        const double a = k;
        if (a > 1.0) {
            const double w = std::sqrt(std::sqrt(a * a - 1.0) + a);
            return gain * pass(w * t, std::sqrt(0.5)) * pass(t / w, std::sqrt(0.5));
        }
        const double pp = std::sqrt(1.0 + a), nn = std::sqrt(1.0 - a);
        return gain * pass(t, (pp + nn) / 2.0) * pass(t, (pp - nn) / 2.0);
    }
    }
}

inline double Db(Complex h) {
    return 20.0 * std::log10(std::abs(h));
}

template <typename T>
std::vector<T> Sine(double frequency, double amplitude, int length) {
    std::vector<T> out(static_cast<std::size_t>(length));
    for (int n = 0; n < length; ++n) {
        out[n] = static_cast<T>(amplitude * std::sin(2.0 * kPi * frequency * n));
    }
    return out;
}

} // namespace EqTest
