#include "SignalCore/EffectFramework/AutoFilter.h"
#include "Bedrock/Realtime/tests/AllocationGuard.h"
#include "SignalCore/EffectFramework/tests/ClassicRig.h"

#include "Bedrock/FrameworkBase/QuendraException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

using Quendra::DSP::AutoFilter::AutoFilter;
using Quendra::DSP::AutoFilter::AutoFilterParamsMapping;
using Quendra::Testing::ClassicRig;
using Quendra::Testing::NoAllocationScope;

namespace {

AutoFilter& Of(ClassicRig& rig) {
    return *static_cast<AutoFilter*>(rig.host.Effect());
}

// Plain values straight from the editor's entry.
void Plain(ClassicRig& rig, std::initializer_list<std::pair<int, double>> values) {
    for (const auto& [index, value] : values) {
        Of(rig).SetParamFromUI(index, value);
    }
}

double PeakAfter(const std::vector<double>& x, std::size_t from) {
    double peak = 0.0;
    for (std::size_t i = from; i < x.size(); ++i) {
        peak = std::max(peak, std::fabs(x[i]));
    }
    return peak;
}

} // namespace

TEST(AutoFilterParameters, MappingTextsAndEntry) {
    EXPECT_NEAR(AutoFilterParamsMapping::Plain(0, 0.25f), 1.0f, 1e-5);
    EXPECT_NEAR(AutoFilterParamsMapping::Plain(0, 0.75f), 3.5f, 1e-5);
    EXPECT_NEAR(AutoFilterParamsMapping::Plain(4, 0.5f), 1000.0f, 0.01f);
    EXPECT_NEAR(AutoFilterParamsMapping::Normalised(4, AutoFilterParamsMapping::Plain(4, 0.8f)), 0.8f, 1e-5);
    AutoFilter filter;
    struct Text {
        int index;
        double x;
        const wchar_t* text;
    } texts[] = {{6, 0.5, L"On"},  {6, 0.49, L"Off"},       {7, 0.0, L"Measure"},
                 {7, 0.5, L"1/8"}, {4, 0.5, L"1000.00 Hz"}, {0, 1.0, L"5.00 "}};
    for (const Text& t : texts) {
        EXPECT_EQ(filter.GetParameterFormattedText(t.index, t.x), t.text) << t.index;
    }
    // The default sits at 0.5 up to the mapping's epsilon floor.
    EXPECT_NEAR(filter.GetParamValueNormalizedFromText(4, "1000"), 0.5f, 2e-4);
    EXPECT_EQ(filter.GetParamValueNormalizedFromText(4, "low"), -1.0f);
    EXPECT_EQ(AutoFilter::GetSubdivisionStrings(12), "1/256");
    filter.SetPreset(7);
    EXPECT_EQ(filter.GetParamPlain(20), 1.0f);
    EXPECT_EQ(filter.GetParamPlain(1), 0.0f);
    EXPECT_EQ(filter.GetPresetName(11), "Chaotic Modulation");
    EXPECT_TRUE(filter.IsAutoFilter());
}

TEST(AutoFilterModulation, SineSweepFollowsTheDefinition) {
    // Base 500 Hz, depth 3: the cutoff runs 500 * 4^v with v a raised cosine
    // at 2 Hz, read from a 131072-entry table.
    ClassicRig rig(1013, 48000, 1, 64, 512, 0);
    Plain(rig, {{4, 500.0}, {11, 3.0}, {5, 0.0}, {8, 2.0}, {20, 0.0}});
    std::vector<std::vector<double>> one(1, std::vector<double>(1, 0.0));
    double phase = 0.0, low = 1e9, high = 0.0;
    for (int i = 0; i < 48000; ++i) {
        rig.Run(one, 0, 1);
        phase += 2.0 / 48000.0;
        phase -= std::floor(phase);
        const double k = std::floor(phase * 131072.0);
        const double v = (std::cos(2.0 * std::numbers::pi * k / 131072.0) + 1.0) / 2.0;
        ASSERT_NEAR(Of(rig).GetModulatedCF(), 500.0 * std::pow(4.0, v), 0.05) << i;
        low = std::min<double>(low, Of(rig).GetModulatedCF());
        high = std::max<double>(high, Of(rig).GetModulatedCF());
    }
    EXPECT_NEAR(low, 500.0, 0.5);
    EXPECT_NEAR(high, 2000.0, 0.5);

    // No modulator, or no depth: the cutoff rests at the base; never above 20 kHz.
    Plain(rig, {{5, 6.0}});
    rig.Run(one, 0, 1);
    EXPECT_FLOAT_EQ(Of(rig).GetModulatedCF(), 500.0f);
    Plain(rig, {{5, 1.0}, {4, 10000.0}, {11, 100.0}});
    for (int i = 0; i < 24000; ++i) {
        rig.Run(one, 0, 1);
        ASSERT_LE(Of(rig).GetModulatedCF(), 20000.0f);
    }
}

TEST(AutoFilterModulation, TempoSyncAndRates) {
    struct Case {
        int index;
        double rate;
    } synced[] = {{0, 0.5}, {1, 1.0}, {2, 2.0}, {3, 4.0}, {6, 32.0}};
    for (const Case& c : synced) {
        ClassicRig rig(1013, 48000, 2, 64, 64, 0);
        rig.host.SetSong(120.0f, 4, 4);
        Plain(rig, {{6, 1.0}, {7, c.index}});
        std::vector<std::vector<double>> x(2, std::vector<double>(64, 0.0));
        rig.Run(x, 0, 64);
        EXPECT_FLOAT_EQ(Of(rig).GetParamPlain(8), static_cast<float>(c.rate)) << c.index;
    }
    for (const auto& [rate, index] : {std::pair{4.0, 3.0}, std::pair{0.1, 0.0}}) {
        ClassicRig rig(1013, 48000, 2, 64, 64, 0);
        rig.host.SetSong(120.0f, 4, 4);
        Plain(rig, {{8, rate}});
        std::vector<std::vector<double>> x(2, std::vector<double>(64, 0.0));
        rig.Run(x, 0, 64);
        EXPECT_EQ(Of(rig).GetParamPlain(7), index) << rate;
    }
}

TEST(AutoFilterSound, FilterOutputsAndTheSidechainDetector) {
    // Band-pass at rest on 1000 Hz, resonance 0 dB: half the level there.
    ClassicRig rig(1013, 48000, 1, 64, 4096, 1); // "Manual Bandpass"
    Plain(rig, {{18, 0.0}, {11, 0.0}, {3, 0.0}});
    std::vector<std::vector<double>> sine(1, std::vector<double>(24000));
    for (std::size_t i = 0; i < sine[0].size(); ++i) {
        sine[0][i] = std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 48000.0);
    }
    const auto input = sine;
    rig.RunBlocks(sine, 4096);
    EXPECT_NEAR(PeakAfter(sine[0], 12000), 0.5, 0.01);
    // Low-pass passes it, high-pass far above stops it.
    Plain(rig, {{0, 0.0}, {4, 10000.0}});
    sine = input;
    rig.RunBlocks(sine, 4096);
    EXPECT_NEAR(PeakAfter(sine[0], 12000), 1.0, 0.02);
    Plain(rig, {{0, 1.0}});
    sine = input;
    rig.RunBlocks(sine, 4096);
    EXPECT_LT(PeakAfter(sine[0], 12000), 0.05);

    // An envelope that listens to the sidechain opens with it alone.
    ClassicRig side(1013, 48000, 2, 64, 512, 8); // "Envelope-Driven Highpass"
    side.host.OnSidechainReceiveUpdate(1);
    for (double& v : side.host.SidechainBus(0)[0]) {
        v = 0.9;
    }
    std::vector<std::vector<double>> silence(2, std::vector<double>(512, 0.0));
    for (int i = 0; i < 40; ++i) {
        side.Run(silence, 0, 512);
    }
    EXPECT_GT(Of(side).GetModulatedCF(), 5000.0f) << "the detector hears twice the one-channel sidechain";
}

TEST(AutoFilterChunk, CountsSizesAndDamage) {
    AutoFilter filter;
    filter.SetPreset(10);
    std::vector<char> chunk;
    filter.GetSettingsChunk(chunk);
    ASSERT_EQ(chunk.size(), 88u);
    AutoFilter copy;
    copy.SetSettingsChunk(chunk);
    std::vector<char> again;
    copy.GetSettingsChunk(again);
    EXPECT_EQ(again, chunk);

    AutoFilter partial;
    std::vector<char> twenty(chunk.begin(), chunk.begin() + 84);
    const std::int32_t count = 20;
    std::memcpy(twenty.data(), &count, 4);
    partial.SetSettingsChunk(twenty);
    EXPECT_EQ(partial.GetParamPlain(19), filter.GetParamPlain(19));
    EXPECT_EQ(partial.GetParamPlain(20), 0.0f) << "the last value stays";
    std::vector<char> more = chunk;
    const std::int32_t thirty = 30;
    std::memcpy(more.data(), &thirty, 4);
    partial.SetSettingsChunk(more);
    EXPECT_EQ(partial.GetParamPlain(20), 1.0f);

    AutoFilter damaged;
    std::vector<char> cut(chunk.begin(), chunk.begin() + 84);
    EXPECT_THROW(damaged.SetSettingsChunk(cut), QuendraException);
    EXPECT_EQ(damaged.GetParamPlain(4), 100.0f) << "values read before the end stay";
    std::vector<char> tiny(83, 0);
    AutoFilter ignored;
    ignored.SetSettingsChunk(tiny);
    EXPECT_EQ(ignored.GetParamPlain(4), 1000.0f);
}

TEST(AutoFilterProcessing, AllParametersAtOnceAndBlockSizes) {
    ClassicRig rig(1013, 48000, 2, 32, 256, 0);
    rig.host.SetPlaying(false);
    std::vector<Quendra::Testing::ParamTimedChange> changes;
    for (int i = 0; i < AutoFilter::kParamCount; ++i) {
        changes.push_back({i, 0.4, 10, 10});
    }
    std::vector<std::vector<float>> x(2, std::vector<float>(256, 0.1f));
    {
        NoAllocationScope audio;
        rig.Run(x, 0, 256);
        rig.host.Effect()->SetParametersFromInterpolatedValues(changes);
        rig.Run(x, 0, 256);
    }
    EXPECT_NEAR(Of(rig).GetParam(4), 0.4f, 1e-5);
    Quendra::Testing::ExpectBlockSizesAndPrecisionsAgree(1013, 0, 6000, 1e-4);
}
