#include "SignalCore/EffectFramework/NoisesGen.h"
#include "Bedrock/Realtime/tests/AllocationGuard.h"
#include "SignalCore/EffectFramework/tests/ClassicRig.h"

#include "Bedrock/FrameworkBase/QuendraException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <set>
#include <vector>

using Quendra::DSP::NoisesGen::NoiseParamsMapping;
using Quendra::DSP::NoisesGen::NoisesGen;
using Quendra::Testing::ClassicRig;
using Quendra::Testing::NoAllocationScope;

namespace {

NoisesGen& Of(ClassicRig& rig) {
    return *static_cast<NoisesGen*>(rig.host.Effect());
}

// Normalised value of a plain one.
float N(int index, float plain) {
    return NoiseParamsMapping::Normalised(index, plain);
}

// Seconds of a mode's output on silence, stereo at 48 kHz, seeded.
std::vector<std::vector<double>> Generate(int mode, double seconds, unsigned seed, float density = 100.0f) {
    ClassicRig rig(1011, 48000, 2, 64, 4096, ClassicRig::kUnprepared);
    rig.Set(0, N(0, static_cast<float>(mode)));
    rig.Set(2, N(2, density));
    Of(rig).Reseed(seed);
    rig.Prepare();
    std::vector<std::vector<double>> out(2,
                                         std::vector<double>(static_cast<std::size_t>(seconds * 48000), 0.0));
    rig.RunBlocks(out, 4096);
    return out;
}

// Mean power around a frequency (Hann-windowed 4096-point frames, 9 bins).
double Power(const std::vector<double>& x, double hz) {
    const int n = 4096;
    const int centre = static_cast<int>(std::lround(hz * n / 48000.0));
    double total = 0.0;
    int frames = 0;
    for (std::size_t start = 0; start + n <= x.size(); start += n) {
        for (int bin = centre - 4; bin <= centre + 4; ++bin) {
            double re = 0.0, im = 0.0;
            for (int k = 0; k < n; ++k) {
                const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * k / n);
                const double a = 2.0 * std::numbers::pi * bin * k / n;
                re += w * x[start + static_cast<std::size_t>(k)] * std::cos(a);
                im -= w * x[start + static_cast<std::size_t>(k)] * std::sin(a);
            }
            total += re * re + im * im;
        }
        ++frames;
    }
    return total / frames;
}

} // namespace

TEST(LoFiParameters, MappingTextsAndEntry) {
    struct Case {
        int index;
        float x;
        float plain;
    } cases[] = {{1, 0.25f, -7.47f}, {1, 0.75f, 7.5f}, {2, 0.25f, 13.375f}, {2, 0.75f, 1343.75f},
                 {4, 0.0f, 0.125f},  {4, 0.5f, 1.0f},  {4, 1.0f, 8.0f},     {0, 0.5f, 3.5f},
                 {13, 0.5f, 0.0f},   {17, 0.5f, 16.0f}};
    for (const Case& c : cases) {
        EXPECT_NEAR(NoiseParamsMapping::Plain(c.index, c.x), c.plain, 0.01f) << c.index << " " << c.x;
        EXPECT_NEAR(NoiseParamsMapping::Normalised(c.index, NoiseParamsMapping::Plain(c.index, c.x)), c.x,
                    1e-5);
    }
    NoisesGen lofi;
    lofi.SetParam(0, 0.5f, true);
    tWAVEFORMATEX format = Quendra::DSP::DefaultEffectFormat();
    std::vector<double> l(4, 0.0), r(4, 0.0);
    double* ch[2] = {l.data(), r.data()};
    Quendra::DSP::ProcessFlags flags;
    lofi.ProcessNoninterleaved(ch, 4, &format, flags);
    EXPECT_EQ(lofi.Coefficients().mode, 3) << "the mode is the truncated plain value";
    EXPECT_EQ(lofi.GetParameterFormattedText(0, 1.0), L"7.00 ");
    EXPECT_EQ(lofi.GetParameterFormattedText(2, 0.5), L"100.00 Hz");
    EXPECT_EQ(lofi.GetParamValueNormalizedFromText(1, "loud"), -1.0f);
    EXPECT_FLOAT_EQ(lofi.GetParamValueNormalizedFromText(1, "7.5 dB"), 0.75f);
    EXPECT_EQ(lofi.GetParamValueNormalizedFromText(30, "1"), 0.0f);
    EXPECT_EQ(lofi.GetPresetName(20), "Noise Appearance");
    EXPECT_EQ(lofi.Layout(3).hidden, 1) << "vinyl controls hide outside the vinyl mode";
    EXPECT_EQ(lofi.Layout(2).label, "Density");
}

TEST(LoFiNoise, ColoursBySpectralSlopeAndRanges) {
    const auto white = Generate(3, 4.0, 11);
    for (double v : white[0]) {
        ASSERT_LE(std::fabs(v), 0.063096 + 1e-12);
    }
    // Power four octaves apart: white flat, pink -3 dB and brown -6 dB an octave.
    struct Colour {
        int mode;
        double slope;
    } colours[] = {{3, 0.0}, {2, -3.0}, {1, -6.0}};
    for (const Colour& c : colours) {
        const auto noise = Generate(c.mode, 4.0, 5);
        const double drop = 10.0 * std::log10(Power(noise[0], 3200.0) / Power(noise[0], 200.0));
        EXPECT_NEAR(drop, 4.0 * c.slope, 2.0) << c.mode;
    }
    // Stereo noise is uncorrelated between the channels.
    double lr = 0.0, ll = 0.0, rr = 0.0;
    for (std::size_t i = 0; i < white[0].size(); ++i) {
        lr += white[0][i] * white[1][i];
        ll += white[0][i] * white[0][i];
        rr += white[1][i] * white[1][i];
    }
    EXPECT_LT(std::fabs(lr) / std::sqrt(ll * rr), 0.02);
}

TEST(LoFiNoise, ImpulsesVinylAndSeeds) {
    const auto velvet = Generate(4, 20.0, 3, 1.0f);
    std::set<double> values(velvet[0].begin(), velvet[0].end());
    for (double v : values) {
        EXPECT_TRUE(v == 0.0 || std::fabs(std::fabs(v) - 0.25119) < 1e-12) << v;
    }
    const long impulses =
        std::count_if(velvet[0].begin(), velvet[0].end(), [](double v) { return v != 0.0; });
    EXPECT_GE(impulses, 8);
    EXPECT_LE(impulses, 36) << "about one impulse a second";

    const auto a = Generate(0, 1.0, 42);
    const auto b = Generate(0, 1.0, 42);
    const auto c = Generate(0, 1.0, 43);
    EXPECT_EQ(a, b) << "a seed reproduces the vinyl";
    EXPECT_NE(a[0], c[0]);
    EXPECT_EQ(a[0], a[1]) << "both vinyl models run the same sequence";
    double peak = 0.0;
    for (double v : a[0]) {
        peak = std::max(peak, std::fabs(v));
    }
    EXPECT_GT(peak, 0.0);
    EXPECT_LT(peak, 3.9811);
}

TEST(LoFiCrush, BitAndSampleRateCrushExactly) {
    ClassicRig bits(1011, 48000, 1, 64, 512, 15); // 1-bit music: one level, no shaping
    std::vector<std::vector<double>> x(1, {-0.75, -0.1, 0.0, 0.3, 0.99});
    bits.Run(x, 0, 5);
    const std::vector<double> expected = {-0.5, -0.5, 0.0, 0.0, 0.0};
    EXPECT_EQ(x[0], expected);

    // A bit depth of 4.005 acts as 4 (eight levels).
    bits.Set(15, N(15, 4.005f));
    x[0] = {0.3, -0.3};
    bits.Run(x, 0, 2);
    EXPECT_DOUBLE_EQ(x[0][0], 0.5 * std::floor(0.3 * 8) / 8);
    EXPECT_DOUBLE_EQ(x[0][1], 0.5 * std::floor(-0.3 * 8) / 8);

    // Sample and hold at 12 kHz: a new sample every fourth, silent before the first.
    ClassicRig hold(1011, 48000, 1, 64, 512, 17);
    hold.Set(16, N(16, 12000.0f));
    hold.Set(17, 0.0f);
    std::vector<std::vector<double>> ramp(1, std::vector<double>(16));
    for (int i = 0; i < 16; ++i) {
        ramp[0][static_cast<std::size_t>(i)] = 0.01 * (i + 1);
    }
    hold.Run(ramp, 0, 16);
    for (int i = 0; i < 16; ++i) {
        const double held = i < 4 ? 0.0 : 0.01 * ((i / 4) * 4 + 1);
        EXPECT_NEAR(ramp[0][static_cast<std::size_t>(i)], held, 1e-12) << i;
    }
}

TEST(LoFiChunk, CountsSizesAndDamage) {
    NoisesGen lofi;
    lofi.SetPreset(11);
    std::vector<char> chunk;
    lofi.GetSettingsChunk(chunk);
    ASSERT_EQ(chunk.size(), 76u);
    NoisesGen copy;
    copy.SetSettingsChunk(chunk);
    std::vector<char> again;
    copy.GetSettingsChunk(again);
    EXPECT_EQ(again, chunk);

    NoisesGen partial;
    std::int32_t ten = 10;
    std::vector<char> counted = chunk;
    std::memcpy(counted.data(), &ten, 4);
    partial.SetSettingsChunk(counted);
    EXPECT_EQ(partial.GetParamPlain(9), -0.0f + lofi.GetParamPlain(9));
    EXPECT_EQ(partial.GetParamPlain(13), 0.0f) << "values past the count stay";
    std::int32_t many = 25;
    std::memcpy(counted.data(), &many, 4);
    partial.SetSettingsChunk(counted);
    EXPECT_EQ(partial.GetParamPlain(13), lofi.GetParamPlain(13));

    std::vector<char> shorter(chunk.begin(), chunk.begin() + 71);
    NoisesGen untouched;
    untouched.SetSettingsChunk(shorter);
    EXPECT_EQ(untouched.GetParamPlain(1), 0.0f);
    std::vector<char> cut(chunk.begin(), chunk.begin() + 72);
    EXPECT_THROW(untouched.SetSettingsChunk(cut), QuendraException);
    EXPECT_EQ(untouched.GetParamPlain(1), -18.0f) << "values read before the end stay";
}

TEST(LoFiAutomation, LevelsMoveSampleBySampleInTheirOwnUnits) {
    // Bit crush at one level turns a constant -1 into -0.5 x the level; the
    // level's decibels move on straight lines between the queued points.
    ClassicRig rig(1011, 48000, 1, 64, 512, 15);
    std::vector<std::vector<double>> warm(1, std::vector<double>(8, -1.0));
    rig.Run(warm, 0, 8);
    const std::vector<Quendra::Testing::ParamTimedChange> changes = {{1, N(1, -60.0f), 0, 0},
                                                                     {1, N(1, 0.0f), 100, 100}};
    std::vector<double> x(128, -1.0);
    double* channels[1] = {x.data()};
    {
        NoAllocationScope audio;
        rig.host.ProcessBuffer(channels, 128, changes);
    }
    for (int i : {0, 25, 50, 100, 127}) {
        const double db = i <= 100 ? -60.0 + 60.0 * i / 100.0 : 0.0;
        EXPECT_NEAR(x[static_cast<std::size_t>(i)], -0.5 * std::pow(10.0, db / 20.0), 1e-5) << i;
    }
    EXPECT_NEAR(Of(rig).GetParamPlain(1), 0.0f, 1e-4);
}

TEST(LoFiProcessing, BlockSizesRatesAndPrecisionsAgree) {
    Quendra::Testing::ExpectBlockSizesAndPrecisionsAgree(1011, 18, 9000, 1e-5);
}
