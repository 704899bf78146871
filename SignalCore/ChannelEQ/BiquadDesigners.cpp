#include "SignalCore/ChannelEQ/BiquadDesigners.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;

template <typename V, typename Progress>
void Store(AudioParameter<V, Progress>& p, double value) {
    p.start = p.current;
    p.target = static_cast<V>(value);
    p.rampActive = true;
}

template <typename V, typename Progress>
void Store(AudioParameterManaged<V, Progress>& p, double value) {
    const V v = static_cast<V>(value);
    if (!(v == p.target)) {
        if (!p.rampActive && p.activeRamps) {
            ++*p.activeRamps;
        }
        p.rampActive = true;
        p.target = v;
        p.start = p.current;
    }
}

template <typename V, typename Progress>
void Settle(AudioParameter<V, Progress>& p) {
    p.current = p.target;
    p.start = p.target;
    p.rampActive = false;
}

template <typename V, typename Progress>
void Settle(AudioParameterManaged<V, Progress>& p) {
    if (p.rampActive && p.activeRamps && *p.activeRamps > 0) {
        --*p.activeRamps;
    }
    p.current = p.target;
    p.rampActive = false;
}

} // namespace

void ComputeButterworth(double gain, double qScale, double freq, double sampleRate, bool lowPass,
                        double* out) {
    const double k = 1.0 / std::tan(kPi * freq / sampleRate);
    const double s = 1.414213562373 / qScale;
    const double a0 = 1.0 + s * k + k * k;
    const double a1 = (2.0 - 2.0 * k * k) / a0;
    const double a2 = (1.0 - s * k + k * k) / a0;
    const double b0 = lowPass ? gain / a0 : gain * k * k / a0;
    out[0] = a1;
    out[1] = a2;
    out[2] = lowPass ? 2.0 * b0 : -2.0 * b0;
    out[3] = b0;
    out[4] = b0;
}

void SHELVE_MoorerBrix(double* b0, double* b1, double* b2, double* a1, double* a2, bool highShelf, double fc,
                       double gainDb) {
    const double tn = std::tan(kPi * (fc - 0.25));
    const double g = std::pow(10.0, gainDb / 20.0);
    double gd;
    if (std::abs(gainDb) < 6.0) {
        gd = std::sqrt(g);
    } else {
        gd = g > 1.0 ? g / std::sqrt(2.0) : std::sqrt(2.0) * g;
    }
    const double dg = g * g - gd * gd;
    const double h = std::abs(dg) <= 1.65436e-24 ? 1.0 : std::pow((gd * gd - 1.0) / dg, 0.25);
    const double m = g * h * h;
    const double o = m + 1.0;
    const double e = std::sqrt(2.0) * std::sqrt(g) * h;
    const double p = -2.0 * (1.0 - m);
    const double tn2 = tn * tn;
    const double n0 = tn2 * (o - e) + (e + o + tn * p);
    const double n1 = 2.0 * tn * ((e + o) + (o - e)) + p * (1.0 + tn2);
    const double n2 = tn2 * (e + o) + tn * p + (o - e);
    const double t = std::sqrt(2.0) * h;
    const double u = h * h + 1.0;
    const double w = -2.0 * (1.0 - h * h);
    const double d0 = tn2 * (u - t) + (t + u + tn * w);
    const double d1 = 2.0 * tn * ((t + u) + (u - t)) + (1.0 + tn2) * w;
    const double d2 = tn2 * (t + u) + tn * w + (u - t);
    double num[3] = {n0, n1, n2}, den[3] = {d0, d1, d2};
    if (highShelf) {
        num[0] = g * d0;
        num[1] = g * d1;
        num[2] = g * d2;
        den[0] = n0;
        den[1] = n1;
        den[2] = n2;
    }
    *b0 = num[0] / den[0];
    *b1 = num[1] / den[0];
    *b2 = num[2] / den[0];
    *a1 = den[1] / den[0];
    *a2 = den[2] / den[0];
}

template <typename P>
void CalcolaCoefficientiBiquad(EQFilterType type, double gain, long freq, long q, coeff<P>* out,
                               int sampleRate, bool immediate) {
    const double fs = sampleRate;
    double b0, b1, b2, a1, a2;
    switch (type) {
    case FixedSlopeHighShelf:
    case FixedSlopeLowShelf:
        SHELVE_MoorerBrix(&b0, &b1, &b2, &a1, &a2, type == FixedSlopeHighShelf, freq / fs,
                          20.0 * std::log10(gain));
        break;
    case Peak: {
        const double w0 = 2.0 * std::atan(kPi * freq / fs);
        const double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2.0 * (q / 133.0) * w0 / std::sin(w0));
        const double a = std::sqrt(gain);
        const double a0 = 1.0 + alpha / a;
        b0 = (1.0 + alpha * a) / a0;
        b1 = a1 = -2.0 * std::cos(w0) / a0;
        b2 = (1.0 - alpha * a) / a0;
        a2 = (1.0 - alpha / a) / a0;
        break;
    }
    case HighShelf:
    case LowShelf: {
        const double a = std::pow(10.0, 20.0 * std::log10(gain) / 40.0);
        const double w0 = 2.0 * kPi * freq / fs;
        const double s = std::min(q / 50.0, 3.0);
        const double alpha =
            std::sin(w0) / 2.0 * std::sqrt(std::max(0.0, (1.0 / s - 1.0) * (a + 1.0 / a) + 2.0));
        const double cs = std::cos(w0);
        const double r = 2.0 * std::sqrt(a) * alpha;
        if (type == LowShelf) {
            const double a0 = (a + 1.0) + (a - 1.0) * cs + r;
            b0 = a * ((a + 1.0) - (a - 1.0) * cs + r) / a0;
            b1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * cs) / a0;
            b2 = a * ((a + 1.0) - (a - 1.0) * cs - r) / a0;
            a1 = -2.0 * ((a - 1.0) + (a + 1.0) * cs) / a0;
            a2 = ((a + 1.0) + (a - 1.0) * cs - r) / a0;
        } else {
            const double a0 = (a + 1.0) - (a - 1.0) * cs + r;
            b0 = a * ((a + 1.0) + (a - 1.0) * cs + r) / a0;
            b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * cs) / a0;
            b2 = a * ((a + 1.0) + (a - 1.0) * cs - r) / a0;
            a1 = 2.0 * ((a - 1.0) - (a + 1.0) * cs) / a0;
            a2 = ((a + 1.0) - (a - 1.0) * cs - r) / a0;
        }
        break;
    }
    default: {
        double c[5];
        ComputeButterworth(gain, q / 50.0, static_cast<double>(freq), fs, type == LowPass, c);
        a1 = c[0];
        a2 = c[1];
        b1 = c[2];
        b2 = c[3];
        b0 = c[4];
        break;
    }
    }
    Store(out->b0, b0);
    Store(out->b1, b1);
    Store(out->b2, b2);
    Store(out->a1, a1);
    Store(out->a2, a2);
    if (immediate) {
        for (P* p : {&out->b0, &out->b1, &out->b2, &out->a1, &out->a2}) {
            Settle(*p);
        }
    }
}

template void CalcolaCoefficientiBiquad<AudioParameter<double, AudioParameterProgressAlternate>>(
    EQFilterType, double, long, long, coeff<AudioParameter<double, AudioParameterProgressAlternate>>*, int,
    bool);
template void CalcolaCoefficientiBiquad<AudioParameterManaged<double, AudioParameterProgressAlternate>>(
    EQFilterType, double, long, long, coeff<AudioParameterManaged<double, AudioParameterProgressAlternate>>*,
    int, bool);
