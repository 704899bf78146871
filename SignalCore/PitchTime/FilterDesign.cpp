#include "SignalCore/PitchTime/FilterDesign.h"

#include "SignalCore/EffectFramework/FloatingPoint.h"

#include <cmath>
#include <numbers>

namespace FilterCalculateImpl {

void expand(const MkFilter::complex* roots, int count, MkFilter::complex* coefficients) {
    coefficients[0] = {1.0, 0.0};
    for (int i = 1; i <= count; ++i) {
        coefficients[i] = {0.0, 0.0};
    }
    for (int r = 0; r < count; ++r) {
        const MkFilter::complex m = {-roots[r].re, -roots[r].im};
        for (int j = count; j >= 1; --j) {
            coefficients[j] = m * coefficients[j] + coefficients[j - 1];
        }
        coefficients[0] = m * coefficients[0];
    }
    // Only the real parts become coefficients; the imaginary parts reach
    // the gain alone, and large ones are dropped there too.
    for (int i = 0; i <= count; ++i) {
        if (std::fabs(coefficients[i].im) > 1e-10) {
            coefficients[i].im = 0.0;
        }
    }
}

} // namespace FilterCalculateImpl

namespace {

MkFilter::complex EvaluateAtOne(const MkFilter::complex* coefficients, int count) {
    MkFilter::complex sum = {0.0, 0.0};
    for (int i = count; i >= 0; --i) {
        sum = sum * MkFilter::complex{1.0, 0.0} + coefficients[i];
    }
    return sum;
}

} // namespace

void filter_calculate(int order, double cutoff, filter_coeffs* out) {
    namespace fp = Quendra::DSP::FloatingPoint;
    fp::SelectRoundToNearest();
    fp::SetFlushToZero(false);
    fp::SetDenormalsAreZero(false);

    constexpr int kMaxPoles = 32;
    MkFilter::complex poles[kMaxPoles];
    int poleCount = 0;
    std::uint32_t mask = 0xFFFFFFFFu;
    for (int i = 0; i < 2 * order; ++i) {
        const double theta =
            (order & 1) ? i * std::numbers::pi / order : (i + 0.5) * std::numbers::pi / order;
        const MkFilter::complex candidate = {std::cos(theta), std::sin(theta)};
        if (candidate.re < 0.0) {
            if (mask & 1u) {
                poles[poleCount++] = candidate;
            }
            mask >>= 1;
        }
    }

    const double warped = std::tan(std::numbers::pi * cutoff) / std::numbers::pi;
    MkFilter::complex zPoles[kMaxPoles];
    MkFilter::complex zZeros[kMaxPoles];
    for (int i = 0; i < poleCount; ++i) {
        const MkFilter::complex p = poles[i] * MkFilter::complex{2.0 * std::numbers::pi * warped, 0.0};
        zPoles[i] = MkFilter::complex{2.0, 0.0} + p;
        zPoles[i] = zPoles[i] / (MkFilter::complex{2.0, 0.0} - p);
        zZeros[i] = {-1.0, 0.0};
    }

    MkFilter::complex numerator[kMaxPoles + 1];
    MkFilter::complex denominator[kMaxPoles + 1];
    FilterCalculateImpl::expand(zZeros, poleCount, numerator);
    FilterCalculateImpl::expand(zPoles, poleCount, denominator);

    const MkFilter::complex g = EvaluateAtOne(numerator, poleCount) / EvaluateAtOne(denominator, poleCount);
    const double lead = denominator[poleCount].re;
    for (int i = 0; i <= poleCount; ++i) {
        out->ff_coeffs[i] = numerator[i].re / lead;
    }
    for (int i = 0; i < poleCount; ++i) {
        out->fb_coeffs[i] = -denominator[i].re / lead;
    }
    out->num_zeros = poleCount;
    out->num_poles = poleCount;
    out->gain = std::hypot(g.im, g.re);

    fp::SetFlushToZero(true);
    fp::SetDenormalsAreZero(true);
}
