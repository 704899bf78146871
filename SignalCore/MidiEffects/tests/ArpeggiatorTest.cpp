#include "Bedrock/FrameworkBase/QuendraException.h"
#include "Bedrock/Realtime/tests/AllocationGuard.h"
#include "SignalCore/EffectFramework/tests/FakeBuiltinHost.h"
#include "SignalCore/MidiEffects/Arpeggiator2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

using namespace Quendra::DSP;
using Quendra::Testing::FakeBuiltinHost;
using Quendra::Testing::NoAllocationScope;

namespace {

// (status, note, velocity, offset) of an output event.
using Out = std::tuple<int, int, int, int>;

struct ArpRig {
    FakeBuiltinHost host;
    Arpeggiator2* arp = nullptr;
    long long position = 0;
    std::size_t seen = 0;
    std::unique_ptr<SortedEventsList> input = std::make_unique<SortedEventsList>();

    explicit ArpRig(float bpm = 120.0f) {
        EXPECT_TRUE(host.InstantiateEffect(2000));
        EXPECT_EQ(host.OnEffectInstantiation(false), 3) << "the preset named Default";
        host.SetSong(bpm, 4, 4);
        host.InitProcessing(48000, 2, 512, 64);
        arp = static_cast<Arpeggiator2*>(host.Effect());
        arp->SetTransportPlaying(true);
    }
    void Note(int note, int velocity, int offset, int channel = 0) {
        QuendraMidiEvent& e = input->events[input->count++];
        e = QuendraMidiEvent{};
        e.midiData[0] = static_cast<std::uint8_t>((velocity > 0 ? 0x90 : 0x80) | channel);
        e.midiData[1] = static_cast<std::uint8_t>(note);
        e.midiData[2] = static_cast<std::uint8_t>(velocity);
        e.deltaFrames = offset;
    }
    void Control(int controller, int offset) {
        QuendraMidiEvent& e = input->events[input->count++];
        e = QuendraMidiEvent{};
        e.midiData[0] = 0xB0;
        e.midiData[1] = static_cast<std::uint8_t>(controller);
        e.deltaFrames = offset;
    }
    // Runs blocks of 512 frames until `frames` have passed; returns what
    // came out, offsets made absolute.
    std::vector<Out> Run(int frames) {
        std::vector<Out> out;
        for (int done = 0; done < frames; done += 512) {
            const long long start = position;
            {
                NoAllocationScope audio;
                arp->ProcessEvents(position, 512, input.get());
            }
            input->count = 0;
            position += 512;
            const auto& events = host.OutputEvents();
            for (; seen < events.size(); ++seen) {
                const QuendraMidiEvent& e = events[seen];
                out.emplace_back(e.midiData[0], e.midiData[1], e.midiData[2],
                                 static_cast<int>(start + e.deltaFrames));
            }
        }
        return out;
    }
    static std::vector<int> NoteOns(const std::vector<Out>& out) {
        std::vector<int> notes;
        for (const auto& [status, note, velocity, offset] : out) {
            if ((status & 0xF0) == 0x90) {
                notes.push_back(note);
            }
        }
        return notes;
    }
};

} // namespace

TEST(Arpeggiator, StepTimingWithSwing) {
    ArpRig rig;
    rig.arp->DoSetParam(2, 0.5f, false); // swing 1.25
    rig.Note(60, 100, 0);
    const std::vector<Out> out = rig.Run(48000);
    // One key: every step releases it and plays it again.
    std::vector<int> times;
    for (const auto& [status, note, velocity, offset] : out) {
        if ((status & 0xF0) == 0x80) {
            times.push_back(offset);
        }
    }
    ASSERT_GE(times.size(), 4u);
    EXPECT_EQ(rig.arp->SamplesPerSubdivision(), 6000.0f);
    EXPECT_EQ(times[0], 4500) << "the first interval after construction is the short one";
    EXPECT_EQ(times[1], 12000);
    EXPECT_EQ(times[2], 16500);
    EXPECT_EQ(times[3], 24000);
    EXPECT_EQ(out[0], Out(0x90, 60, 100, 0)) << "the first key sounds at once";
}

TEST(Arpeggiator, PitchPoliciesOverThreeKeys) {
    struct Case {
        float mode;
        std::vector<int> keys; // in arrival order
        std::vector<int> notes;
    } cases[] = {
        {0.0f, {60, 64, 67}, {60, 64, 67, 60, 64, 67, 60}},
        {0.25f, {60, 64, 67}, {60, 67, 64, 60, 67, 64, 60}},
        {0.5f, {60, 64, 67}, {60, 64, 67, 64, 60, 64, 67}},
        {0.5f, {67, 60, 64}, {67, 64, 60, 64, 67, 64, 60}},
        {0.75f, {67, 60, 64}, {67, 64, 60, 64, 67, 64, 60}},
        {0.75f, {60, 64, 67}, {60, 64, 67, 64, 60, 64, 67}},
    };
    for (const Case& c : cases) {
        ArpRig rig;
        rig.arp->DoSetParam(0, c.mode, false);
        for (int key : c.keys) {
            rig.Note(key, 100, 0);
        }
        const std::vector<int> notes = ArpRig::NoteOns(rig.Run(6 * 6000 + 100));
        EXPECT_EQ(notes, c.notes) << c.mode << " from " << c.keys[0];
    }
    // Random never repeats a note with two or more keys, and two
    // instances draw independently of each other.
    ArpRig a, b;
    for (ArpRig* rig : {&a, &b}) {
        rig->arp->DoSetParam(0, 1.0f, false);
        for (int n : {60, 62, 64, 65}) {
            rig->Note(n, 100, 0);
        }
    }
    const std::vector<int> first = ArpRig::NoteOns(a.Run(48000));
    EXPECT_EQ(ArpRig::NoteOns(b.Run(48000)), first);
    for (std::size_t i = 1; i < first.size(); ++i) {
        EXPECT_NE(first[i], first[i - 1]);
    }
}

TEST(Arpeggiator, ExactEventsOfARunningArpeggio) {
    ArpRig rig;
    rig.Note(60, 100, 10);
    rig.Note(64, 90, 10);
    std::vector<Out> out = rig.Run(6144);
    const std::vector<Out> expected = {{0x90, 60, 100, 10}, {0x80, 60, 0, 6000}, {0x90, 64, 90, 6001}};
    EXPECT_EQ(out, expected);
    // Releasing the sounding key plays the other one at the release offset.
    rig.Note(64, 0, 100);
    out = rig.Run(512);
    const std::vector<Out> released = {{0x80, 64, 0, 6244}, {0x90, 60, 100, 6244}};
    EXPECT_EQ(out, released);
    // All notes off: released at 0, not passed on, keys forgotten.
    rig.Control(123, 5);
    out = rig.Run(512);
    EXPECT_EQ(out, std::vector<Out>{Out(0x80, 60, 0, 6656)});
    out = rig.Run(12000);
    EXPECT_TRUE(ArpRig::NoteOns(out).empty());
}

TEST(Arpeggiator, StepsSilenceAndTheSequencerTransposes) {
    // Use Steps: every second step is silent but still advances.
    ArpRig steps;
    steps.arp->DoSetParam(4, 1.0f, false);
    steps.arp->SetStepParameter(8 + 2 * 3 + 1, 0.5f); // step 2 at half velocity
    steps.Note(60, 100, 0);
    steps.Note(64, 100, 0);
    std::vector<Out> out = steps.Run(4 * 6000 + 100);
    std::vector<Out> ons;
    for (const Out& o : out) {
        if ((std::get<0>(o) & 0xF0) == 0x90) {
            ons.push_back(o);
        }
    }
    const std::vector<Out> expected = {{0x90, 60, 100, 0}, {0x90, 64, 50, 12001}, {0x90, 60, 100, 24001}};
    EXPECT_EQ(ons, expected);

    // The "Octaves" sequencer preset: one key, an octave below, the key,
    // an octave above, the key.
    ArpRig seq;
    int octaves = -1;
    for (int i = 0; i < seq.arp->NumPresets(); ++i) {
        if (seq.arp->GetPresetName(i) == "Octaves") {
            octaves = i;
        }
    }
    ASSERT_EQ(octaves, 8);
    seq.arp->SetPreset(octaves);
    seq.Run(512); // the changed mode resets first
    seq.Note(60, 100, 0);
    EXPECT_EQ(ArpRig::NoteOns(seq.Run(5 * 6000)), (std::vector<int>{48, 60, 72, 60, 48, 60}));
}

TEST(Arpeggiator, TransportJumpsStopsAndLateEvents) {
    ArpRig rig;
    rig.Note(60, 100, 0);
    rig.Note(67, 100, 0);
    rig.Run(512);
    // Stopping releases everything at offset 0 of the next block.
    rig.arp->SetTransportPlaying(false);
    std::vector<Out> out = rig.Run(512);
    EXPECT_EQ(out, std::vector<Out>{Out(0x80, 60, 0, 512)});

    // A jump restarts the grid one step after the new position.
    ArpRig jump;
    jump.Note(60, 100, 0);
    jump.Run(512);
    jump.position = 100000;
    out = jump.Run(6144);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], Out(0x80, 60, 0, 106000));

    // An event 1.5 blocks ahead arrives in the next block at half a block.
    ArpRig late;
    late.Note(72, 100, 768);
    EXPECT_TRUE(late.Run(512).empty());
    EXPECT_EQ(late.Run(512), std::vector<Out>{Out(0x90, 72, 100, 768)});
}

TEST(Arpeggiator, ParametersAndTexts) {
    Arpeggiator2 arp;
    arp.DoSetParam(2, 0.5f, false);
    EXPECT_FLOAT_EQ(arp.CurrentSettings().swing, 1.25f);
    EXPECT_FLOAT_EQ(arp.GetParam(2), 0.5f);
    EXPECT_EQ(arp.GetParameterFormattedText(2, 0.5), L"50%");
    EXPECT_EQ(arp.GetParameterFormattedText(2, 0.0), L"Off");
    arp.DoSetParam(4, 0.25f, false);
    arp.DoSetParam(3, 0.25f, false);
    EXPECT_EQ(arp.GetParam(4), 1.0f);
    EXPECT_EQ(arp.GetParam(3), 0.0f);
    EXPECT_EQ(arp.GetParameterFormattedText(4, 0.25), L"Off");
    arp.DoSetParam(0, 0.99f, false);
    EXPECT_EQ(arp.CurrentSettings().pitchPolicy, 3);
    arp.DoSetParam(0, 1.0f, false);
    EXPECT_EQ(arp.GetParameterFormattedText(0, 1.0), L"Random");
    EXPECT_EQ(arp.GetParameterFormattedText(1, 5.0 / 15.0), L"1/16");
    EXPECT_EQ(arp.GetParamName(5, false), L"Use Sequencer");
    EXPECT_EQ(arp.GetParamName(6, false), L"");
    arp.DoSetParam(265, -12.0f, false);
    EXPECT_EQ(arp.GetParam(265), -12.0f);
    EXPECT_EQ(arp.SeqSteps().Get(5).pitchOffset, -12);
    EXPECT_EQ(Arpeggiator2::GetParamFromStepProperty({true, 79, 2}), 487);
    const StepParamLocation back = Arpeggiator2::GetStepPropertyFromParam(487);
    EXPECT_TRUE(back.sequencer);
    EXPECT_EQ(back.step, 79);
    EXPECT_EQ(back.property, 2);
    EXPECT_FLOAT_EQ(arp.GetParamValueNormalizedFromText(2, "50"), 0.5f);
    EXPECT_EQ(arp.GetParamValueNormalizedFromText(2, "50x"), 0.0f);
    EXPECT_EQ(arp.GetParameterAvailableValues(1).size(), 16u);
    EXPECT_FALSE(arp.IsParameterEditableFromKeyboard(1));
    // Out-of-range indexes change nothing.
    arp.DoSetParam(488, 1.0f, false);
    arp.DoSetParam(-3, 1.0f, false);
    EXPECT_EQ(arp.GetParam(488), 0.0f);
    EXPECT_EQ(arp.GetParamCountReal(), 486);
    EXPECT_EQ(arp.GetParametersInfo()[0].type, 3);

    // Rows: removing row 0 of two moves steps 8..15 to 0..7.
    arp.DoSetParam(6, 2.0f, false);
    for (int i = 0; i < 16; ++i) {
        arp.SetStepParameter(8 + i * 3 + 2, static_cast<float>(i));
    }
    arp.DoSetParam(5, 0.0f, false);
    arp.RemoveStepEditorRow(0);
    EXPECT_EQ(arp.GetNumRows(), 1);
    EXPECT_EQ(arp.ArpSteps().Get(0).pitchOffset, 8);
    EXPECT_EQ(arp.ArpSteps().Get(7).pitchOffset, 15);
}

TEST(Arpeggiator, ColumnsFollowTheSongForQuarters) {
    struct Case {
        int numerator, denominator, columns, group;
    } cases[] = {{3, 4, 6, 3}, {5, 4, 10, 5}, {4, 4, 8, 4}, {6, 8, 8, 6}, {7, 8, 8, 7}};
    for (const Case& c : cases) {
        ArpRig rig;
        rig.host.SetSong(120.0f, c.numerator, c.denominator);
        rig.arp->DoSetParam(1, 0.0f, false);
        EXPECT_EQ(rig.arp->GetRhythmInfo(), std::make_pair(c.columns, c.group)) << c.numerator;
    }
    ArpRig triplets;
    triplets.arp->DoSetParam(1, 7.0f / 15.0f, false);
    EXPECT_EQ(triplets.arp->GetNumColumns(), 6);
}

TEST(Arpeggiator, ChunksAndPresets) {
    Arpeggiator2 fresh, arp;
    std::vector<char> initial;
    fresh.GetSettingsChunk(initial);
    ASSERT_EQ(initial.size(), 1964u);
    EXPECT_EQ(arp.NumPresets(), 17);
    EXPECT_EQ(arp.GetPresetName(0), "Aeolian");
    EXPECT_EQ(arp.GetPresetName(3), "Default");
    EXPECT_EQ(arp.GetPresetName(16), "Weird");
    arp.SetPreset(8);
    EXPECT_EQ(arp.GetParam(5), 1.0f);
    EXPECT_EQ(arp.SeqSteps().rows, 1);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(arp.GetParam(248 + i * 3 + 2),
                  (std::vector<float>{-12, 0, 12, 0})[static_cast<std::size_t>(i)]);
    }
    std::vector<char> octaves;
    arp.GetSettingsChunk(octaves);
    arp.SetPreset(3);
    std::vector<char> reset;
    arp.GetSettingsChunk(reset);
    EXPECT_EQ(reset, initial) << "Default is a new arpeggiator";
    arp.SetSettingsChunk(octaves);
    std::vector<char> again;
    arp.GetSettingsChunk(again);
    EXPECT_EQ(again, octaves);

    std::vector<char> other = octaves;
    other[0] = 7;
    arp.SetPreset(3);
    arp.SetSettingsChunk(other);
    arp.GetSettingsChunk(again);
    EXPECT_EQ(again, initial) << "another tag changes nothing";
    std::vector<char> cut(octaves.begin(), octaves.begin() + 100);
    EXPECT_THROW(arp.SetSettingsChunk(cut), QuendraException);
    // A huge row count from a damaged chunk plays safely.
    ArpRig rig;
    std::vector<char> damaged = octaves;
    const std::int32_t rows = 1000000;
    std::memcpy(damaged.data() + 996, &rows, 4);
    rig.arp->SetSettingsChunk(damaged);
    rig.Note(60, 100, 0);
    EXPECT_FALSE(ArpRig::NoteOns(rig.Run(24000)).empty());
}

// The user interface edits while the audio thread runs blocks.
TEST(Arpeggiator, EditsWhileProcessing) {
    ArpRig rig;
    std::atomic<bool> done{false};
    std::thread editor([&] {
        for (int i = 0; i < 400; ++i) {
            rig.arp->DoSetParam(i % 488, static_cast<float>(i % 7) / 6.0f, false);
            if (i % 40 == 0) {
                rig.arp->SetPreset(i % 17);
            }
        }
        done = true;
    });
    int blocks = 0;
    while (!done || blocks < 40) {
        if (blocks % 8 == 0) {
            rig.Note(60 + blocks % 12, 100, 3);
        }
        if (rig.host.OutputEvents().size() > 3500) {
            break; // the fake host's queue is full
        }
        rig.Run(512);
        ++blocks;
    }
    editor.join();
}

// A tempo change takes effect from the next block: the steps after it are
// spaced for the new tempo.
TEST(Arpeggiator, TempoChangesRespaceTheSteps) {
    ArpRig rig;
    rig.Note(60, 100, 0);
    rig.Note(64, 100, 0);
    std::vector<int> steps;
    auto collect = [&steps](const std::vector<Out>& out) {
        for (const auto& [status, note, velocity, offset] : out) {
            if ((status & 0xF0) == 0x90 && offset > 0) {
                steps.push_back(offset);
            }
        }
    };
    collect(rig.Run(12288)); // 120 BPM: a step every 6000 frames
    rig.host.SetSong(60.0f, 3, 4);
    collect(rig.Run(48128)); // 60 BPM: every 12000
    ASSERT_GE(steps.size(), 5u);
    EXPECT_EQ(steps[0], 6001);
    EXPECT_EQ(steps[1], 12001);
    for (std::size_t i = 3; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i] - steps[i - 1], 12000) << i;
    }
    rig.arp->DoSetParam(1, 0.0f, false);
    EXPECT_EQ(rig.arp->GetRhythmInfo(), std::make_pair(6, 3)) << "the signature drives 1/4's columns";
}
