#include "SignalCore/Analysis/HermiteSpline.h"

#include <cmath>

namespace Quendra::DSP {

namespace Spline {

template <typename X, typename Y>
void HermiteSpline<X, Y>::UpdateKnots(const std::vector<X>& x, const std::vector<Y>& y) {
    rawKnotX = x;
    this->knotY = y;
    this->knotX.resize(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        this->knotX[i] = logarithmicX ? static_cast<X>(std::log10(x[i] + X(1e-30))) : x[i];
    }
    this->coefficientsValid = false;
}

template <typename X, typename Y>
void HermiteSpline<X, Y>::ComputeSplineCoefficients() {
    const int n = this->segmentCount;
    const auto& xs = this->knotX;
    const auto& ys = this->knotY;
    // Needs n + 1 knots; with fewer the coefficients stay as they are.
    if (n > 0 && xs.size() >= static_cast<std::size_t>(n + 1) &&
        ys.size() >= static_cast<std::size_t>(n + 1)) {
        coefficients.resize(static_cast<std::size_t>(6 * n));
        const double a = 1.0 - static_cast<double>(tension);
        const auto tangent = [&](int from, int to) {
            return static_cast<Y>(a * (static_cast<double>(ys[to]) - ys[from]) /
                                  (static_cast<double>(xs[to]) - xs[from]));
        };
        for (int i = 0; i < n; ++i) {
            Y* c = &coefficients[static_cast<std::size_t>(6 * i)];
            c[0] = xs[i];
            c[1] = xs[i + 1];
            c[2] = ys[i];
            c[3] = ys[i + 1];
            c[4] = i == 0 ? Y(0) : tangent(i - 1, i + 1);
            c[5] = i < n - 1 ? tangent(i, i + 2) : Y(0);
        }
    }
    this->coefficientsValid = true;
}

template <typename X, typename Y>
void HermiteSpline<X, Y>::EvaluateSmoothedValuesEveryX(std::vector<Y>& out, bool clamp, Y lo, Y hi) {
    const int count = static_cast<int>(out.size());
    const int segments = this->segmentCount;
    if (count == 0 || segments <= 0 || coefficients.size() < static_cast<std::size_t>(6 * segments)) {
        return;
    }
    int e = 0;
    for (int i = 0; i < count; ++i) {
        const X x = logarithmicX ? static_cast<X>(std::log10(i + 1e-30)) : static_cast<X>(i);
        while (e < segments - 1 && x > coefficients[static_cast<std::size_t>(6 * e + 1)]) {
            ++e;
        }
        const Y* c = &coefficients[static_cast<std::size_t>(6 * e)];
        const Y d = c[1] - c[0];
        const Y t = (x - c[0]) / d;
        const Y t2 = t * t, t3 = t2 * t;
        Y value = (2 * t3 - 3 * t2 + 1) * c[2] + (t3 - 2 * t2 + t) * d * c[4] + (3 * t2 - 2 * t3) * c[3] +
                  (t3 - t2) * d * c[5];
        if (clamp) {
            if (!std::isnan(hi)) {
                value = std::min(value, hi);
            }
            if (!std::isnan(lo)) {
                value = std::max(value, lo);
            }
        }
        out[static_cast<std::size_t>(i)] = value;
    }
    // Flat below the first knot and above the last.
    const auto toBins = [&](X s) { return logarithmicX ? static_cast<X>(std::pow(10.0, s) - 1e-30) : s; };
    const double head = std::ceil(toBins(coefficients[0]));
    if (head > 0) {
        const int k = static_cast<int>(std::min<double>(head, count));
        const Y value = out[static_cast<std::size_t>(std::min(k, count - 1))];
        std::fill(out.begin(), out.begin() + k, value);
    }
    const double tail = std::floor(toBins(coefficients[static_cast<std::size_t>(6 * (segments - 1) + 1)]));
    if (tail < count - 1) {
        const int k = static_cast<int>(std::max(tail, 0.0));
        std::fill(out.begin() + k + 1, out.end(), out[static_cast<std::size_t>(k)]);
    }
}

template class HermiteSpline<float, float>;

} // namespace Spline

namespace DenoiserPrivate {

void WienerEq::init(int bins, int bands) {
    curve.resize(static_cast<std::size_t>(std::max(bins, 0)), -1.0f);
    bandFrequencies.resize(static_cast<std::size_t>(std::max(bands, 0)), -1.0f);
    bandBins.resize(static_cast<std::size_t>(std::max(bands, 0)), -1.0f);
    bandGains.resize(static_cast<std::size_t>(std::max(bands, 0)), -1.0f);
    binCount = bins;
    initialised = true;
}

void WienerEq::Rebuild(Spline::HermiteSpline<float, float>& spline, int bands, double sampleRate, int fftSize,
                       const float* frequencies, const float* gains, float master) {
    bands = std::min(bands, static_cast<int>(bandFrequencies.size()));
    if (bands <= 0 || sampleRate <= 0) {
        return;
    }
    for (int i = 0; i < bands; ++i) {
        bandFrequencies[i] =
            static_cast<float>(std::min(sampleRate * 0.5, static_cast<double>(frequencies[i])));
        const double bin = std::round(static_cast<double>(bandFrequencies[i]) * fftSize / sampleRate);
        bandBins[i] =
            static_cast<float>(i == 0 ? bin : std::max(static_cast<double>(bandBins[i - 1]) + 1.0, bin));
        bandGains[i] = std::min(25.0f, std::max(0.0f, gains[i] * master));
    }
    spline.UpdateKnots(bandBins, bandGains);
    spline.SortKnotsAscendingX();
    spline.ComputeSplineCoefficients();
    spline.EvaluateSmoothedValuesEveryX(curve, true, 0.0f, 25.0f);
}

} // namespace DenoiserPrivate
} // namespace Quendra::DSP
