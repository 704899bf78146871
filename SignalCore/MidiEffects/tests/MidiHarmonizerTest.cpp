#include "SignalCore/MidiEffects/MidiHarmonizer.h"
#include "Bedrock/FrameworkBase/QuendraException.h"
#include "Bedrock/Realtime/tests/AllocationGuard.h"
#include "SignalCore/EffectFramework/tests/FakeBuiltinHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

using namespace Quendra::DSP;
using Quendra::MidiEffects::MidiHarmonizer;
using Quendra::Testing::FakeBuiltinHost;
using Quendra::Testing::NoAllocationScope;

namespace {

// (status, data 1, data 2, offset)
using Out = std::tuple<int, int, int, int>;

struct HarmonizerRig {
    FakeBuiltinHost host;
    MidiHarmonizer* mh = nullptr;
    long long position = 512;
    std::size_t seen = 0;
    std::unique_ptr<SortedEventsList> input = std::make_unique<SortedEventsList>();

    // single: every voice on output channel 0 instead of MPE.
    explicit HarmonizerRig(bool single = false) {
        EXPECT_TRUE(host.InstantiateEffect(2001));
        host.OnEffectInstantiation(true);
        host.InitProcessing(48000, 2, 512, 64);
        mh = static_cast<MidiHarmonizer*>(host.Effect());
        if (single) {
            mh->SetInputOutputMidiChannel(false, 0);
        }
        Block(); // the first update pass
    }
    // Only voice 0 sounds, with the given interval, at full velocity.
    void OneVoice(float interval) {
        mh->setParamPlainFromVoice(MidiHarmonizer::Bypass, 1.0f, 1);
        mh->setParamPlainFromVoice(MidiHarmonizer::Interval, interval, 0);
        mh->setParamPlainFromVoice(MidiHarmonizer::Velocity, 1.0f, 0);
        Block();
    }
    void Event(int status, int d1, int d2, int offset) {
        QuendraMidiEvent& e = input->events[input->count++];
        e = QuendraMidiEvent{};
        e.midiData[0] = static_cast<std::uint8_t>(status);
        e.midiData[1] = static_cast<std::uint8_t>(d1);
        e.midiData[2] = static_cast<std::uint8_t>(d2);
        e.deltaFrames = offset;
    }
    std::vector<Out> Block(int frames = 512) {
        {
            NoAllocationScope audio;
            mh->ProcessEvents(position, frames, input.get());
        }
        input->count = 0;
        position += frames;
        std::vector<Out> out;
        const auto& events = host.OutputEvents();
        for (; seen < events.size(); ++seen) {
            const QuendraMidiEvent& e = events[seen];
            out.emplace_back(e.midiData[0], e.midiData[1], e.midiData[2], e.deltaFrames);
        }
        return out;
    }
    // Note-ons only, as (channel, note).
    static std::vector<std::pair<int, int>> NoteOns(const std::vector<Out>& out) {
        std::vector<std::pair<int, int>> ons;
        for (const auto& [status, d1, d2, offset] : out) {
            if ((status & 0xF0) == 0x90) {
                ons.emplace_back(status & 0x0F, d1);
            }
        }
        return ons;
    }
};

} // namespace

TEST(MidiHarmonizer, DefaultPresetPlaysAFifthAndAnOctave) {
    HarmonizerRig rig;
    EXPECT_NEAR(rig.mh->getParamPlainFromVoice(MidiHarmonizer::Interval, 0), 8.0f * 8.0f / 12.0f, 1e-5);
    EXPECT_EQ(rig.mh->getParamPlainFromVoice(MidiHarmonizer::Interval, 1), 8.0f);
    rig.Event(0x90, 60, 100, 10);
    const std::vector<Out> expected = {
        {0x91, 67, 67, 10}, {0xE1, 0, 64, 11}, {0x92, 72, 64, 12}, {0xE2, 0, 64, 13}};
    EXPECT_EQ(rig.Block(), expected) << "the played note itself is not passed on";
    rig.Event(0x80, 60, 0, 3);
    const std::vector<Out> released = {{0x81, 67, 0, 3}, {0x82, 72, 0, 4}};
    EXPECT_EQ(rig.Block(), released);
    // Velocity 0 in a note-on is a note-off.
    rig.Event(0x90, 62, 100, 0);
    rig.Block();
    rig.Event(0x90, 62, 0, 0);
    EXPECT_TRUE(HarmonizerRig::NoteOns(rig.Block()).empty());
}

TEST(MidiHarmonizer, IntervalsCountScaleSteps) {
    // (scale, root, interval, played) -> harmony note
    struct Case {
        int scale, root;
        float interval;
        int played, harmony;
    } cases[] = {
        {0, 0, 3, 64, 67},  {0, 0, 5, 64, 71}, {0, 0, -3, 64, 60}, {0, 0, 8, 60, 72},  {0, 0, 1, 60, 60},
        {0, 0, -1, 62, 62}, {1, 0, 3, 60, 63}, {2, 0, 1, 60, 61},  {2, 0, -1, 60, 59}, {0, 2, 3, 62, 66},
    };
    for (const Case& c : cases) {
        HarmonizerRig rig(true);
        rig.mh->setKey(c.scale, c.root);
        rig.OneVoice(c.interval);
        rig.Event(0x90, c.played, 100, 0);
        const auto ons = HarmonizerRig::NoteOns(rig.Block());
        ASSERT_EQ(ons.size(), 1u) << c.scale << " " << c.interval;
        EXPECT_EQ(ons[0], std::make_pair(0, c.harmony)) << "scale " << c.scale << " interval " << c.interval;
    }
    // Harmony beyond the MIDI range is dropped.
    HarmonizerRig high(true);
    high.mh->setKey(2, 0);
    high.OneVoice(12);
    high.Event(0x90, 120, 100, 0);
    EXPECT_TRUE(HarmonizerRig::NoteOns(high.Block()).empty());
}

// Two voices on one note: struck once; the first release hands it over.
TEST(MidiHarmonizer, SharedNotesAcrossVoices) {
    for (bool single : {false, true}) {
        HarmonizerRig rig(single);
        rig.mh->setKey(0, 0);
        rig.mh->setParamPlainFromVoice(MidiHarmonizer::Interval, 0, 0);
        rig.mh->setParamPlainFromVoice(MidiHarmonizer::Interval, 1, 1);
        rig.mh->setParamPlainFromVoice(MidiHarmonizer::Velocity, 1.0f, 0);
        rig.mh->setParamPlainFromVoice(MidiHarmonizer::Velocity, 0.5f, 1);
        rig.Block();
        rig.Event(0x90, 60, 100, 0);
        const auto ons = HarmonizerRig::NoteOns(rig.Block());
        EXPECT_EQ(ons.size(), 1u) << single;
        // Voice 0 lets go first (interval change): the note passes to voice 1.
        rig.mh->setParamPlainFromVoice(MidiHarmonizer::Interval, 3, 0);
        const std::vector<Out> out = rig.Block();
        if (single) {
            const std::vector<Out> expected = {{0x90, 60, 50, 2}, {0x90, 64, 100, 3}};
            EXPECT_EQ(out, expected) << "no note-off on a shared channel; struck again for voice 1";
        } else {
            ASSERT_GE(out.size(), 3u);
            EXPECT_EQ(out[0], Out(0x81, 60, 0, 1));
            EXPECT_EQ(out[1], Out(0x92, 60, 50, 2));
        }
    }
}

TEST(MidiHarmonizer, RulesSilenceAndReplaceIntervals) {
    HarmonizerRig rig(true);
    rig.mh->setKey(0, 0);
    rig.OneVoice(3);
    rig.mh->onSetShiftPerNote(0, 62, 98.0f, false);
    rig.Event(0x90, 62, 100, 0);
    EXPECT_EQ(HarmonizerRig::NoteOns(rig.Block()), (std::vector<std::pair<int, int>>{{0, 0}}))
        << "rule 98 plays note 0";
    // A pitch-class rule while E is held re-sounds it: 0.75 of -8..8 is +4 semitones.
    rig.Event(0x90, 64, 100, 0);
    rig.Block();
    rig.mh->onSetShiftPerNote(0, 132 + 4, 0.75f, false);
    const std::vector<Out> out = rig.Block();
    const std::vector<Out> expected = {{0x80, 67, 0, 1}, {0x90, 68, 100, 2}};
    EXPECT_EQ(out, expected);
    EXPECT_EQ(rig.mh->getShiftPerNotePlain(0, 76), 4);
    EXPECT_EQ(rig.mh->getShiftPerNotePlain(0, 65), 99);
    // Without held notes rule edits send nothing.
    rig.Event(0x80, 62, 0, 0);
    rig.Event(0x80, 64, 0, 0);
    rig.Block();
    rig.mh->onClearAdvancedRules();
    EXPECT_TRUE(rig.Block().empty());
    EXPECT_TRUE(rig.mh->Rules().empty());
}

TEST(MidiHarmonizer, DelaysChannelsAndPitchBend) {
    HarmonizerRig rig(true);
    rig.mh->setKey(0, 0);
    rig.OneVoice(0);
    rig.mh->setParamPlainFromVoice(MidiHarmonizer::DelayNoteOn, 50, 0);
    rig.mh->setParamPlainFromVoice(MidiHarmonizer::DelayNoteOff, 10, 0);
    rig.Block();
    rig.Event(0x90, 60, 100, 0); // fires after 2400 frames
    std::vector<int> onBlock, offBlock;
    for (int b = 0; b < 14; ++b) {
        if (b == 6) {
            rig.Event(0x80, 60, 0, 100); // 10 ms < 50 ms: 60 ms, 2880 + 100 frames
        }
        for (const auto& [status, d1, d2, offset] : rig.Block()) {
            ((status & 0xF0) == 0x90 ? onBlock : offBlock).push_back(b * 512 + offset);
        }
    }
    EXPECT_EQ(onBlock, std::vector<int>{2560}) << "at the start of the block that reaches the countdown";
    EXPECT_EQ(offBlock, std::vector<int>{12 * 512});

    // Input channel 3 drops every other channel, controllers too.
    rig.mh->SetInputOutputMidiChannel(true, 3);
    rig.Block();
    rig.Event(0x90, 60, 100, 0);
    rig.Event(0xB0, 7, 100, 1);
    EXPECT_TRUE(rig.Block().empty());
    rig.Event(0xB3, 7, 100, 1);
    EXPECT_EQ(rig.Block(), std::vector<Out>{Out(0xB3, 7, 100, 1)});

    // Pitch bend: passed through outside MPE mode, copied to the voices in it.
    rig.Event(0xE3, 0, 70, 5);
    EXPECT_EQ(rig.Block(), std::vector<Out>{Out(0xE3, 0, 70, 5)});
    HarmonizerRig mpe;
    mpe.Event(0xE0, 0, 70, 5);
    const std::vector<Out> copies = {{0xE1, 0, 70, 7}, {0xE2, 0, 70, 8}};
    EXPECT_EQ(mpe.Block(), copies);
}

TEST(MidiHarmonizer, MuteReleasesAndBypassesTheVoice) {
    HarmonizerRig rig;
    rig.mh->setKey(0, 0); // Major itself, not the preset's 49
    rig.Block();
    rig.Event(0x90, 60, 100, 0);
    rig.Block();
    rig.mh->SetVoiceMuteSoloState(0, Quendra::DSP::VocalHarmonizer::VoiceMuted);
    const std::vector<Out> out = rig.Block();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], Out(0x81, 67, 0, 0));
    EXPECT_EQ(rig.mh->getParamPlainFromVoice(MidiHarmonizer::Bypass, 0), 1.0f);
    rig.mh->SetVoiceMuteSoloState(0, Quendra::DSP::VocalHarmonizer::VoiceNormal);
    EXPECT_EQ(HarmonizerRig::NoteOns(rig.Block()), (std::vector<std::pair<int, int>>{{1, 67}}));
}

TEST(MidiHarmonizer, ParametersAndTexts) {
    MidiHarmonizer mh;
    mh.setParamPlainFromVoice(MidiHarmonizer::SelectedVoice, 3, -1);
    mh.DoSetParam(14, 0.5f, false);
    EXPECT_EQ(mh.getParamPlainFromVoice(MidiHarmonizer::Velocity, 3), 1.0f);
    EXPECT_EQ(mh.getParamPlainFromVoice(MidiHarmonizer::Velocity, 1), 0.6402393f);
    struct Conversion {
        int index;
        float normalised, plain;
    } conversions[] = {{12, 0.49f, 0.0f}, {12, 0.5f, 1.0f}, {2, 0.5f, 6.0f},   {5, 0.75f, 1.25f},
                       {5, 0.0f, 0.0f},   {6, 0.5f, 0.0f},  {8, 1.0f, 127.0f}, {10, 0.5f, 125.0f}};
    for (const Conversion& c : conversions) {
        EXPECT_FLOAT_EQ(mh.normToPlain(c.index, c.normalised), c.plain) << c.index;
    }
    EXPECT_FLOAT_EQ(mh.plainToNorm(5, 1.0f), 0.5f);
    EXPECT_FLOAT_EQ(mh.plainToNorm(6, 0.0f), 0.5f);
    EXPECT_EQ(mh.normToPlain(113, 0.5f), 0.0f);
    EXPECT_EQ(mh.getParamIndexFromVoice(13, 11), 112);
    EXPECT_EQ(mh.getParamIndexFromVoice(13, 12), 0);

    // Interval texts in Major (the default preset's scale 49).
    struct Text {
        float interval;
        const wchar_t* text;
    } texts[] = {{1, L"Unison"}, {0, L"Unison"}, {-1, L"Unison"}, {3, L"+3"},
                 {8, L"+Oct"},   {-8, L"-Oct"},  {-4, L"-4"}};
    for (const Text& t : texts) {
        EXPECT_EQ(mh.GetParameterFormattedText(6, mh.plainToNorm(6, t.interval)), t.text) << t.interval;
    }
    EXPECT_EQ(mh.GetParameterFormattedText(8, mh.plainToNorm(8, 60)), L"C 5");
    EXPECT_EQ(mh.GetParameterFormattedText(10, mh.plainToNorm(10, 120)), L"120 ms");
    EXPECT_EQ(mh.GetParameterFormattedText(7, 1.0), L"On");
    EXPECT_EQ(mh.GetParameterFormattedText(0, 0.0), L"Enum");
    EXPECT_EQ(mh.GetParameterFormattedText(5, 0.5), L"100");
    EXPECT_EQ(mh.GetParameterAvailableValues(1)[0], "A");
    EXPECT_EQ(mh.GetParameterAvailableValues(0).size(), 49u);
    EXPECT_EQ(mh.GetParameterAvailableValues(9), std::vector<std::string>{"error"});
    EXPECT_EQ(mh.GetParamName(200, false), L"error");
    EXPECT_FLOAT_EQ(mh.GetParamValueNormalizedFromText(14, "1.5"), 1.0f);
    EXPECT_EQ(mh.GetParamValueNormalizedFromText(14, "x"), -1.0f);
}

namespace {

std::vector<char> Words(const std::vector<std::int32_t>& ints, const std::vector<float>& floats) {
    std::vector<char> bytes(4 * (ints.size() + floats.size()));
    std::memcpy(bytes.data(), ints.data(), 4 * ints.size());
    std::memcpy(bytes.data() + 4 * ints.size(), floats.data(), 4 * floats.size());
    return bytes;
}

// A vocal harmonizer chunk: header, 7 (or 9) globals, 12 voices of 9.
std::vector<char> VocalChunk(int version, bool withRule) {
    std::vector<float> values = {1, 14, 0, 0, 1, 0.5f, 2};
    if (version >= 4) {
        values.push_back(0.01f);
        values.push_back(0.2f);
    }
    for (int v = 0; v < 12; ++v) {
        // Volume, Pan, FollowNote, Note, Interval, Fine Tune, Delay, Formant, Bypass
        const std::vector<float> voice = {0.5f, -1.0f,           0, 64, static_cast<float>(v % 5), 10, 20,
                                          0.3f, v > 2 ? 1.0f : 0};
        values.insert(values.end(), voice.begin(), voice.end());
    }
    std::vector<char> bytes = Words({34783902, version, 117}, values);
    if (version >= 3) {
        std::vector<char> rules = withRule ? Words({1, 1, 64}, {98.0f}) : Words({0}, {});
        bytes.insert(bytes.end(), rules.begin(), rules.end());
    }
    if (version >= 4) {
        const std::vector<char> trailer = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
        bytes.insert(bytes.end(), trailer.begin(), trailer.end());
    }
    return bytes;
}

} // namespace

TEST(MidiHarmonizer, ChunksOfEveryLayout) {
    MidiHarmonizer mh;
    mh.setParamPlainFromVoice(MidiHarmonizer::FineTune, 33, 4);
    std::vector<char> chunk;
    mh.GetSettingsChunk(chunk);
    ASSERT_EQ(chunk.size(), 12u + 4u * 113u);
    MidiHarmonizer other;
    other.SetSettingsChunk(chunk);
    std::vector<char> again;
    other.GetSettingsChunk(again);
    EXPECT_EQ(again, chunk);

    // Version 1 has no channel values: its values fill 0, 1, 2, 5, 6...
    std::vector<float> v1(111, 0.0f);
    v1[3] = 0.75f; // lands on voice 0's Velocity
    std::vector<std::int32_t> header = {97346348, 1, 113};
    std::vector<char> old = Words(header, v1);
    other.SetInputOutputMidiChannel(false, 2);
    other.SetSettingsChunk(old);
    EXPECT_EQ(other.GetInputOutputMidiChannel(false), 16);
    EXPECT_EQ(other.getParamPlainFromVoice(MidiHarmonizer::Velocity, 0), 0.75f);
    EXPECT_TRUE(other.MpeMode());

    // More than 113 values: the rest are read and dropped.
    std::vector<float> many(120, 1.0f);
    std::vector<char> big = Words({97346348, 2, 120}, many);
    EXPECT_NO_THROW(other.SetSettingsChunk(big));
    std::vector<char> cut(chunk.begin(), chunk.begin() + 40);
    EXPECT_THROW(other.SetSettingsChunk(cut), QuendraException);

    for (int version : {2, 3, 4}) {
        MidiHarmonizer mh2;
        std::vector<char> vocal = VocalChunk(version, true);
        mh2.SetSettingsChunk(vocal);
        EXPECT_EQ(mh2.getParamPlainFromVoice(MidiHarmonizer::RootNote, 0), 2.0f) << version;
        EXPECT_EQ(mh2.getParamPlainFromVoice(MidiHarmonizer::SelectedVoice, 0), 2.0f);
        EXPECT_EQ(mh2.getParamPlainFromVoice(MidiHarmonizer::Interval, 3), 3.0f);
        EXPECT_EQ(mh2.getParamPlainFromVoice(MidiHarmonizer::XPosition, 3), 0.0f);
        EXPECT_EQ(mh2.getParamPlainFromVoice(MidiHarmonizer::DelayNoteOn, 3), 20.0f);
        EXPECT_EQ(mh2.getParamPlainFromVoice(MidiHarmonizer::DelayNoteOff, 3), 0.0f);
        EXPECT_EQ(mh2.getParamPlainFromVoice(MidiHarmonizer::Bypass, 3), 1.0f);
        EXPECT_EQ(mh2.getShiftPerNotePlain(1, 64), version >= 3 ? 98 : 99);
        std::vector<char> shortened = VocalChunk(version, true);
        shortened.resize(shortened.size() - 5);
        EXPECT_THROW(mh2.SetSettingsChunk(shortened), QuendraException) << version;
    }
}

TEST(MidiHarmonizer, LoadedChunkFollowsItsOutputChannel) {
    HarmonizerRig rig;
    MidiHarmonizer source;
    source.SetInputOutputMidiChannel(false, 5);
    std::vector<char> chunk;
    source.GetSettingsChunk(chunk);
    rig.mh->SetSettingsChunk(chunk);
    rig.Block();
    EXPECT_FALSE(rig.mh->MpeMode());
    source.SetInputOutputMidiChannel(false, 16);
    source.GetSettingsChunk(chunk);
    rig.mh->SetSettingsChunk(chunk);
    const std::vector<Out> out = rig.Block();
    EXPECT_TRUE(rig.mh->MpeMode());
    int rpn = 0;
    for (const auto& [status, d1, d2, offset] : out) {
        rpn += (status & 0xF0) == 0xB0 && d1 == 100 && d2 != 127 ? 1 : 0;
    }
    EXPECT_EQ(rpn, 13) << "the zone and twelve pitch-bend ranges are announced";
}

TEST(MidiHarmonizer, KeyDetectionDurations) {
    HarmonizerRig rig;
    rig.Event(0x90, 64, 100, 0);
    rig.Block();
    rig.Block();
    EXPECT_EQ(rig.mh->NoteDurations()[4], 512u);
    EXPECT_EQ(rig.mh->MinNoteDuration(), 12000);
    rig.position = 0;
    rig.Block();
    EXPECT_EQ(rig.mh->NoteDurations()[4], 0u);
}

TEST(MidiHarmonizer, EditsWhileProcessing) {
    HarmonizerRig rig;
    std::atomic<bool> done{false};
    std::thread editor([&] {
        for (int i = 0; i < 300; ++i) {
            rig.mh->DoSetParam(i % 113, static_cast<float>(i % 5) / 4.0f, false);
            rig.mh->onSetShiftPerNote(i % 12, 60 + i % 12, 0.25f, true);
            if (i % 50 == 0) {
                rig.mh->SetVoiceMuteSoloState(i % 12, Quendra::DSP::VocalHarmonizer::VoiceMuted);
                rig.mh->onClearAdvancedRules();
            }
        }
        done = true;
    });
    int blocks = 0;
    while ((!done || blocks < 20) && rig.host.OutputEvents().size() < 3000) {
        rig.Event(0x90, 60 + blocks % 12, 100, 0);
        rig.Event(0x80, 60 + (blocks + 6) % 12, 0, 10);
        rig.Block();
        ++blocks;
    }
    editor.join();
}
