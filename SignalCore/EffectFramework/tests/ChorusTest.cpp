#include "SignalCore/EffectFramework/Chorus.h"
#include "Bedrock/Realtime/tests/AllocationGuard.h"
#include "SignalCore/EffectFramework/tests/ClassicRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

using Quendra::DSP::Chorus;
using Quendra::Testing::ClassicRig;
using Quendra::Testing::NoAllocationScope;
using Quendra::Testing::Noise;

namespace {

Chorus& Of(ClassicRig& rig) {
    return *static_cast<Chorus*>(rig.host.Effect());
}

// Left and right alike: delay, rate, depth and the two levels, normalised.
void Settings(ClassicRig& rig, float delay, float rate, float depth, float wet, float dry) {
    const float values[5] = {delay, rate, depth, wet, dry};
    for (int k = 0; k < 5; ++k) {
        rig.Set(2 * k, values[k]);
        rig.Set(2 * k + 1, values[k]);
    }
}
constexpr float kZeroDb = 960.0f / 1060.0f;

} // namespace

TEST(ChorusPresets, DelaysAreShortenedByTheirDepth) {
    Chorus chorus;
    const int left[11] = {390, 13, 4, 4, 12, 11, 5, 1613, 5, 15, 13};
    for (int p = 0; p < 11; ++p) {
        EXPECT_EQ(chorus.PresetRecord(p).values[Chorus::DelayL], left[p]) << p;
    }
    EXPECT_EQ(chorus.PresetRecord(3).values[Chorus::DelayR], 5);
    EXPECT_EQ(Chorus::FactoryPreset(0).values[Chorus::DelayL], 400) << "the factory table stays";
    EXPECT_EQ(chorus.PresetRecord(0).values[12], 20);
    chorus.SetPreset(7);
    EXPECT_FLOAT_EQ(chorus.GetParam(0), 0.1613f);
    EXPECT_FLOAT_EQ(chorus.GetParamFromProp(8, 7), 0.0f);
    EXPECT_EQ(chorus.GetPresetName(5), "ChOSCrus");

    GenericUIData data;
    chorus.InitializeXyEditingData(data);
    ASSERT_EQ(data.xyPages.size(), 2u);
    EXPECT_EQ(data.xyPages[0][2].x, 2);
    EXPECT_EQ(data.xyPages[0][2].yRight, 5);
    ASSERT_EQ(data.groups.size(), 3u);
    EXPECT_EQ(data.groups[1].name, "Flangers");
    EXPECT_EQ(data.groups[2].presets.size(), 4u);
    EXPECT_FLOAT_EQ(data.groups[0].presets[0].values[0], 0.039f);
}

TEST(ChorusParameters, StorageTextsAndEntry) {
    Chorus chorus;
    struct Case {
        int index;
        float v;
        int slot;
        std::int32_t stored;
        const wchar_t* text;
    } cases[] = {
        {0, 0.039f, Chorus::DelayL, 390, L"39.0 ms"},   {3, 0.266667f, Chorus::RateR, 80, L"0.80 Hz"},
        {4, 0.03f, Chorus::DepthL, 30, L"3.0 %"},       {7, 0.849057f, Chorus::WetR, -59, L"-6.0 dB"},
        {8, 0.0f, Chorus::DryL, -960, L"-Inf. dB"},     {9, 1.0f, Chorus::DryR, 100, L"10.0 dB"},
        {1, 2.0f, Chorus::DelayR, 10000, L"1000.0 ms"}, {6, 0.5f, Chorus::WetL, -430, L"-43.0 dB"}};
    for (const Case& c : cases) {
        chorus.SetParam(c.index, c.v, true);
        EXPECT_EQ(chorus.Settings()[static_cast<std::size_t>(c.slot)], c.stored) << c.index;
        EXPECT_EQ(chorus.GetParameterFormattedText(c.index, std::min(c.v, 1.0f)), c.text) << c.index;
    }
    EXPECT_FLOAT_EQ(chorus.GetParamValueNormalizedFromText(4, "3"), 0.03f);
    EXPECT_FLOAT_EQ(chorus.GetParamValueNormalizedFromText(0, "39"), 0.039f);
    EXPECT_FLOAT_EQ(chorus.GetParamValueNormalizedFromText(6, "-6"), 900.0f / 1060.0f);
    EXPECT_EQ(chorus.GetParamValueNormalizedFromText(4, "three"), 0.0f);
    EXPECT_EQ(chorus.GetParamValueNormalizedFromText(4, "3x"), 0.0f);
}

TEST(ChorusChunk, RoundTripOlderRecordAndOtherSizes) {
    Chorus chorus;
    chorus.SetPreset(3);
    chorus.SetParam(5, 0.123f, true);
    chorus.SetEffectWord(77);
    std::vector<char> chunk;
    chorus.GetSettingsChunk(chunk);
    ASSERT_EQ(chunk.size(), 92u);
    Chorus copy;
    copy.SetSettingsChunk(chunk);
    std::vector<char> again;
    copy.GetSettingsChunk(again);
    EXPECT_EQ(again, chunk);

    // The older record: every value in the low half of an 8-byte slot.
    std::vector<char> old(180, 0);
    std::memcpy(old.data(), chunk.data(), 4);
    for (int i = 0; i < 22; ++i) {
        std::memcpy(old.data() + 4 + 8 * i, chunk.data() + 4 + 4 * i, 4);
        old[8 + 8 * i] = 0x7f;
    }
    Chorus fromOld;
    fromOld.SetSettingsChunk(old);
    EXPECT_EQ(fromOld.Settings(), chorus.Settings());
    EXPECT_EQ(fromOld.GetEffectWord(), 77);

    for (std::size_t size : {0u, 2u, 8u, 91u, 93u, 200u}) {
        std::vector<char> odd(size, 1);
        Chorus other;
        other.SetPreset(1);
        other.ClearNeedsCook();
        other.SetSettingsChunk(odd);
        EXPECT_EQ(other.Settings(), other.PresetRecord(1).values) << size;
        EXPECT_FALSE(other.NeedsCook());
    }
}

TEST(ChorusSound, DelayDepthAndRateFromImpulses) {
    // Delay 10 ms, depth 50 %, 1 Hz: the read point sweeps between 240 and
    // 480 samples behind at 48 kHz, following 480 - 120 (1 + sin(2 pi m / fs)).
    const int rate = 48000;
    for (int n0 : {1000, 9000, 21000, 33000}) {
        ClassicRig rig(1001, rate, 1, 64, 512, ClassicRig::kUnprepared);
        Settings(rig, 0.01f, 100.0f / 300.0f, 0.5f, kZeroDb, 0.0f);
        rig.Prepare();
        std::vector<std::vector<double>> buffer(
            1, std::vector<double>(static_cast<std::size_t>(n0 + 2000), 0.0));
        buffer[0][static_cast<std::size_t>(n0)] = 1.0;
        rig.RunBlocks(buffer, 512);
        double weight = 0.0, moment = 0.0;
        for (std::size_t m = 0; m < buffer[0].size(); ++m) {
            weight += buffer[0][m];
            moment += buffer[0][m] * static_cast<double>(m);
        }
        // A moving read point stretches or squeezes the impulse a little.
        ASSERT_NEAR(weight, 1.0, 0.02) << n0;
        const double m = moment / weight;
        const double expected = 480.0 - 120.0 * (1.0 + std::sin(2.0 * std::numbers::pi * m / rate));
        EXPECT_NEAR(m - n0, expected, 0.6) << n0;
    }
}

TEST(ChorusSound, ZeroDelayPassesTheInputAndLevelsMix) {
    ClassicRig rig(1001, 44100, 2, 32, 256, ClassicRig::kUnprepared);
    Settings(rig, 0.0f, 0.5f, 0.0f, kZeroDb, kZeroDb);
    rig.Prepare();
    std::vector<std::vector<float>> buffers = {Noise<float>(256, 1), Noise<float>(256, 2)};
    const auto input = buffers;
    rig.RunBlocks(buffers, 256);
    for (std::size_t i = 0; i < 256; ++i) {
        EXPECT_FLOAT_EQ(buffers[0][i], 2.0f * input[0][i]);
        EXPECT_FLOAT_EQ(buffers[1][i], 2.0f * input[1][i]);
    }
    rig.Set(6, 0.0f); // wet left silent
    buffers = input;
    rig.RunBlocks(buffers, 256);
    EXPECT_FLOAT_EQ(buffers[0][10], input[0][10]);
}

TEST(ChorusProcessing, BlockSizesRatesAndPrecisionsAgree) {
    Quendra::Testing::ExpectBlockSizesAndPrecisionsAgree(1001, 3, 9000, 1e-5);
}

TEST(ChorusProcessing, GlidesTransportResetsAndNeverAllocates) {
    ClassicRig rig(1001, 96000, 3, 64, 512, 0);
    Chorus& chorus = Of(rig);
    std::vector<std::vector<double>> buffers(3, std::vector<double>(512, 0.25));
    rig.Run(buffers, 0, 512);
    const double before = chorus.SmoothedDelay(0);
    EXPECT_EQ(before, std::trunc(96000.0 * 390 / 10000.0));
    EXPECT_EQ(buffers[2][100], 0.25) << "a third channel passes through";
    {
        NoAllocationScope audio;
        rig.Set(0, 1.0f); // the longest delay, full depth
        rig.Set(4, 1.0f);
        for (int i = 0; i < 3; ++i) {
            rig.Run(buffers, 0, 512);
        }
        chorus.SetPreset(7);
        rig.Run(buffers, 0, 512);
        rig.host.SetPlaying(false);
        rig.Run(buffers, 0, 512);
    }
    EXPECT_LE(chorus.LineLength(0), 2u * 96000u + 2u);
    const double target = std::trunc(96000.0 * 1613 / 10000.0);
    EXPECT_GT(std::fabs(chorus.SmoothedDelay(0) - target), 0.0) << "the delay still glides";
    double previous = std::fabs(chorus.SmoothedDelay(0) - target);
    rig.Run(buffers, 0, 512);
    EXPECT_NEAR(std::fabs(chorus.SmoothedDelay(0) - target), 0.9 * previous, 1e-6);

    // Starting the transport clears the history: with the dry path silent a
    // buffer of silence then gives silence.
    ClassicRig fresh(1001, 48000, 1, 64, 512, ClassicRig::kUnprepared);
    Settings(fresh, 0.01f, 0.0f, 0.0f, kZeroDb, 0.0f);
    fresh.Prepare();
    std::vector<std::vector<double>> tone(1, std::vector<double>(512, 0.5));
    fresh.Run(tone, 0, 512);
    fresh.host.SetPlaying(false);
    std::vector<std::vector<double>> silence(1, std::vector<double>(512, 0.0));
    fresh.Run(silence, 0, 512);
    EXPECT_EQ(silence[0][50], 0.0);
}

TEST(ClassicEffects, EditsFromAnotherThreadWhileProcessing) {
    for (int id : {1001, 1003, 1006, 1007, 1011, 1013, 1020}) {
        for (int bits : {32, 64}) {
            SCOPED_TRACE(id);
            Quendra::Testing::ExpectEditsWhileProcessing(id, bits);
        }
    }
}
