#include "SignalCore/ChannelEQ/BiquadDesigners.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace {

using Param = AudioParameter<double, AudioParameterProgressAlternate>;
using Managed = AudioParameterManaged<double, AudioParameterProgressAlternate>;

// The magnitude in dB of a normalised section at f (cycles per sample).
double SectionDb(double b0, double b1, double b2, double a1, double a2, double f) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * 3.141592653589793 * f);
    const auto h = (b0 + b1 * z1 + b2 * z1 * z1) / (1.0 + a1 * z1 + a2 * z1 * z1);
    return 20.0 * std::log10(std::abs(h));
}

double SectionDb(const coeff<Param>& c, double f) {
    return SectionDb(c.b0.current, c.b1.current, c.b2.current, c.a1.current, c.a2.current, f);
}

} // namespace

TEST(BiquadDesigners, ButterworthAndFixedSlopeShelves) {
    double c[5];
    ComputeButterworth(1.0, 1.0, 1000.0, 48000.0, true, c);
    EXPECT_NEAR(SectionDb(c[4], c[2], c[3], c[0], c[1], 1000.0 / 48000.0), -3.0103, 1e-3);
    EXPECT_NEAR(SectionDb(c[4], c[2], c[3], c[0], c[1], 1e-9), 0.0, 1e-9);
    ComputeButterworth(1.0, 1.0, 1000.0, 48000.0, false, c);
    EXPECT_NEAR(SectionDb(c[4], c[2], c[3], c[0], c[1], 0.5), 0.0, 1e-9);

    double b0, b1, b2, a1, a2;
    SHELVE_MoorerBrix(&b0, &b1, &b2, &a1, &a2, false, 0.1, 12.0);
    EXPECT_NEAR(SectionDb(b0, b1, b2, a1, a2, 1e-9), 12.0, 1e-6);
    EXPECT_NEAR(SectionDb(b0, b1, b2, a1, a2, 0.5), 0.0, 1e-6);
    EXPECT_NEAR(SectionDb(b0, b1, b2, a1, a2, 0.1), 9.0, 0.1);
    SHELVE_MoorerBrix(&b0, &b1, &b2, &a1, &a2, true, 0.1, 12.0);
    EXPECT_NEAR(SectionDb(b0, b1, b2, a1, a2, 1e-9), 0.0, 1e-6);
    EXPECT_NEAR(SectionDb(b0, b1, b2, a1, a2, 0.5), 12.0, 1e-6);
}

TEST(BiquadDesigners, BandTypesDesignTheirSections) {
    const double gain = std::pow(10.0, 6.0 / 20.0);
    coeff<Param> c{};
    CalcolaCoefficientiBiquad(Peak, gain, 1000, 133, &c, 48000, true);
    // The centre angle is 2 atan(pi f / fs), a hair below 2 pi f / fs.
    EXPECT_NEAR(SectionDb(c, 1000.0 / 48000.0), 6.0, 1e-3);
    EXPECT_NEAR(SectionDb(c, 1e-9), 0.0, 1e-9);
    CalcolaCoefficientiBiquad(LowShelf, gain, 200, 50, &c, 48000, true);
    EXPECT_NEAR(SectionDb(c, 1e-9), 6.0, 1e-9);
    EXPECT_NEAR(SectionDb(c, 0.5), 0.0, 1e-9);
    CalcolaCoefficientiBiquad(HighShelf, gain, 5000, 50, &c, 48000, true);
    EXPECT_NEAR(SectionDb(c, 0.5), 6.0, 1e-9);
    CalcolaCoefficientiBiquad(WidePeak, 1.0, 1000, 50, &c, 48000, true); // designed as a high-pass
    EXPECT_NEAR(SectionDb(c, 1000.0 / 48000.0), -3.0103, 1e-3);
    EXPECT_LT(SectionDb(c, 10.0 / 48000.0), -60.0);
    EXPECT_FALSE(c.b0.rampActive);
}

TEST(BiquadDesigners, RampsStartFromTheCurrentValues) {
    coeff<Param> c{};
    c.b0.current = 0.25;
    CalcolaCoefficientiBiquad(LowPass, 1.0, 1000, 50, &c, 48000, false);
    EXPECT_TRUE(c.b0.rampActive);
    EXPECT_EQ(c.b0.start, 0.25);
    EXPECT_EQ(c.b0.current, 0.25);

    int active = 0;
    coeff<Managed> m{};
    for (Managed* p : {&m.b0, &m.b1, &m.b2, &m.a1, &m.a2}) {
        p->activeRamps = &active;
    }
    CalcolaCoefficientiBiquad(LowPass, 1.0, 1000, 50, &m, 48000, false);
    EXPECT_EQ(active, 5);
    CalcolaCoefficientiBiquad(LowPass, 1.0, 1000, 50, &m, 48000, false); // same targets
    EXPECT_EQ(active, 5);
    CalcolaCoefficientiBiquad(LowPass, 1.0, 2000, 50, &m, 48000, true);
    EXPECT_EQ(active, 0);
    EXPECT_EQ(m.a1.current, m.a1.target);
}
