#include "SignalCore/PitchCorrection/VocalHarmonizerParams.h"
#include "SignalCore/PitchCorrection/HarmonizerAdvancedShift.h"

#include <gtest/gtest.h>

#include <string>

using namespace Quendra::DSP::VocalHarmonizer;

TEST(VocalHarmonizerParams, TableOfDescriptions) {
    const auto& table = VocalHarmonizerParamsDefault::getInstance();
    EXPECT_EQ(std::wstring(table.Record(0).name), L"Scale");
    EXPECT_EQ(std::wstring(table.Record(8).name), L"Release Time");
    EXPECT_EQ(std::wstring(table.Record(9).name), L"0 Volume");
    EXPECT_EQ(std::wstring(table.Record(116).name), L"11 Bypass");
    EXPECT_EQ(std::wstring(table.Record(14).units), L"cents");
    EXPECT_EQ(table.Record(1).defaultValue, 11.0f);
    EXPECT_EQ(table.Default(VocalHarmonizerParamsDefault::VoiceIndex(11, VocalHarmonizerParamsDefault::Note)),
              48.0f);
    EXPECT_EQ(table.Record(16).minimum, 0.5f);
    EXPECT_EQ(table.Record(0).secondWord, 0);
    EXPECT_EQ(VocalHarmonizerParamsDefault::Kind(116), 17);
    EXPECT_EQ(VocalHarmonizerParamsDefault::Kind(5), 5);
    for (int i = 0; i < VocalHarmonizerParamsDefault::kCount; ++i) {
        EXPECT_EQ(table.Default(i), table.Record(i).defaultValue) << i;
    }
}

TEST(VocalHarmonizerParams, VoiceDelayLineGlidesAndInterpolates) {
    monoDelayLine<double> still;
    still.Resize(8);
    still.mix = 0.7;
    still.feedback = 0.5;
    EXPECT_EQ(still.processSample(0.4), 0.4);
    EXPECT_DOUBLE_EQ(still.buffer[0], 0.4 * 1.5);

    monoDelayLine<float> glide;
    glide.Resize(256);
    glide.currentDelay = 95.0f;
    glide.targetDelay = 100.0f;
    glide.step = 10.0f;
    glide.mix = 1.0f;
    glide.processSample(0.0f);
    EXPECT_EQ(glide.currentDelay, 105.0f);
    glide.processSample(0.0f);
    EXPECT_EQ(glide.currentDelay, 100.0f);
    EXPECT_EQ(glide.step, 0.0f);

    monoDelayLine<double> fraction;
    fraction.Resize(16);
    fraction.currentDelay = fraction.targetDelay = 2.5;
    fraction.mix = 1.0;
    double out = 0.0;
    const double input[6] = {1, 2, 4, 8, 16, 32};
    for (double x : input) {
        out = fraction.processSample(x);
    }
    EXPECT_DOUBLE_EQ(out, (8.0 + 4.0) / 2.0) << "the mean of the samples 2 and 3 back";
}

TEST(HarmonizerAdvancedShift, RulesStoreReplaceAndEscape) {
    HarmonizerAdvancedShift rules;
    rules.setShiftPerNote(0, 64, 0.25f, false);
    EXPECT_EQ(rules.find(0, 64), 0.25f);
    rules.setShiftPerNote(0, 64, 0.25f, true); // toggling the same value removes it
    EXPECT_EQ(rules.find(0, 64), -1.0f);
    for (float bad : {-0.1f, 1.5f, 97.0f, 100.0f}) {
        rules.setShiftPerNote(0, 60, bad, false);
        EXPECT_EQ(rules.find(0, 60), -1.0f) << bad;
    }
    rules.setShiftPerNote(0, 99, 99.0f, false);
    EXPECT_EQ(rules.find(0, 99), -1.0f) << "99 without a class rule stores nothing";
    rules.setShiftPerNote(1, 40, 0.5f, false);
    rules.setShiftPerNote(1, 52, 0.6f, false);
    rules.setShiftPerNote(1, 132 + 4, 98.0f, false); // E everywhere: the exact E rules go
    EXPECT_EQ(rules.find(1, 40), -1.0f);
    EXPECT_EQ(rules.find(1, 52), -1.0f);
    EXPECT_EQ(rules.find(1, 136), 98.0f);
    rules.setShiftPerNote(1, 64, 99.0f, false); // one E escapes
    EXPECT_EQ(rules.find(1, 64), 99.0f);
    rules.setShiftPerNote(2, 70, 0.1f, false);
    rules.setShiftPerNote(2, 82, 0.1f, false);
    rules.setShiftPerNote(2, 140, 0.1f, false);
    rules.resetVoice(2, 4, false); // 48..59: none of them
    EXPECT_EQ(rules.find(2, 70), 0.1f);
    EXPECT_EQ(rules.find(2, 140), 0.1f);
    EXPECT_EQ(rules.find(2, 82), 0.1f);
    rules.resetVoice(2, 6, false);
    EXPECT_EQ(rules.find(2, 82), -1.0f);
    rules.resetVoice(2, -1, false);
    EXPECT_EQ(rules.find(2, 140), -1.0f);
    rules.resetVoice(1, 0, true);
    EXPECT_EQ(rules.find(1, 136), -1.0f);
    rules.setShiftPerNote(12, 60, 0.5f, false);
    rules.setShiftPerNote(0, 130, 0.5f, false);
    EXPECT_FALSE(rules.empty());
    int count = 0;
    rules.forEach([&count](int, int, float) { ++count; });
    EXPECT_EQ(count, 1) << "only voice 2's note 70 is left";
}
