#include "SignalCore/EffectFramework/Echo.h"
#include "Bedrock/Realtime/tests/AllocationGuard.h"
#include "SignalCore/EffectFramework/tests/ClassicRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using Quendra::DSP::Echo;
using Quendra::Testing::ClassicRig;
using Quendra::Testing::NoAllocationScope;
using Quendra::Testing::Noise;

namespace {

Echo& Of(ClassicRig& rig) {
    return *static_cast<Echo*>(rig.host.Effect());
}

// Mode 0 (linear) with a time in ms, both sides; decay and first-repeat
// levels in tenths of a dB, mix 0..2000, output 0 dB.
// The normalised value that stores x when x = truncate(v * scale - offset).
float Norm(int x, float offset, float scale) {
    return (static_cast<float>(x) + offset + (x < 0 ? -0.5f : 0.5f)) / scale;
}
void Linear(ClassicRig& rig, int ms, int decay, int level, int mix) {
    rig.Set(2, 0.0f);
    for (int side = 0; side < 2; ++side) {
        rig.Set(side, Norm(ms, 0.0f, 10000.0f));
        rig.Set(4 + side, Norm(decay, 300.0f, 400.0f));
        rig.Set(6 + side, Norm(level, 300.0f, 400.0f));
        rig.Set(8 + side, Norm(mix, 0.0f, 2000.0f));
        rig.Set(10 + side, Norm(0, 960.0f, 1160.0f));
    }
}

} // namespace

TEST(EchoTimes, ModesTempoAndTheLogScale) {
    ClassicRig rig(1003, 48000, 2, 64);
    Echo& echo = Of(rig);
    Linear(rig, 500, -300, 0, 1000);
    EXPECT_EQ(echo.Settings()[Echo::TimeL], 500);
    rig.Set(2, 0.25f); // to the logarithmic scale
    const std::int32_t expected = static_cast<std::int32_t>(std::log(481.0f) / 8.5131855f * 10000.0f) + 1;
    EXPECT_EQ(echo.Settings()[Echo::TimeL], expected);
    EXPECT_EQ(echo.Settings()[Echo::TimeR], expected);
    EXPECT_EQ(echo.GetParameterFormattedText(0, expected / 10000.0), L"500 ms ");
    rig.Set(2, 0.0f); // and back
    EXPECT_EQ(echo.Settings()[Echo::TimeL], 500);

    rig.host.SetSong(120.0f, 4, 4);
    struct Case {
        float mode;
        float value;
        float ms;
        const wchar_t* text;
    } cases[] = {{0.5f, 0.95f, 2000.0f, L"Measure ("},
                 {0.75f, 0.85f, 500.0f / 3.0f, L"Beat Triplet ("},
                 {1.0f, 0.85f, 750.0f, L"Beat Dot ("},
                 {0.5f, 0.6f, 125.0f, L"1/4 ("}};
    for (const Case& c : cases) {
        rig.Set(2, c.mode);
        const float ms = echo.GetMsDelay(c.value);
        EXPECT_FLOAT_EQ(ms, c.ms);
        // The text shows the single-precision time truncated.
        const std::wstring text = std::wstring(c.text) + std::to_wstring(static_cast<int>(ms)) + L" ms) ";
        EXPECT_EQ(echo.GetParameterFormattedText(1, c.value), text);
    }
    // Without a host a tempo time is 1 ms.
    Echo alone;
    alone.SetPreset(9);
    EXPECT_EQ(alone.GetMsDelay(0.4f), 1.0f);
    tWAVEFORMATEX format = Quendra::DSP::DefaultEffectFormat();
    alone.CheckCookProperties(&format, true);
    EXPECT_EQ(alone.DelaySamples(0), 44);
    format.nSamplesPerSec = 8000;
    alone.SetNeedsCook();
    alone.CheckCookProperties(&format, true);
    EXPECT_EQ(alone.DelaySamples(0), 10) << "never under ten samples";
}

TEST(EchoSound, RepeatsDecayByTheirLevels) {
    for (int bits : {32, 64}) {
        ClassicRig rig(1003, 48000, 1, bits, 512);
        Linear(rig, 10, -60, -100, 2000); // 480 samples, decay -6 dB, first repeat -10 dB, all wet
        rig.Prepare();
        ASSERT_EQ(Of(rig).DelaySamples(0), 480);
        std::vector<std::vector<double>> d(1, std::vector<double>(2000, 0.0));
        std::vector<std::vector<float>> f(1, std::vector<float>(2000, 0.0f));
        d[0][0] = 1.0;
        f[0][0] = 1.0f;
        if (bits == 64) {
            rig.RunBlocks(d, 512);
        } else {
            rig.RunBlocks(f, 512);
            d[0].assign(f[0].begin(), f[0].end());
        }
        const double decay = std::pow(10.0, -60 / 200.0), level = std::pow(10.0, -100 / 200.0);
        // The line cycles through delay + 1 positions.
        EXPECT_NEAR(d[0][481], decay + level, 1e-6);
        EXPECT_NEAR(d[0][962], (decay + level) * decay, 1e-6);
        EXPECT_NEAR(d[0][1443], (decay + level) * decay * decay, 1e-6);
        EXPECT_EQ(d[0][0], 0.0) << "all wet";
        EXPECT_EQ(d[0][480], 0.0);
        EXPECT_EQ(d[0][700], 0.0);
    }
}

TEST(EchoSound, PingPongAlternatesAndMonoIgnoresIt) {
    ClassicRig rig(1003, 48000, 2, 64, 512);
    Linear(rig, 10, -60, -300, 2000);
    rig.Set(12, 1.0f);
    rig.Prepare();
    std::vector<std::vector<double>> buffers(2, std::vector<double>(1600, 0.0));
    buffers[0][0] = 1.0;
    rig.RunBlocks(buffers, 512);
    const double decay = std::pow(10.0, -60 / 200.0);
    EXPECT_NEAR(buffers[0][481], 0.5 * decay, 1e-6) << "the input's mean enters the left line";
    EXPECT_NEAR(buffers[1][481], 0.0, 1e-9);
    EXPECT_NEAR(buffers[1][962], 0.5 * decay * decay, 1e-6) << "then crosses to the right";
    EXPECT_NEAR(buffers[0][962], 0.0, 1e-9);
    EXPECT_EQ(Of(rig).GetParam(12), 1.0f);

    ClassicRig mono(1003, 48000, 1, 64, 512, 10);
    EXPECT_EQ(Of(mono).GetParam(12), 0.0f);
    std::vector<std::vector<double>> one(1, std::vector<double>(512, 0.0));
    one[0][0] = 1.0;
    mono.RunBlocks(one, 512);
    EXPECT_NE(one[0][0], 0.0) << "mono runs the channel loop";
}

TEST(EchoSound, TailModeReportsWhatIsLeft) {
    ClassicRig rig(1003, 48000, 1, 64, 512);
    Linear(rig, 10, -60, -100, 1000);
    rig.Prepare();
    Echo& echo = Of(rig);
    std::vector<double> samples(512, 0.0);
    double* channels[1] = {samples.data()};
    tWAVEFORMATEX format = Quendra::DSP::DefaultEffectFormat();
    format.nSamplesPerSec = 48000;
    format.nChannels = 1;
    Quendra::DSP::ProcessFlags start;
    start.startOfTail = true;
    start.tailMode = true;
    echo.ProcessNoninterleaved(channels, 300, &format, start); // 480 left, 300 used
    EXPECT_EQ(start.tailFrames, 300);
    EXPECT_FALSE(start.tailFinished);
    Quendra::DSP::ProcessFlags more;
    more.tailMode = true;
    echo.ProcessNoninterleaved(channels, 512, &format, more);
    EXPECT_EQ(more.tailFrames, 180);
    EXPECT_TRUE(more.tailFinished);
}

TEST(EchoParameters, StorageTextsEntryAndSections) {
    Echo echo;
    struct Case {
        int index;
        float v;
        int slot;
        std::int32_t stored;
        const wchar_t* text;
    } cases[] = {{4, 0.0f, Echo::DecayL, -300, L"-Inf. dB"}, {7, 0.0f, Echo::LevelR, -300, L"-Inf. dB"},
                 {5, 0.6f, Echo::DecayR, -59, L"-5.9 dB"},   {8, 0.5f, Echo::MixL, 1000, L"100.0 %"},
                 {11, 1.0f, Echo::OutR, 200, L"20.0 dB"},    {10, 0.0f, Echo::OutL, -960, L"-Inf. dB"},
                 {13, 0.7f, Echo::PingPong, 1, L"On "},      {12, 0.2f, Echo::PingPong, 0, L"Off "}};
    for (const Case& c : cases) {
        echo.SetParam(c.index, c.v, true);
        EXPECT_EQ(echo.Settings()[static_cast<std::size_t>(c.slot)], c.stored) << c.index;
        EXPECT_EQ(echo.GetParameterFormattedText(c.index, c.v), c.text) << c.index;
    }
    EXPECT_EQ(echo.GetParameterFormattedText(2, 0.75), L"Tempo (triplet) ");
    EXPECT_EQ(echo.GetParamValueNormalizedFromText(4, "nothing"), -1.0f);
    EXPECT_FLOAT_EQ(echo.GetParamValueNormalizedFromText(4, "-6 dB"), 240.0f / 400.0f);
    EXPECT_FLOAT_EQ(echo.GetParamValueNormalizedFromText(0, "250"), 0.025f);
    EXPECT_EQ(echo.GetParamValueNormalizedFromText(12, "3"), 1.0f);
    PluginParameterInfo info;
    echo.GetParamSectionInfo(9, info);
    EXPECT_EQ(info.section, 1);
    echo.GetParamSectionInfo(3, info);
    EXPECT_EQ(info.section, 0);
    EXPECT_EQ(echo.GetParameterAvailableValues(0).size(), 5u);

    // Presets in the logarithmic mode store their milliseconds converted.
    echo.SetPreset(1);
    EXPECT_EQ(echo.Settings()[Echo::TimeL],
              static_cast<std::int32_t>(std::log(481.0f) / 8.5131855f * 10000.0f) + 1);
    EXPECT_NEAR(echo.GetParam(0), echo.GetParamFromProp(0, 1), 1e-4);
    GenericUIData data;
    echo.InitializeXyEditingData(data);
    ASSERT_EQ(data.groups.size(), 4u);
    EXPECT_EQ(data.groups[3].presets[2].name, "Off");
    EXPECT_EQ(data.xyPages[1][1].y, 6);
}

TEST(EchoChunk, CurrentAndOlderRecords) {
    Echo echo;
    echo.SetPreset(12);
    echo.SetParam(2, 0.5f, true); // tempo mode
    std::vector<char> chunk;
    echo.GetSettingsChunk(chunk);
    ASSERT_EQ(chunk.size(), 100u);
    Echo copy;
    copy.SetSettingsChunk(chunk);
    std::vector<char> again;
    copy.GetSettingsChunk(again);
    EXPECT_EQ(again, chunk);

    std::vector<char> short92(chunk.begin(), chunk.begin() + 92);
    copy.SetSettingsChunk(short92);
    EXPECT_EQ(copy.Settings()[Echo::ModeL], 0);
    EXPECT_EQ(copy.Settings()[Echo::ModeR], 0);

    std::vector<char> old(180, 0);
    for (int i = 0; i < 22; ++i) {
        std::memcpy(old.data() + 4 + 8 * i, chunk.data() + 4 + 4 * i, 4);
    }
    copy.SetParam(2, 1.0f, true); // dotted
    copy.SetSettingsChunk(old);
    EXPECT_EQ(copy.Settings()[Echo::ModeL], 4) << "the old record keeps the modes";
    EXPECT_EQ(copy.Settings()[Echo::PingPong], 0);
    EXPECT_EQ(copy.Settings()[Echo::DecayL], -100);

    std::int32_t two = 2;
    std::memcpy(chunk.data() + 4 + 4 * Echo::PingPong, &two, 4);
    copy.SetSettingsChunk(chunk);
    EXPECT_EQ(copy.Settings()[Echo::PingPong], 0);
    const Echo::Record before = copy.Settings();
    std::vector<char> odd(64, 3);
    copy.SetSettingsChunk(odd);
    EXPECT_EQ(copy.Settings(), before);
}

TEST(EchoProcessing, BlockSizesRatesTempoAndNoAllocation) {
    Quendra::Testing::ExpectBlockSizesAndPrecisionsAgree(1003, 12, 12000, 1e-5);
    // A slower tempo reaches the echo at its next cook, without allocating.
    ClassicRig rig(1003, 96000, 3, 64, 512, 9); // "1/4th tap"
    std::vector<std::vector<double>> buffers(3, std::vector<double>(512, 0.1));
    rig.Set(0, 0.6f); // a quarter of a beat
    rig.Run(buffers, 0, 512);
    Echo& echo = Of(rig);
    auto samples = [&](float v) { return static_cast<int>(96000.0f * echo.GetMsDelay(v) / 1000.0f); };
    EXPECT_EQ(echo.DelaySamples(0), samples(0.6f));
    EXPECT_NEAR(echo.DelaySamples(0), 12000, 1);
    NoAllocationScope audio;
    rig.host.SetSong(60.0f, 4, 4);
    rig.Set(4, 0.5f);
    rig.Run(buffers, 0, 512);
    EXPECT_EQ(echo.DelaySamples(0), samples(0.6f));
    EXPECT_NEAR(echo.DelaySamples(0), 24000, 1);
    rig.Set(2, 1.0f);
    rig.Set(0, 0.95f); // a dotted measure: six seconds
    rig.Run(buffers, 0, 512);
    EXPECT_EQ(echo.DelaySamples(0), samples(0.95f));
    EXPECT_NEAR(echo.DelaySamples(0), 576000, 1);
    EXPECT_EQ(buffers[2][7], 0.1) << "a third channel passes through";
}
