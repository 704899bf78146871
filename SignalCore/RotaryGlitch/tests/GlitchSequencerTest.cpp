#include "SignalCore/RotaryGlitch/GlitchSequencer.h"
#include "Bedrock/Realtime/tests/AllocationGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using Quendra::DSP::Glitch::GlitchPattern;
using Quendra::DSP::Glitch::GlitchSequencer;
using Quendra::Testing::NoAllocationScope;

namespace {

GlitchPattern Named(const std::string& name, int steps = 8, int unit = 4) {
    GlitchPattern p;
    p.name = name;
    p.numSteps = steps;
    p.stepBeatUnit = unit;
    return p;
}

void On(GlitchPattern& p, int row, int step, int numerator = 1, int denominator = 1, int velocity = 100) {
    p.steps[row][step].active = 1;
    p.steps[row][step].durationNumerator = numerator;
    p.steps[row][step].durationDenominator = denominator;
    p.steps[row][step].velocity = velocity;
}

// The row mask at every step of the current pattern, played at 1 sample
// per beat unit step (samples per beat 1000, quarter steps: 1000 samples).
std::vector<std::uint16_t> Masks(GlitchSequencer& s, int steps) {
    std::vector<std::uint16_t> masks;
    for (int k = 0; k < steps; ++k) {
        s.BeginBlock(true, static_cast<std::int64_t>(k) * 1000, 1000.0, 0.0, 0);
        std::uint16_t mask = 0xFFFF;
        s.StepChanged(0, mask);
        masks.push_back(mask);
    }
    return masks;
}

} // namespace

TEST(GlitchSequencer, NewSequencerAndPatternList) {
    GlitchSequencer s(7);
    ASSERT_EQ(s.Patterns().size(), 1u);
    EXPECT_EQ(s.Patterns()[0].name, "Pattern 1");
    EXPECT_EQ(s.Patterns()[0].numSteps, 8);
    EXPECT_EQ(s.Patterns()[0].stepBeatUnit, 4);
    // Not playing: the last step already is "none".
    s.BeginBlock(false, 0, 1000.0, 0.0, 0);
    std::uint16_t mask = 0x1234;
    EXPECT_FALSE(s.StepChanged(0, mask));
    EXPECT_EQ(mask, 0x1234);
    s.BeginBlock(true, 0, 1000.0, 0.0, 0);
    EXPECT_TRUE(s.StepChanged(0, mask));
    s.BeginBlock(false, 0, 1000.0, 0.0, 0);
    mask = 0x1234;
    EXPECT_TRUE(s.StepChanged(0, mask));
    EXPECT_EQ(mask, 0);

    for (int i = 1; i < 7; ++i) {
        s.AddPattern(Named("x"));
    }
    EXPECT_EQ(s.AddPattern(Named("seventh")), 7);
    EXPECT_EQ(s.AddPattern(Named("ninth")), -1);
    EXPECT_EQ(s.Patterns().size(), 8u);

    GlitchSequencer three(1);
    three.AddPattern(Named("b"));
    three.AddPattern(Named("c"));
    three.SetCurrentPattern(2);
    EXPECT_EQ(three.RemovePattern(0), 1);
    EXPECT_EQ(three.Patterns()[0].name, "b");
    EXPECT_EQ(three.RemovePattern(5), -1);
    EXPECT_EQ(three.RemovePattern(1), 0);
    EXPECT_EQ(three.RemovePattern(0), -1) << "the last pattern stays";

    GlitchSequencer restored(1);
    restored.Restore({});
    EXPECT_EQ(restored.Patterns()[0].name, "Pattern 1");
    std::vector<GlitchPattern> ten(10);
    ten[1].name = "kept";
    restored.Restore(ten);
    EXPECT_EQ(restored.Patterns().size(), 8u);
    EXPECT_EQ(restored.Patterns()[1].name, "kept");
    EXPECT_EQ(restored.Patterns()[2].name, "Pattern 3");
    restored.SetPattern(9, Named("nowhere"));
    EXPECT_EQ(restored.Patterns().size(), 8u);
}

TEST(GlitchSequencer, TablesOfRowsNotesAndButtons) {
    EXPECT_EQ(GlitchSequencer::PositionForNote(60), 0);
    EXPECT_EQ(GlitchSequencer::PositionForNote(71), 11);
    EXPECT_EQ(GlitchSequencer::PositionForNote(128), -1);
    EXPECT_EQ(GlitchSequencer::PositionForNote(-1), -1);
    EXPECT_EQ(GlitchSequencer::EffectForButton(25), 7);
    EXPECT_EQ(GlitchSequencer::EffectForButton(6), -1);
    EXPECT_EQ(GlitchSequencer::ButtonForEffect(11), 50);
    EXPECT_EQ(GlitchSequencer::ButtonForEffect(12), -1);
}

TEST(GlitchSequencer, SpansMasksAndVelocities) {
    GlitchSequencer s(1);
    GlitchPattern p = Named("p");
    On(p, 0, 6, 3);         // covers 6 and 7 only
    On(p, 1, 2, 3, 2);      // 3/2 = 1 step
    On(p, 2, 0, 1, 1, 300); // velocity 127
    On(p, 3, 4, 1, 1, -5);  // velocity 0
    On(p, 4, 1, 0);         // a numerator of 0 still covers one step
    s.SetPattern(0, p);
    const std::vector<std::uint16_t> expected = {1u << 2, 1u << 4, 1u << 1, 0, 1u << 3, 0, 1u << 0, 1u << 0};
    EXPECT_EQ(Masks(s, 8), expected);
    s.BeginBlock(true, 0, 1000.0, 0.0, 0);
    std::uint16_t mask;
    s.StepChanged(0, mask);
    EXPECT_EQ(s.RowVelocity()[2], 127);
    s.StepChanged(4000, mask);
    EXPECT_EQ(s.RowVelocity()[3], 0);
}

// Steps against the transport: sixteenth steps at 60 to 200 BPM, looping
// without a repeat, once per repeat in every alignment.
TEST(GlitchSequencer, StepsFollowTheTransport) {
    GlitchSequencer s(1);
    GlitchPattern p = Named("p", 4, 16);
    for (int k = 0; k < 4; ++k) {
        On(p, k, k);
    }
    s.SetPattern(0, p);
    for (double bpm : {60.0, 97.0, 120.0, 200.0}) {
        const double beat = 60.0 / bpm * 48000.0;
        const double step = beat / 4.0;
        s.BeginBlock(true, 0, beat, 0.0, 0);
        EXPECT_DOUBLE_EQ(s.StepLength(), step);
        // The step moves on the exact sample where it starts.
        for (int k = 1; k < 9; ++k) {
            const int first = static_cast<int>(std::ceil(k * step));
            std::uint16_t mask = 0;
            s.StepChanged(first - 1, mask);
            EXPECT_TRUE(s.StepChanged(first, mask)) << bpm << " step " << k;
            EXPECT_EQ(mask, 1u << (k % 4)) << bpm << " step " << k;
        }
    }
    // A repeat of twice the pattern: mode 0 plays the first half, mode 1 the
    // second, mode 2 ends at the middle (same as mode 0 here).
    struct Case {
        int mode;
        int at;
        int step;
    } cases[] = {{0, 500, 0},  {0, 4500, -1}, {1, 500, -1}, {1, 4500, 0},
                 {1, 7500, 3}, {2, 3500, 3},  {2, 9500, 1}};
    for (const Case& c : cases) {
        GlitchSequencer q(1);
        q.SetPattern(0, Named("q", 4, 4));
        q.BeginBlock(true, c.at, 1000.0, 8000.0, c.mode);
        std::uint16_t mask;
        q.StepChanged(0, mask);
        EXPECT_EQ(q.LastStep(), c.step) << c.mode << " at " << c.at;
    }
}

TEST(GlitchSequencer, HeldRowsPlayTheirOwnRowFromThePress) {
    GlitchSequencer s(1);
    GlitchPattern p = Named("p", 4, 4);
    On(p, 3, 0);
    On(p, 3, 2);
    On(p, 5, 1);
    s.SetPattern(0, p);
    s.BeginBlock(true, 0, 1000.0, 0.0, 0);
    std::uint16_t mask = 0;
    s.AdvancePerform(12345); // the press comes at any time
    s.HoldRow(3);
    EXPECT_TRUE(s.PerformChanged(true, 10, mask));
    EXPECT_EQ(mask, 1u << 3);
    EXPECT_FALSE(s.PerformChanged(true, 500, mask)) << "still step 0";
    EXPECT_TRUE(s.PerformChanged(true, 1010, mask));
    EXPECT_EQ(mask, 0) << "row 3 is off at its step 1";
    s.HoldRow(5); // pressed later: its own step 0 is off
    EXPECT_FALSE(s.PerformChanged(true, 1100, mask));
    EXPECT_TRUE(s.PerformChanged(true, 2100, mask));
    EXPECT_EQ(mask, (1u << 3) | (1u << 5));
    EXPECT_TRUE(s.PerformChanged(false, 2200, mask)) << "performing off releases every row";
    EXPECT_EQ(mask, 0);
    EXPECT_EQ(s.HeldRows(), 0);
}

TEST(GlitchSequencer, RandomPatternsKeepTheirShapeAndRepeatWithTheSeed) {
    for (int steps : {0, 3, 8, 16, 64}) {
        GlitchSequencer a(steps + 11), b(steps + 11);
        a.SetPattern(0, Named("r", steps));
        b.SetPattern(0, Named("r", steps));
        for (int round = 0; round < 20; ++round) {
            a.RandomizePattern();
            b.RandomizePattern();
            const GlitchPattern& p = a.Patterns()[0];
            int busyRows = 0;
            std::vector<int> cover(64, 0);
            for (int r = 0; r < 12; ++r) {
                bool busy = false;
                for (int k = 0; k < 64; ++k) {
                    const auto& cell = p.steps[r][k];
                    EXPECT_EQ(cell.active, b.Patterns()[0].steps[r][k].active);
                    if (cell.active == 0) {
                        continue;
                    }
                    busy = true;
                    ASSERT_LT(k, steps);
                    ASSERT_GE(cell.durationNumerator, 1);
                    ASSERT_LE(cell.durationNumerator, 4);
                    ASSERT_LE(k + cell.durationNumerator, steps) << "spans stay inside the pattern";
                    for (int l = k; l < k + cell.durationNumerator; ++l) {
                        ++cover[static_cast<std::size_t>(l)];
                    }
                }
                busyRows += busy ? 1 : 0;
            }
            EXPECT_LE(busyRows, 7);
            EXPECT_EQ(busyRows == 0, steps == 0);
            for (int c : cover) {
                EXPECT_LE(c, 3);
            }
        }
    }
}

// The editor publishes while the audio thread steps: every block sees one
// whole table (all four rows of a pattern lit or none), without allocating.
TEST(GlitchSequencer, PublicationWhileProcessing) {
    GlitchSequencer s(1);
    GlitchPattern lit = Named("lit", 4, 4), dark = Named("dark", 4, 4);
    for (int k = 0; k < 4; ++k) {
        for (int r = 0; r < 12; ++r) {
            On(lit, r, k);
        }
    }
    std::atomic<bool> done{false};
    std::thread editor([&] {
        for (int i = 0; i < 2000; ++i) {
            s.SetPattern(0, i % 2 == 0 ? lit : dark);
            s.SetCurrentPattern(i % 3);
        }
        done = true;
    });
    int blocks = 0;
    while (!done || blocks < 50) {
        NoAllocationScope audio;
        s.BeginBlock(true, 0, 1000.0, 0.0, 0);
        std::uint16_t first = 0, mask = 0;
        s.StepChanged(-1, mask); // stopped position: step none
        s.StepChanged(0, first);
        for (int k = 1; k < 4; ++k) {
            s.StepChanged(k * 1000, mask);
            ASSERT_EQ(mask, first);
        }
        ASSERT_TRUE(first == 0 || first == 0x0FFF);
        ++blocks;
    }
    editor.join();
}
