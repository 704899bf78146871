#include "SignalCore/EffectFramework/PitchShift.h"
#include "Bedrock/Realtime/tests/AllocationGuard.h"
#include "SignalCore/EffectFramework/tests/FakeBuiltinHost.h"
#include "SignalCore/PitchTime/PitchAdapterPsola.h"
#include "SignalCore/PitchTime/PitchAdapterRubberband.h"
#include "SignalCore/PitchTime/PitchAdapterSoundTouch.h"
#include "SignalCore/PitchTime/tests/PitchTestSignals.h"

#include "Bedrock/FrameworkBase/QuendraException.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <typeinfo>
#include <vector>

using Quendra::DSP::PitchShift;
using Quendra::Testing::FakeBuiltinHost;
using namespace PitchTest;

namespace {

struct Rig {
    FakeBuiltinHost host;
    PitchShift* effect = nullptr;

    explicit Rig(int rate = 48000, int channels = 2, int maxFrames = 512, int bits = 64) {
        EXPECT_TRUE(host.InstantiateEffect(1005));
        host.OnEffectInstantiation(true);
        effect = static_cast<PitchShift*>(host.Effect());
        host.InitProcessing(rate, channels, maxFrames, bits);
        effect->SetMaximumFramesPerBuffer(maxFrames);
    }

    // Runs a mono signal through every channel in blocks.
    template <typename T>
    std::vector<float> Run(const std::vector<float>& x, int block, int channels = 2) {
        std::vector<std::vector<T>> planes(static_cast<size_t>(channels),
                                           std::vector<T>(static_cast<size_t>(block)));
        std::vector<T*> pointers;
        for (auto& p : planes) {
            pointers.push_back(p.data());
        }
        std::vector<float> out;
        for (size_t at = 0; at + static_cast<size_t>(block) <= x.size(); at += static_cast<size_t>(block)) {
            for (auto& p : planes) {
                std::copy(x.begin() + static_cast<long>(at), x.begin() + static_cast<long>(at) + block,
                          p.begin());
            }
            host.ProcessBuffer(pointers.data(), block, {});
            out.insert(out.end(), planes[0].begin(), planes[0].end());
        }
        return out;
    }
};

std::vector<char> ChunkOf(const std::vector<std::int32_t>& words) {
    std::vector<char> chunk(words.size() * 4);
    std::memcpy(chunk.data(), words.data(), chunk.size());
    return chunk;
}

} // namespace

TEST(PitchShift, IdentityParametersAndPresets) {
    Rig rig;
    PitchShift& e = *rig.effect;
    EXPECT_EQ(e.GetName(), "Pitch Shift");
    EXPECT_EQ(e.GetParamCount(), 2);
    EXPECT_EQ(e.NumPresets(), 7);
    const auto algorithms = e.GetParameterAvailableValues(1);
    ASSERT_EQ(algorithms.size(), 6u);
    EXPECT_EQ(algorithms[0], "Default");
    const char* names[7] = {"(Default)",       "1 Octave Up",      "2 Semitones Up", "1 Semitone Up",
                            "1 Semitone Down", "2 Semitones Down", "1 Octave Down"};
    const int pitches[7] = {36000, 48000, 38000, 37000, 35000, 34000, 24000};
    for (int p = 0; p < 7; ++p) {
        EXPECT_EQ(e.GetPresetName(p), names[p]);
        e.SetPreset(p);
        EXPECT_EQ(e.RecordValue(0), pitches[p]);
        EXPECT_EQ(e.RecordValue(1), pitches[p]);
        EXPECT_EQ(e.RecordValue(4), 4);
        EXPECT_EQ(e.RecordValue(6), 3);
        EXPECT_EQ(e.RecordValue(21), 1);
        EXPECT_EQ(e.RecordValue(10), -900);
        EXPECT_EQ(e.RecordValue(16), -960);
    }
    struct Case {
        float v;
        std::int32_t record;
        const wchar_t* text;
    };
    const Case cases[] = {{0.5f, 36000, L"0.0 semitones"},
                          {0.75f, 48000, L"12.0 semitones"},
                          {0.0f, 12000, L"-24.0 semitones"},
                          {1.0f, 60000, L"24.0 semitones"}};
    for (const Case& c : cases) {
        rig.host.SetParameter(0, c.v);
        EXPECT_EQ(e.RecordValue(0), c.record);
        EXPECT_EQ(e.RecordValue(1), c.record);
        EXPECT_EQ(e.GetParameterFormattedText(0, c.v), c.text);
        EXPECT_NEAR(e.GetParamValueNormalizedFromText(0, std::to_string((c.record - 36000) / 1000)), c.v,
                    1e-6);
    }
    EXPECT_EQ(e.GetParamValueNormalizedFromText(0, "up"), -1.0f);
    // Algorithm positions: 0.2 is the second entry of six (id 2).
    rig.host.SetParameter(1, 0.2f);
    EXPECT_EQ(e.RecordValue(21), 2);
    EXPECT_FLOAT_EQ(e.GetParam(1), 0.2f);
    e.SetAlgorithmFromIndex(9);
    EXPECT_EQ(e.RecordValue(21), 2);
}

TEST(PitchShift, SettingsChunksOfBothFormsAndOldPitches) {
    Rig rig;
    PitchShift& e = *rig.effect;
    e.SetPreset(2);
    std::vector<char> chunk;
    e.GetSettingsChunk(chunk);
    ASSERT_EQ(chunk.size(), 92u);
    Rig other;
    other.effect->SetSettingsChunk(chunk);
    for (int i = 0; i < PitchShift::kRecordSize; ++i) {
        EXPECT_EQ(other.effect->RecordValue(i), e.RecordValue(i)) << i;
    }
    // The older form: 8-byte values whose low half is the value; old-style
    // pitches are converted.
    std::vector<std::int32_t> words = {7};
    for (int i = 0; i < PitchShift::kRecordSize; ++i) {
        std::int32_t value = i == 0 ? 3000 : (i == 1 ? 6000 : (i == 21 ? 3 : i));
        words.push_back(value);
        words.push_back(0);
    }
    std::vector<char> old = ChunkOf(words);
    ASSERT_EQ(old.size(), 180u);
    other.effect->SetSettingsChunk(old);
    EXPECT_EQ(other.effect->GetEffectWord(), 7);
    EXPECT_EQ(other.effect->RecordValue(0), 36000);
    EXPECT_EQ(other.effect->RecordValue(1), 47999);
    EXPECT_EQ(other.effect->RecordValue(21), 3);
    EXPECT_EQ(other.effect->RecordValue(10), 10);
    // Damaged sizes are refused and change nothing.
    for (size_t size : {0u, 3u, 91u, 96u, 179u}) {
        std::vector<char> damaged(size, 1);
        EXPECT_THROW(other.effect->SetSettingsChunk(damaged), QuendraException) << size;
        EXPECT_EQ(other.effect->RecordValue(0), 36000);
    }
}

// Pitch changes reach the adapter at most fifteen times a second, and moves
// under five thousandths of a semitone not at all.
TEST(PitchShift, RetuningIsThrottled) {
    Rig rig(48000, 2, 480);
    PitchShift& e = *rig.effect;
    const std::vector<float> silence(48000, 0.0f);
    rig.Run<double>(std::vector<float>(4800, 0.0f), 480);
    EXPECT_DOUBLE_EQ(e.Ratio(0), 1.0);
    e.DoSetParamPlain(0, 36004.0f, true);
    e.DoSetParamPlain(1, 36004.0f, true);
    // Plain edits always count; a normalised one of 4 thousandths does not.
    rig.Run<double>(std::vector<float>(4800, 0.0f), 480);
    EXPECT_NEAR(e.Ratio(0), std::pow(2.0, 4.0 / 12000.0), 1e-12);
    rig.host.SetParameter(0, (36008.5f - 12000.0f) / 48000.0f);
    rig.Run<double>(std::vector<float>(4800, 0.0f), 480);
    EXPECT_NEAR(e.Ratio(0), std::pow(2.0, 4.0 / 12000.0), 1e-12) << "a 4/1000 move is held back";
    rig.host.SetParameter(0, 0.75f);
    // Within the same fifteenth of a second: not yet.
    rig.host.SetParameter(0, 0.5f + 7.0f / 48.0f);
    rig.Run<double>(std::vector<float>(480, 0.0f), 480);
    const double first = e.Ratio(0);
    rig.host.SetParameter(0, 0.75f);
    rig.Run<double>(std::vector<float>(480, 0.0f), 480);
    EXPECT_EQ(e.Ratio(0), first);
    rig.Run<double>(std::vector<float>(3200, 0.0f), 320);
    EXPECT_NEAR(e.Ratio(0), 2.0, 1e-9);
}

// The effect shifts by what its pitch says and reports the adapter's delay,
// which is the delay measured at its output.
TEST(PitchShift, ShiftsAndReportsItsLatency) {
    for (int algorithm : {1, 3, 6}) {
        for (int bits : {32, 64}) {
            Rig rig(48000, 2, 512, bits);
            PitchShift& e = *rig.effect;
            e.DoSetParamPlain(2, static_cast<float>(algorithm), true);
            rig.host.SetParameter(0, 0.5f + 7.0f / 48.0f);
            const std::vector<float> tone = HarmonicTone(200.0, 48000, 48000 * 2);
            const std::vector<float> out =
                bits == 64 ? rig.Run<double>(tone, 512) : rig.Run<float>(tone, 512);
            const double target = 200.0 * std::pow(2.0, 7.0 / 12.0);
            const double cents = Cents(AutocorrelationFrequency(out, 48000, out.size() / 2, 8192), target);
            EXPECT_NEAR(cents, 0.0, 12.0) << algorithm << " " << bits;
            EXPECT_GT(e.GetLatency(), 0) << algorithm;
            EXPECT_EQ(e.GetLatency(), e.Adapter()->GetLatency());

            // Unison: the onset of a tone comes out the latency later.
            Rig unison(48000, 2, 512, bits);
            unison.effect->DoSetParamPlain(2, static_cast<float>(algorithm), true);
            std::vector<float> x(48000, 0.0f);
            const std::vector<float> burst = Sine(500.0, 48000, 24000);
            std::copy(burst.begin(), burst.end(), x.begin() + 12000);
            const std::vector<float> y = bits == 64 ? unison.Run<double>(x, 512) : unison.Run<float>(x, 512);
            int first = -1;
            for (size_t i = 0; i < y.size(); ++i) {
                if (std::fabs(y[i]) > 0.25f) {
                    first = static_cast<int>(i);
                    break;
                }
            }
            EXPECT_NEAR(first - 12000, unison.effect->GetLatency(), 300) << algorithm;
        }
    }
}

// A new algorithm's adapter is built on the main thread: the audio thread
// swaps it in without allocating, and the old one is freed by the main
// thread.
TEST(PitchShift, AlgorithmChangeSwapsAdaptersWithoutAllocatingOnTheAudioThread) {
    Rig rig(48000, 2, 256);
    PitchShift& e = *rig.effect;
    rig.host.SetParameter(0, 0.6f);
    rig.Run<double>(std::vector<float>(48000, 0.0f), 256);
    ASSERT_NE(e.Adapter(), nullptr);
    EXPECT_EQ(typeid(*e.Adapter()), typeid(PitchAdapterSoundTouch));
    for (int id : {3, 6, 4, 1}) {
        SCOPED_TRACE(id);
        e.DoSetParamPlain(2, static_cast<float>(id), true);
        std::vector<double> l(256, 0.1), r(256, 0.1);
        double* p[2] = {l.data(), r.data()};
        {
            Quendra::Testing::NoAllocationScope audio;
            rig.host.ProcessBuffer(p, 256, {});
            for (int i = 0; i < 40; ++i) {
                rig.host.ProcessBuffer(p, 256, {});
            }
        }
        ASSERT_NE(e.Adapter(), nullptr);
        if (id == 6) {
            EXPECT_EQ(typeid(*e.Adapter()), typeid(PitchAdapterPsola));
        } else if (id == 1) {
            EXPECT_EQ(typeid(*e.Adapter()), typeid(PitchAdapterSoundTouch));
        } else {
            EXPECT_EQ(typeid(*e.Adapter()), typeid(PitchAdapterRubberband));
        }
    }
}

TEST(PitchShift, StartingPlaybackClearsTheAdaptersHistory) {
    Rig rig(48000, 1, 512);
    rig.host.SetPlaying(false);
    rig.host.SetParameter(0, 0.55f);
    const std::vector<float> tone = Sine(300.0, 48000, 48000);
    rig.Run<double>(tone, 512, 1);
    // Right after playback starts the adapter is empty again: its first
    // block is silent, as after creation.
    rig.host.SetPlaying(true);
    std::vector<double> block(512, 0.3);
    double* p[1] = {block.data()};
    rig.host.ProcessBuffer(p, 512, {});
    EXPECT_EQ(block[0], 0.0);
    // Stopping does not clear it.
    rig.host.SetPlaying(false);
    for (int i = 0; i < 20; ++i) {
        std::fill(block.begin(), block.end(), 0.3);
        rig.host.ProcessBuffer(p, 512, {});
    }
    std::fill(block.begin(), block.end(), 0.3);
    rig.host.ProcessBuffer(p, 512, {});
    EXPECT_NE(block[0], 0.0);
}

// Edits from the user-interface thread while the audio thread processes:
// algorithm changes and pitch moves arrive intact and nothing is shared
// unguarded (the thread sanitizer pass runs this too).
TEST(PitchShift, EditsWhileProcessingOnAnotherThread) {
    Rig rig(48000, 2, 256);
    PitchShift& e = *rig.effect;
    std::atomic<bool> running{true};
    std::thread audio([&] {
        std::vector<double> l(256, 0.1), r(256, 0.1);
        double* p[2] = {l.data(), r.data()};
        while (running.load()) {
            rig.host.ProcessBuffer(p, 256, {});
        }
    });
    const int ids[] = {3, 6, 1, 2, 4, 1};
    for (int round = 0; round < 6; ++round) {
        e.DoSetParamPlain(2, static_cast<float>(ids[round]), true);
        e.SetPitchFromSemitones(static_cast<float>(round - 3));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    running.store(false);
    audio.join();
    rig.Run<double>(std::vector<float>(4096, 0.0f), 256);
    ASSERT_NE(e.Adapter(), nullptr);
    EXPECT_EQ(typeid(*e.Adapter()), typeid(PitchAdapterSoundTouch));
    EXPECT_EQ(e.GetPitchedSemitones(), 2);
    EXPECT_NEAR(e.Ratio(0), std::pow(2.0, 2.0 / 12.0), 1e-9);
}

// Retuned by hand-over, pitch moves arrive as adapters built for them: the
// audio thread follows every move without retuning (SoundTouch would
// allocate) and without freeing, however quickly the moves and algorithm
// changes come.
TEST(PitchShift, RetuningByHandOverNeverAllocatesOnTheAudioThread) {
    Rig rig(48000, 1, 256);
    PitchShift& e = *rig.effect;
    e.SetRetuneByHandOver(true);
    rig.Run<double>(std::vector<float>(4096, 0.0f), 256, 1);
    std::vector<double> block(256, 0.1);
    double* p[1] = {block.data()};
    const int steps[] = {7, -12, 3, 12, -5};
    for (int semitones : steps) {
        e.SetPitchFromSemitones(static_cast<float>(semitones));
        {
            Quendra::Testing::NoAllocationScope audio;
            rig.host.ProcessBuffer(p, 256, {});
        }
        EXPECT_NEAR(e.Ratio(0), std::pow(2.0, semitones / 12.0), 1e-9) << semitones;
        EXPECT_EQ(typeid(*e.Adapter()), typeid(PitchAdapterSoundTouch));
    }
    // Moves and algorithm changes in quick succession from another thread.
    std::atomic<bool> running{true};
    std::thread audio([&] {
        std::vector<double> own(256, 0.1);
        double* q[1] = {own.data()};
        while (running.load()) {
            Quendra::Testing::NoAllocationScope scope;
            rig.host.ProcessBuffer(q, 256, {});
        }
    });
    for (int round = 0; round < 8; ++round) {
        e.DoSetParamPlain(2, static_cast<float>(round % 2 == 0 ? 6 : 1), true);
        e.SetPitchFromSemitones(static_cast<float>(round));
    }
    running.store(false);
    audio.join();
    rig.Run<double>(std::vector<float>(4096, 0.0f), 256, 1);
    EXPECT_EQ(typeid(*e.Adapter()), typeid(PitchAdapterSoundTouch));
    EXPECT_NEAR(e.Ratio(0), std::pow(2.0, 7.0 / 12.0), 1e-9);
}
