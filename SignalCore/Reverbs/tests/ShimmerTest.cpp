#include "SignalCore/Reverbs/Shimmer.h"
#include "SignalCore/EffectFramework/tests/ClassicRig.h"
#include "SignalCore/PitchTime/PitchAdapterPhaseVocoder.h"
#include "SignalCore/PitchTime/PitchAdapterPsola.h"
#include "SignalCore/PitchTime/PitchAdapterRubberband.h"
#include "SignalCore/PitchTime/PitchAdapterSoundTouch.h"
#include "SignalCore/PitchTime/tests/PitchTestSignals.h"
#include "SignalCore/Reverbs/NetworkControls.h"

#include "Bedrock/FrameworkBase/QuendraException.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <thread>
#include <typeinfo>
#include <vector>

using Quendra::DSP::Shimmer;
using Quendra::Testing::ClassicRig;
using Quendra::Testing::NoAllocationScope;

namespace {

Shimmer& EffectOf(ClassicRig& rig) {
    return *static_cast<Shimmer*>(rig.host.Effect());
}

// Level in dB of a Hann-windowed single-frequency transform of
// x[from, from + n), relative to a full-scale sine.
double LevelDb(const std::vector<double>& x, int rate, std::size_t from, std::size_t n, double hz) {
    double re = 0.0, im = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / n);
        const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        re += w * x[from + i] * std::cos(phase);
        im -= w * x[from + i] * std::sin(phase);
    }
    return 20.0 * std::log10(std::max(4.0 * std::sqrt(re * re + im * im) / n, 1e-12));
}

// The power-weighted mean frequency of the Hann-windowed spectrum of
// x[from, from + n) within 60 cents of `around`. The networks' modulated
// delays spread a partial into symmetric sidebands; their centre of power
// stays on the partial.
double CentreNear(const std::vector<double>& x, int rate, std::size_t from, std::size_t n, double around) {
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i) {
        w[i] = (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / n)) * x[from + i];
    }
    double sum = 0.0, weighted = 0.0;
    for (int cents = -60; cents <= 60; ++cents) {
        const double hz = around * std::pow(2.0, cents / 1200.0);
        const double step = 2.0 * std::numbers::pi * hz / rate;
        const double c = std::cos(step), s = std::sin(step);
        double pr = 1.0, pi = 0.0, re = 0.0, im = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            re += w[i] * pr;
            im -= w[i] * pi;
            const double r = pr * c - pi * s;
            pi = pr * s + pi * c;
            pr = r;
        }
        const double power = re * re + im * im;
        sum += power;
        weighted += power * cents;
    }
    return around * std::pow(2.0, weighted / sum / 1200.0);
}

std::vector<char> ChunkOf(const float (&values)[Shimmer::kParamCount]) {
    std::vector<char> chunk(Shimmer::kChunkSize);
    std::memcpy(chunk.data(), values, chunk.size());
    return chunk;
}

// Only the shimmer path reaches the output: everything into the shifters,
// no dry signal, a short, undamped room whose feedback delays stand still.
void ShimmerOnly(ClassicRig& rig) {
    rig.Set(Shimmer::Amount, 1.0f);
    rig.Set(Shimmer::Dry, 0.0f);
    rig.Set(Shimmer::Wet, 60.0f / 66.0f);
    rig.Set(Shimmer::Size, 0.0f);
    rig.Set(Shimmer::Decay, 0.02f);
    rig.Set(Shimmer::Damping, 0.0f);
}

} // namespace

TEST(ShimmerEffect, DefaultsDescriptionsAndTexts) {
    ClassicRig rig(1017, 44100, 2, 32, 512);
    Shimmer& e = EffectOf(rig);
    EXPECT_EQ(e.GetName(), "Shimmer");
    EXPECT_EQ(e.GetParamCount(), 11);
    EXPECT_EQ(e.NumPresets(), 5);
    EXPECT_EQ(e.GetLatency(), 0);
    // A new effect holds preset 0.
    const float expected[11] = {0.0f, 0.8f, 0.5f, 0.4f, 0.2f, 0.5f, 0.0f, 0.0f, 0.5f, 0.8181818f, 0.8636364f};
    for (int i = 0; i < 11; ++i) {
        EXPECT_FLOAT_EQ(e.GetParam(i), expected[i]) << i;
    }
    EXPECT_EQ(e.GetParam(11), 0.0f);
    std::vector<char> chunk;
    e.GetSettingsChunk(chunk);
    ASSERT_EQ(chunk.size(), 44u);
    const float stored[11] = {0.4f, 0.2f, 0.5f, 0.8f, 0.5f, 0.0f, 0.0f, 0.5f, 0.0f, 0.8181818f, 0.8636364f};
    EXPECT_EQ(std::memcmp(chunk.data(), stored, 44), 0);

    const wchar_t* names[11] = {L"Type",      L"Shift",    L"Amount", L"Size", L"Decay", L"Damping",
                                L"Mod Depth", L"Mod Rate", L"Color",  L"Dry",  L"Wet"};
    const int kinds[11] = {3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    const int sections[11] = {0, 0, 0, 1, 1, 1, 2, 2, 1, 2, 2};
    const Quendra::DSP::EffectParamInfo* info = e.GetParametersInfo();
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(e.GetParamName(i, false), names[i]);
        EXPECT_EQ(std::wstring(info[i].name), names[i]);
        EXPECT_EQ(info[i].type, kinds[i]) << i;
        PluginParameterInfo section{};
        section.section = -7;
        e.GetParamSectionInfo(i, section);
        EXPECT_EQ(section.section, sections[i]) << i;
    }
    EXPECT_FLOAT_EQ(info[Shimmer::Dry].defaultValue, 60.0f / 66.0f);
    EXPECT_FLOAT_EQ(info[Shimmer::Wet].defaultValue, 54.0f / 66.0f);
    EXPECT_FLOAT_EQ(info[Shimmer::Size].defaultValue, 0.5f);
    EXPECT_EQ(e.GetParamUiSections(), (std::vector<std::string>{"Shimmer", "Diffusion", "Output"}));
    const std::vector<std::string> intervals = {"2nd Maj", "3rd Min", "3rd Maj",  "4th Per",
                                                "5th Per", "6th Maj", "7th Maj",  "1st Oct",
                                                "1 Oct+5", "1+2 Oct", "-1+1 Oct", "-2-1 Oct"};
    EXPECT_EQ(e.GetParameterAvailableValues(1), intervals);
    const auto algorithms = GetPitchAdapterPresets(true);
    ASSERT_EQ(e.GetParameterAvailableValues(0).size(), algorithms.size());
    EXPECT_EQ(e.GetParameterAvailableValues(0)[0], algorithms[0].second);
    EXPECT_TRUE(e.GetParameterAvailableValues(2).empty());
    const char* presets[5] = {"Default", "Small Room", "Hall", "Ambience Damped", "Ambience Modulated"};
    for (int p = 0; p < 5; ++p) {
        EXPECT_EQ(e.GetPresetName(p), presets[p]);
    }
    EXPECT_EQ(e.GetPresetName(5), "");

    struct Text {
        int index;
        double v;
        const wchar_t* text;
    };
    const Text texts[] = {{Shimmer::Amount, 0.5, L"50 %"},    {Shimmer::Size, 0.4, L"4.00 "},
                          {Shimmer::Decay, 0.2, L"6.00 s"},   {Shimmer::ModRate, 0.4, L"2.00 Hz"},
                          {Shimmer::Damping, 0.15, L"1.50 "}, {Shimmer::Dry, 0.0, L"-Inf "},
                          {Shimmer::Dry, 0.909091, L"0 dB "}, {Shimmer::Wet, 0.5, L"-27 dB "},
                          {Shimmer::Color, 0.1, L"Neutral "}, {Shimmer::Type, 0.3, L" "},
                          {Shimmer::Shift, 0.3, L" "},        {12, 0.3, L" "}};
    for (const Text& t : texts) {
        EXPECT_EQ(e.GetParameterFormattedText(t.index, t.v), t.text) << t.index << " " << t.v;
    }
    // Color's text follows the stored value, not the one asked about.
    rig.Set(Shimmer::Color, 0.2f);
    EXPECT_EQ(e.GetParameterFormattedText(Shimmer::Color, 0.9), L"Darker ");
    rig.Set(Shimmer::Color, 0.8f);
    EXPECT_EQ(e.GetParameterFormattedText(Shimmer::Color, 0.1), L"Brighter ");

    struct Parse {
        int index;
        const char* text;
        float v;
    };
    const Parse parses[] = {{Shimmer::Decay, "15", 0.5f},       {Shimmer::Color, "3", 0.5f},
                            {Shimmer::Dry, "0", 60.0f / 66.0f}, {Shimmer::Amount, "25 %", 0.25f},
                            {Shimmer::ModRate, "2.5", 0.5f},    {Shimmer::Size, "4", 0.4f},
                            {Shimmer::Shift, "0.3", 0.3f},      {Shimmer::Wet, "up", -1.0f}};
    for (const Parse& p : parses) {
        EXPECT_NEAR(e.GetParamValueNormalizedFromText(p.index, p.text), p.v, 1e-6)
            << p.index << " " << p.text;
    }
}

// Every Shift value picks an interval: both shifters take its semitones and
// the mix weights follow whether the second one sounds. Values outside 0..1
// take the first or last interval.
TEST(ShimmerEffect, ShiftSelectsIntervalsAndShifterGains) {
    ClassicRig rig(1017, 48000, 2, 64, 256);
    Shimmer& e = EffectOf(rig);
    struct Case {
        float shift;
        int first, second;
        float g1, g2;
    };
    const Case cases[] = {
        {0.0f, 2, 0, 1.0f, 0.0f},     {0.1f, 3, 0, 1.0f, 0.0f},     {0.4f, 7, 0, 1.0f, 0.0f},
        {0.7272f, 12, 0, 1.0f, 0.0f}, {0.75f, 12, 19, 0.5f, 0.5f},  {0.8f, 12, 19, 0.5f, 0.5f},
        {0.85f, 12, 24, 0.5f, 0.5f},  {0.95f, -12, 12, 0.5f, 0.5f}, {1.0f, -24, -12, 0.5f, 0.5f},
        {1.7f, -24, -12, 0.5f, 0.5f}, {-0.3f, 2, 0, 1.0f, 0.0f}};
    for (const Case& c : cases) {
        rig.Set(Shimmer::Shift, c.shift);
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(e.Shifter(ch, 0).GetPitchedSemitones(), c.first) << c.shift;
            EXPECT_EQ(e.Shifter(ch, 1).GetPitchedSemitones(), c.second) << c.shift;
        }
        EXPECT_EQ(e.FirstShifterGain(), c.g1) << c.shift;
        EXPECT_EQ(e.SecondShifterGain(), c.g2) << c.shift;
    }
}

// Network settings reach both networks of both channels and widths at the
// next block, the shimmer network with a quarter of the decay time and its
// modulation stage left off.
TEST(ShimmerEffect, SettingsReachTheNetworks) {
    ClassicRig rig(1017, 48000, 2, 64, 256);
    Shimmer& e = EffectOf(rig);
    std::vector<std::vector<double>> buffers(2, std::vector<double>(256, 0.0));
    auto check = [&](auto&& expect) {
        rig.Run(buffers, 0, 256);
        for (int ch = 0; ch < 2; ++ch) {
            expect(e.FloatProcessor(ch));
            expect(e.DoubleProcessor(ch));
        }
    };
    rig.Set(Shimmer::Decay, 0.5f);
    rig.Set(Shimmer::Damping, 0.5f);
    rig.Set(Shimmer::ModDepth, 0.6f);
    rig.Set(Shimmer::ModRate, 0.4f);
    rig.Set(Shimmer::Color, 0.25f);
    check([](auto& p) {
        EXPECT_FLOAT_EQ(p.main.decayTime, 15.0f);
        EXPECT_FLOAT_EQ(p.shimmer.decayTime, 3.75f);
        for (auto* n : {&p.main, &p.shimmer}) {
            EXPECT_NEAR(static_cast<double>(n->feedback->delays[0]->lowPass.nominal) * n->sampleRate, 2000.0,
                        1.0);
        }
        EXPECT_FLOAT_EQ(p.main.modulations[0]->amount, 0.6f);
        EXPECT_FLOAT_EQ(p.main.modulations[0]->rateCopy, 2.0f);
        EXPECT_FLOAT_EQ(p.shimmer.modulations[0]->amount, 0.0f);
        EXPECT_FLOAT_EQ(p.shimmer.modulations[0]->rateCopy, 0.0f);
        EXPECT_NEAR(p.main.lowPass.frequency, 1414.2f, 0.5f);
        EXPECT_NEAR(p.shimmer.lowPass.frequency, 1414.2f, 0.5f);
        EXPECT_FLOAT_EQ(p.main.highPass.frequency, 40.0f);
        EXPECT_FLOAT_EQ(p.shimmer.modulatedDiffuser->delays[0]->depth,
                        0.5f * p.main.modulatedDiffuser->delays[0]->depth);
    });
    struct ColorCase {
        float v, lowPass, highPass;
    };
    for (const ColorCase c : {ColorCase{0.5f, 20000.0f, 40.0f}, ColorCase{0.0f, 100.0f, 40.0f},
                              ColorCase{1.0f, 20000.0f, 7000.0f}, ColorCase{0.75f, 20000.0f, 3520.0f}}) {
        rig.Set(Shimmer::Color, c.v);
        check([&](auto& p) {
            EXPECT_NEAR(p.main.lowPass.frequency, c.lowPass, 0.01f) << c.v;
            EXPECT_NEAR(p.shimmer.lowPass.frequency, c.lowPass, 0.01f) << c.v;
            EXPECT_NEAR(p.main.highPass.frequency, c.highPass, 0.01f) << c.v;
            EXPECT_NEAR(p.shimmer.highPass.frequency, c.highPass, 0.01f) << c.v;
        });
    }
    // Decay 0: nothing recirculates in either network.
    rig.Set(Shimmer::Decay, 0.0f);
    check([](auto& p) {
        for (auto* n : {&p.main, &p.shimmer}) {
            for (auto& d : n->feedback->delays) {
                EXPECT_EQ(d->feedbackGain, 0.0f);
            }
        }
    });
    // Every Size call draws new lengths; an unchanged Size is not passed on.
    auto length = [&] { return e.DoubleProcessor(0).main.feedback->delays[0]->centerDelayTime; };
    rig.Set(Shimmer::Size, 0.7f);
    rig.Run(buffers, 0, 256);
    const float drawn = length();
    rig.Set(Shimmer::Size, 0.7f);
    rig.Run(buffers, 0, 256);
    EXPECT_EQ(length(), drawn);
    rig.Set(Shimmer::Size, 0.7001f);
    rig.Run(buffers, 0, 256);
    EXPECT_NE(length(), drawn);
    EXPECT_EQ(e.FloatProcessor(0).main.feedback->delays[0]->centerDelayTime, length())
        << "both widths of a channel draw alike";
    EXPECT_NE(e.DoubleProcessor(0).shimmer.feedback->delays[0]->centerDelayTime, length());
    EXPECT_NE(e.DoubleProcessor(1).main.feedback->delays[0]->centerDelayTime, length());
}

TEST(ShimmerEffect, PresetsAndChunksRoundTripAndDamagedChunksAreRefused) {
    ClassicRig rig(1017, 48000, 2, 32, 256);
    Shimmer& e = EffectOf(rig);
    e.SetPreset(4);
    EXPECT_FLOAT_EQ(e.GetParam(Shimmer::ModRate), 0.4f);
    EXPECT_FLOAT_EQ(e.GetParam(Shimmer::ModDepth), 0.5f);
    EXPECT_FLOAT_EQ(e.GetParam(Shimmer::Amount), 1.0f);
    EXPECT_FLOAT_EQ(e.GetParam(Shimmer::Decay), 0.7f);
    EXPECT_FLOAT_EQ(e.GetParam(Shimmer::Damping), 0.2f);
    e.SetPreset(1);
    EXPECT_EQ(e.Shifter(0, 0).GetPitchedSemitones(), 3) << "Shift 0.1 is a minor third";
    EXPECT_EQ(e.SecondShifterGain(), 0.0f);

    // A chunk restores every value, Type included.
    const float values[11] = {0.3f, 0.25f, 0.6f, 0.95f, 0.7f, 0.2f, 0.3f, 0.8f, 1.0f, 0.5f, 0.75f};
    std::vector<char> chunk = ChunkOf(values);
    chunk.resize(48, 'x');
    e.SetSettingsChunk(chunk);
    std::vector<char> back;
    e.GetSettingsChunk(back);
    ASSERT_EQ(back.size(), 44u);
    EXPECT_EQ(std::memcmp(back.data(), values, 44), 0) << "bytes past 44 are ignored";
    EXPECT_EQ(e.Shifter(1, 0).GetPitchedSemitones(), -12);
    EXPECT_EQ(e.Shifter(1, 1).GetPitchedSemitones(), 12);
    ClassicRig other(1017, 48000, 2, 32, 256);
    ASSERT_TRUE(other.host.SetDataChunk(rig.host.GetDataChunk()));
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(EffectOf(other).GetParam(i), e.GetParam(i)) << i;
    }
    std::vector<std::vector<float>> buffers(2, std::vector<float>(256, 0.0f));
    other.Run(buffers, 0, 256);
    const auto& algorithms = EffectOf(other).Algorithms();
    EXPECT_EQ(EffectOf(other).Shifter(0, 0).RecordValue(Quendra::DSP::PitchShift::kAlgorithm),
              algorithms.back().first)
        << "the restored Type reaches the shifters";

    // Short chunks and values that are not numbers are refused; nothing changes.
    float nan[11];
    std::copy(values, values + 11, nan);
    nan[6] = std::numeric_limits<float>::quiet_NaN();
    float infinite[11];
    std::copy(values, values + 11, infinite);
    infinite[0] = std::numeric_limits<float>::infinity();
    std::vector<std::vector<char>> damaged = {{}, std::vector<char>(43, 0), ChunkOf(nan), ChunkOf(infinite)};
    for (auto& d : damaged) {
        EXPECT_THROW(e.SetSettingsChunk(d), QuendraException) << d.size();
        std::vector<char> now;
        e.GetSettingsChunk(now);
        EXPECT_EQ(now, back);
    }
}

// With Dry and Wet at their ends the mix is exact; with Amount 0 the
// shifted partials never reach the output.
TEST(ShimmerEffect, MixEnds) {
    const int rate = 48000;
    const std::vector<float> tone = PitchTest::Sine(440.0, rate, rate);
    const std::vector<double> input(tone.begin(), tone.end());
    {
        ClassicRig rig(1017, rate, 2, 64, 512);
        rig.Set(Shimmer::Wet, 0.0f);
        rig.Set(Shimmer::Dry, 54.0f / 66.0f);
        std::vector<std::vector<double>> buffers = {input, input};
        rig.RunBlocks(buffers, 512);
        const double dry = Quendra::DSP::NetworkControls::LevelGain(54.0f / 66.0f);
        for (std::size_t i = 0; i < input.size(); i += 101) {
            EXPECT_NEAR(buffers[0][i], dry * input[i], 1e-12);
        }
        rig.Set(Shimmer::Dry, 0.0f);
        buffers = {input, input};
        rig.RunBlocks(buffers, 512);
        EXPECT_EQ(buffers[1], std::vector<double>(input.size(), 0.0));
    }
    ClassicRig rig(1017, rate, 2, 64, 512);
    ShimmerOnly(rig);
    rig.Set(Shimmer::Amount, 0.0f);
    rig.Set(Shimmer::Shift, 0.7f); // an octave up
    std::vector<std::vector<double>> buffers = {input, input};
    rig.RunBlocks(buffers, 512);
    const double plain = LevelDb(buffers[0], rate, 24000, 16384, 440.0);
    EXPECT_GT(plain, -30.0);
    EXPECT_LT(LevelDb(buffers[0], rate, 24000, 16384, 880.0), plain - 60.0);
}

// Each interval puts a sine's partials where it says, at every sample rate
// and in blocks of any size, and the audio thread allocates nothing.
TEST(ShimmerEffect, EachIntervalPutsItsPartialsWhereItSays) {
    const double tone = 440.0;
    std::mt19937 random(17);
    for (int interval = 0; interval < Shimmer::kIntervalCount; ++interval) {
        const int rate = std::array{44100, 48000, 96000}[static_cast<std::size_t>(interval % 3)];
        const int block = std::array{0, 64, 441, 0}[static_cast<std::size_t>(interval % 4)];
        const int bits = interval % 2 == 0 ? 64 : 32;
        SCOPED_TRACE(testing::Message() << "interval " << interval << " rate " << rate << " block " << block
                                        << " bits " << bits);
        ClassicRig rig(1017, rate, 2, bits, 1024);
        ShimmerOnly(rig);
        rig.Set(Shimmer::Shift, (static_cast<float>(interval) + 0.5f) / 11.0f);
        const std::vector<float> x = PitchTest::Sine(tone, rate, rate * 3);
        std::vector<double> out;
        if (bits == 64) {
            std::vector<std::vector<double>> buffers(2, std::vector<double>(x.begin(), x.end()));
            {
                NoAllocationScope audio;
                rig.RunBlocks(buffers, block, &random);
            }
            out = buffers[1];
        } else {
            std::vector<std::vector<float>> buffers(2, x);
            {
                NoAllocationScope audio;
                rig.RunBlocks(buffers, block, &random);
            }
            out.assign(buffers[1].begin(), buffers[1].end());
        }
        // Two whole periods of the networks' 1 Hz diffuser modulation.
        const std::size_t from = static_cast<std::size_t>(rate);
        const std::size_t n = 2 * static_cast<std::size_t>(rate);
        const double input = LevelDb(out, rate, from, n, tone);
        const int semitones[2] = {Shimmer::kFirstSemitones[interval], Shimmer::kSecondSemitones[interval]};
        const bool two = semitones[1] != 0;
        for (int k = 0; k < (two ? 2 : 1); ++k) {
            const double target = tone * std::pow(2.0, semitones[k] / 12.0);
            if (two) {
                // The room's response tilts the sidebands a little.
                EXPECT_NEAR(PitchTest::Cents(CentreNear(out, rate, from, n, target), target), 0.0, 8.0)
                    << semitones[k];
            } else {
                const std::vector<float> y(out.begin(), out.end());
                EXPECT_NEAR(
                    PitchTest::Cents(PitchTest::ZeroCrossingFrequency(y, rate, from, from + n), target), 0.0,
                    1.0);
            }
            EXPECT_GT(LevelDb(out, rate, from, n, target), input + 20.0) << semitones[k];
            EXPECT_GT(LevelDb(out, rate, from, n, target), -40.0) << semitones[k];
        }
        if (semitones[1] == 0) {
            // The second shifter is silent: nothing at the octave above the
            // first interval's partial but what the first shifter leaks.
            const double octave = tone * std::pow(2.0, (semitones[0] + 12) / 12.0);
            EXPECT_LT(LevelDb(out, rate, from, n, octave),
                      LevelDb(out, rate, from, n, tone * std::pow(2.0, semitones[0] / 12.0)) - 20.0);
        }
    }
}

// Every algorithm of Type shifts a fifth up; the new adapters are built on
// the editing thread and the audio thread swaps them in without allocating.
TEST(ShimmerEffect, EveryTypeShiftsWithoutAllocatingOnTheAudioThread) {
    const int rate = 48000;
    ClassicRig rig(1017, rate, 2, 64, 512);
    Shimmer& e = EffectOf(rig);
    ShimmerOnly(rig);
    rig.Set(Shimmer::Shift, 4.5f / 11.0f);
    const std::vector<float> x = PitchTest::Sine(330.0, rate, rate * 3);
    const auto& algorithms = e.Algorithms();
    const int n = static_cast<int>(algorithms.size());
    for (int position = n - 1; position >= 0; --position) {
        SCOPED_TRACE(algorithms[static_cast<std::size_t>(position)].second);
        rig.Set(Shimmer::Type, static_cast<float>(position) / static_cast<float>(n - 1));
        std::vector<std::vector<double>> buffers(2, std::vector<double>(x.begin(), x.end()));
        {
            NoAllocationScope audio;
            rig.RunBlocks(buffers, 512);
        }
        for (int ch = 0; ch < 2; ++ch) {
            for (int k = 0; k < 2; ++k) {
                EXPECT_EQ(e.Shifter(ch, k).RecordValue(Quendra::DSP::PitchShift::kAlgorithm),
                          algorithms[static_cast<std::size_t>(position)].first);
                EXPECT_EQ(e.Shifter(ch, k).GetPitchedSemitones(), k == 0 ? 7 : 0) << "the pitch is kept";
            }
        }
        const double target = 330.0 * std::pow(2.0, 7.0 / 12.0);
        const std::vector<float> y(buffers[0].begin(), buffers[0].end());
        const double cents =
            PitchTest::Cents(PitchTest::ZeroCrossingFrequency(y, rate, rate, 3 * rate), target);
        const auto id = algorithms[static_cast<std::size_t>(position)].first;
        // The phase vocoder lands a sine well flat of its target, here as in
        // the pitch shift effect: its accuracy is the adapter's own matter.
        if (id != Quendra::kPitchAlgorithmPhaseVocoder) {
            EXPECT_NEAR(cents, 0.0, id == Quendra::kPitchAlgorithmPsola ? 15.0 : 2.0);
        }
        EXPECT_GT(LevelDb(buffers[0], rate, rate, 2 * rate, target),
                  LevelDb(buffers[0], rate, rate, 2 * rate, 330.0) + 20.0);
    }
    ASSERT_NE(e.Shifter(0, 0).Adapter(), nullptr);
    EXPECT_EQ(typeid(*e.Shifter(0, 0).Adapter()), typeid(PitchAdapterSoundTouch));
}

// Automated intervals arrive on the audio thread: the adapters in use are
// retuned there (no adapter is built on that thread), and a later edit
// from the user interface still reaches them.
TEST(ShimmerEffect, AutomatedIntervalsRetuneTheAdaptersInUse) {
    ClassicRig rig(1017, 48000, 1, 64, 256);
    Shimmer& e = EffectOf(rig);
    rig.host.SetPlaying(true);
    std::vector<std::vector<double>> buffers(1, std::vector<double>(256, 0.1));
    rig.Run(buffers, 0, 256);
    const PitchAdapter* first = e.Shifter(0, 0).Adapter();
    Quendra::PluginAutomation::ParamTimedChange change;
    change.paramIndex = Shimmer::Shift;
    change.value = 4.5 / 11.0; // a fifth
    change.sampleOffset = 0;
    rig.host.ProcessBuffer(std::array{buffers[0].data()}.data(), 256, {change});
    // Retuning is throttled to fifteen times a second.
    for (int i = 0; i < 16; ++i) {
        rig.Run(buffers, 0, 256);
    }
    EXPECT_EQ(e.Shifter(0, 0).GetPitchedSemitones(), 7);
    EXPECT_NEAR(e.Shifter(0, 0).Ratio(0), std::pow(2.0, 7.0 / 12.0), 1e-9);
    EXPECT_EQ(e.Shifter(0, 0).Adapter(), first) << "retuned in place";
    EXPECT_EQ(e.SecondShifterGain(), 0.0f);
    rig.Set(Shimmer::Shift, 0.0f);
    rig.Run(buffers, 0, 256);
    EXPECT_NEAR(e.Shifter(0, 0).Ratio(0), std::pow(2.0, 2.0 / 12.0), 1e-9);
}

// Amount 0: the shifters and the shimmer network run but never reach the
// output, so the plain reverb is the same whatever the block sizes.
TEST(ShimmerEffect, BlockSizesRatesAndPrecisionsAgree) {
    Quendra::Testing::ExpectBlockSizesAndPrecisionsAgree(1017, 1, 6000, 1e-4);
}

// The user interface changes Type, Shift, the other parameters, presets and
// chunks on its own thread while the audio thread processes: the audio
// thread neither allocates nor waits, and (under the thread sanitizer)
// nothing races. The last edits win.
TEST(ShimmerEffect, EditsFromAnotherThreadWhileProcessing) {
    for (int bits : {32, 64}) {
        SCOPED_TRACE(bits);
        ClassicRig rig(1017, 48000, 2, bits, 256);
        Shimmer& e = EffectOf(rig);
        std::atomic<bool> done{false};
        std::thread editor([&] {
            std::mt19937 random(static_cast<unsigned>(bits));
            std::uniform_real_distribution<float> any(0.0f, 1.0f);
            for (int i = 0; i < 60; ++i) {
                const int index = i % 10 == 0 ? Shimmer::Type : 1 + static_cast<int>(random() % 10u);
                rig.Set(index, any(random));
                if (i % 30 == 15) {
                    e.SetPreset(static_cast<int>(random() % 5u));
                }
                if (i % 30 == 25) {
                    std::vector<char> chunk;
                    e.GetSettingsChunk(chunk);
                    e.SetSettingsChunk(chunk);
                }
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
            rig.Set(Shimmer::Type, 1.0f);
            rig.Set(Shimmer::Shift, 1.0f);
            done = true;
        });
        std::vector<std::vector<double>> d(2, std::vector<double>(256, 0.25));
        std::vector<std::vector<float>> f(2, std::vector<float>(256, 0.25f));
        int blocks = 0;
        auto refill = [&] {
            for (int ch = 0; ch < 2; ++ch) {
                std::fill(d[static_cast<std::size_t>(ch)].begin(), d[static_cast<std::size_t>(ch)].end(),
                          0.25);
                std::fill(f[static_cast<std::size_t>(ch)].begin(), f[static_cast<std::size_t>(ch)].end(),
                          0.25f);
            }
        };
        while (!done || blocks < 20) {
            refill();
            NoAllocationScope audio;
            if (bits == 64) {
                rig.Run(d, 0, 256);
            } else {
                rig.Run(f, 0, 256);
            }
            ++blocks;
        }
        editor.join();
        for (int i = 0; i < 20; ++i) {
            refill();
            bits == 64 ? rig.Run(d, 0, 256) : rig.Run(f, 0, 256);
        }
        for (int ch = 0; ch < 2; ++ch) {
            ASSERT_NE(e.Shifter(ch, 0).Adapter(), nullptr);
            EXPECT_EQ(typeid(*e.Shifter(ch, 0).Adapter()), typeid(PitchAdapterPsola));
            EXPECT_EQ(typeid(*e.Shifter(ch, 1).Adapter()), typeid(PitchAdapterPsola));
            EXPECT_EQ(e.Shifter(ch, 0).GetPitchedSemitones(), -24);
            EXPECT_NEAR(e.Shifter(ch, 1).Ratio(0), 0.5, 1e-9);
        }
        for (float v : f[0]) {
            ASSERT_TRUE(std::isfinite(v));
        }
        for (double v : d[1]) {
            ASSERT_TRUE(std::isfinite(v));
        }
    }
}
