#include "SignalCore/Analysis/CubicSpline.h"
#include "SignalCore/Analysis/HermiteSpline.h"
#include "SignalCore/Analysis/Spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using Quendra::DSP::TUtils;
using Quendra::DSP::DenoiserPrivate::WienerEq;
using Quendra::DSP::Spline::HermiteSpline;

TEST(CubicSpline, NaturalC2SplineInterpolatesAndIsSmooth) {
    const std::vector<float> x = {0.0f, 1.0f, 2.0f, 3.5f, 5.0f};
    std::vector<float> y;
    for (float v : x) {
        y.push_back(std::sin(v));
    }
    tk::spline s(x, y);
    for (std::size_t i = 0; i < x.size(); ++i) {
        EXPECT_NEAR(s(x[i]), y[i], 1e-5f) << i;
    }
    EXPECT_NEAR(s(2.5f), std::sin(2.5f), 0.05f);
    // Natural ends: second derivative 0 at both ends; C2 inside.
    EXPECT_NEAR(s.deriv(2, 0.0f), 0.0f, 1e-4f);
    EXPECT_NEAR(s.deriv(2, 2.0f - 1e-4f), s.deriv(2, 2.0f + 1e-4f), 1e-2f);
    EXPECT_EQ(s.deriv(0, 1.0f), 0.0f);
    EXPECT_EQ(s.deriv(4, 1.0f), 0.0f);
    EXPECT_EQ(s.deriv(3, 7.0f), 0.0f);
    EXPECT_EQ(s.find_closest(-1.0f), 0);
    EXPECT_EQ(s.find_closest(3.5f), 3);
}

TEST(CubicSpline, FirstDerivativeEndsAndLinear) {
    const std::vector<float> x = {0.0f, 1.0f, 2.0f, 3.0f};
    const std::vector<float> y = {0.0f, 1.0f, 4.0f, 9.0f};
    tk::spline s(x, y, tk::spline::CubicC2, false, tk::spline::FirstDerivative, 0.0f,
                 tk::spline::FirstDerivative, 6.0f);
    // y = x^2 with its own end slopes is reproduced exactly.
    EXPECT_NEAR(s(1.5f), 2.25f, 1e-4f);
    EXPECT_NEAR(s.deriv(1, 3.0f), 6.0f, 1e-3f);
    tk::spline line(x, y, tk::spline::Linear);
    EXPECT_NEAR(line(2.5f), 6.5f, 1e-6f);
}

TEST(CubicSpline, InvalidInputLeavesItEmpty) {
    tk::spline two({0.0f, 1.0f}, {3.0f, 4.0f});
    EXPECT_EQ(two(0.5f), 0.5f);
    tk::spline unsorted({0.0f, 2.0f, 1.0f}, {1.0f, 2.0f, 3.0f});
    EXPECT_EQ(unsorted(1.5f), 1.5f);
    tk::spline unequal({0.0f, 1.0f, 2.0f}, {1.0f, 2.0f});
    EXPECT_EQ(unequal(1.5f), 1.5f);

    tk::spline s;
    s.set_boundary(tk::spline::FirstDerivative, 1.0f, tk::spline::FirstDerivative, 1.0f);
    s.set_points({0.0f, 1.0f, 2.0f}, {0.0f, 1.0f, 2.0f});
    s.set_boundary(tk::spline::SecondDerivative, 5.0f, tk::spline::SecondDerivative, 5.0f); // ignored now
    s.set_points({0.0f, 1.0f, 2.0f}, {0.0f, 1.0f, 2.0f});
    EXPECT_NEAR(s.deriv(1, 0.0f), 1.0f, 1e-5f);
}

TEST(CubicSpline, MonotonicHermiteNeverOvershoots) {
    const std::vector<float> x = {0, 1, 2, 3, 4, 5, 6};
    const std::vector<float> y = {0, 0, 0.1f, 5, 5.1f, 5.1f, 10};
    tk::spline plain(x, y, tk::spline::CubicHermite);
    tk::spline s(x, y, tk::spline::CubicHermite, true);
    EXPECT_TRUE(s.is_monotonic());
    float previous = s(0.0f);
    for (float t = 0.0f; t <= 6.0f; t += 0.01f) {
        const float v = s(t);
        EXPECT_GE(v, previous - 1e-5f) << t;
        previous = v;
    }
    bool overshoots = false;
    for (float t = 0.0f; t <= 6.0f; t += 0.01f) {
        overshoots = overshoots || plain(t) < plain(t - 0.01f) - 1e-5f;
    }
    EXPECT_TRUE(overshoots);
    // Natural Hermite ends: c[n-1] is 0 and extrapolation is linear.
    EXPECT_EQ(plain.c().back(), 0.0f);
    EXPECT_NEAR(plain(8.0f) - plain(7.0f), plain(7.0f) - plain(6.0f), 1e-4f);
}

TEST(Permutations, SortAndApply) {
    const std::vector<float> keys = {3.0f, 1.0f, 2.0f, 0.5f};
    const auto permutation = TUtils<float>::SortPermutation(keys, std::less<float>());
    EXPECT_EQ(permutation, (std::vector<std::size_t>{3, 1, 2, 0}));
    std::vector<float> values = keys;
    TUtils<float>::ApplyPermutationInPlace(values, permutation);
    EXPECT_EQ(values, (std::vector<float>{0.5f, 1.0f, 2.0f, 3.0f}));
    std::vector<float> empty;
    TUtils<float>::ApplyPermutationInPlace(empty, {});
}

namespace {

std::vector<float> Curve(double rate, int fftSize, std::vector<float> frequencies, std::vector<float> gains,
                         float master) {
    WienerEq eq;
    eq.init(fftSize / 2, 6);
    HermiteSpline<float, float> spline;
    eq.Rebuild(spline, 6, rate, fftSize, frequencies.data(), gains.data(), master);
    for (std::size_t i = 1; i < eq.bandBins.size(); ++i) {
        EXPECT_GT(eq.bandBins[i], eq.bandBins[i - 1]);
    }
    return eq.curve;
}

const std::vector<float> kDefaultBands = {22, 88, 349, 1388, 5526, 22000};

} // namespace

TEST(DenoiserEqCurve, DefaultBandsGiveAFlatCurve) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        const std::vector<float> curve = Curve(rate, 4096, kDefaultBands, std::vector<float>(6, 1.0f), 0.5f);
        ASSERT_EQ(curve.size(), 2048u);
        for (float v : curve) {
            ASSERT_NEAR(v, 0.5f, 1e-6f) << rate;
        }
    }
    for (float v : Curve(44100.0, 4096, kDefaultBands, std::vector<float>(6, 1.0f), 0.0f)) {
        ASSERT_EQ(v, 0.0f);
    }
}

TEST(DenoiserEqCurve, ShapesClampsAndFlatEnds) {
    // Rising gains, one band above half the rate, gains beyond 25.
    const std::vector<float> curve =
        Curve(44100.0, 4096, {200, 400, 800, 1600, 3200, 30000}, {1, 2, 4, 8, 30, 40}, 1.0f);
    // Below the first band: flat at (about) its value; the knot's bin comes
    // back from log10 in single precision, so the flat part may end one bin late.
    EXPECT_NEAR(curve[0], 1.0f, 0.01f);
    EXPECT_EQ(curve[5], curve[0]);
    EXPECT_FLOAT_EQ(curve.back(), 25.0f); // above the last: held at 25
    for (std::size_t k = 1; k < curve.size(); ++k) {
        EXPECT_GE(curve[k], 0.0f);
        EXPECT_LE(curve[k], 25.0f);
    }
    EXPECT_NEAR(curve[static_cast<std::size_t>(std::lround(800.0 * 4096 / 44100))], 4.0f, 1e-4f);

    // Descending and equal frequencies still give strictly rising bins.
    Curve(48000.0, 2048, {1000, 1000, 500, 500, 100, 100}, std::vector<float>(6, 1.0f), 1.0f);
}

TEST(SpectrumSettings, Defaults) {
    static qekspectrum::spectrum_settings staticSettings;
    EXPECT_EQ(staticSettings.overlap, 0.0f);
    qekspectrum::spectrum_settings s;
    EXPECT_EQ(s.fft_size, 4096);
    EXPECT_EQ(s.hop_size, -1);
    EXPECT_EQ(s.window_type, 4);
    EXPECT_EQ(s.display_mode, qekspectrum::DisplayLineAverage);
    EXPECT_EQ(s.moving_average_length, 5);
    EXPECT_EQ(s.spectrum_tilt, 105);
    EXPECT_FLOAT_EQ(s.saved_overlap, -1.0f);
    EXPECT_EQ(s.stereo_image_speed, 100);
    Quendra::DSP::VectorInterpolationFilterFloat filter(s.moving_average_length);
    EXPECT_EQ(filter.frameCount, 5);
    EXPECT_EQ(filter.position, 0);
}
