#include "SignalCore/PitchCorrection/NoteHandler.h"
#include "SignalCore/PitchCorrection/MpeManager.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

using Quendra::MPE_Manager;
using Quendra::DSP::NoteHandler;
using Quendra::DSP::NoteHandlerStandalone;
using Quendra::DSP::QuendraMidiEvent;

namespace {

NoteHandlerStandalone Key(int root, int scale) {
    NoteHandlerStandalone h;
    h.setRootNote(static_cast<Quendra::Music::Notes>(root));
    h.setMusicScale(static_cast<Quendra::Music::Scale>(scale));
    return h;
}

} // namespace

TEST(NoteHandler, TableOfScalesAndNames) {
    NoteHandlerStandalone h;
    ASSERT_EQ(h.ScaleNames().size(), 49u);
    EXPECT_EQ(h.ScaleNames()[2], "Chromatic");
    EXPECT_EQ(h.ScaleNames()[37], "_____REMOVED_____");
    EXPECT_EQ(h.ScaleNames()[48], "Spanish Eight Tone");
    EXPECT_EQ(h.NoteNamesSharp()[6], "F#");
    EXPECT_EQ(h.NoteNamesFlat()[10], "Bb");
    for (int i = 0; i < NoteHandler::kScaleRows; ++i) {
        const auto& steps = h.Steps(i);
        const int sum = std::accumulate(steps.begin(), steps.end(), 0);
        if (i >= 49 && i <= 52) {
            EXPECT_TRUE(steps.empty()) << i;
        } else if (i == 2) {
            EXPECT_EQ(steps.size(), 11u);
        } else {
            EXPECT_EQ(sum, 12) << i;
        }
    }
    // Scale numbers past the table read as Major, 51 as Minor.
    struct Case {
        int given, stored;
    } cases[] = {{0, 0}, {48, 48}, {49, 0}, {50, 0}, {51, 1}, {52, 0}, {53, 0}};
    for (const Case& c : cases) {
        h.setMusicScale(static_cast<Quendra::Music::Scale>(c.given));
        EXPECT_EQ(h.getMusicScale(), c.stored) << c.given;
    }
    h.setRootNote(static_cast<Quendra::Music::Notes>(17));
    EXPECT_EQ(h.getRootNote(true), 17);
    EXPECT_EQ(Key(0, 4).getScaleLenght(), 5);
    EXPECT_EQ(Key(0, 2).getScaleLenght(), 11);
}

TEST(NoteHandler, CountsInScaleDegrees) {
    // (root, scale, interval, note) -> semitones
    struct Semitones {
        int root, scale, interval, note, semitones;
    } semitones[] = {
        {0, 0, 3, 64, 3},   {0, 0, 5, 64, 7},   {0, 0, -3, 64, -4}, {0, 0, 8, 64, 12}, {0, 0, 1, 64, 0},
        {0, 0, -1, 61, 0},  {0, 0, 3, 61, 3},   {0, 1, 3, 60, 3},   {0, 1, 3, 62, 3},  {2, 0, 3, 62, 4},
        {2, 0, 3, 66, 3},   {0, 2, 7, 60, 7},   {0, 2, -5, 60, -5}, {9, 1, 5, 69, 7},  {0, 4, 2, 60, 3},
        {0, 4, -2, 60, -2}, {0, 0, 15, 60, 24},
    };
    for (const Semitones& c : semitones) {
        EXPECT_EQ(Key(c.root, c.scale).getSemitonesFromMidiNote(c.interval, c.note), c.semitones)
            << "root " << c.root << " scale " << c.scale << " interval " << c.interval << " note " << c.note;
    }
    // (root, scale, note, reference) -> interval
    struct Interval {
        int root, scale, note, reference, interval;
    } intervals[] = {
        {0, 0, 64, 60, 3},  {0, 0, 61, 60, 1},  {0, 0, 72, 60, 8},   {0, 0, 84, 60, 8},
        {0, 0, 57, 60, -3}, {0, 0, 60, 60, 0},  {0, 0, 64, -1, 3},   {2, 0, 66, -1, 3},
        {0, 2, 67, 60, 7},  {0, 2, 90, 60, 12}, {0, 2, 30, 60, -12}, {0, 0, 36, 60, -8},
    };
    for (const Interval& c : intervals) {
        EXPECT_EQ(Key(c.root, c.scale).getIntervalFromNote(c.note, c.reference), c.interval)
            << "root " << c.root << " scale " << c.scale << " note " << c.note << " from " << c.reference;
    }
}

TEST(MpeManager, RegisteredParameterSequences) {
    std::vector<QuendraMidiEvent> sent;
    MPE_Manager mpe;
    EXPECT_EQ(mpe.SendRPNmessage(0, 6, 12, 4), 4) << "nothing bound";
    mpe.Bind([&sent](QuendraMidiEvent e) { sent.push_back(e); });

    struct Case {
        int channel, rpn, value, first, result;
        std::vector<std::pair<int, int>> controls;
    } cases[] = {
        {3, 0, 1, 10, 16, {{101, 0}, {100, 0}, {6, 1}, {38, 0}, {101, 127}, {100, 127}}},
        {0, 6, 12, 0, 5, {{101, 0}, {100, 6}, {6, 12}, {101, 127}, {100, 127}}},
        {5, 2, 64, 7, 12, {{101, 0}, {100, 2}, {6, 64}, {101, 127}, {100, 127}}},
        {16, 0, 1, 3, 3, {}},
    };
    for (const Case& c : cases) {
        sent.clear();
        EXPECT_EQ(mpe.SendRPNmessage(c.channel, c.rpn, c.value, c.first), c.result);
        ASSERT_EQ(sent.size(), c.controls.size()) << c.channel;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].type, 1);
            EXPECT_EQ(sent[i].deltaFrames, c.first + static_cast<int>(i));
            EXPECT_EQ(sent[i].midiData[0], 0xB0 | c.channel);
            EXPECT_EQ(sent[i].midiData[1], c.controls[i].first);
            EXPECT_EQ(sent[i].midiData[2], c.controls[i].second);
            EXPECT_EQ(sent[i].midiData[3], 0);
            EXPECT_EQ(sent[i].value, -1.0f);
        }
    }
}
