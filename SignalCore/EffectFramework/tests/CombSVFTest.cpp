#include "SignalCore/EffectFramework/CombSVF.h"
#include "Bedrock/Realtime/tests/AllocationGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using Quendra::DSP::SVF;

namespace {

// Steady-state amplitude of one output for a sine at `frequency`.
double Response(double rate, int type, int a, double gain, double resonance, double cutoff,
                double frequency) {
    SVF<double> filter;
    filter.SetSampleRate(rate);
    const int total = static_cast<int>(rate);
    double peak = 0.0;
    for (int n = 0; n < total; ++n) {
        const double x = std::sin(2 * std::numbers::pi * frequency * n / rate);
        const auto& out = filter.Compute(type, a, gain, resonance, cutoff, x);
        const double values[6] = {out.lowPass,  out.highPass, out.bandPass,
                                  out.bandStop, out.peaking,  out.bandShelf};
        if (n > total / 2) {
            peak = std::max(peak, std::fabs(values[type]));
        }
    }
    return peak;
}

} // namespace

TEST(CombSVF, ClampsResonanceAndCutoff) {
    SVF<double> filter;
    filter.Compute(0, 0, 1.0, 80.0, 50000.0, 0.0);
    EXPECT_DOUBLE_EQ(filter.LastResonance(), 60.0);
    EXPECT_NEAR(filter.Damping(), 0.001, 1e-12);
    EXPECT_DOUBLE_EQ(filter.LastCutoff(), 22050.0 - 1000.0);
    filter.Compute(0, 0, 1.0, -80.0, 0.5, 0.0);
    EXPECT_DOUBLE_EQ(filter.LastResonance(), -60.0);
    EXPECT_DOUBLE_EQ(filter.LastCutoff(), 1.0);
    filter.Compute(0, 0, 1.0, 0.0, 1000.0, 0.0);
    EXPECT_DOUBLE_EQ(filter.Damping(), 1.0);
    EXPECT_DOUBLE_EQ(filter.TwoDamping(), 2.0);
}

TEST(CombSVF, CombDelayScalesWithTheRate) {
    struct Case {
        double rate;
        int a;
        double multiple;
        int delay;
    };
    const Case cases[] = {{48000, 0, 1, 0},  {96000, 0, 2, 0}, {48000, 7, 1, 7},
                          {96000, 7, 2, 15}, {44100, 7, 1, 7}, {192000, 31, 4, 127}};
    for (const Case& c : cases) {
        SVF<double> filter;
        filter.SetSampleRate(c.rate);
        filter.Compute(0, c.a, 1.0, 0.0, 1000.0, 0.0);
        EXPECT_EQ(filter.RateMultiple(), c.multiple) << c.rate;
        EXPECT_EQ(filter.Delay(), c.delay) << c.rate << " a=" << c.a;
        EXPECT_DOUBLE_EQ(filter.LastCutoff(), c.a ? 1000.0 * c.multiple : 1000.0);
    }
}

// The plain filter's outputs at and away from the cutoff, at every rate:
// the trapezoidal integration with pre-warping is exact at the cutoff,
// where low-, high- and band-pass each give 1 / 2R.
TEST(CombSVF, PlainFilterResponsesAcrossRates) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        EXPECT_NEAR(Response(rate, 0, 0, 1.0, 0.0, 1000.0, 1000.0), 0.5, 0.005) << rate;
        EXPECT_NEAR(Response(rate, 1, 0, 1.0, 0.0, 1000.0, 1000.0), 0.5, 0.005) << rate;
        EXPECT_NEAR(Response(rate, 2, 0, 1.0, 0.0, 1000.0, 1000.0), 0.5, 0.005) << rate;
        EXPECT_NEAR(Response(rate, 0, 0, 1.0, 0.0, 1000.0, 50.0), 1.0, 0.01) << rate;
        EXPECT_LT(Response(rate, 0, 0, 1.0, 0.0, 1000.0, 10000.0), 0.02) << rate;
        EXPECT_LT(Response(rate, 3, 0, 1.0, 0.0, 1000.0, 1000.0), 0.01) << rate; // notch
        // Peaking with gain 4 (+12 dB) at the cutoff.
        EXPECT_NEAR(Response(rate, 4, 0, 4.0, 0.0, 1000.0, 1000.0), 4.0, 0.05) << rate;
        // 20 dB of resonance: the low-pass peaks near 10 at the cutoff.
        EXPECT_NEAR(Response(rate, 0, 0, 1.0, 20.0, 1000.0, 1000.0), 5.0, 0.1) << rate;
        // Band shelf: unity far away, the gain inside the band.
        EXPECT_NEAR(Response(rate, 5, 0, 2.0, 0.0, 1000.0, 1000.0), 2.0, 0.05) << rate;
        EXPECT_NEAR(Response(rate, 5, 0, 2.0, 0.0, 1000.0, 20.0), 1.0, 0.05) << rate;
    }
}

// With a resonance count, the comb's teeth sit at the same frequencies in
// hertz at 48 and 96 kHz.
TEST(CombSVF, CombTeethDoNotMoveWithTheRate) {
    for (double probe : {700.0, 1300.0, 2600.0}) {
        const double at48 = Response(48000, 2, 3, 1.0, 10.0, 500.0, probe);
        const double at96 = Response(96000, 2, 3, 1.0, 10.0, 500.0, probe);
        EXPECT_NEAR(at96, at48, 0.1 * std::max(at48, 0.05)) << probe;
    }
}

TEST(CombSVF, TopologiesKeepTheirStatesAndNothingAllocates) {
    SVF<double> filter;
    Quendra::Testing::NoAllocationScope audioThread;
    filter.Compute(0, 0, 1.0, 0.0, 1000.0, 1.0);
    const double low = filter.LastOutputs().lowPass;
    filter.Compute(5, 0, 2.0, 0.0, 1000.0, 1.0);
    EXPECT_EQ(filter.LastOutputs().lowPass, low);
    SVF<double> reference;
    reference.Compute(0, 0, 1.0, 0.0, 1000.0, 1.0);
    EXPECT_EQ(filter.Compute(0, 0, 1.0, 0.0, 1000.0, 0.0).lowPass,
              reference.Compute(0, 0, 1.0, 0.0, 1000.0, 0.0).lowPass);
}
