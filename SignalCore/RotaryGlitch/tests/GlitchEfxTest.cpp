#include "SignalCore/RotaryGlitch/GlitchEfx.h"

#include "Bedrock/FrameworkBase/QuendraException.h"
#include "SignalCore/EffectFramework/tests/ClassicRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <set>
#include <thread>

namespace {

using Quendra::DSP::QuendraMidiEvent;
using Quendra::DSP::Glitch::GlitchEfx;
using Quendra::DSP::Glitch::GlitchPattern;
using Quendra::Testing::ClassicRig;
using Quendra::Testing::NoAllocationScope;

constexpr int kId = 1023;

GlitchEfx& Glitch(ClassicRig& rig) {
    return *static_cast<GlitchEfx*>(rig.host.Effect());
}

QuendraMidiEvent Note(int offset, int status, int note, int velocity) {
    QuendraMidiEvent e;
    e.deltaFrames = offset;
    e.midiData[0] = static_cast<std::uint8_t>(status);
    e.midiData[1] = static_cast<std::uint8_t>(note);
    e.midiData[2] = static_cast<std::uint8_t>(velocity);
    return e;
}

// One pattern with the given rows on at the given steps (lock value 127).
GlitchPattern PatternWith(std::initializer_list<std::pair<int, int>> cells, int steps = 8) {
    GlitchPattern p;
    p.numSteps = steps;
    p.stepBeatUnit = 4;
    p.name = "Test";
    for (auto [row, step] : cells) {
        p.At(row, step).active = 1;
        p.At(row, step).velocity = 127;
    }
    return p;
}

std::vector<char> Chunk(GlitchEfx& g) {
    std::vector<char> c;
    g.GetSettingsChunk(c);
    return c;
}

TEST(GlitchEfx, IsCreatedByItsNumberWithItsTable) {
    ClassicRig rig(kId, 48000, 2, 64);
    GlitchEfx& g = Glitch(rig);
    EXPECT_EQ(g.GetName(), "Glitch");
    EXPECT_EQ(g.GetParamCount(), 62);
    EXPECT_TRUE(g.WantsMidiInput());
    const auto* info = g.GetParametersInfo();
    EXPECT_EQ(info[5].type, 2);
    EXPECT_EQ(info[21].type, 3);
    EXPECT_EQ(info[10].type, 1);
    EXPECT_FALSE(info[57].automatable);
    EXPECT_TRUE(info[4].automatable);
    EXPECT_EQ(std::wstring(info[34].name), L"Grain");
    EXPECT_EQ(g.GetParamName(62, false), L"");
    EXPECT_EQ(g.GetParam(62), 0.0f);
    EXPECT_FALSE(g.DoSetParam(62, 0.5f, false));
    EXPECT_NEAR(g.GetParam(6), 5.0f / 7, 1e-6);
    EXPECT_EQ(g.GetParam(56), 1.0f);
    EXPECT_EQ(g.OrderWord(), GlitchEfx::kIdentityOrder);
}

TEST(GlitchEfx, FormatsItsValues) {
    ClassicRig rig(kId, 48000, 2, 64);
    GlitchEfx& g = Glitch(rig);
    struct Case {
        int index;
        double value;
        const wchar_t* text;
    };
    const Case sync[] = {
        {6, 5.0 / 7, L"1/4 "},    {10, 1.0, L"1/128 "},     {28, 0.0, L"2/1 "},      {5, 0.5, L"On"},
        {5, 0.49, L"Off"},        {21, 1.0, L"Stop/Start"}, {24, 0.5, L"Linear "},   {24, 0.0, L"Soft 100% "},
        {24, 0.75, L"Hard 50% "}, {27, 1.0, L"+24 st"},     {4, 1.0, L"100 %"},      {47, 0.0, L"1.0 Hz"},
        {47, 1.0, L"5000 Hz"},    {52, 1.0, L"10000 Hz"},   {43, 1.0, L"1/32 "},     {31, 1.0 / 3, L"0.50 x"},
        {11, 1.0, L"16 "},        {57, 0.3, L"  "},         {61, 1.0, L"Pattern 8"}, {32, 0.0, L"20 ms"}};
    for (const Case& c : sync) {
        EXPECT_EQ(g.GetParameterFormattedText(c.index, c.value), c.text) << c.index;
    }
    g.SetParam(0, 0.0f, false);
    EXPECT_EQ(g.GetParameterFormattedText(6, 5.0 / 7), L"0.440 s");
    EXPECT_EQ(g.GetParameterFormattedText(43, 0.0), L"2.00 Hz");
    g.SetParam(37, 0.0f, false);
    EXPECT_EQ(g.GetParameterFormattedText(38, 1.0), L"+24 st");
    g.SetParam(37, 0.25f, false);
    EXPECT_EQ(g.GetParameterFormattedText(38, 1.0), L"+/-24 st");
}

TEST(GlitchEfx, SettingRulesToggleClampAndPitchModes) {
    ClassicRig rig(kId, 48000, 2, 64);
    GlitchEfx& g = Glitch(rig);
    g.SetParam(5, -1.0f, false);
    EXPECT_EQ(g.GetParam(5), 1.0f);
    g.SetParam(5, -1.0f, false);
    EXPECT_EQ(g.GetParam(5), 0.0f);
    g.SetParam(4, -0.3f, false);
    EXPECT_EQ(g.GetParam(4), 0.0f);
    g.SetParam(4, 3.0f, false);
    EXPECT_EQ(g.GetParam(4), 1.0f);
    g.SetParam(38, 1.0f, false);
    EXPECT_EQ(g.GranularSemitones(), 24);
    g.SetParam(38, 0.0f, false);
    EXPECT_EQ(g.GranularSemitones(), -24);
    g.SetParam(37, 0.5f, false); // Minor: a +/- range
    EXPECT_EQ(g.GranularSemitones(), 0);
    // Hold from on to off clears every pad.
    g.SetParam(9, 1.0f, false);
    g.SetParam(2, 0.0f, false);
    EXPECT_EQ(g.GetParam(9), 0.0f);
}

TEST(GlitchEfx, EffectOrderMovesReordersAndRandomizesRepeatably) {
    ClassicRig rig(kId, 48000, 2, 64);
    GlitchEfx& g = Glitch(rig);
    g.MoveEffect(2, 7);
    EXPECT_EQ(g.EffectAt(7), 2);
    EXPECT_EQ(g.EffectAt(2), 3);
    EXPECT_EQ(g.PositionOf(2), 7);
    g.MoveEffect(7, 2);
    EXPECT_EQ(g.OrderWord(), GlitchEfx::kIdentityOrder);
    g.MoveEffect(1, 5);
    EXPECT_EQ(g.OrderWord(), GlitchEfx::kIdentityOrder);
    g.SeedRandom(7);
    std::set<std::uint64_t> orders;
    for (int i = 0; i < 30; ++i) {
        g.SetParam(54, 1.0f, false);
        EXPECT_EQ(g.GetParam(54), 0.0f);
        EXPECT_EQ(g.EffectAt(0), 0);
        EXPECT_EQ(g.EffectAt(1), 1);
        std::set<int> pads;
        for (int p = 2; p < 12; ++p) {
            pads.insert(g.EffectAt(p));
        }
        EXPECT_EQ(pads.size(), 10u);
        EXPECT_EQ(*pads.begin(), 2);
        EXPECT_EQ(*pads.rbegin(), 11);
        orders.insert(g.OrderWord());
    }
    EXPECT_GT(orders.size(), 20u);

    auto randomized = [&](std::uint32_t seed) {
        g.SeedRandom(seed);
        g.SetParam(55, 1.0f, false);
        std::vector<float> v;
        for (int i = 0; i < 62; ++i) {
            v.push_back(g.GetParam(i));
        }
        return v;
    };
    const auto a = randomized(11);
    const auto b = randomized(11);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a[27] == 0.25f || a[27] == 0.75f);
    EXPECT_EQ(a[5], 0.0f); // switches stay
    EXPECT_GE(a[36], 0.2f);
    EXPECT_LE(a[36], 0.8f);
    EXPECT_LE(a[22], 0.5f);
}

TEST(GlitchEfx, NotesPlayPadsWithHoldAndFollowTheOrder) {
    ClassicRig rig(kId, 48000, 2, 64);
    GlitchEfx& g = Glitch(rig);
    g.SetParam(56, GlitchEfx::PlayModeParamValue(0), false);
    g.ApplyMidiEvent(Note(0, 0x90, 60, 100));
    EXPECT_EQ(g.GetParam(5), 1.0f);
    g.ApplyMidiEvent(Note(0, 0x80, 60, 0));
    EXPECT_EQ(g.GetParam(5), 1.0f);
    g.ApplyMidiEvent(Note(0, 0x90, 60, 100));
    EXPECT_EQ(g.GetParam(5), 0.0f);
    g.ApplyMidiEvent(Note(0, 0x90, 60, 0));
    // The held key's guard is gone: automation moves it again.
    g.SetParam(5, 1.0f, true);
    EXPECT_EQ(g.GetParam(5), 1.0f);

    g.SetParam(2, 0.0f, false); // Hold off: every pad off
    EXPECT_EQ(g.GetParam(5), 0.0f);
    g.TakePadsWentOn();
    g.TakePadsWentOff();
    g.MoveEffect(6, 2); // Stretch (pad 6) to the first chain place
    g.ApplyMidiEvent(Note(0, 0x91, 62, 90));
    EXPECT_EQ(g.GetParam(30), 1.0f);
    EXPECT_EQ(g.LastTouchedPad(), 6);
    g.SetParam(30, 0.0f, true); // the held pad wins over automation
    EXPECT_EQ(g.GetParam(30), 1.0f);
    EXPECT_EQ(g.TweakTarget(), 31);
    g.SetParam(60, 0.8f, false);
    EXPECT_FLOAT_EQ(g.GetParam(31), 0.8f);
    EXPECT_EQ(g.TakeLastTweaked(), 31);
    // A pad whose tweak acts on "Tweak" itself changes nothing further.
    g.SetTweakOverride(6, 60);
    g.SetParam(60, 0.4f, false);
    EXPECT_FLOAT_EQ(g.GetParam(31), 0.8f);
    g.ApplyMidiEvent(Note(0, 0x81, 62, 0));
    EXPECT_EQ(g.GetParam(30), 0.0f);
    EXPECT_EQ(g.TakePadsWentOn(), 1u << 6);
    EXPECT_EQ(g.TakePadsWentOff(), 1u << 6);
    g.ApplyMidiEvent(Note(0, 0xB0, 60, 100)); // not a note
    EXPECT_EQ(g.GetParam(5), 0.0f);
    EXPECT_EQ(g.LastTouchedPad(), 6);
}

TEST(GlitchEfx, MidiNotesActOnTheirExactSample) {
    for (int block : {1, 7, 512}) {
        ClassicRig rig(kId, 48000, 2, 64, 4096);
        GlitchEfx& g = Glitch(rig);
        g.SetParam(56, 0.0f, false);
        g.SetParam(2, 0.0f, false);
        std::vector<std::vector<double>> buffers(2, std::vector<double>(1024, 0.0));
        int switchedAt = -1;
        for (int at = 0; at < 1024; at += block) {
            const int n = std::min(block, 1024 - at);
            std::vector<QuendraMidiEvent> events;
            if (300 >= at && 300 < at + n) {
                events.push_back(Note(300 - at, 0x90, 64, 100)); // E: Gate at identity order
            }
            g.SetMidiEvents(events);
            rig.Run(buffers, at, n);
            if (switchedAt < 0 && g.GetParam(16) >= 0.5f) {
                switchedAt = at + n - 1;
            }
        }
        EXPECT_EQ(g.LastTouchedPad(), 4);
        if (block == 1) {
            EXPECT_EQ(switchedAt, 300);
        }
    }
}

// The sequencer switches a row's pad from the first sample of its step, at
// any tempo, in blocks of any size.
TEST(GlitchEfx, SequencerStepsStartOnExactSamples) {
    for (float bpm : {60.0f, 97.0f, 120.0f, 200.0f}) {
        for (int block : {1, 7, 512}) {
            ClassicRig rig(kId, 44100, 2, 64, 4096);
            GlitchEfx& g = Glitch(rig);
            rig.host.SetSong(bpm, 4, 4);
            g.Sequencer().SetPattern(0, PatternWith({{2, 1}, {2, 2}}));
            g.SetParam(56, GlitchEfx::PlayModeParamValue(2), false);
            const double step = 60.0 / bpm * 44100.0; // 4 steps a bar: a beat each
            const int start = static_cast<int>(std::ceil(step));
            const int end = static_cast<int>(std::ceil(3 * step));
            std::vector<std::vector<double>> buffers(2, std::vector<double>(end + 600, 0.1));
            std::vector<int> onsets;
            std::vector<int> offsets;
            bool was = false;
            for (int at = 0; at < static_cast<int>(buffers[0].size()); at += block) {
                const int n = std::min(block, static_cast<int>(buffers[0].size()) - at);
                // The step mask after the block tells where it changed only
                // with single samples; longer blocks check the edges.
                rig.Run(buffers, at, n);
                const bool on = g.PadOn(2);
                if (on != was) {
                    (on ? onsets : offsets).push_back(at + n - 1);
                }
                was = on;
            }
            ASSERT_EQ(onsets.size(), 1u) << bpm << " " << block;
            ASSERT_EQ(offsets.size(), 1u);
            if (block == 1) {
                EXPECT_EQ(onsets[0], start) << bpm;
                EXPECT_EQ(offsets[0], end) << bpm;
            } else {
                EXPECT_LE(onsets[0] - start, block - 1);
                EXPECT_GE(onsets[0], start);
            }
            EXPECT_EQ(g.GetParam(9), 0.0f); // the stored switch is untouched
        }
    }
}

// A held row runs from the sample its key went down, whatever the song position.
TEST(GlitchEfx, HeldRowsStartOnTheKeysSample) {
    for (float bpm : {60.0f, 133.0f, 200.0f}) {
        ClassicRig rig(kId, 48000, 2, 64, 4096);
        GlitchEfx& g = Glitch(rig);
        rig.host.SetSong(bpm, 4, 4);
        rig.host.SetSongPosition(12345);
        g.Sequencer().SetPattern(0, PatternWith({{4, 0}, {4, 1}}));
        g.SetParam(56, GlitchEfx::PlayModeParamValue(1), false);
        g.SetParam(2, 0.0f, false);
        const int key = 301;
        const double step = 60.0 / bpm * 48000.0;
        const int off = key + static_cast<int>(std::ceil(2 * step));
        std::vector<std::vector<double>> b(2, std::vector<double>(1, 0.0));
        std::vector<QuendraMidiEvent> events;
        int on = -1, offAt = -1;
        for (int i = 0; i < off + 10; ++i) {
            events.clear();
            if (i == key) {
                events.push_back(Note(0, 0x90, 64, 100)); // E: the Gate row
            }
            g.SetMidiEvents(events);
            rig.Run(b, 0, 1);
            const bool gate = g.GetParam(16) >= 0.5f;
            if (gate && on < 0) {
                on = i;
            }
            if (!gate && on >= 0 && offAt < 0) {
                offAt = i;
            }
        }
        EXPECT_EQ(on, key) << bpm;
        EXPECT_EQ(offAt, off) << bpm;
    }
}

TEST(GlitchEfx, HeldRowsPlayTheirRowAndLocksRestoreAutomation) {
    ClassicRig rig(kId, 48000, 2, 64, 4096);
    GlitchEfx& g = Glitch(rig);
    rig.host.SetPlaying(false);
    // Stutter row on at steps 0 and 1 only; a beat is 24000 samples.
    g.Sequencer().SetPattern(0, PatternWith({{2, 0}, {2, 1}}));
    g.SetParam(56, GlitchEfx::PlayModeParamValue(1), false);
    g.SetParam(2, 0.0f, false);
    g.SetLockEnabled(2, true);
    std::vector<std::vector<double>> buffers(2, std::vector<double>(4096, 0.0));
    std::vector<QuendraMidiEvent> down = {Note(0, 0x90, 62, 100)};
    g.SetMidiEvents(down);
    rig.Run(buffers, 0, 256);
    EXPECT_EQ(g.HeldRowStates(), 1u << 2);
    EXPECT_EQ(g.GetParam(9), 1.0f);
    EXPECT_EQ(g.LockedEffect(10), 2);
    EXPECT_EQ(g.GetParam(10), 1.0f); // lock value 127
    // Automation during the lock changes only what returns at its end.
    g.SetParam(10, 0.2f, true);
    EXPECT_EQ(g.GetParam(10), 1.0f);
    std::vector<char> saved = Chunk(g);
    // Run into step 2, where the cell is off: the pad stops though the key is down.
    for (int i = 0; i < 48000 / 256 + 2; ++i) {
        rig.Run(buffers, 0, 256);
    }
    EXPECT_EQ(g.HeldRowStates(), 0u);
    EXPECT_EQ(g.GetParam(9), 0.0f);
    EXPECT_EQ(g.LockedEffect(10), -1);
    EXPECT_FLOAT_EQ(g.GetParam(10), 0.2f);
    // A chunk saved during the lock holds the value the lock restores.
    ClassicRig other(kId, 48000, 2, 64);
    Glitch(other).SetSettingsChunk(saved);
    EXPECT_FLOAT_EQ(Glitch(other).GetParam(10), 0.2f);
    // Two pads locking one parameter: the lower slot answers.
    g.SetTweakOverride(3, 10);
    g.SetLockEnabled(3, true);
    g.Sequencer().SetPattern(0, PatternWith({{2, 0}, {3, 0}}));
    EXPECT_TRUE(g.ApplyParamLocks(0b1100));
    EXPECT_EQ(g.LockedEffect(10), 2);
}

TEST(GlitchEfx, SoftClipsAndLeavesFurtherChannelsAlone) {
    ClassicRig rig(kId, 48000, 3, 64);
    std::vector<std::vector<double>> b = {{1.5, 0.9, -1.5}, {0.1, -0.2, 0.3}, {5.0, -7.0, 9.0}};
    rig.Run(b, 0, 3);
    const double h = static_cast<double>(1.0f - 0.95f);
    EXPECT_NEAR(b[0][0], 0.95 + h * std::tanh(0.55 / h), 1e-6);
    EXPECT_LE(b[0][0], 1.0);
    EXPECT_NEAR(b[0][1], 0.9, 1e-7);
    EXPECT_NEAR(b[0][2], -b[0][0], 1e-7);
    EXPECT_NEAR(b[1][1], -0.2, 1e-7);
    EXPECT_EQ(b[2], (std::vector<double>{5.0, -7.0, 9.0}));

    ClassicRig mono(kId, 48000, 1, 32);
    std::vector<std::vector<float>> m = {{0.5f, -0.25f}};
    mono.Run(m, 0, 2);
    EXPECT_EQ(m[0], (std::vector<float>{0.5f, -0.25f}));
}

TEST(GlitchEfx, FreezeWaitsForSignalThenLoopsOneSection) {
    ClassicRig rig(kId, 48000, 2, 64, 4096);
    GlitchEfx& g = Glitch(rig);
    g.SetParam(5, 1.0f, false);
    const int section = g.LengthSamples(6); // a beat at 120 BPM
    ASSERT_EQ(section, 24000);
    std::vector<std::vector<double>> b(2, std::vector<double>(2000, 0.0));
    rig.Run(b, 0, 2000);
    for (double v : b[0]) {
        EXPECT_EQ(v, 0.0);
    }
    // A ramp as input: the loop plays the recorded section again.
    std::vector<std::vector<double>> in(2, std::vector<double>(3 * section));
    for (int i = 0; i < 3 * section; ++i) {
        in[0][i] = in[1][i] = 0.1 + 0.5 * (i % 997) / 997.0;
    }
    auto out = in;
    rig.RunBlocks(out, 512);
    const int k = 2 * section + 1234;
    EXPECT_NEAR(out[0][k], in[0][k - 2 * section], 1e-6);
    EXPECT_NEAR(out[0][section + 5000], in[0][5000], 1e-6);
    EXPECT_NEAR(out[1][section + 777], in[1][777], 1e-6);
    EXPECT_NEAR(out[0][100], in[0][100], 1e-6); // dry while recording
}

TEST(GlitchEfx, StutterRepeatsItsFirstSliceThenCapturesAgain) {
    ClassicRig rig(kId, 48000, 2, 64, 4096);
    GlitchEfx& g = Glitch(rig);
    g.SetParam(9, 1.0f, false);
    const int length = g.LengthSamples(10); // "1/16" at 120 BPM
    ASSERT_EQ(length, 6000);
    const int n = 6 * length;
    std::vector<std::vector<double>> in(2, std::vector<double>(n));
    for (int i = 0; i < n; ++i) {
        in[0][i] = in[1][i] = 0.4 * std::sin(0.0123 * i) * std::cos(0.00071 * i);
    }
    auto out = in;
    rig.RunBlocks(out, 333);
    for (int m : {500, 2500, 5500}) {
        EXPECT_NEAR(out[0][m], in[0][m], 1e-6) << m;                      // the live first pass
        EXPECT_NEAR(out[0][length + m], in[0][m], 1e-6) << m;             // repeat 2
        EXPECT_NEAR(out[1][3 * length + m], in[1][m], 1e-6) << m;         // repeat 4
        EXPECT_NEAR(out[0][4 * length + m], in[0][4 * length + m], 1e-6); // a new capture
    }
}

// Counts upward zero crossings of channel 0 from first on.
int Crossings(const std::vector<double>& x, int first) {
    int count = 0;
    for (std::size_t i = static_cast<std::size_t>(first) + 1; i < x.size(); ++i) {
        count += x[i - 1] < 0.0 && x[i] >= 0.0 ? 1 : 0;
    }
    return count;
}

TEST(GlitchEfx, PitchPadShiftsBySemitones) {
    struct Case {
        float semitones;
        double factor;
    };
    for (Case c :
         {Case{0.75f, 2.0}, Case{0.25f, 0.5}, Case{0.5f + 7.0f / 48.0f, std::pow(2.0, 7.0 / 12.0)}}) {
        ClassicRig rig(kId, 48000, 2, 64, 4096);
        GlitchEfx& g = Glitch(rig);
        g.SetParam(25, 1.0f, false);
        g.SetParam(27, c.semitones, false);
        g.SetParam(29, 0.0f, false); // the longest window
        const int n = 48000;
        std::vector<std::vector<double>> b(2, std::vector<double>(n));
        for (int i = 0; i < n; ++i) {
            b[0][i] = b[1][i] = 0.5 * std::sin(2.0 * M_PI * 300.0 * i / 48000.0);
        }
        rig.RunBlocks(b, 512);
        const double seconds = (n - 4800) / 48000.0;
        EXPECT_NEAR(Crossings(b[0], 4800) / seconds, 300.0 * c.factor, 300.0 * c.factor * 0.05)
            << c.semitones;
    }
}

TEST(GlitchEfx, QuantizedPadStartsOnItsGrid) {
    ClassicRig rig(kId, 48000, 2, 64, 4096);
    GlitchEfx& g = Glitch(rig);
    g.SetParam(1, 1.0f, false);  // Quantize
    g.SetParam(16, 1.0f, false); // Gate, grid = gate period in Sync
    g.SetParam(19, 0.0f, false); // short duty: a gap shows the gate
    const int period = 2 * g.LengthSamples(18);
    rig.host.SetSongPosition(period / 2 + 17);
    std::vector<std::vector<double>> b(2, std::vector<double>(2 * period, 0.5));
    rig.RunBlocks(b, 256);
    const int grid = period - (period / 2 + 17);
    EXPECT_NEAR(b[0][grid - 1], 0.5, 1e-6); // not yet gating
    EXPECT_LT(b[0][grid + period - 5], 0.49);
}

// Every chain pad and Reverse on, with a random pitch curve.
void AllPadsButFreezeOn(GlitchEfx& g) {
    g.SetParam(56, GlitchEfx::PlayModeParamValue(0), false);
    for (int q : GlitchEfx::kEffectButtons) {
        if (q != 5) {
            g.SetParam(q, 1.0f, false);
        }
    }
    g.SetParam(26, 1.0f, false);
}

TEST(GlitchEfx, BlockSizesRatesAndPrecisionsAgreeWithEveryPadOn) {
    std::mt19937 random(5);
    for (int rate : {44100, 48000, 96000}) {
        const int frames = rate / 2;
        const auto input = Quendra::Testing::Noise<double>(frames, static_cast<unsigned>(rate));
        std::vector<std::vector<double>> reference;
        for (int block : {0, 1, 7, 512, 4096}) {
            ClassicRig rig(kId, rate, 2, 64, 4096);
            AllPadsButFreezeOn(Glitch(rig));
            std::vector<std::vector<double>> buffers = {input, input};
            {
                NoAllocationScope audio;
                rig.RunBlocks(buffers, block, &random);
            }
            for (double v : buffers[0]) {
                ASSERT_TRUE(std::isfinite(v));
                ASSERT_LE(std::fabs(v), 1.0);
            }
            if (reference.empty()) {
                reference = buffers;
                EXPECT_NE(buffers[0], input);
            } else {
                EXPECT_EQ(buffers, reference) << rate << " block " << block;
            }
        }
        ClassicRig single(kId, rate, 2, 32, 4096);
        AllPadsButFreezeOn(Glitch(single));
        std::vector<std::vector<float>> floats(2, std::vector<float>(input.begin(), input.end()));
        single.RunBlocks(floats, 512);
        EXPECT_EQ(floats[0].size(), reference[0].size());
        for (std::size_t i = 0; i < floats[0].size(); i += 97) {
            EXPECT_NEAR(floats[0][i], reference[0][i], 1e-6) << rate << " " << i;
        }
    }
}

TEST(GlitchEfx, ReorderingWhileStutteringFadesWithoutAClick) {
    ClassicRig rig(kId, 48000, 2, 64, 4096);
    GlitchEfx& g = Glitch(rig);
    g.SetParam(9, 1.0f, false);
    g.SetParam(16, 1.0f, false);
    g.SetParam(19, 1.0f, false);
    const int n = 48000;
    std::vector<std::vector<double>> b(2, std::vector<double>(n));
    for (int i = 0; i < n; ++i) {
        b[0][i] = b[1][i] = 0.5 * std::sin(2.0 * M_PI * 220.0 * i / 48000.0);
    }
    rig.Run(b, 0, 10000);
    g.MoveEffect(2, 11);
    rig.Run(b, 10000, n - 10000);
    double jump = 0.0;
    for (int i = 10001; i < 10000 + 2000; ++i) {
        jump = std::max(jump, std::fabs(b[0][i] - b[0][i - 1]));
    }
    const double step = 2.0 * M_PI * 220.0 / 48000.0 * 0.5;
    EXPECT_LT(jump, 4.0 * step);
}

TEST(GlitchEfx, ChunkRoundTripsWithPatternsAndDefaults) {
    ClassicRig rig(kId, 48000, 2, 64);
    GlitchEfx& g = Glitch(rig);
    std::vector<char> fresh = Chunk(g);
    ClassicRig copyRig(kId, 48000, 2, 64);
    GlitchEfx& copy = Glitch(copyRig);
    copy.SetSettingsChunk(fresh);
    EXPECT_EQ(Chunk(copy), fresh);
    ASSERT_EQ(copy.Sequencer().Patterns().size(), 1u);
    EXPECT_EQ(copy.Sequencer().Patterns()[0].name, "Pattern 1");

    g.SetParam(4, 0.3f, false);
    g.MoveEffect(3, 9);
    GlitchPattern p = PatternWith({{5, 3}, {11, 31}}, 32);
    p.At(5, 3).durationNumerator = 3;
    p.At(5, 3).offset = -2;
    p.color = 0xABCDEF;
    g.Sequencer().SetPattern(0, p);
    g.Sequencer().AddPattern(PatternWith({{0, 0}}, 64));
    g.SetParam(61, GlitchEfx::PatternParamValue(1), false);
    g.SetTweakOverride(4, 19);
    g.SetLockEnabled(7, true);
    std::vector<char> edited = Chunk(g);
    copy.SetSettingsChunk(edited);
    EXPECT_EQ(Chunk(copy), edited);
    EXPECT_EQ(copy.OrderWord(), g.OrderWord());
    EXPECT_EQ(copy.Sequencer().CurrentPattern(), 1);
    EXPECT_EQ(copy.TweakOverride(4), 19);
    EXPECT_TRUE(copy.LockEnabled(7));
    EXPECT_EQ(copy.Sequencer().Patterns()[0].At(5, 3).offset, -2);
    EXPECT_EQ(copy.Sequencer().Patterns()[0].color, 0xABCDEFu);
}

// Builds chunks field by field for the hostile cases.
struct ChunkBuilder {
    std::vector<char> bytes;
    void Int(std::int32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF));
    }
    void Float(float v) {
        std::int32_t i;
        std::memcpy(&i, &v, 4);
        Int(i);
    }
    void Pattern(const char* name) {
        Int(1);
        Int(4);
        Int(12);
        for (int c = 0; c < 12 * 5; ++c)
            Int(c % 5 == 4 ? 100 : 1);
        Int(static_cast<std::int32_t>(std::strlen(name) + 1));
        for (const char* c = name; *c != 0; ++c)
            bytes.push_back(*c);
        bytes.push_back(0);
        Int(0);
    }
    void Tail(std::vector<int> order, int patterns, int selected) {
        Int(static_cast<std::int32_t>(order.size()));
        for (int v : order)
            Int(v);
        Int(patterns);
        for (int i = 0; i < patterns; ++i)
            Pattern(("P" + std::to_string(i)).c_str());
        Int(selected);
        Int(1);
        Int(12);
        for (int k = 0; k < 12; ++k)
            Int(k == 0 ? 70 : k);
        Int(2);
        Int(1);
        Int(0);
    }
};

TEST(GlitchEfx, ChunkReadingRules) {
    ClassicRig rig(kId, 48000, 2, 64);
    GlitchEfx& g = Glitch(rig);
    ChunkBuilder c;
    c.Int(1);
    c.Int(64); // two values beyond the table are read and dropped
    for (int i = 0; i < 64; ++i)
        c.Float(i == 54 || i == 55 ? 1.0f : i == 4 ? 0.25f : g.GetParam(i));
    c.Tail({0, 1, 2, 3, 4, 5, 6, 7, 8, 8}, 9, 8);
    g.SetSettingsChunk(c.bytes);
    EXPECT_EQ(g.OrderWord(), GlitchEfx::kIdentityOrder);
    EXPECT_EQ(g.Sequencer().Patterns().size(), 8u);
    EXPECT_EQ(g.Sequencer().CurrentPattern(), 7);
    EXPECT_FLOAT_EQ(g.GetParam(4), 0.25f);
    EXPECT_EQ(g.GetParam(54), 0.0f);
    EXPECT_EQ(g.GetParam(55), 0.0f);
    EXPECT_EQ(g.TweakOverride(0), -1); // 70 is no parameter
    EXPECT_EQ(g.TweakOverride(1), 1);
    EXPECT_TRUE(g.LockEnabled(0));
    EXPECT_FALSE(g.LockEnabled(1));
    EXPECT_FALSE(g.LockEnabled(5));
    EXPECT_TRUE(g.SequencerFlag());

    const std::vector<char> before = Chunk(g);
    std::vector<char> versionZero = {0, 0, 0, 0, 1, 2, 3};
    g.SetSettingsChunk(versionZero);
    std::vector<char> empty;
    g.SetSettingsChunk(empty);
    EXPECT_EQ(Chunk(g), before);
}

TEST(GlitchEfx, DamagedChunksThrowAndChangeNothing) {
    ClassicRig source(kId, 48000, 2, 64);
    GlitchEfx& s = Glitch(source);
    s.SetParam(4, 0.1f, false);
    s.MoveEffect(2, 11);
    s.Sequencer().AddPattern(PatternWith({{1, 1}}));
    const std::vector<char> good = Chunk(s);

    ClassicRig rig(kId, 48000, 2, 64);
    GlitchEfx& g = Glitch(rig);
    const std::vector<char> before = Chunk(g);
    for (std::size_t cut = 4; cut < good.size(); cut += (cut < 300 ? 1 : 37)) {
        std::vector<char> damaged(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_THROW(g.SetSettingsChunk(damaged), QuendraException) << cut;
        ASSERT_EQ(Chunk(g), before) << cut;
    }
    // Counts far beyond the block never allocate for them.
    for (int field : {1, 64, 75}) {
        std::vector<char> hostile = good;
        const std::size_t at = 4 * static_cast<std::size_t>(field);
        hostile[at] = hostile[at + 1] = hostile[at + 2] = static_cast<char>(0xFF);
        hostile[at + 3] = 0x7F;
        EXPECT_THROW(g.SetSettingsChunk(hostile), QuendraException) << field;
        EXPECT_EQ(Chunk(g), before);
    }
}

// The editor moves parameters, the order and the patterns and plays keys
// while the audio thread processes: nothing allocates or races there.
TEST(GlitchEfx, EditsWhileProcessing) {
    Quendra::Testing::ExpectEditsWhileProcessing(kId, 32);
    ClassicRig rig(kId, 48000, 2, 64, 256);
    GlitchEfx& g = Glitch(rig);
    // Pads tell the editor from the audio thread: the engine's callback is thread-safe.
    std::atomic<int> updates{0};
    g.SetEditorUpdateCallback([&updates] { updates.fetch_add(1, std::memory_order_relaxed); });
    g.SetParam(56, GlitchEfx::PlayModeParamValue(2), false);
    std::atomic<bool> done{false};
    std::thread editor([&] {
        std::mt19937 random(3);
        for (int i = 0; i < 200; ++i) {
            g.SetParam(static_cast<int>(random() % 54), static_cast<float>(random() % 100) / 100.0f, false);
            g.MoveEffect(2 + static_cast<int>(random() % 10), 2 + static_cast<int>(random() % 10));
            g.SetLockEnabled(static_cast<int>(random() % 12), (random() & 1) != 0);
            if (i % 20 == 0) {
                g.Sequencer().SetPattern(
                    0, PatternWith({{static_cast<int>(random() % 12), static_cast<int>(random() % 8)}}));
                g.SetParam(56, static_cast<float>(random() % 3) * 0.5f, false);
            }
            std::this_thread::yield();
        }
        done = true;
    });
    std::vector<std::vector<double>> b(2, std::vector<double>(256, 0.25));
    std::vector<QuendraMidiEvent> events;
    events.reserve(4);
    int blocks = 0;
    while (!done || blocks < 20) {
        events.clear();
        events.push_back(Note(blocks % 256, (blocks & 1) != 0 ? 0x80 : 0x90, 60 + blocks % 12, 100));
        NoAllocationScope audio;
        g.SetMidiEvents(events);
        rig.Run(b, 0, 256);
        ++blocks;
    }
    editor.join();
    EXPECT_GT(updates.load(), 0);
}

} // namespace
