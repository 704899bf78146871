// Loudness against the EBU Tech 3341 and 3342 test signals, generated here:
// stereo 1 kHz sines at given levels below full scale, concatenated.

#include "SignalCore/Dynamics/LevelMeterProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

using Quendra::LevelMeterProcessor;

namespace {

struct Segment {
    double seconds;
    double dbfs; // sine peak level of each channel
};

struct Reading {
    float integrated = 0, shortTerm = 0, range = 0, momentary = 0;
    bool rangeValid = false;
};

// Meters a stereo sine programme in blocks of `block` frames.
Reading Measure(const std::vector<Segment>& programme, int rate, int block = 512) {
    LevelMeterProcessor meter;
    meter.vu_props.requested_mode =
        Quendra::MeteringLufs | Quendra::MeteringIntegrated | Quendra::MeteringPeak;
    meter.PrepareLoudness(rate);
    meter.AddViewer();
    std::vector<float> left(block), right(block);
    float* channels[2] = {left.data(), right.data()};
    for (const Segment& segment : programme) {
        const long total = std::lround(segment.seconds * rate);
        const double amplitude = std::pow(10.0, segment.dbfs / 20.0);
        for (long start = 0; start < total; start += block) {
            const int n = static_cast<int>(std::min<long>(block, total - start));
            for (int i = 0; i < n; ++i) {
                const double phase = 2.0 * std::numbers::pi * 1000.0 * static_cast<double>(start + i) / rate;
                left[i] = right[i] = static_cast<float>(amplitude * std::sin(phase));
            }
            meter.process_float_samples<float>(channels, n, rate, 2, 1.0f, 1.0f, false, false);
        }
    }
    Reading r;
    meter.GetLevelLufs(r.integrated, r.shortTerm, r.range, r.rangeValid);
    r.momentary = static_cast<float>(
        Quendra::LufsOf(meter.LoudnessMeter(0)->Momentary() + meter.LoudnessMeter(1)->Momentary()));
    return r;
}

struct EbuCase {
    const char* name;
    std::vector<Segment> programme;
    double integrated; // NAN: not checked
    double range;
};

class EbuSignals : public ::testing::TestWithParam<std::tuple<EbuCase, int>> {};

TEST_P(EbuSignals, AgreeWithTheExpectedLoudness) {
    const auto& [ebu, rate] = GetParam();
    const Reading r = Measure(ebu.programme, rate);
    if (!std::isnan(ebu.integrated)) {
        EXPECT_NEAR(r.integrated, ebu.integrated, 0.1) << ebu.name << " at " << rate;
    }
    if (!std::isnan(ebu.range)) {
        EXPECT_NEAR(r.range, ebu.range, 0.1) << ebu.name << " at " << rate;
    }
}

const EbuCase kEbuCases[] = {
    {"3341 case 1", {{20, -23}}, -23.0, NAN},
    {"3341 case 3", {{10, -36}, {60, -23}, {10, -36}}, -23.0, NAN},
    {"3341 case 5", {{20, -26}, {20.1, -20}, {20, -26}}, -23.0, NAN},
    {"3342 case 1", {{20, -20}, {20, -30}}, NAN, 10.0},
    {"3342 case 2", {{20, -20}, {20, -15}}, NAN, 5.0},
    {"3342 case 3", {{20, -40}, {20, -20}}, NAN, 20.0},
};

INSTANTIATE_TEST_SUITE_P(Rates, EbuSignals,
                         ::testing::Combine(::testing::ValuesIn(kEbuCases),
                                            ::testing::Values(44100, 48000, 96000)),
                         [](const auto& info) {
                             std::string name = std::get<0>(info.param).name;
                             for (char& c : name) {
                                 c = c == ' ' ? '_' : c;
                             }
                             return name + "_" + std::to_string(std::get<1>(info.param));
                         });

TEST(LoudnessMeter, SteadySignalReadsItsLevelMomentaryAndShortTerm) {
    for (int rate : {44100, 48000, 96000}) {
        const Reading r = Measure({{5, -23}}, rate, 300);
        EXPECT_NEAR(r.momentary, -23.0, 0.1) << rate;
        EXPECT_NEAR(r.shortTerm, -23.0, 0.1) << rate;
        EXPECT_FALSE(r.rangeValid);
    }
}

TEST(LoudnessMeter, FullScaleSineInOneChannelReadsMinusThree) {
    Quendra::LUFSMeterF meter;
    meter.Initialize(48000);
    for (int i = 0; i < 48000; ++i) {
        meter.Process(static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * i / 48000.0)));
    }
    EXPECT_NEAR(Quendra::LufsOf(meter.Momentary()), -3.0, 0.05);
}

// The windows move by whole 100 ms blocks: the readings change only as a
// block ends, the momentary window forgets a burst 0.4 s after it and the
// short-term window 3 s after it, until only silence is left and reads as
// an exact zero.
TEST(LoudnessMeter, WindowsMoveByHundredMillisecondBlocks) {
    for (int rate : {44100, 48000}) {
        Quendra::LUFSMeterF meter;
        meter.Initialize(rate);
        const int block = rate / 10;
        float lastMomentary = 0.0f;
        float loudest = 0.0f;
        int changes = 0;
        for (int i = 0; i < 4 * rate; ++i) {
            const double x = i < rate / 2 ? 0.5 * std::sin(2.0 * std::numbers::pi * 997.0 * i / rate) : 0.0;
            meter.Process(static_cast<float>(x));
            if (meter.Momentary() != lastMomentary) {
                ASSERT_EQ((i + 1) % block, 0) << "changed inside a block at sample " << i;
                lastMomentary = meter.Momentary();
                loudest = std::max(loudest, lastMomentary);
                ++changes;
            }
            if (i + 1 == rate / 2 + 4 * block) {
                // Only the weighting filter's decaying tail is left.
                EXPECT_LT(meter.Momentary(), 1e-3f * loudest) << rate;
                EXPECT_GT(meter.ShortTerm(), 1e-2f * loudest) << rate;
            }
        }
        EXPECT_GT(changes, 5);
        EXPECT_EQ(meter.ShortTerm(), 0.0f) << rate;
        EXPECT_TRUE(meter.ShortTermFilled());
    }
}

TEST(LoudnessMeter, BlocksAreHopPlusOneSamplesApart) {
    Quendra::LUFSMeterF meter;
    meter.integrate = true;
    meter.Initialize(48000);
    EXPECT_EQ(meter.integrated.Hop(), 4800);
    EXPECT_EQ(meter.range.Hop(), 48960);
    for (int i = 0; i < 48961 * 31 - 1; ++i) {
        meter.range.Process(0.0f, 0.0f, 1);
    }
    EXPECT_EQ(meter.range.Blocks(), 30);
    meter.range.Process(0.0f, 0.0f, 1);
    EXPECT_EQ(meter.range.Blocks(), 31) << "blocks below the absolute gate count too";
}

TEST(LoudnessMeter, AbsoluteGateIsStrictAndTopBinCollectsLoudBlocks) {
    Quendra::LUFSIntegrator<float, false> integrator;
    integrator.Initialize(0);
    const float at70 = static_cast<float>(std::pow(10.0, (-70.0 + 0.691) / 10.0));
    integrator.Process(at70 * 0.999f, 0.0f, 1);
    EXPECT_EQ(integrator.Result(), 0.0f);
    integrator.Process(1e4f, 0.0f, 1); // +39 LUFS
    EXPECT_EQ(integrator.Histogram()[999], 1);
}

TEST(LoudnessMeter, SilenceReadsNothing) {
    const Reading r = Measure({{4, -200}}, 48000);
    EXPECT_EQ(r.integrated, -9999.0f);
    EXPECT_EQ(r.shortTerm, -9999.0f);
    EXPECT_EQ(r.range, -9999.0f);
}

TEST(LoudnessMeter, NewRateKeepsHistogramsButEmptiesWindows) {
    LevelMeterProcessor meter;
    meter.vu_props.requested_mode = Quendra::MeteringLufs | Quendra::MeteringIntegrated;
    meter.PrepareLoudness(48000);
    meter.AddViewer();
    std::vector<float> tone(441);
    for (int i = 0; i < 441; ++i) {
        tone[i] = static_cast<float>(0.1 * std::sin(2.0 * std::numbers::pi * 1000.0 * i / 44100.0));
    }
    float* channels[1] = {tone.data()};
    for (int b = 0; b < 300; ++b) {
        meter.process_float_samples<float>(channels, 441, 44100, 1, 1.0f, 1.0f, false, false);
    }
    const float before = meter.GetIntegratedLevel();
    EXPECT_NEAR(before, -23.0, 0.4) << "three seconds, the first blocks still ramping up";
    std::vector<float> silence(480, 0.0f);
    channels[0] = silence.data();
    meter.process_float_samples<float>(channels, 480, 48000, 1, 1.0f, 1.0f, false, false);
    EXPECT_EQ(meter.LoudnessMeter(0)->Rate(), 48000);
    EXPECT_EQ(meter.LoudnessMeter(0)->Momentary(), 0.0f);
    EXPECT_FLOAT_EQ(meter.GetIntegratedLevel(), before);
    meter.ResetLevel(true);
    EXPECT_EQ(meter.GetIntegratedLevel(), -9999.0f);
}

} // namespace
