#include "Bedrock/Realtime/tests/AllocationGuard.h"
#include "SignalCore/Dynamics/Autovol.h"
#include "SignalCore/Dynamics/GainEfx.h"
#include "SignalCore/EffectFramework/tests/FakeBuiltinHost.h"

#include "Bedrock/FrameworkBase/QuendraException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

using Quendra::DSP::Autovol;
using Quendra::DSP::GainEfx::GainEfx;
using Quendra::Testing::FakeBuiltinHost;

namespace {

// Runs constant-one buffers through an effect made by the fake host.
struct Rig {
    FakeBuiltinHost host;
    std::vector<double> left, right;

    Rig(int id, int channels, int preset = -1) {
        EXPECT_TRUE(host.InstantiateEffect(id));
        host.OnEffectInstantiation(true);
        if (preset >= 0) {
            host.Effect()->SetPreset(preset);
        }
        host.InitProcessing(48000, channels, 256, 64);
    }
    void Run(int frames, double l = 1.0, double r = 1.0,
             const std::vector<Quendra::Testing::ParamTimedChange>& changes = {}) {
        left.assign(static_cast<std::size_t>(frames), l);
        right.assign(static_cast<std::size_t>(frames), r);
        double* channels[2] = {left.data(), right.data()};
        host.ProcessBuffer(channels, frames, changes);
    }
};

} // namespace

TEST(Tremolo, PresetsShapeTheModulation) {
    Rig pedal(1004, 2, 6); // Broken Volume Pedal: frequency 0, full depth
    pedal.Run(64);
    EXPECT_DOUBLE_EQ(pedal.left[10], 0.5);

    Rig shift(1004, 2, 1); // Left phase shift: depth 0, left inverted
    shift.Run(64);
    EXPECT_DOUBLE_EQ(shift.left[5], -1.0);
    EXPECT_DOUBLE_EQ(shift.right[5], 1.0);

    Rig robot(1004, 2, 7); // bipolar, mix 100 %: a 6 Hz ring modulation
    robot.Run(256);
    const double increment = 600 * 2.0 * std::numbers::pi / 100.0 / 48000.0;
    for (int i : {0, 100, 255}) {
        EXPECT_NEAR(robot.left[static_cast<std::size_t>(i)], std::sin((i + 1) * increment), 1e-12);
    }

    Rig mono(1004, 1, 0);
    mono.host.Effect()->SetParam(1, 0.0f, false); // right depth: unused in mono
    mono.Run(256);
    EXPECT_LT(mono.left[200], 0.999) << "the left settings modulate a mono buffer";
}

TEST(Tremolo, SilenceAtMinimumGainAndTexts) {
    Rig rig(1004, 2, 0);
    Autovol& t = *static_cast<Autovol*>(rig.host.Effect());
    t.SetParam(6, 0.0f, false);
    rig.Run(32);
    EXPECT_EQ(rig.left[20], 0.0);
    struct Case {
        int index;
        double value;
        const wchar_t* text;
    } cases[] = {{0, 0.5, L"50.0 %"},   {2, 0.5, L"15.0 Hz"}, {6, 0.0, L"-Inf. dB"},
                 {6, 0.82, L"-0.8 dB"}, {6, 1.0, L"20.0 dB"}, {8, 1.0, L"Enabled "}};
    for (const Case& c : cases) {
        EXPECT_EQ(t.GetParameterFormattedText(c.index, c.value), c.text) << c.index;
    }
    EXPECT_FLOAT_EQ(t.GetParamValueNormalizedFromText(0, "50"), 0.5f);
    EXPECT_EQ(t.GetParamValueNormalizedFromText(0, "50 %"), 0.0f);
    EXPECT_EQ(t.GetParameterAvailableValues(9), (std::vector<std::string>{"Disabled", "Enabled"}));
    GenericUIData data;
    t.InitializeXyEditingData(data);
    ASSERT_EQ(data.xyPages.size(), 2u);
    EXPECT_EQ(data.xyPages[1][0].y, 6);
    ASSERT_EQ(data.groups.size(), 3u);
    EXPECT_EQ(data.groups[2].presets[0].name, "Hard Pan");
}

TEST(Tremolo, StateChunksOldAndNew) {
    Autovol a;
    a.SetPreset(7);
    a.SetEffectWord(77);
    std::vector<char> chunk;
    a.GetSettingsChunk(chunk);
    ASSERT_EQ(chunk.size(), 92u);
    Autovol b;
    b.SetSettingsChunk(chunk);
    std::vector<char> again;
    b.GetSettingsChunk(again);
    EXPECT_EQ(again, chunk);

    std::vector<char> old(180, 0);
    const auto settings = Autovol::GetPresetData(5);
    for (std::size_t i = 0; i < 22; ++i) {
        const std::int32_t v = settings[i];
        std::memcpy(old.data() + 4 + 8 * i, &v, 4);
        old[4 + 8 * i + 4] = 0x55; // the high half is ignored
    }
    Autovol c;
    c.SetSettingsChunk(old);
    EXPECT_EQ(c.Settings(), settings);

    std::vector<char> damaged(50, 0);
    EXPECT_THROW(c.SetSettingsChunk(damaged), QuendraException);
    EXPECT_EQ(c.Settings(), settings);
}

TEST(GainEffect, WidthPanGainAndFlips) {
    Rig unity(1009, 2);
    unity.Run(16, 0.3, -0.2);
    EXPECT_DOUBLE_EQ(unity.left[3], 0.3);
    EXPECT_DOUBLE_EQ(unity.right[3], -0.2);

    struct Case {
        int index;
        float value;
        double left, right; // outputs for inputs 0.3, -0.2
    } cases[] = {
        {1, 0.0f, 0.1, 0.1},                       // width 0: both L + R
        {2, 0.0f, 0.3 * 1.4125375446227544, 0.0},  // pan -1
        {2, 1.0f, 0.0, -0.2 * 1.4125375446227544}, // pan 1
        {3, 1.0f, -0.3, -0.2},                     // flip left
        {0, 0.0f, 0.3 * 0.0001, -0.2 * 0.0001},    // -80 dB, not silence
    };
    for (const Case& c : cases) {
        Rig rig(1009, 2);
        rig.host.Effect()->SetParam(c.index, c.value, false);
        rig.Run(16, 0.3, -0.2);
        EXPECT_NEAR(rig.left[3], c.left, 1e-6) << c.index;
        EXPECT_NEAR(rig.right[3], c.right, 1e-6) << c.index;
    }
    GainEfx g;
    g.SetParam(1, 1.01f / 2.0f, false);
    tWAVEFORMATEX format = Quendra::DSP::DefaultEffectFormat();
    format.nChannels = 2;
    Quendra::DSP::ProcessFlags flags;
    double* none[2] = {nullptr, nullptr};
    g.ProcessNoninterleaved(none, 0, &format, flags);
    EXPECT_NEAR(g.Coefficients().side, 2.02f, 1e-5);
    EXPECT_EQ(g.Coefficients().mid, 1.0f);

    Rig mono(1009, 1);
    mono.host.Effect()->SetParam(2, 1.0f, false);
    mono.Run(16, 0.5);
    EXPECT_EQ(mono.left[3], 0.0) << "pan right silences a mono input";
}

TEST(GainEffect, TextsChunksAndLayout) {
    GainEfx g;
    const wchar_t* texts[] = {L"-Inf. dB", L"-6.0 dB", L"0.0 dB", L"20.0 dB"};
    const double values[] = {0.0, 0.25, 0.5, 1.0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(g.GetParameterFormattedText(0, values[i]), texts[i]);
    }
    EXPECT_EQ(g.GetParamValueNormalizedFromText(0, "abc"), -1.0f);
    EXPECT_NEAR(g.GetParamValueNormalizedFromText(0, "0 dB"), 0.5, 0.001);

    std::vector<char> chunk(24, 0);
    const float plain[5] = {0.5f, 1.5f, -0.25f, 1.0f, 0.0f};
    std::memcpy(chunk.data(), plain, 20);
    g.SetSettingsChunk(chunk);
    EXPECT_EQ(g.GetParamPlain(2), -0.25f);
    std::vector<char> saved;
    g.GetSettingsChunk(saved);
    EXPECT_EQ(saved.size(), 20u);
    std::vector<char> shortChunk(19, 0);
    EXPECT_THROW(g.SetSettingsChunk(shortChunk), QuendraException);
    EXPECT_EQ(g.GetParamPlain(2), -0.25f);

    Rig rig(1009, 2);
    PluginParameterInfo info;
    rig.host.Effect()->GetParamSectionInfo(3, info);
    EXPECT_EQ(info.label, "Flip phase L");
    rig.host.Effect()->ExchangeUpdateUiFromScratch(false);
    rig.host.InitProcessing(48000, 1, 256, 64);
    rig.host.Effect()->GetParamSectionInfo(3, info);
    EXPECT_EQ(info.label, "Flip phase");
    EXPECT_EQ(info.gridPosition, -1);
    EXPECT_TRUE(rig.host.Effect()->WantsUpdateUiFromScratch());
}

TEST(GainEffect, AutomationRampsInsideTheBuffer) {
    Rig rig(1009, 1);
    rig.Run(128); // the transport now plays
    Quendra::Testing::ParamTimedChange change;
    change.paramIndex = 0;
    change.value = GainEfx::NormalisedOf(0, 0.5f);
    change.sampleOffset = 100;
    const std::vector<Quendra::Testing::ParamTimedChange> changes = {change};
    std::vector<double> samples(128, 1.0);
    double* channels[1] = {samples.data()};
    {
        Quendra::Testing::NoAllocationScope audio;
        rig.host.ProcessBuffer(channels, 128, changes);
    }
    rig.left = samples;
    EXPECT_NEAR(rig.left[50], 0.75, 1e-4);
    EXPECT_NEAR(rig.left[100], 0.5, 1e-6);
    EXPECT_NEAR(rig.left[127], 0.5, 1e-6);
}

TEST(TremoloGain, ProcessingNeitherAllocatesNorFrees) {
    for (int id : {1004, 1009}) {
        Rig rig(id, 2);
        std::vector<double> l(256, 0.5), r(256, 0.5);
        double* channels[2] = {l.data(), r.data()};
        Quendra::Testing::NoAllocationScope audio;
        for (int b = 0; b < 10; ++b) {
            rig.host.ProcessBuffer(channels, 256, {});
        }
    }
}
