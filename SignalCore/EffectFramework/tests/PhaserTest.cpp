#include "SignalCore/EffectFramework/Phaser.h"
#include "SignalCore/EffectFramework/tests/ClassicRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

using Quendra::DSP::Phaser;
using Quendra::Testing::ClassicRig;

namespace {

Phaser& Of(ClassicRig& rig) {
    return *static_cast<Phaser*>(rig.host.Effect());
}

// A steady sine's amplitude after the phaser, measured over the last
// quarter of the run.
double SineGain(ClassicRig& rig, double hz) {
    const int frames = rig.rate;
    std::vector<std::vector<double>> buffer(1, std::vector<double>(static_cast<std::size_t>(frames)));
    for (int i = 0; i < frames; ++i) {
        buffer[0][static_cast<std::size_t>(i)] = std::sin(2.0 * std::numbers::pi * hz * i / rig.rate);
    }
    rig.RunBlocks(buffer, 512);
    double peak = 0.0;
    for (int i = frames * 3 / 4; i < frames; ++i) {
        peak = std::max(peak, std::fabs(buffer[0][static_cast<std::size_t>(i)]));
    }
    return peak;
}

} // namespace

TEST(PhaserParameters, StorageTextsAndStageLimits) {
    Phaser phaser;
    phaser.SetParam(Phaser::Stages, 0.0f, true);
    EXPECT_EQ(phaser.StageCount(), 1);
    phaser.SetParam(Phaser::Stages, 1.0f, true);
    EXPECT_EQ(phaser.StageCount(), 30);
    EXPECT_EQ(phaser.GetParam(Phaser::Stages), 1.0f);
    phaser.SetParam(Phaser::Stages, 3.0f, true);
    EXPECT_EQ(phaser.StageCount(), 30) << "never more stages than the chain holds";
    phaser.SetParam(Phaser::Stages, 0.172f, true);
    EXPECT_EQ(phaser.StageCount(), 5);

    struct Text {
        int index;
        double x;
        const wchar_t* text;
    } texts[] = {{Phaser::Wet, 0.5, L"50 %"},
                 {Phaser::MinFrequency, 0.044, L"440 Hz"},
                 {Phaser::Rate, 1.0, L"6.00 Hz"},
                 {Phaser::Width, 0.25, L"50 %"},
                 {Phaser::Stages, 0.172, L"5 "},
                 {Phaser::Feedback, 0.7, L"70 %"},
                 {9, 0.3, L" "}};
    for (const Text& t : texts) {
        EXPECT_EQ(phaser.GetParameterFormattedText(t.index, t.x), t.text) << t.index;
    }
    EXPECT_FLOAT_EQ(phaser.GetParamValueNormalizedFromText(Phaser::MinFrequency, "440"), 0.044f);
    EXPECT_EQ(phaser.GetParamValueNormalizedFromText(Phaser::MinFrequency, "100 Hz"), 0.0f);
    EXPECT_EQ(phaser.GetParamValueNormalizedFromText(Phaser::Rate, "inf"), 0.0f);
    EXPECT_FLOAT_EQ(phaser.GetParamValueNormalizedFromText(Phaser::Stages, "30"), 1.0f);

    PluginParameterInfo info;
    phaser.GetParamSectionInfo(Phaser::Width, info);
    EXPECT_EQ(info.section, 1);
    EXPECT_FALSE(phaser.GetParametersInfo()[Phaser::Stages].automatable);
    GenericUIData data;
    phaser.InitializeXyEditingData(data);
    ASSERT_EQ(data.groups.size(), 4u);
    EXPECT_EQ(data.groups[3].presets[3].number, 5);
    EXPECT_EQ(data.xyPages[0][1].x, 6);
}

TEST(PhaserChunk, RoundTripShortChunksPresetsAndStageLimits) {
    Phaser phaser;
    phaser.SetPreset(8);
    EXPECT_NEAR(phaser.GetParam(Phaser::MaxFrequency) * 10000.0f, 680.0f, 1e-3);
    EXPECT_NEAR(phaser.GetParam(Phaser::MinFrequency) * 10000.0f, 4120.0f, 1e-3);
    EXPECT_FLOAT_EQ(phaser.GetParamFromProp(Phaser::Stages, 7), 19.0f / 29.0f);
    std::vector<char> chunk;
    phaser.GetSettingsChunk(chunk);
    ASSERT_EQ(chunk.size(), 32u);
    Phaser copy;
    copy.SetSettingsChunk(chunk);
    std::vector<char> again;
    copy.GetSettingsChunk(again);
    EXPECT_EQ(again, chunk);

    std::vector<char> shorter(chunk.begin(), chunk.begin() + 31);
    copy.SetPreset(0);
    copy.ClearNeedsCook();
    copy.SetSettingsChunk(shorter);
    EXPECT_EQ(copy.StageCount(), 6);
    EXPECT_FALSE(copy.NeedsCook());
    for (std::int32_t stored : {99, 0, -7}) {
        std::memcpy(chunk.data() + 28, &stored, 4);
        copy.SetSettingsChunk(chunk);
        EXPECT_EQ(copy.StageCount(), stored > 30 ? 30 : 1) << stored;
    }
}

TEST(PhaserSound, FixedBreakFrequencyNotchesWhereTheStagesTurnHalfACycle) {
    // Two stages at break fraction f of Nyquist each turn a sine of angular
    // frequency 2 atan(f) by a quarter cycle: mixed half and half with the
    // dry signal it cancels; far below it the two add up.
    for (int rate : {44100, 96000}) {
        ClassicRig rig(1007, rate, 1, 64, 512, ClassicRig::kUnprepared);
        rig.Set(Phaser::Feedback, 0.0f);
        rig.Set(Phaser::Wet, 0.5f);
        rig.Set(Phaser::MinFrequency, 0.1f);
        rig.Set(Phaser::MaxFrequency, 0.1f);
        rig.Set(Phaser::Stages, 1.0f / 29.0f + 1e-4f);
        rig.Prepare();
        ASSERT_EQ(Of(rig).StageCount(), 2);
        const double f = 1000.0 / (rate / 2.0);
        const double notch = 2.0 * std::atan(f) / (2.0 * std::numbers::pi) * rate;
        EXPECT_LT(SineGain(rig, notch), 0.01) << rate;
        EXPECT_NEAR(SineGain(rig, 20.0), 2.0, 0.01) << rate;
    }
    // Wet only: an all-pass keeps every amplitude.
    ClassicRig allpass(1007, 48000, 1, 64, 512, ClassicRig::kUnprepared);
    allpass.Set(Phaser::Feedback, 0.0f);
    allpass.Set(Phaser::Wet, 1.0f);
    allpass.Set(Phaser::Stages, 0.5f);
    allpass.Prepare();
    for (double hz : {100.0, 1000.0, 9000.0}) {
        EXPECT_NEAR(SineGain(allpass, hz), 1.0, 0.01) << hz;
    }
}

TEST(PhaserSound, OscillatorRateAndStereoWidth) {
    for (int bits : {32, 64}) {
        ClassicRig rig(1007, 48000, 2, bits, 512, 0);
        std::vector<std::vector<double>> d(2, std::vector<double>(48000, 0.0));
        std::vector<std::vector<float>> f(2, std::vector<float>(48000, 0.0f));
        Phaser& phaser = Of(rig);
        const double start = phaser.Processor(1).phase - phaser.Processor(0).phase;
        EXPECT_NEAR(start, 0.25 * 2.0 * std::numbers::pi, 1e-6);
        if (bits == 64) {
            rig.RunBlocks(d, 512);
        } else {
            rig.RunBlocks(f, 512);
        }
        // 0.3 Hz: after one second the phase has turned 0.3 cycles.
        const double increment = static_cast<double>(6.0f * 0.05f) / 48000.0 * 6.283180236816406;
        EXPECT_NEAR(phaser.Processor(0).phase, 48000.0 * increment, 1e-6);
        EXPECT_LT(phaser.Processor(1).phase, 6.283180236816406);
        // A new rate keeps the offset; a new width moves it.
        rig.Set(Phaser::Rate, 0.5f);
        rig.RunBlocks(d, 512);
        rig.Set(Phaser::Width, 0.5f);
        const double before = phaser.Processor(0).phase;
        std::vector<std::vector<double>> one(2, std::vector<double>(1, 0.0));
        rig.host.ProcessBuffer(std::vector<double*>{one[0].data(), one[1].data()}.data(), 0, {});
        EXPECT_NEAR(phaser.Processor(1).phase, before + std::numbers::pi, 1e-9);
    }
}

TEST(PhaserProcessing, BlockSizesRatesAndPrecisionsAgree) {
    Quendra::Testing::ExpectBlockSizesAndPrecisionsAgree(1007, 5, 9000, 1e-4);
}

TEST(PhaserProcessing, ExtraChannelsPassThrough) {
    ClassicRig rig(1007, 48000, 3, 32, 256, 7);
    std::vector<std::vector<float>> buffers(3, std::vector<float>(256, 0.3f));
    rig.RunBlocks(buffers, 256);
    EXPECT_EQ(buffers[2][100], 0.3f);
    EXPECT_NE(buffers[0][100], 0.3f);
}
