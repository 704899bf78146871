#include "SignalCore/RotaryGlitch/Leslie.h"
#include "Bedrock/FrameworkBase/QuendraException.h"
#include "Bedrock/Realtime/tests/AllocationGuard.h"
#include "SignalCore/EffectFramework/tests/ClassicRig.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

using Quendra::Leslie;
using Quendra::Testing::ClassicRig;
using Quendra::Testing::NoAllocationScope;

namespace {

constexpr int kId = 1021;

Leslie& Effect(ClassicRig& rig) {
    return *static_cast<Leslie*>(rig.host.Effect());
}

std::vector<char> Chunk(std::int32_t version, const std::vector<float>& values) {
    std::vector<char> bytes(4 + 4 * values.size());
    std::memcpy(bytes.data(), &version, 4);
    std::memcpy(bytes.data() + 4, values.data(), 4 * values.size());
    return bytes;
}

} // namespace

TEST(Leslie, TextsValuesAndSections) {
    Leslie effect;
    EXPECT_EQ(effect.GetName(), "Zaded");
    EXPECT_EQ(effect.GetParamCountReal(), 15);
    EXPECT_EQ(effect.GetParamName(9, false), L"Mic distance");
    EXPECT_EQ(effect.GetParamName(15, false), L"");
    EXPECT_EQ(effect.GetParamUnitsText(13), L"%");
    struct Case {
        int index;
        double value;
        const wchar_t* text;
    } cases[] = {
        {2, static_cast<double>(10.0f / 11.0f), L"0.00 dB"},
        {1, 0.5, L"Fast"},
        {1, 0.49, L"Slow"},
        {9, 0.0, L"20 cm"},
        {11, 1.0, L"D 0% - W 100% "},
        {5, 0.2, L"2 "},
        {6, 0.75, L"6.00 dB"},
        {13, 0.255, L"26 %"},
        {4, 0.7, L" "},
        {12, 0.0, L"-60.00 dB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(effect.GetParameterFormattedText(c.index, c.value), c.text) << c.index;
    }
    EXPECT_FLOAT_EQ(effect.GetParamValueNormalizedFromText(2, "-70"), -10.0f / 66.0f);
    EXPECT_FLOAT_EQ(effect.GetParamValueNormalizedFromText(9, "60"), 0.5f);
    EXPECT_FLOAT_EQ(effect.GetParamValueNormalizedFromText(11, "25"), 0.25f);
    EXPECT_EQ(effect.GetParamValueNormalizedFromText(3, "loud"), -1.0f);

    EXPECT_EQ(effect.GetParameterAvailableValues(4).size(), 4u);
    EXPECT_EQ(effect.GetParameterAvailableValues(10)[1], "180 (Side)");
    EXPECT_EQ(effect.GetParameterAvailableValues(0).size(), 2u);
    effect.SetChannelCount(1);
    EXPECT_EQ(effect.GetParameterAvailableValues(0), std::vector<std::string>{"Mono"});
    PluginParameterInfo info;
    effect.GetParamSectionInfo(9, info);
    EXPECT_EQ(info.section, 2);
    info.section = 7;
    effect.GetParamSectionInfo(20, info);
    EXPECT_EQ(info.section, 7);
    EXPECT_EQ(effect.GetParametersInfo()[4].type, 3);
    EXPECT_FLOAT_EQ(effect.GetParametersInfo()[12].defaultValue, 10.0f / 11.0f);

    // Lists quantise, tone bands clamp.
    struct Quantised {
        int index;
        float value, read;
    } quantised[] = {{4, 0.16f, 0.0f},  {4, 0.17f, 1.0f / 3.0f}, {4, 1.4f, 1.0f}, {0, 0.75f, 0.0f},
                     {0, 0.76f, 1.0f},  {1, 0.5f, 1.0f},         {6, 1.3f, 1.0f}, {10, 0.6f, 1.0f},
                     {13, -0.5f, 0.0f}, {11, 1.5f, 1.5f}};
    for (const Quantised& q : quantised) {
        effect.DoSetParam(q.index, q.value, false);
        EXPECT_FLOAT_EQ(effect.GetParam(q.index), q.read) << q.index << " " << q.value;
    }
}

TEST(Leslie, ChunkLayoutsOfEveryVersion) {
    Leslie effect;
    std::vector<char> fresh;
    effect.GetSettingsChunk(fresh);
    ASSERT_EQ(fresh.size(), 64u);
    std::int32_t version = 0;
    std::memcpy(&version, fresh.data(), 4);
    EXPECT_EQ(version, 4);
    std::vector<char> copy = fresh, again;
    effect.SetSettingsChunk(copy);
    effect.GetSettingsChunk(again);
    EXPECT_EQ(again, fresh);

    // Horn before Drum; versions before 4 use Slow 0 and Fast 1.
    std::vector<char> v3 =
        Chunk(3, {1.0f, 1.0f, 0.5f, 0.25f, 2.0f / 3.0f, 0.4f, 0.25f, 0.5f, 0.75f, 0.5f, 1.0f, 0.3f, 0.8f});
    effect.DoSetParam(13, 0.6f, false);
    effect.SetSettingsChunk(v3);
    EXPECT_FLOAT_EQ(effect.GetParam(3), 0.5f);
    EXPECT_FLOAT_EQ(effect.GetParam(2), 0.25f);
    EXPECT_FLOAT_EQ(effect.GetParam(4), 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(effect.GetParam(9), 0.5f);
    EXPECT_FLOAT_EQ(effect.GetParam(13), 0.0f);
    EXPECT_FLOAT_EQ(effect.GetParam(14), 1.0f);

    std::vector<char> v2 = Chunk(2, {0, 0, 0.5f, 0.5f, 0, 0.2f, 0.5f, 0.5f, 0.5f, 0, 0, 0.7f, 0.5f, 0.123f});
    effect.SetSettingsChunk(v2);
    EXPECT_FLOAT_EQ(effect.GetParam(11), 0.7f);
    EXPECT_FLOAT_EQ(effect.GetParam(13), 0.0f) << "the unused float of version 2 is skipped";

    std::vector<char> v4 =
        Chunk(4, {0, 1, 0.5f, 0.5f, 0, 0.2f, 0.5f, 0.5f, 0.5f, 0, 0, 0.9f, 0.5f, 0.3f, 0.6f});
    effect.SetSettingsChunk(v4);
    EXPECT_FLOAT_EQ(effect.GetParam(13), 0.3f);
    EXPECT_FLOAT_EQ(effect.GetParam(14), 0.6f);

    // 55 bytes: the first twelve values apply, then the read fails.
    std::vector<char> shortChunk = Chunk(4, {0, 0, 0.5f, 0.5f, 0, 0.2f, 0.5f, 0.5f, 0.5f, 0, 0, 0.45f, 0.5f});
    shortChunk.resize(55);
    try {
        effect.SetSettingsChunk(shortChunk);
        FAIL() << "a short chunk must throw";
    } catch (const QuendraException& e) {
        EXPECT_STREQ(e.what(), "Error reading data");
    }
    EXPECT_FLOAT_EQ(effect.GetParam(11), 0.45f);
    EXPECT_FLOAT_EQ(effect.GetParam(12), 0.5f) << "value 13 is cut short";
    std::vector<char> empty;
    EXPECT_THROW(effect.SetSettingsChunk(empty), QuendraException);
}

TEST(Leslie, ChangingPrecisionKeepsEveryParameter) {
    ClassicRig rig(kId, 48000, 2, 32, 512);
    for (int i = 0; i < 15; ++i) {
        rig.Set(i, 0.05f + 0.06f * static_cast<float>(i));
    }
    std::vector<std::vector<float>> f(2, std::vector<float>(512, 0.1f));
    rig.Run(f, 0, 512);
    std::vector<char> before;
    Effect(rig).GetSettingsChunk(before);
    ASSERT_NE(Effect(rig).FloatProcessor(), nullptr);
    rig.host.InitProcessing(48000, 2, 512, 64);
    EXPECT_EQ(Effect(rig).FloatProcessor(), nullptr);
    ASSERT_NE(Effect(rig).DoubleProcessor(), nullptr);
    std::vector<char> after;
    Effect(rig).GetSettingsChunk(after);
    EXPECT_EQ(after, before);
    std::vector<std::vector<double>> d(2, std::vector<double>(512, 0.1));
    rig.Run(d, 0, 512);
    EXPECT_EQ(Effect(rig).DoubleProcessor()->hornRotors[0].accelSeconds, static_cast<double>(2.6f))
        << "the rebuilt chain takes the stored cabinet (31H)";
}

TEST(Leslie, BlockSizesAndPrecisionsAgree) {
    // Single precision drifts the rotation phase slowly: a loose tolerance.
    Quendra::Testing::ExpectBlockSizesAndPrecisionsAgree(kId, -1, 20000, 1e-2);
}

TEST(Leslie, EditsWhileProcessing) {
    Quendra::Testing::ExpectEditsWhileProcessing(kId, 32);
    Quendra::Testing::ExpectEditsWhileProcessing(kId, 64);
}

// The published rotor state follows the speed switch and its glide.
TEST(Leslie, RotorStateFollowsSpeedAndGlides) {
    ClassicRig rig(kId, 44100, 2, 64, 441);
    std::vector<std::vector<double>> buffers(2, std::vector<double>(441, 0.0));
    rig.Run(buffers, 0, 441);
    Quendra::LeslieRotorsState state = Effect(rig).GetRotorsState();
    EXPECT_NEAR(state.hornSpeed, 0.73f, 1e-6);
    EXPECT_NEAR(state.drumSpeed, 0.7f, 1e-6);
    EXPECT_NEAR(state.hornAngle, 2 * std::numbers::pi * 0.73 * 0.01, 1e-4);
    rig.Set(1, 1.0f); // fast: the 122 horn accelerates with 1.8 s
    for (int i = 0; i < 180; ++i) {
        rig.Run(buffers, 0, 441);
    }
    state = Effect(rig).GetRotorsState();
    EXPECT_NEAR((state.hornSpeed - 0.73) / (6.7 - 0.73), 1.0 - std::exp(-1.0), 2e-3);
    EXPECT_GT(state.drumSpeed, 0.7f);
    EXPECT_LT(state.drumSpeed, 6.2f);
    // Fast below Slow: fast mode uses the larger amount.
    rig.Set(13, 0.5f);
    rig.Set(14, 0.2f);
    rig.Run(buffers, 0, 0);
    EXPECT_NEAR(Effect(rig).DoubleProcessor()->targetSpeeds[0], 0.73f + 5.97f * 0.5f, 1e-6);
    // Dual mono starts the second rotors in phase with the first.
    rig.Set(0, 1.0f);
    rig.Run(buffers, 0, 0);
    auto* chain = Effect(rig).DoubleProcessor();
    EXPECT_EQ(chain->hornRotors[1].angle, chain->hornRotors[0].angle);
    rig.Run(buffers, 0, 441);
    chain->hornRotors[1].angle = 0.0;
    rig.Set(0, 1.0f); // already dual mono: no new sync
    rig.Run(buffers, 0, 0);
    EXPECT_EQ(chain->hornRotors[1].angle, 0.0);
}

TEST(Leslie, DryWetGainsAndMonoBuffers) {
    // Dry: the input scaled by 1.4 times the output gain.
    ClassicRig dry(kId, 44100, 2, 64, 256);
    dry.Set(11, 0.0f);
    dry.Set(12, 60.0f / 66.0f - 6.0f / 66.0f); // -6 dB
    std::vector<std::vector<double>> io(2, std::vector<double>(256, 0.5));
    dry.Run(io, 0, 256);
    EXPECT_NEAR(io[1][100], 0.5 * 1.4 * std::pow(10.0, -6.0 / 20.0), 1e-6);
    // Drum and horn at -60 dB: silence (a dry mix of 0).
    ClassicRig mute(kId, 44100, 2, 32, 256);
    mute.Set(2, 0.0f);
    mute.Set(3, 0.0f);
    std::vector<std::vector<float>> f(2, std::vector<float>(256, 0.5f));
    mute.Run(f, 0, 256);
    EXPECT_EQ(f[0][200], 0.0f);

    // A one-channel buffer writes channel 0 only, whatever Input says.
    ClassicRig mono(kId, 44100, 1, 64, 256);
    mono.Set(0, 1.0f);
    std::vector<std::vector<double>> m = {std::vector<double>(256, 0.0), std::vector<double>(256, 0.25)};
    for (std::size_t i = 0; i < 256; ++i) {
        m[0][i] = std::sin(0.05 * static_cast<double>(i));
    }
    mono.Run(m, 0, 256);
    EXPECT_EQ(m[1][100], 0.25);
    EXPECT_NE(m[0][200], std::sin(0.05 * 200));
}

// A block longer than announced runs in slices of the announced size and
// sounds the same as the slices given one by one.
TEST(Leslie, LongerBlocksThanAnnouncedRunInSlices) {
    const auto input = Quendra::Testing::Noise<double>(1000, 3);
    ClassicRig whole(kId, 48000, 2, 64, 256);
    ClassicRig sliced(kId, 48000, 2, 64, 256);
    std::vector<std::vector<double>> a = {input, input}, b = {input, input};
    {
        NoAllocationScope audio;
        whole.Run(a, 0, 1000);
    }
    sliced.RunBlocks(b, 256);
    EXPECT_EQ(a, b);
}

TEST(Leslie, EveryCabinetAndMicSetupSounds) {
    for (float cabinet : {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f}) {
        for (float setup : {0.0f, 1.0f}) {
            for (float distance : {0.0f, 1.0f}) {
                ClassicRig rig(kId, 48000, 2, 32, 512);
                rig.Set(4, cabinet);
                rig.Set(10, setup);
                rig.Set(9, distance);
                rig.Set(5, 1.0f);
                auto noise = Quendra::Testing::Noise<float>(24000, 9);
                std::vector<std::vector<float>> io = {noise, noise};
                rig.RunBlocks(io, 512);
                double energy = 0.0;
                for (float v : io[0]) {
                    ASSERT_TRUE(std::isfinite(v));
                    energy += static_cast<double>(v) * v;
                }
                EXPECT_GT(energy, 1.0) << cabinet << " " << setup << " " << distance;
                EXPECT_LT(energy / 24000.0, 1.0) << cabinet << " " << setup << " " << distance;
            }
        }
    }
}
