#include "QuendraCore/TimeBase/TimeConversion.h"
#include "QuendraCore/TrackContent/InstrumentTempo.h"
#include "QuendraCore/TrackContent/MidiEnvelope.h"
#include "QuendraCore/TrackContent/MidiEvents.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

MidiEventController* Controller(const MBT& at, int number, float value, int mode = MidiEvent::kHold) {
    auto* event = new MidiEventController();
    event->SetPosition(at);
    event->controller = number;
    event->node.value = value;
    event->node.interpolation = mode;
    return event;
}

MidiEventNote* Note(const MBT& at, int pitch, int lengthTicks, float velocity = 100.0f) {
    auto* note = new MidiEventNote();
    note->SetPosition(at);
    note->pitch = pitch;
    note->length = lengthTicks;
    note->node.value = velocity;
    return note;
}

std::vector<MBT> Positions(const MidiList& list) {
    std::vector<MBT> out;
    list.Iterate([&out](MidiEvent& e) {
        out.push_back(e.GetPosition());
        return true;
    });
    return out;
}

} // namespace

TEST(MidiList, OrderedInsertionGoesBeforeEqualPositionsAndAppendingKeepsOrder) {
    MidiList list;
    list.AddEvent(Controller(MBT(1, 2, 0), 1, 10), true, false);
    list.AddEvent(Controller(MBT(1, 1, 0), 2, 20), true, false);
    list.AddEvent(Controller(MBT(1, 2, 0), 3, 30), true, true);
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list[1]->GetKey(), 3) << "the later-added event goes first among equals";
    EXPECT_EQ(list[2]->GetKey(), 1);
    EXPECT_EQ(list.GetLastAdded()->GetKey(), 3);
    EXPECT_EQ(list[3], nullptr);
    EXPECT_EQ(list[-1], nullptr);

    MidiList appended;
    appended.AddEvent(Controller(MBT(1, 2, 0), 1, 0), false, false);
    appended.AddEvent(Controller(MBT(1, 1, 0), 2, 0), false, false);
    appended.AddEvent(Controller(MBT(1, 2, 0), 3, 0), false, false);
    appended.Sort();
    EXPECT_EQ(appended[1]->GetKey(), 1);
    EXPECT_EQ(appended[2]->GetKey(), 3);
}

TEST(MidiList, NotesIntersectByStartOrByEndInsideTheRange) {
    struct Case {
        MBT start, end;
        bool intersects;
    };
    // A note from 1:1:0 to 3:1:0 (8 beats of 960 ticks).
    const Case cases[] = {
        {MBT(2, 1, 0), MBT(2, 2, 0), false},
        {MBT(1, 1, 0), MBT(1, 2, 0), true},
        {MBT(2, 1, 0), MBT(3, 2, 0), true},
    };
    std::unique_ptr<MidiEventNote> note(Note(MBT(1, 1, 0), 60, 8 * 960));
    for (const Case& c : cases) {
        EXPECT_EQ(note->Intersects(c.start, c.end), c.intersects) << c.start.ToString();
    }
    MidiList list;
    list.AddEvent(Note(MBT(1, 1, 0), 60, 8 * 960), false, false);
    list.AddEvent(Note(MBT(1, 4, 0), 62, 960 + 100), false, false);
    list.Clear(MBT(2, 1, 0), MBT(2, 2, 0));
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list[0]->GetKey(), 60);
}

TEST(MidiList, FitIntoCutsTheHeadOrTheTailOfANote) {
    std::unique_ptr<MidiEventNote> head(Note(MBT(1, 1, 0), 60, 2 * 960));
    EXPECT_TRUE(head->FitInto(MBT(1, 2, 0), MBT(3, 1, 0)));
    EXPECT_EQ(head->GetPosition(), MBT(1, 2, 0));
    EXPECT_EQ(head->length, 960);

    std::unique_ptr<MidiEventNote> tail(Note(MBT(1, 2, 0), 60, 4 * 960));
    EXPECT_TRUE(tail->FitInto(MBT(1, 1, 0), MBT(1, 3, 0)));
    EXPECT_EQ(tail->length, 960);

    std::unique_ptr<MidiEventNote> before(Note(MBT(1, 1, 0), 60, 960));
    EXPECT_FALSE(before->FitInto(MBT(1, 2, 0), MBT(2, 1, 0)));
    EXPECT_EQ(before->GetPosition(), MBT(1, 1, 0));

    std::unique_ptr<MidiEventNote> zero(Note(MBT(1, 3, 0), 60, 100));
    zero->SetPositionEnd(MBT(1, 2, 0));
    EXPECT_EQ(zero->length, 0);
}

TEST(MidiList, SelectionIncludesBothEndsAndStopsAfterTheEnd) {
    MidiList list;
    list.AddEvent(Controller(MBT(1, 1, 0), 1, 0), false, false);
    list.AddEvent(Controller(MBT(1, 3, 0), 2, 0), false, false);
    list.AddEvent(Controller(MBT(2, 1, 0), 3, 0), false, false);
    list.AddEvent(Controller(MBT(1, 2, 0), 4, 0), false, false); // after the end in list order
    // One beat at 120 BPM and 44100 Hz is 22050 samples.
    list.Select(TimeUnitSpan(22050, 2 * 22050));
    EXPECT_FALSE(list[0]->IsSelected());
    EXPECT_TRUE(list[1]->IsSelected());
    EXPECT_FALSE(list[2]->IsSelected());
    EXPECT_FALSE(list[3]->IsSelected()) << "the walk stops at the first event after the end";
    EXPECT_EQ(list.SelectionSize(), 1);
}

TEST(MidiList, PasteStopsAtTheFirstEventEndingBeyondTheRange) {
    MidiList source;
    source.AddEvent(Note(MBT(1, 1, 0), 60, 480), false, false);
    source.AddEvent(Note(MBT(1, 2, 0), 62, 4 * 960), false, false);
    source.AddEvent(Note(MBT(1, 3, 0), 64, 100), false, false);
    MidiList all;
    source.PasteInto(all, MBT(1, 1, 0), MBT(2, 1, 0), MBT(2, 1, 0), true);
    EXPECT_EQ(Positions(all), (std::vector<MBT>{MBT(2, 1, 0), MBT(2, 2, 0), MBT(2, 3, 0)}));
    MidiList ranged;
    source.PasteInto(ranged, MBT(1, 1, 0), MBT(2, 1, 0), MBT(2, 3, 0), false);
    EXPECT_EQ(ranged.GetCount(), 1);
}

TEST(MidiList, TickResolutionChangesScaleTicksOnly) {
    MidiList list;
    list.AddEvent(Controller(MBT(3, 2, 240), 1, 0), false, false);
    list.Coverti_ticks_per_quarter(96, 480);
    EXPECT_EQ(list[0]->GetPosition(), MBT(3, 2, 48));
}

TEST(MidiList, KeyPressureBecomesPerNoteExpressionOfTheEarlierNote) {
    MidiList list;
    list.AddEvent(Note(MBT(1, 1, 0), 60, 960), false, false);
    auto* pressure = new MidiEventPolyAftertouch();
    pressure->key = 60;
    pressure->node.value = 50;
    pressure->SetPosition(MBT(1, 1, 480));
    list.AddEvent(pressure, false, false);
    auto* same = new MidiEventPolyAftertouch();
    same->key = 62;
    same->SetPosition(MBT(1, 2, 0));
    list.AddEvent(Note(MBT(1, 2, 0), 62, 960), false, false);
    list.AddEvent(same, false, false);
    list.FixPolyAftertouchEvents(true);
    ASSERT_EQ(list.GetCount(), 2);
    const MidiList& expression = list[0]->GetEventNote()->PerNoteEvents();
    ASSERT_EQ(expression.GetCount(), 1);
    EXPECT_EQ(expression[0]->GetType(), MidiEvent::Aftertouch);
    EXPECT_EQ(expression[0]->GetPosition(), MBT(1, 1, 480));
    EXPECT_EQ(list[1]->GetEventNote()->PerNoteEvents().GetCount(), 0);
}

TEST(MidiList, TypeIteratorsFilterByKindAndKey) {
    MidiList list;
    list.AddEvent(Note(MBT(1, 1, 0), 60, 10), false, false);
    list.AddEvent(Note(MBT(1, 1, 0), 61, 10), false, false);
    list.AddEvent(Controller(MBT(1, 1, 0), 7, 0), false, false);
    list.AddEvent(Controller(MBT(1, 1, 0), 10, 0), false, false);
    list.AddEvent(Note(MBT(1, 2, 0), 60, 10), false, false);
    auto count = [&](MidiEvent::EventType kind, int key) {
        Quendra::Model::IteratorPtr<MidiEvent*> it(list.GetIteratorForType(kind, key));
        std::vector<int> indexes;
        for (it->First(); !it->IsDone(); it->Next()) {
            indexes.push_back(it->GetIndex());
        }
        return indexes;
    };
    EXPECT_EQ(count(MidiEvent::Note, 60), (std::vector<int>{0, 4}));
    EXPECT_EQ(count(MidiEvent::Controller, 7), (std::vector<int>{2}));
    EXPECT_EQ(count(MidiEvent::PolyAftertouch, 99), (std::vector<int>{}));
}

TEST(MidiList, IndexAccessOnALongListIsDirect) {
    MidiList list;
    for (int i = 0; i < 10000; ++i) {
        list.AddEvent(Controller(MBT(1 + i / 4, 1 + i % 4, 0), i % 128, 0), false, false);
    }
    EXPECT_EQ(list[9999]->GetPosition(), MBT(2500, 4, 0));
    EXPECT_EQ(list.GetElementAt(5000)->GetPosition(), MBT(1251, 1, 0));
    EXPECT_EQ(list.GetTotalLength(), MBT(2500, 4, 0));
}

TEST(MidiListOperations, MirroringKeepsNoteLengthsAndDropsLaterEvents) {
    MidiList list;
    list.AddEvent(Note(MBT(1, 2, 0), 60, 960), false, false);
    list.AddEvent(Controller(MBT(2, 1, 0), 7, 0), false, false);
    list.AddEvent(Controller(MBT(2, 2, 0), 7, 0), false, false);
    std::unique_ptr<MidiList> mirrored(MidiListOperations::InvertSequenceAroundPosition(list, MBT(2, 1, 0)));
    ASSERT_EQ(mirrored->GetCount(), 2);
    EXPECT_EQ(mirrored->GetFirst()->GetPositionTicks(), 0)
        << "the event at the position mirrors to its start";
    EXPECT_EQ(mirrored->GetLast()->GetPositionTicks(), 4 * 960 - 2 * 960);
    EXPECT_EQ(mirrored->GetLast()->GetEventNote()->length, 960);

    std::unique_ptr<MidiList> same(MidiListOperations::AddOffset(list, MBT(1, 1, 0)));
    EXPECT_EQ(Positions(*same), Positions(list));
    MidiList empty;
    EXPECT_EQ(std::unique_ptr<MidiList>(MidiListOperations::InvertSequenceAroundPosition(empty, MBT(2, 1, 0)))
                  ->GetCount(),
              0);
}

TEST(MidiList, RecordingInsertsFromItsRunningPositionAndOverwritesOldEvents) {
    MidiList list;
    list.AddEvent(Controller(MBT(1, 1, 0), 1, 0), false, false);
    list.AddEvent(Controller(MBT(1, 3, 0), 2, 0), false, false);
    list.AddEvent(Controller(MBT(2, 1, 0), 3, 0), false, false);
    list.SetNotesStatusWasInMidilist(true);
    int running = -1;
    list.AddEventFrom(Controller(MBT(1, 2, 0), 9, 0), running);
    EXPECT_EQ(running, 1);
    list.AddEventFrom(Controller(MBT(1, 3, 0), 10, 0), running);
    EXPECT_EQ(running, 2) << "before the event already at that position";
    EXPECT_EQ(list.GetLastAdded()->GetKey(), 10);

    int erase = -1;
    // One beat is 22050 samples: erase from beat 2 up to measure 2.
    list.EraseExistingNotesInRecordingSpan(22050, 4 * 22050, erase);
    std::vector<int> keys;
    list.Iterate([&keys](MidiEvent& e) {
        keys.push_back(e.GetKey());
        return true;
    });
    EXPECT_EQ(keys, (std::vector<int>{1, 9, 10, 3}));
    EXPECT_EQ(erase, 3);
}

namespace {
class MapSource : public Quendra::TimeConversion::TempoMapSource {
public:
    tempo_map map;
    tempo_map& GetTempoMap() override { return map; }
};
} // namespace

TEST(InstrumentTempo, ChangesAreFoundByIndexAndByTime) {
    MapSource source;
    source.map.SetDefaults();
    source.map.push_back(TempoChange::MakeTempo(MBT(9, 1, 0), 90000));
    source.map.push_back(TempoChange::MakeMeter(MBT(9, 1, 0), 6, 8));
    source.map.push_back(TempoChange::MakeMeter(MBT(12, 1, 0), 7, 3));
    source.map.sanity_check();
    Quendra::TimeConversion::SetTempoMapSource(&source);
    tempo_map& map = source.map;
    EXPECT_EQ(DoGetTempoIndexForTime(MBT(5, 1, 0).ToTicks(map)), 0);
    EXPECT_EQ(DoGetTempoIndexForTime(MBT(9, 1, 0).ToTicks(map)), 1);
    std::int64_t ticks = 0;
    std::int32_t bpm100 = 0;
    EXPECT_EQ(DoGetTempoAt(1, &ticks, &bpm100), 0);
    EXPECT_EQ(bpm100, 9000);
    EXPECT_EQ(ticks, MBT(9, 1, 0).ToTicks(map));
    EXPECT_EQ(DoGetTempoAt(2, &ticks, &bpm100), 1);
    std::int32_t measure = 0;
    std::int32_t numerator = 0;
    std::int32_t beat = -7;
    EXPECT_EQ(DoGetMeterAt(1, &measure, &numerator, &beat), 0);
    EXPECT_EQ(numerator, 6);
    EXPECT_EQ(beat, 3);
    Quendra::TimeConversion::SetTempoMapSource(nullptr);
}

namespace {
TimeUnitMulti Ticks(std::int64_t ticks) {
    return TimeUnitMulti(TimeUnitMulti::Ticks, ticks);
}
} // namespace

TEST(MidiEnvelope, ARunShowsOneControllerAndEditsOnlyIt) {
    MidiList list;
    list.AddEvent(Controller(MBT(1, 1, 0), 7, 10), false, false);
    list.AddEvent(Controller(MBT(1, 2, 0), 10, 20), false, false);
    list.AddEvent(Note(MBT(1, 2, 0), 60, 100), false, false);
    list.AddEvent(Controller(MBT(1, 3, 0), 7, 30), false, false);
    EnvelopeDataContainerMidilist volume(&list, MidiEvent::Controller, 7, false);
    int nodes = 0;
    for (auto it = volume.GetIterator(); !it->IsDone(); it->Advance()) {
        ++nodes;
    }
    EXPECT_EQ(nodes, 2);
    EXPECT_TRUE(volume.NodeExists(Ticks(1920)));
    EXPECT_FALSE(volume.NodeExists(Ticks(960)));

    vol_evol_data curved(64.5f, 2);
    MidiEvent* added = volume.AddNodeEvent(Ticks(480), curved, true, false);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->GetValue(), 64.5f);
    EXPECT_EQ(added->node.interpolation, 2);
    EXPECT_EQ(volume.AddNodeEvent(Ticks(480), vol_evol_data(1.0f), true, false), added);
    EXPECT_EQ(volume.AddNodeEvent(Ticks(100), vol_evol_data(1.0f), true, true), nullptr)
        << "before the last added node";

    volume.Select(Ticks(0), Ticks(0));
    EXPECT_FALSE(volume.AnySelected());
    volume.Clear(false);
    EXPECT_FALSE(volume.NotEmpty());
    EXPECT_EQ(list.GetCount(), 2) << "the other controller and the note stay";
}

TEST(MidiEnvelope, ValuesInterpolateBetweenNodesAndCopiesAreIndependent) {
    MidiList list;
    list.AddEvent(Controller(MBT(1, 1, 0), 7, 0, static_cast<int>(EnveloperIntepolation::linear)), false,
                  false);
    list.AddEvent(Controller(MBT(1, 2, 0), 7, 100), false, false);
    EnvelopeDataContainerMidilist view(&list, MidiEvent::Controller, 7, false);
    EXPECT_NEAR(view.GetInterpolatedValue(Ticks(480), nullptr, nullptr), 50.0f, 0.5f);
    EXPECT_EQ(view.GetInterpolatedValue(Ticks(5000), nullptr, nullptr), 100.0f);
    EnvelopeDataContainerMidilist copy(&list, MidiEvent::Controller, 7, true);
    list.Clear();
    EXPECT_TRUE(copy.NotEmpty());
    EXPECT_FALSE(view.NotEmpty());
    EnvelopeDataContainerMidilist empty(&list, MidiEvent::PitchBend, 0, false);
    EXPECT_EQ(empty.GetInterpolatedValue(Ticks(10), nullptr, nullptr), 0.0f);
}
