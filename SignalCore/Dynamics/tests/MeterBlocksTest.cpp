#include "Bedrock/Realtime/tests/AllocationGuard.h"
#include "SignalCore/Dynamics/RmsMeter.h"
#include "SignalCore/Dynamics/TruePeakOversampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>
#include <random>

using Quendra::RmsMeter;
using Quendra::DSP::FIROversamplerFloat;

namespace {

// Output of channel 0 after feeding `samples` values of `level`.
float RmsAfter(RmsMeter& meter, int samples, float level) {
    for (int i = 0; i < samples; ++i) {
        meter.Compute(0, level);
    }
    return meter.output[0];
}

} // namespace

TEST(RmsMeter, ConstantInputSettlesAtItsSquare) {
    RmsMeter meter;
    meter.Cook(44100, 500);
    EXPECT_NEAR(RmsAfter(meter, 4410, 1.0f), 0.477, 0.001);
    EXPECT_NEAR(RmsAfter(meter, 4410, 1.0f), 0.858, 0.001);
    EXPECT_NEAR(RmsAfter(meter, 8820, 1.0f), 1.00044, 0.00002);
    const float settled = RmsAfter(meter, 44100, 1.0f);
    EXPECT_NEAR(settled, 0.99851f, 0.00001f);
    {
        Quendra::Testing::NoAllocationScope audioThread;
        EXPECT_EQ(RmsAfter(meter, 100000, 1.0f), settled);
    }

    meter.Cook(48000, 500);
    EXPECT_NEAR(RmsAfter(meter, 96000, 1.0f), 0.99230f, 0.00001f);
}

TEST(RmsMeter, FirstStepSilenceSignAndChannels) {
    RmsMeter meter;
    meter.Cook(96000, 300);
    meter.Compute(0, 0.5f);
    EXPECT_FLOAT_EQ(meter.output[0], meter.b0 * 0.25f);
    EXPECT_EQ(meter.output[1], 0.0f); // channels are independent

    RmsMeter negative = meter, positive = meter;
    for (int i = 0; i < 1000; ++i) {
        negative.Compute(1, -0.3f);
        positive.Compute(1, 0.3f);
    }
    EXPECT_EQ(negative.output[1], positive.output[1]);
    meter.Cook(96000, 300);
    EXPECT_EQ(RmsAfter(meter, 1000, 0.0f), 0.0f);
    meter.Compute(2, 1.0f); // not a channel: ignored
    EXPECT_EQ(meter.output[0], 0.0f);
}

// The level scan's use: a sine of amplitude A reads A^2 / 2 once settled,
// at every sample rate, within the single-precision recursion's error (the
// poles sit within 1e-3 of z = 1, so the float states lose up to 0.5 dB at
// 48 kHz; the ripple at twice the sine's frequency is negligible).
TEST(RmsMeter, SineSettlesAtItsMeanSquare) {
    for (int rate : {44100, 48000, 96000}) {
        RmsMeter meter;
        meter.Cook(rate, 500);
        double low = 10.0, high = 0.0;
        for (int n = 0; n < rate * 4; ++n) {
            meter.Compute(1, static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000.0 * n / rate)));
            if (n > rate * 3) {
                low = std::min(low, static_cast<double>(meter.output[1]));
                high = std::max(high, static_cast<double>(meter.output[1]));
            }
        }
        EXPECT_NEAR(10 * std::log10(low / 0.125), 0.0, 0.5) << rate;
        EXPECT_LT(high - low, 0.125 * 0.005) << rate;
    }
}

TEST(TruePeakOversampler, DesignTapsAndSteadyState) {
    const std::pair<int, double> tapSums[] = {{2, 1.99799}, {4, 3.99153}, {8, 8.01445}, {16, 15.6861}};
    for (auto [factor, sum] : tapSums) {
        FIROversamplerFloat oversampler;
        oversampler.Design(factor);
        const float* taps = oversampler.Filter().Coefficients();
        EXPECT_NEAR(std::accumulate(taps, taps + 49, 0.0), sum, 5e-5) << factor;
        EXPECT_EQ(taps[24], 1.0f);
        // A constant 1.0, once the history is full.
        float peak = 0.0f;
        for (int i = 0; i < 100; ++i) {
            peak = oversampler.TruePeak(1.0f);
        }
        EXPECT_NEAR(peak, factor == 8 ? 1.0024 : 1.0, 1e-4) << factor;
    }
}

// The polyphase oversampler gives exactly the floats of the direct 49-tap
// filter run over the zero-stuffed stream, for every factor, in both forms.
TEST(TruePeakOversampler, PolyphaseBlocksEqualTheDirectFilterExactly) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (int factor : {1, 2, 3, 4, 8, 16}) {
        for (bool doubles : {false, true}) {
            FIROversamplerFloat oversampler;
            oversampler.Design(factor);
            Quendra::DSP::FIRLowpassFilter<float> direct;
            direct.Design(factor);
            for (int n = 0; n < 500; ++n) {
                const double x = n % 97 == 0 ? 0.0 : uniform(random);
                float expected[16];
                if (doubles) {
                    oversampler.TruePeak(x);
                    expected[0] = static_cast<float>(direct.ProcessSample(x));
                } else {
                    oversampler.TruePeak(static_cast<float>(x));
                    expected[0] = direct.ProcessSample(static_cast<float>(x));
                }
                for (int j = 1; j < factor; ++j) {
                    expected[j] = direct.ProcessSample(0.0f);
                }
                for (int j = 0; j < factor; ++j) {
                    ASSERT_EQ(oversampler.OutputBlock()[j], expected[j])
                        << "factor " << factor << " sample " << n << " phase " << j;
                }
            }
        }
    }
}

TEST(TruePeakOversampler, ImpulsePeaksTwentyFourUpsampledSamplesLater) {
    for (int factor : {2, 4, 8, 16}) {
        FIROversamplerFloat oversampler;
        oversampler.Design(factor);
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(oversampler.TruePeak(0.0f), 0.0f);
        }
        oversampler.Design(factor);
        float best = 0.0f;
        int bestIndex = -1;
        for (int m = 0; m < 60 / factor + 2; ++m) {
            oversampler.TruePeak(m == 0 ? 1.0f : 0.0f);
            for (int j = 0; j < factor; ++j) {
                if (oversampler.OutputBlock()[j] > best) {
                    best = oversampler.OutputBlock()[j];
                    bestIndex = m * factor + j;
                }
            }
        }
        EXPECT_EQ(bestIndex, 24) << factor;
        EXPECT_EQ(best, 1.0f);
    }
}

TEST(TruePeakOversampler, FloatAndDoubleFormsAgreeAndTruePeaksAreFound) {
    for (int rate : {44100, 48000, 96000}) {
        FIROversamplerFloat single, twin;
        single.Design(4);
        twin.Design(4);
        // A sine at a quarter of the rate, sampled 45 degrees off its peaks:
        // the samples reach 0.707 but the signal reaches 1.
        double truePeak = 0.0;
        Quendra::Testing::NoAllocationScope audioThread;
        for (int n = 0; n < 2000; ++n) {
            const float x = static_cast<float>(std::sin(std::numbers::pi / 2 * n + std::numbers::pi / 4));
            const float a = single.TruePeak(x);
            const float b = twin.TruePeak(static_cast<double>(x));
            ASSERT_EQ(a, b) << n;
            if (n > 100) {
                truePeak = std::max(truePeak, static_cast<double>(a));
            }
        }
        EXPECT_NEAR(truePeak, 1.0, 0.02) << rate;
    }
}
