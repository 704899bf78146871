#include "QuendraCore/TimeBase/SamplesTime.h"
#include "QuendraCore/TimeBase/SmpteConversions.h"
#include "QuendraCore/TimeBase/TimeConversion.h"

#include <gtest/gtest.h>

namespace {

using namespace Quendra::SmpteConversions;

class SamplesTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = currentGlobalSamplingFrequency;
        currentGlobalSamplingFrequency = &rate_;
        Quendra::TimeConversion::GetTempoMap().SetDefaults();
    }
    void TearDown() override { currentGlobalSamplingFrequency = saved_; }

    std::int32_t rate_ = 48000;
    std::int32_t* saved_ = nullptr;
};

TEST(SmpteConversions, LabelsAndBack) {
    struct Case {
        void (*toLabel)(double, int&, int&, int&, int&);
        double (*toMs)(int, int, int, int);
        double ms;
        int h, m, s, f;
    } cases[] = {
        {millisec_to_24, smpte24_to_ms, 3723520.0, 1, 2, 3, 12},
        {millisec_to_25, smpte25_to_ms, 1000.0 - 1e-9, 0, 0, 1, 0},
        {millisec_to_25, smpte25_to_ms, 999.0, 0, 0, 0, 24},
        {millisec_to_30, smpte30_to_ms, 59999.0, 0, 0, 59, 29},
        {millisec_to_nondrop, smpte2997nondrop_to_ms, 60060.0, 0, 1, 0, 0},
        {millisec_to_drop, smpte2997drop_to_ms, 60060.0, 0, 1, 0, 2},
        {millisec_to_drop, smpte2997drop_to_ms, 600000.0, 0, 10, 0, 0},
        {millisec_to_drop, smpte2997drop_to_ms, 3600000.0, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        int h = -1, m = -1, s = -1, f = -1;
        c.toLabel(c.ms, h, m, s, f);
        EXPECT_EQ(h, c.h) << c.ms;
        EXPECT_EQ(m, c.m) << c.ms;
        EXPECT_EQ(s, c.s) << c.ms;
        EXPECT_EQ(f, c.f) << c.ms;
        // The label's start lies at or before the instant, within one frame.
        const double start = c.toMs(h, m, s, f);
        EXPECT_LE(start, c.ms + 1e-6);
        EXPECT_GT(start + 1000.0 / 23.0, c.ms);
    }
}

TEST(SmpteConversions, DropFrameCountsEveryFrameOnce) {
    for (long long frame = 0; frame < 17982 * 3; ++frame) {
        int h, m, s, f;
        DropFrameNumberToLabel(frame, h, m, s, f);
        ASSERT_EQ(DropFrameLabelToNumber(h, m, s, f), frame);
    }
    EXPECT_EQ(DropFrameLabelToNumber(0, 1, 0, 1), -1);
    EXPECT_EQ(DropFrameLabelToNumber(0, 10, 0, 1), 17983);
}

TEST_F(SamplesTimeTest, FormatsGoldenText) {
    struct Case {
        CSamplesTime::csamples_out_type format;
        long long samples;
        const char* text;
    } cases[] = {
        {CSamplesTime::fps10, 4800, "00:00:00:01"},
        {CSamplesTime::fps24, 48000 * 3661 + 2000 * 5, "01:01:01:05"},
        {CSamplesTime::fps25, 48000 * 59 + 1920 * 24, "00:00:59:24"},
        {CSamplesTime::fps2997drop, 2882880, "00:01:00;02"},
        {CSamplesTime::fps2997nondrop, 2882880, "00:01:00:00"},
        {CSamplesTime::fps30, 1599, "00:00:00:00"},
        {CSamplesTime::fps30, 1600, "00:00:00:01"},
        {CSamplesTime::fps60, -800, "-00:00:00:01"},
        {CSamplesTime::milliseconds, 48000 * 3600 + 72, "1:00:00.001"},
        {CSamplesTime::milliseconds, 0, "0:00:00.000"},
        {CSamplesTime::mbt, 48000 * 2 + 24000, "2:2:000"},
        {CSamplesTime::mbt, -24000, "0:4:000"},
        {CSamplesTime::samples_format, -123456789012ll, "-123456789012"},
    };
    for (const Case& c : cases) {
        CSamplesTime time(c.format, 30);
        time.set(c.samples);
        EXPECT_EQ(time.ToString(), c.text) << c.format;
        // The text parses back to the start of what it shows.
        CSamplesTime parsed(c.format, 30);
        parsed.set(c.text);
        EXPECT_EQ(parsed.ToString(), c.text) << c.format;
        EXPECT_LE(std::llabs(parsed.samples), std::llabs(c.samples)) << c.format;
    }
    CSamplesTime custom(CSamplesTime::custom_fps, 12);
    custom.set(48000 + 4000 * 11);
    EXPECT_STREQ(custom.get_stringa(), "00:00:01:11");
    EXPECT_EQ(custom.lastText, "00:00:01:11");
}

TEST_F(SamplesTimeTest, ParsesShortFormsAndRefusesBadText) {
    struct Good {
        CSamplesTime::csamples_out_type format;
        const char* text;
        long long samples;
    } good[] = {
        {CSamplesTime::fps25, " 1:00 ", 48000},
        {CSamplesTime::fps25, "10", 19200},
        {CSamplesTime::milliseconds, "1.5", 72000},
        {CSamplesTime::milliseconds, "2:00.25", 48000 * 120 + 12000},
        {CSamplesTime::mbt, "3", 48000 * 4},
        {CSamplesTime::mbt, "1:3:480", 48000 + 12000},
        {CSamplesTime::samples_format, "+42", 42},
    };
    for (const Good& g : good) {
        CSamplesTime time(g.format, 30);
        time.set(g.text);
        EXPECT_EQ(time.samples, g.samples) << g.text;
    }
    struct Bad {
        CSamplesTime::csamples_out_type format;
        const char* text;
    } bad[] = {
        {CSamplesTime::fps25, ""},
        {CSamplesTime::fps25, "00:00:00:25"},
        {CSamplesTime::fps25, "00:61:00:00"},
        {CSamplesTime::fps25, "1:2:3:4:5"},
        {CSamplesTime::fps25, "1::2"},
        {CSamplesTime::fps2997drop, "00:01:00;01"},
        {CSamplesTime::milliseconds, "1.5000"},
        {CSamplesTime::milliseconds, "abc"},
        {CSamplesTime::mbt, "1:0:0"},
        {CSamplesTime::mbt, "1:1:1:1"},
        {CSamplesTime::samples_format, "12a"},
        {CSamplesTime::samples_format, "99999999999999999999"},
        {CSamplesTime::fps30, "9999999999:00:00:00"},
    };
    for (const Bad& b : bad) {
        CSamplesTime time(b.format, 30);
        time.set(77);
        EXPECT_THROW(time.set(b.text), CSamplesTime::bad_string) << b.text;
        EXPECT_EQ(time.samples, 77) << b.text;
        if (*b.text) { // an empty text equals the (empty) last text shown
            EXPECT_EQ(time.setWithCheck(b.text), 0) << b.text;
        }
    }
}

TEST_F(SamplesTimeTest, ExtendedComponentsAndDefaults) {
    CSamplesTime time(CSamplesTime::fps25, 0);
    time.set(1, 2, 3, 4);
    CSamplesTime::csamples_out_type format;
    long long c[4];
    time.get_extended(&format, c);
    EXPECT_EQ(format, CSamplesTime::fps25);
    EXPECT_EQ(c[0], 1);
    EXPECT_EQ(c[1], 2);
    EXPECT_EQ(c[2], 3);
    EXPECT_EQ(c[3], 4);
    time.set_format(CSamplesTime::mbt, 0);
    time.set_nums(0, 3, 2, 10);
    time.get_extended(&format, c);
    EXPECT_EQ(c[1], 3);
    EXPECT_EQ(c[2], 2);
    EXPECT_EQ(c[3], 10);
    time.set_format(CSamplesTime::milliseconds, 0);
    time.set(48000);
    EXPECT_DOUBLE_EQ(time.get_ms(), 1000.0);

    const auto savedFormat = CSamplesTime::default_format;
    CSamplesTime::default_format = CSamplesTime::samples_format;
    int fired = 0;
    const auto token = CSamplesTime::OnTimeFormatChanged.Add([&fired] { ++fired; });
    CSamplesTime::OnTimeFormatChanged();
    CSamplesTime::OnTimeFormatChanged.Remove(token);
    CSamplesTime::OnTimeFormatChanged();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(CSamplesTime(5).ToString(), "5");
    CSamplesTime::default_format = savedFormat;
    ASSERT_EQ(CSamplesTime::GetFormats().size(), 10u);
    EXPECT_EQ(CSamplesTime::GetFormats()[3], "29.97 drop");
    EXPECT_EQ(CSamplesTime::GetCustomFormatName(48), "48 fps [c]");
}

} // namespace
