#include "SignalCore/PitchTime/FilterDesign.h"
#include "SignalCore/EffectFramework/FloatingPoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace {

// Normalised response of a design at a frequency (fraction of the rate).
double Magnitude(const filter_coeffs& f, double frequency) {
    const std::complex<double> zInverse = std::polar(1.0, -2.0 * std::numbers::pi * frequency);
    std::complex<double> numerator = 0.0, denominator = 1.0;
    for (int i = 0; i <= f.num_zeros; ++i) {
        numerator += f.ff_coeffs[i] * std::pow(zInverse, f.num_zeros - i);
    }
    for (int i = 0; i < f.num_poles; ++i) {
        denominator -= f.fb_coeffs[i] * std::pow(zInverse, f.num_poles - i);
    }
    return std::abs(numerator / denominator) / f.gain;
}

} // namespace

TEST(FilterDesign, ExpandMultipliesOutTheRoots) {
    const MkFilter::complex roots[2] = {{1.0, 0.0}, {2.0, 0.0}};
    MkFilter::complex coefficients[3];
    FilterCalculateImpl::expand(roots, 2, coefficients);
    EXPECT_DOUBLE_EQ(coefficients[0].re, 2.0);
    EXPECT_DOUBLE_EQ(coefficients[1].re, -3.0);
    EXPECT_DOUBLE_EQ(coefficients[2].re, 1.0);
    // Conjugate roots give real coefficients: z^2 + 1.
    const MkFilter::complex pair[2] = {{0.0, 1.0}, {0.0, -1.0}};
    FilterCalculateImpl::expand(pair, 2, coefficients);
    EXPECT_DOUBLE_EQ(coefficients[0].re, 1.0);
    EXPECT_DOUBLE_EQ(coefficients[1].re, 0.0);
}

TEST(FilterDesign, SmallOrders) {
    filter_coeffs none;
    filter_calculate(0, 0.2, &none);
    EXPECT_EQ(none.num_poles, 0);
    EXPECT_EQ(none.num_zeros, 0);
    EXPECT_DOUBLE_EQ(none.gain, 1.0);
    EXPECT_DOUBLE_EQ(none.ff_coeffs[0], 1.0);

    filter_coeffs first;
    filter_calculate(1, 0.25, &first);
    EXPECT_EQ(first.num_poles, 1);
    EXPECT_NEAR(first.fb_coeffs[0], 0.0, 1e-15);
    EXPECT_DOUBLE_EQ(first.ff_coeffs[0], 1.0);
    EXPECT_DOUBLE_EQ(first.ff_coeffs[1], 1.0);
    EXPECT_NEAR(first.gain, 2.0, 1e-15);
}

TEST(FilterDesign, TenthOrderButterworthShape) {
    const double binomial[11] = {1, 10, 45, 120, 210, 252, 210, 120, 45, 10, 1};
    // Corners the converter uses: 0.455 / max(L, M) for its common factors.
    for (double cutoff : {0.2275, 0.1, 0.455 / 11, 0.455 / 37, 0.455 / 49}) {
        filter_coeffs f;
        filter_calculate(10, cutoff, &f);
        ASSERT_EQ(f.num_poles, 10);
        for (int i = 0; i <= 10; ++i) {
            EXPECT_NEAR(f.ff_coeffs[i], binomial[i], 1e-9) << cutoff;
        }
        EXPECT_NEAR(Magnitude(f, 0.5), 0.0, 1e-9) << cutoff;
        // The coefficients' rounding grows as the poles crowd toward z = 1.
        const double dcTolerance = cutoff > 0.2 ? 1e-12 : (cutoff > 0.012 ? 0.011 : 0.03);
        EXPECT_NEAR(Magnitude(f, 0.0), 1.0, dcTolerance) << cutoff;
        EXPECT_NEAR(Magnitude(f, cutoff), 1.0 / std::sqrt(2.0), dcTolerance + 1e-9) << cutoff;
        // Sixty decibels per decade an order: two octaves above, far down.
        if (cutoff < 0.12) {
            EXPECT_LT(Magnitude(f, 4 * cutoff), 1e-5) << cutoff;
        }
    }
}

TEST(FilterDesign, LeavesFlushToZeroOnAndRoundsToNearest) {
    namespace fp = Quendra::DSP::FloatingPoint;
    fp::SetFlushToZero(false);
    fp::SetDenormalsAreZero(false);
    std::fesetround(FE_UPWARD);
    filter_coeffs f;
    filter_calculate(10, 0.2275, &f);
    EXPECT_TRUE(fp::IsFlushToZero());
    EXPECT_TRUE(fp::IsDenormalsAreZero());
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    // Denormals now flush: the smallest normal halved becomes zero.
    volatile float tiny = 1.17549435e-38f;
    EXPECT_EQ(tiny * 0.5f, 0.0f);
    fp::SetFlushToZero(false);
    fp::SetDenormalsAreZero(false);
    EXPECT_NE(tiny * 0.5f, 0.0f);
}
