#include "SignalCore/EffectFramework/TubeDistorsion.h"
#include "SignalCore/EffectFramework/tests/ClassicRig.h"

#include "Bedrock/FrameworkBase/QuendraException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <vector>

using Quendra::DSP::TubeDistorsion;
using Quendra::Testing::ClassicRig;

namespace {

TubeDistorsion& Of(ClassicRig& rig) {
    return *static_cast<TubeDistorsion*>(rig.host.Effect());
}

// Both sides of boost, drive, tone, function and oversampling.
void Settings(ClassicRig& rig, float boost, float drive, float tone, float function, float oversampling) {
    const float v[5] = {boost, drive, tone, function, oversampling};
    for (int i = 0; i < 10; ++i) {
        rig.Set(i, v[i / 2]);
    }
}

float Clamp(float x) {
    return std::clamp(x, -1.0f, 1.0f);
}

// The amplitude of a frequency in a signal (projection on sine and cosine).
double Amplitude(const std::vector<double>& x, std::size_t from, double cycles) {
    double s = 0.0, c = 0.0;
    const std::size_t n = x.size() - from;
    for (std::size_t i = from; i < x.size(); ++i) {
        const double a =
            2.0 * std::numbers::pi * cycles * static_cast<double>(i - from) / static_cast<double>(n);
        s += x[i] * std::sin(a);
        c += x[i] * std::cos(a);
    }
    return 2.0 * std::hypot(s, c) / static_cast<double>(n);
}

} // namespace

TEST(TubeCurves, FourFunctionsAgainstTheirClosedForms) {
    const float drive = 0.3f;
    const float m = static_cast<float>(std::sin((drive + 0.0099) * std::numbers::pi / 2.0));
    const float k = 2.0f * m / (1.0f - m);
    auto martens = [&](float x) { return (1.0f + k) * Clamp(x) / (1.0f + k * std::fabs(Clamp(x))); };
    auto doidicS = [&](float x) {
        const double a = std::fabs(Clamp((5.0f * drive + 1.0f) * x));
        return static_cast<float>(std::copysign(2.0 * a - a * a, x));
    };
    auto doidicA = [](float x) {
        x = Clamp(6.0f * x);
        if (x <= -0.08905f) {
            const float u = -0.032847f - x;
            return -0.75f * (1.0f - std::pow(1.0f - u, 12.0f) + u / 3.0f) + 0.01f;
        }
        return x <= 0.320018f ? static_cast<float>(-6.153 * x * x + 3.9375 * x) : 0.630035f;
    };
    auto araya = [](float x) {
        const double t = Clamp(x);
        return static_cast<float>(1.5 * t * (1.0 - t * t / 3.0));
    };
    struct Curve {
        float function;
        std::function<float(float)> shape;
    } curves[] = {{0.0f, martens}, {0.25f, doidicS}, {0.5f, doidicA}, {0.3f, doidicS}};
    for (const Curve& c : curves) {
        ClassicRig rig(1006, 48000, 2, 32, 256);
        Settings(rig, 0.0f, drive, 1.0f, c.function, 0.0f);
        std::vector<std::vector<float>> x(2, std::vector<float>(201));
        for (int i = 0; i <= 200; ++i) {
            x[0][static_cast<std::size_t>(i)] = x[1][static_cast<std::size_t>(i)] = -1.2f + 0.012f * i;
        }
        const auto input = x[0];
        rig.Run(x, 0, 201);
        for (std::size_t i = 0; i < input.size(); ++i) {
            EXPECT_NEAR(x[0][i], c.shape(input[i]), 1e-6) << c.function << " at " << input[i];
        }
    }
    // Araya-Suyama drive bands: unchanged, once, twice, three times.
    ClassicRig rig(1006, 48000, 1, 32, 16);
    Settings(rig, 0.0f, 0.8f, 1.0f, 0.9f, 0.0f);
    std::vector<std::vector<float>> x(1, {0.5f});
    rig.Run(x, 0, 1);
    EXPECT_NEAR(x[0][0], araya(araya(araya(0.5f))), 1e-6);
    // The asymmetric curve saturates above 0.320018 / 6.
    EXPECT_EQ(doidicA(0.06f), 0.630035f);
}

TEST(TubeCurves, BoostAndTheToneFilter) {
    ClassicRig clean(1006, 48000, 1, 64, 256, 0); // "(Default)": nothing happens
    std::vector<std::vector<double>> x(1, Quendra::Testing::Noise<double>(256, 3));
    const auto input = x;
    clean.Run(x, 0, 256);
    EXPECT_EQ(x, input);
    clean.Set(0, 0.5f);
    clean.Run(x, 0, 256);
    EXPECT_DOUBLE_EQ(x[0][9], 6.0 * input[0][9]);

    // Tone 0.5: w = 1.925 rad per sample; a sine far below and one near the
    // cutoff keep the filter's closed-form gains.
    const double w = 0.35 * 0.5 + 3.5 * 0.5;
    const double e = 1.0 / std::tan(w / 2.0), e1 = e + 1.0, f = 1.0 - e;
    auto gain = [&](double omega) {
        const std::complex<double> z1 = std::polar(1.0, -omega);
        return std::abs(std::pow(1.0 + z1, 4) / std::pow(e1 + f * z1, 4));
    };
    for (double omega : {0.05, 1.0, 1.925, 2.5}) {
        ClassicRig rig(1006, 48000, 1, 64, 4096, 0);
        rig.Set(4, 0.5f);
        std::vector<std::vector<double>> sine(1, std::vector<double>(8192));
        for (std::size_t i = 0; i < sine[0].size(); ++i) {
            sine[0][i] = std::sin(omega * static_cast<double>(i));
        }
        rig.RunBlocks(sine, 4096);
        double peak = 0.0;
        for (std::size_t i = 4096; i < sine[0].size(); ++i) {
            peak = std::max(peak, std::fabs(sine[0][i]));
        }
        EXPECT_NEAR(peak, gain(omega), 0.01) << omega;
    }
}

TEST(TubeOversampling, FactorsKeepTheFundamental) {
    // A 375 Hz sine through the Martens curve: oversampled 2x to 16x the
    // fundamental comes out as at 1x; without drive the level is unchanged.
    std::vector<double> reference;
    const float settings[] = {0.0f, 0.2f, 0.4f, 0.6f, 0.75f, 0.9f};
    const int factors[] = {1, 2, 4, 8, 12, 16};
    for (int n = 0; n < 6; ++n) {
        const float oversampling = settings[n];
        ClassicRig rig(1006, 48000, 1, 64, 512, ClassicRig::kUnprepared);
        Settings(rig, 0.0f, 0.3f, 1.0f, 0.0f, oversampling);
        rig.Prepare();
        std::vector<std::vector<double>> x(1, std::vector<double>(12800));
        for (std::size_t i = 0; i < x[0].size(); ++i) {
            x[0][i] = 0.5 * std::sin(2.0 * std::numbers::pi * 375.0 * static_cast<double>(i) / 48000.0);
        }
        rig.RunBlocks(x, 512);
        EXPECT_EQ(Of(rig).ProcessingFactor(), factors[n]);
        const double fundamental = Amplitude(x[0], 6400, 50.0);
        if (reference.empty()) {
            reference.push_back(fundamental);
        }
        EXPECT_NEAR(fundamental, reference[0], reference[0] * 0.02) << oversampling;
    }
}

TEST(TubeOversampling, HandOverOnlyAtTheNextBlock) {
    ClassicRig rig(1006, 48000, 2, 64, 512, 1);
    TubeDistorsion& tube = Of(rig);
    std::vector<std::vector<double>> x(2, std::vector<double>(512, 0.1));
    rig.Run(x, 0, 512);
    EXPECT_EQ(tube.ProcessingFactor(), 1);
    rig.Set(8, 0.3f); // the left factor only changes texts
    EXPECT_FALSE(tube.HandOverPending());
    rig.Set(9, 0.3f);
    EXPECT_TRUE(tube.HandOverPending());
    EXPECT_EQ(tube.ProcessingFactor(), 1);
    rig.Run(x, 0, 512);
    EXPECT_FALSE(tube.HandOverPending());
    EXPECT_EQ(tube.ProcessingFactor(), 2);

    // Two quick changes leave one pending configuration with the latest factor.
    rig.Set(9, 0.4f);
    rig.Set(9, 0.6f);
    rig.Run(x, 0, 512);
    EXPECT_EQ(tube.ProcessingFactor(), 8);
    // A change and its undo before the next block leave the factor in use.
    rig.Set(9, 0.9f);
    rig.Set(9, 0.6f);
    EXPECT_FALSE(tube.HandOverPending());
    rig.Run(x, 0, 512);
    EXPECT_EQ(tube.ProcessingFactor(), 8);
    // Presets and chunks prepare on the calling thread too.
    tube.SetPreset(2);
    EXPECT_TRUE(tube.HandOverPending());
    rig.Run(x, 0, 512);
    EXPECT_EQ(tube.ProcessingFactor(), 2);
    EXPECT_EQ(tube.Model().function[1], 0);
}

TEST(TubeParameters, TextsTypedValuesAndChunk) {
    TubeDistorsion tube;
    struct Text {
        int index;
        double v;
        const wchar_t* text;
    } texts[] = {{0, 0.5, L"Fat | 50"},    {2, 0.0, L"None | 0"}, {4, 1.0, L"None | 100"},
                 {6, 0.5, L"Doidic A."},   {9, 0.805, L"16"},     {3, 0.9, L"Furious | 90"},
                 {5, 0.3, L"Cloudy | 30"}, {12, 0.5, L""}};
    for (const Text& t : texts) {
        EXPECT_EQ(tube.GetParameterFormattedText(t.index, t.v), t.text) << t.index;
    }
    EXPECT_FLOAT_EQ(tube.GetParamValueNormalizedFromText(8, "12"), 0.76f);
    EXPECT_EQ(tube.GetParamValueNormalizedFromText(9, "1"), 0.0f);
    EXPECT_FLOAT_EQ(tube.GetParamValueNormalizedFromText(9, "3"), 0.9f);
    EXPECT_FLOAT_EQ(tube.GetParamValueNormalizedFromText(0, "50"), 0.5f);
    EXPECT_EQ(tube.GetParamValueNormalizedFromText(0, "loud"), 0.0f);
    EXPECT_EQ(Quendra::DSP::VirtualTubeAmp::FactorOf(0.805f), 12) << "the model switches at 0.81";
    EXPECT_EQ(tube.GetParameterAvailableValues(7).size(), 4u);

    tube.SetPreset(14);
    tube.SetEffectWord(-3);
    std::vector<char> chunk;
    tube.GetSettingsChunk(chunk);
    ASSERT_EQ(chunk.size(), 44u);
    TubeDistorsion copy;
    copy.SetSettingsChunk(chunk);
    std::vector<char> again;
    copy.GetSettingsChunk(again);
    EXPECT_EQ(again, chunk);
    std::vector<char> shorter(chunk.begin(), chunk.begin() + 40);
    EXPECT_THROW(copy.SetSettingsChunk(shorter), QuendraException);
    EXPECT_FLOAT_EQ(copy.GetParam(2), 0.872f);
    GenericUIData data;
    copy.InitializeXyEditingData(data);
    ASSERT_EQ(data.groups.size(), 8u);
    EXPECT_EQ(data.groups[4].presets[0].name, "Rage Oversampled Distorsion");
}

TEST(TubeProcessing, BlockSizesRatesAndPrecisionsAgree) {
    Quendra::Testing::ExpectBlockSizesAndPrecisionsAgree(1006, 2, 6000, 1e-4);
    Quendra::Testing::ExpectBlockSizesAndPrecisionsAgree(1006, 3, 6000, 1e-4);
}
