#include "SignalCore/PitchTime/TempoDetection.h"
#include "SignalCore/PitchTime/tests/PitchTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

// A drum loop: a kick on every beat from `firstBeat` seconds on.
std::vector<float> DrumLoop(double bpm, double firstBeat, int rate, double seconds) {
    std::vector<float> out(static_cast<size_t>(rate * seconds), 0.0f);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    const double period = 60.0 / bpm;
    auto hit = [&](double at, int kind) {
        const size_t start = static_cast<size_t>(at * rate);
        const int length = rate / 5;
        for (int i = 0; i < length && start + static_cast<size_t>(i) < out.size(); ++i) {
            const double t = static_cast<double>(i) / rate;
            double v = 0.0;
            if (kind == 0) {
                v = 0.9 * std::exp(-t * 18.0) *
                    std::sin(2.0 * std::numbers::pi * (55.0 + 80.0 * std::exp(-t * 40.0)) * t);
            } else {
                v = 0.15 * std::exp(-t * 80.0) * noise(random);
            }
            out[start + static_cast<size_t>(i)] += static_cast<float>(v);
        }
    };
    for (double at = firstBeat; at < seconds; at += period) {
        hit(at, 0);
    }
    return out;
}

} // namespace

// Synthesised loops across the folding range: the tempo within half a BPM,
// the first beat within 10 ms of a kick, the grid offset inside one period.
// (At exactly 70 or 180 BPM a lag of two beats folds to the other end of
// the range, 140 or 90, so the loops stay a little inside it.)
TEST(TempoDetection, FindsTheTempoAndBeatOfDrumLoops) {
    const int rate = 22050;
    for (double bpm : {72.0, 85.0, 98.0, 110.0, 120.0, 128.0, 140.0, 155.0, 168.0, 176.0}) {
        const double offset = 0.35;
        const std::vector<float> loop = DrumLoop(bpm, offset, rate, 20.0);
        const DetectedTempo t = DoDetectBpm(loop, static_cast<int>(loop.size()), rate);
        EXPECT_NEAR(t.bpm, bpm, 0.5) << bpm;
        EXPECT_GE(t.confidence, 0.4f) << bpm;
        const double period = 60.0 / bpm;
        const double fromKick = std::fmod(t.firstBeatSeconds - offset + 100.0 * period, period);
        EXPECT_LT(std::min(fromKick, period - fromKick), 0.010)
            << bpm << " first beat " << t.firstBeatSeconds;
        EXPECT_GE(t.gridOffsetSeconds, 0.0f);
        EXPECT_LE(t.gridOffsetSeconds, 60.0f / t.bpm + 1e-4f);
        // A multiple of 0.01 BPM.
        EXPECT_NEAR(t.bpm * 100.0f, std::round(t.bpm * 100.0f), 1e-2f);
    }
}

TEST(TempoDetection, NothingReliableGivesZero) {
    const int rate = 22050;
    const std::vector<float> shortInput(1023, 0.5f);
    const DetectedTempo tooShort = DoDetectBpm(shortInput, 1023, rate);
    EXPECT_EQ(tooShort.bpm, 0.0f);
    EXPECT_EQ(tooShort.confidence, 0.0f);
    EXPECT_EQ(tooShort.firstBeatSeconds, 0.0f);
    const DetectedTempo silent = DoDetectBpm(std::vector<float>(rate * 5, 0.0f), rate * 5, rate);
    EXPECT_EQ(silent.bpm, 0.0f);
    EXPECT_EQ(silent.confidence, 0.0f);
    // A single hit has no beat: no tempo, and a confidence under 0.4.
    std::vector<float> single = DrumLoop(120.0, 1.0, rate, 10.0);
    std::fill(single.begin() + rate * 2, single.end(), 0.0f);
    const DetectedTempo none = DoDetectBpm(single, static_cast<int>(single.size()), rate);
    EXPECT_EQ(none.bpm, 0.0f);
    EXPECT_LT(none.confidence, 0.4f);
    // The caller's buffer is left as it was.
    const std::vector<float> loop = DrumLoop(120.0, 0.1, rate, 6.0);
    std::vector<float> copy = loop;
    DoDetectBpm(copy, static_cast<int>(copy.size()), rate);
    EXPECT_EQ(copy, loop);
}

TEST(TempoDetection, MovingMedianAndFolding) {
    EXPECT_EQ(movmedian({1, 5, 2, 8, 3}, 3), (std::vector<float>{3, 2, 5, 3, 5.5f}));
    EXPECT_EQ(movmedian({4, 1, 3, 2}, 2), (std::vector<float>{4, 2.5f, 2, 2.5f}));
    // At 22050 Hz the lags run from 35 frames (300 BPM) up; a lag worth
    // 60 BPM reads as 120, 33 BPM as 132 and 200 BPM as 100.
    const float fr = 22050.0f / 128.0f;
    const std::vector<float> flat(400, 0.0f);
    const std::pair<double, float> cases[] = {
        {60.0, 120.0f}, {33.0, 132.0f}, {200.0, 100.0f}, {128.0, 128.0f}};
    for (auto [bpm, folded] : cases) {
        const int lag = static_cast<int>(std::lround(60.0 * fr / bpm));
        EXPECT_NEAR(GetBPMSpectr::interpBPM(lag - 35, 34, 1000, flat, fr), folded, 1.0f) << bpm;
    }
}

// aubio's beat tracker runs alongside on the same loops: where it settles
// on a steady beat, its tempo is ours or an octave of it (it often locks
// to half the tempo on these kick-only loops).
TEST(TempoDetection, AgreesWithAubioTrack) {
    if (!PitchTest::ToolAvailable("aubiotrack")) {
        GTEST_SKIP() << "aubiotrack is not installed";
    }
    const int rate = 22050;
    const std::string path = ::testing::TempDir() + "/quendra_loop.wav";
    int compared = 0;
    for (double bpm : {90.0, 110.0, 128.0, 160.0}) {
        const std::vector<float> loop = DrumLoop(bpm, 0.25, rate, 20.0);
        PitchTest::WriteWav(path, loop, rate);
        const DetectedTempo ours = DoDetectBpm(loop, static_cast<int>(loop.size()), rate);
        EXPECT_NEAR(ours.bpm, bpm, 0.5);
        const std::vector<double> beats =
            PitchTest::Column(PitchTest::CommandOutput("aubiotrack -i " + path + " 2>/dev/null"), 0);
        if (beats.size() < 8) {
            continue;
        }
        std::vector<double> intervals;
        for (size_t i = beats.size() / 2; i + 1 < beats.size(); ++i) {
            intervals.push_back(beats[i + 1] - beats[i]);
        }
        const double theirs = 60.0 / PitchTest::Median(intervals);
        const double octaves = std::log2(ours.bpm / theirs);
        EXPECT_NEAR(octaves, std::round(octaves), 0.03) << bpm << ": aubio " << theirs;
        ++compared;
    }
    EXPECT_GE(compared, 1);
}
