#include "SignalCore/PitchTime/Dither.h"

#include "Bedrock/Realtime/tests/AllocationGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// The noise the dither adds to silence, in steps of the output's last bit.
template <typename T>
std::vector<double> NoiseInSteps(CDither<T>& dither, int count) {
    std::vector<double> out(static_cast<std::size_t>(count));
    for (double& v : out) {
        T sample = 0;
        dither.process(&sample);
        v = static_cast<double>(sample) * dither.quantisationScale;
    }
    return out;
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    return ab / std::sqrt(aa * bb);
}

} // namespace

// Without shaping the added noise is triangular over two steps of the
// output's last bit times the amplitude: mean 0, variance 2/3 step², three
// quarters of it within one step, none beyond two; successive values and
// two channels' values are uncorrelated.
TEST(Dither, TriangularNoiseHasTheExpectedStatistics) {
    struct Case {
        int bits;
        float amplitude;
    };
    for (const Case c : {Case{16, 1.0f}, Case{24, 1.0f}, Case{16, 0.5f}}) {
        CDither<double> left, right;
        left.SetSeed(1);
        right.SetSeed(2);
        ASSERT_TRUE(left.init(48000, 1, 0, c.amplitude, c.bits));
        ASSERT_TRUE(right.init(48000, 1, 0, c.amplitude, c.bits));
        const int n = 200000;
        const std::vector<double> a = NoiseInSteps(left, n);
        const std::vector<double> b = NoiseInSteps(right, n);
        double sum = 0, squares = 0, lag = 0;
        int inside = 0;
        for (int i = 0; i < n; ++i) {
            const double v = a[static_cast<std::size_t>(i)] / c.amplitude;
            sum += v;
            squares += v * v;
            if (i > 0) {
                lag += v * a[static_cast<std::size_t>(i - 1)] / c.amplitude;
            }
            inside += std::fabs(v) < 1.0 ? 1 : 0;
            ASSERT_LT(std::fabs(v), 2.0);
        }
        const double mean = sum / n;
        const double variance = squares / n - mean * mean;
        EXPECT_NEAR(mean, 0.0, 0.01) << c.bits;
        EXPECT_NEAR(variance, 2.0 / 3.0, 0.01) << c.bits;
        EXPECT_NEAR(static_cast<double>(inside) / n, 0.75, 0.005) << c.bits;
        EXPECT_NEAR(lag / squares, 0.0, 0.01) << c.bits;
        EXPECT_NEAR(Correlation(a, b), 0.0, 0.01) << c.bits;
    }
}

// init() restarts the noise from the seed, float and double draw the same
// noise, nothing is added when off or for 32-bit output, and the step
// neither allocates nor frees.
TEST(Dither, NoiseRepeatsFromTheSeedAndIsAudioThreadSafe) {
    CDither<double> wide;
    CDither<float> narrow;
    wide.SetSeed(9);
    narrow.SetSeed(9);
    wide.init(44100, 1, 0, 1.0f, 16);
    narrow.init(44100, 1, 0, 1.0f, 16);
    std::vector<double> first(512, 0.0);
    std::vector<float> floats(512, 0.0f);
    {
        Quendra::Testing::NoAllocationScope audio;
        for (double& v : first) {
            wide.process(&v);
        }
        narrow.processBlock(floats.data(), 256, 2);
    }
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(floats[static_cast<std::size_t>(i) * 2],
                  static_cast<float>(first[static_cast<std::size_t>(i)]));
        EXPECT_EQ(floats[static_cast<std::size_t>(i) * 2 + 1], 0.0f);
    }
    wide.init(44100, 1, 0, 1.0f, 16);
    for (int i = 0; i < 512; ++i) {
        double v = 0;
        wide.process(&v);
        ASSERT_EQ(v, first[static_cast<std::size_t>(i)]) << i;
    }

    for (const int enable : {0, 1}) {
        CDither<float> off;
        off.init(48000, enable, 1, 1.0f, enable == 0 ? 16 : 32);
        float sample = 0.25f;
        off.process(&sample);
        EXPECT_EQ(sample, 0.25f);
    }
}

// Noise shaping moves the quantisation error out of the low band: over a
// quiet tone quantised to 16 bits, the error's power below about 1.5 kHz
// falls well below that of plain dither, while its total power rises.
TEST(Dither, ShapingMovesErrorOutOfTheLowBand) {
    auto errorPowers = [](int shaping) {
        CDither<double> dither;
        dither.SetSeed(3);
        dither.init(48000, 1, shaping, 1.0f, 16);
        const int n = 96000;
        std::vector<double> error(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            const double in = 0.01 * std::sin(2.0 * M_PI * 441.0 * i / 48000.0);
            double out = in;
            dither.process(&out);
            const double q = static_cast<double>(static_cast<std::int32_t>(out * 32768.0)) / 32768.0;
            error[static_cast<std::size_t>(i)] = (q - in) * 32768.0;
        }
        double low = 0, total = 0;
        for (int i = 16; i < n; ++i) {
            double box = 0;
            for (int k = 0; k < 16; ++k) {
                box += error[static_cast<std::size_t>(i - k)];
            }
            low += (box / 16) * (box / 16);
            total += error[static_cast<std::size_t>(i)] * error[static_cast<std::size_t>(i)];
        }
        return std::pair{low, total};
    };
    const auto [plainLow, plainTotal] = errorPowers(0);
    const auto [shapedLow, shapedTotal] = errorPowers(1);
    EXPECT_LT(shapedLow, plainLow / 4);
    EXPECT_GT(shapedTotal, plainTotal);
}
