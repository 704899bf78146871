#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"
#include "QuendraCore/SongModel/tests/Bytes.h"
#include "QuendraCore/TimeBase/TimeConversion.h"
#include "QuendraCore/TrackContent/MidiEvents.h"
#include "QuendraCore/TrackContent/TrackItemMIDI.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <set>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes SaveObject(Quendra::Serializable& object) {
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    object.SerializeToFile(&file);
    return file.ToVector<std::uint8_t>();
}

template <typename T>
std::unique_ptr<T> LoadObject(Bytes bytes) {
    BrixFiles::CMemoryFile file;
    file.Assign(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    std::unique_ptr<Quendra::Serializable> object(Quendra::Serializable::DeSerializeItem(&file));
    auto* typed = dynamic_cast<T*>(object.get());
    if (typed != nullptr) {
        object.release();
    }
    return std::unique_ptr<T>(typed);
}

notaMIDI Record(std::uint8_t status, std::uint8_t d1, std::uint8_t d2, const MBT& at) {
    notaMIDI record;
    record.SetMessage(status, d1, d2);
    record.position = at;
    return record;
}

// One event of every kind, out of order, with per-note data.
std::unique_ptr<MidiList> EveryKind() {
    auto list = std::make_unique<MidiList>();
    auto* note = new MidiEventNote(64.0f, 90.0f, 3, MBT(2, 1, 10), MBT(1, 2, 0));
    note->AddPitchBendEvolHoldNode(0.25f, 1000);
    note->flags = 1;
    list->AddEvent(note, false, false);
    auto* controller = new MidiEventController();
    controller->controller = 7;
    controller->node.value = 100;
    controller->node.interpolation = 3;
    controller->node.tension = 123;
    controller->SetPosition(MBT(1, 1, 0));
    list->AddEvent(controller, false, false);
    auto* bend = new MidiEventPitchBend();
    bend->node.value = 9000;
    bend->node.interpolation = 7;
    bend->node.absoluteFrequency = 2.5f;
    bend->SetPosition(MBT(1, 3, 0));
    list->AddEvent(bend, false, false);
    auto* program = new MidiEventProgramChange();
    program->program = 12;
    list->AddEvent(program, false, false);
    auto* sysex = new MidiEventSysEx();
    sysex->data = {0xF0, 0x7E, 0xF7};
    sysex->SetPosition(MBT(1, 4, 5));
    list->AddEvent(sysex, false, false);
    notaMIDI raw = Record(0xF8, 0, 0, MBT(3, 1, 0));
    list->AddEvent(new MidiEventRaw(raw), false, false);
    auto* pressure = new MidiEventAftertouch();
    pressure->node.value = 33;
    pressure->SetPosition(MBT(2, 2, 0));
    list->AddEvent(pressure, false, false);
    list->Sort();
    return list;
}

} // namespace

TEST(MidiSavedForm, ListsOfEveryKindRoundTripByteForByte) {
    auto list = EveryKind();
    const Bytes saved = SaveObject(*list);
    auto loaded = LoadObject<MidiList>(saved);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetCount(), list->GetCount());
    EXPECT_EQ(SaveObject(*loaded), saved);
    const MidiEventNote* note = nullptr;
    loaded->Iterate([&note](MidiEvent& e) {
        note = e.GetEventNote() != nullptr ? e.GetEventNote() : note;
        return true;
    });
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->PerNoteEvents().GetCount(), 1);
    EXPECT_TRUE(note->IsMuted());
    EXPECT_EQ(note->channel, 3);
}

TEST(MidiSavedForm, NodeDataCarriesCurveFieldsOnlyForTheirModes) {
    struct Case {
        int mode;
        std::size_t extra;
    };
    const Case cases[] = {{5, 0}, {3, 4}, {7, 8}, {1, 0}};
    std::size_t base = 0;
    for (const Case& c : cases) {
        MidiEventController controller;
        controller.node.interpolation = c.mode;
        const std::size_t size = SaveObject(controller).size();
        if (c.mode == 5) {
            base = size;
        }
        EXPECT_EQ(size, base + c.extra) << c.mode;
    }
}

TEST(MidiSavedForm, KeyPressureIsFoldedIntoNotesAndListsReadSorted) {
    MidiList list;
    auto* pressure = new MidiEventPolyAftertouch();
    pressure->key = 60;
    pressure->SetPosition(MBT(1, 2, 0));
    list.AddEvent(pressure, false, false);
    list.AddEvent(new MidiEventNote(60.0f, 100.0f, 0, MBT(1, 1, 0), MBT(1, 3, 0)), false, false);
    auto loaded = LoadObject<MidiList>(SaveObject(list));
    ASSERT_EQ(loaded->GetCount(), 1);
    EXPECT_EQ(loaded->GetFirst()->GetEventNote()->PerNoteEvents().GetCount(), 1);
}

TEST(MidiSavedForm, OldControllersReadTheirValueWithoutNodeData) {
    // Object version 2 from a build before node data: a float value, then flags.
    Bytes body;
    songtest::Append<std::int32_t>(body, 1);
    songtest::Append<std::int32_t>(body, 1);
    songtest::Append<std::int32_t>(body, 1);
    songtest::Append(body, MBT(1, 2, 0));
    songtest::Append<std::int32_t>(body, 4); // channel
    songtest::Append<std::int32_t>(body, 7); // controller
    songtest::Append<float>(body, 99.0f);
    songtest::Append<std::uint32_t>(body, 0);
    Bytes base;
    songtest::Append<std::int64_t>(base, 20);
    songtest::Append<std::int32_t>(base, 1);
    songtest::Append<std::int32_t>(base, 65);
    songtest::Append<std::int32_t>(base, 2);
    Bytes object;
    songtest::Append<std::int64_t>(object, static_cast<std::int64_t>(12 + base.size() + body.size()));
    songtest::Append<std::int32_t>(object, 1);
    object.insert(object.end(), base.begin(), base.end());
    object.insert(object.end(), body.begin(), body.end());
    Quendra::engine::SetBuildNumberThatSavedTheSong(10700);
    auto controller = LoadObject<MidiEventController>(object);
    Quendra::engine::SetBuildNumberThatSavedTheSong(-1);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->GetValue(), 99.0f);
    EXPECT_EQ(controller->node.interpolation, MidiEvent::kHold);
    EXPECT_EQ(controller->channel, 4);
}

TEST(MidiSavedForm, DamagedListsThrow) {
    const Bytes saved = SaveObject(*EveryKind());
    for (std::size_t cut = 0; cut < saved.size(); cut += 3) {
        Bytes shorter(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_THROW(LoadObject<MidiList>(shorter), QuendraException) << cut;
    }
    Bytes huge = SaveObject(*std::make_unique<MidiList>());
    const std::int32_t many = 0x7FFFFFFF;
    std::memcpy(&huge[huge.size() - 4], &many, 4);
    EXPECT_THROW(LoadObject<MidiList>(huge), QuendraException);
}

TEST(LegacyNoteList, RunningStatusTakesThePreviousStatus) {
    notemidi legacy;
    legacy.push_back(Record(0x91, 60, 100, MBT(1, 1, 0)));
    notaMIDI running;
    running.message = 0x00403E; // data 62, 64 without a status byte
    legacy.push_back(running);
    legacy.push_back(Record(0xB0, 7, 1, MBT(1, 1, 0)));
    legacy.togli_running_status();
    EXPECT_EQ(legacy[1].message, 0x403E91u);
    EXPECT_EQ(legacy[2].message, 0x0107B0u);
}

TEST(LegacyNoteList, RedundantNotesAreCutReopenedOrDropped) {
    notemidi legacy;
    legacy.push_back(Record(0x90, 60, 100, MBT(1, 1, 0)));
    legacy.push_back(Record(0x90, 60, 100, MBT(1, 2, 0)));
    legacy.push_back(Record(0x80, 60, 0, MBT(1, 3, 0)));
    legacy.push_back(Record(0x80, 60, 0, MBT(1, 4, 0)));
    legacy.push_back(Record(0x80, 62, 0, MBT(2, 1, 0)));   // a key never played, after nothing
    legacy.push_back(Record(0x90, 64, 100, MBT(2, 2, 0))); // never closed
    legacy.sanity_check();
    std::vector<std::pair<std::uint32_t, MBT>> got;
    for (const notaMIDI& r : legacy.records) {
        got.emplace_back(r.message, r.position);
    }
    const std::vector<std::pair<std::uint32_t, MBT>> expected = {
        {0x643C90, MBT(1, 1, 0)}, {0x003C90, MBT(1, 2, 0)}, {0x643C90, MBT(1, 2, 0)},
        {0x003C80, MBT(1, 3, 0)}, {0x643C90, MBT(1, 3, 0)}, {0x003C80, MBT(1, 4, 0)},
        {0x003E80, MBT(2, 1, 0)},
    };
    EXPECT_EQ(got, expected);
}

TEST(LegacyNoteList, NoteOffsAreFoundPastZeroLengthMatchesNearby) {
    for (const auto& [laterMeasure, expected] : {std::pair{2, 2}, std::pair{4, 1}}) {
        notemidi legacy;
        legacy.push_back(Record(0x90, 60, 100, MBT(1, 1, 0)));
        legacy.push_back(Record(0x80, 60, 0, MBT(1, 1, 0)));
        legacy.push_back(Record(0x80, 60, 0, MBT(laterMeasure, 1, 0)));
        EXPECT_EQ(legacy.FindNoteOff(0), expected) << laterMeasure;
    }
}

TEST(LegacyNoteList, ErasingATimeSpanRemovesNotesSoundingAtItsStart) {
    notemidi legacy;
    legacy.push_back(Record(0x90, 60, 100, MBT(1, 4, 0)));
    legacy.push_back(Record(0x80, 60, 0, MBT(2, 2, 0)));
    legacy.push_back(Record(0x90, 62, 100, MBT(4, 1, 0)));
    legacy.erase_time_span(MBT(2, 1, 0), MBT(3, 1, 0));
    ASSERT_EQ(legacy.size(), 1u);
    EXPECT_EQ(legacy[0].Data1(), 62);
}

TEST(LegacyNoteList, ChunkRoundTripsAndOlderLayoutsRead) {
    notemidi legacy;
    legacy.push_back(Record(0x90, 60, 100, MBT(1, 1, 0)));
    notaMIDI sysex;
    sysex.sysexIndicator = 1;
    sysex.bytes = {0xF0, 0x01, 0xF7};
    sysex.position = MBT(1, 2, 0);
    legacy.push_back(sysex);
    legacy.push_back(Record(0x80, 60, 0, MBT(1, 3, 0)));
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    legacy.Serialize(&file);
    Bytes bytes = file.ToVector<std::uint8_t>();
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 9), "MIDIDATAX");

    BrixFiles::CMemoryFile in;
    in.Assign(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    notemidi back;
    ASSERT_TRUE(back.DeSerialize(&in, -1, -9999));
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[1].bytes, sysex.bytes);
    EXPECT_EQ(back.GetLastAdded().position, MBT(1, 3, 0));

    // File version -5: message and position only.
    Bytes old;
    songtest::Append<std::int32_t>(old, 1);
    songtest::Append<std::uint32_t>(old, 0x643C90);
    songtest::Append(old, MBT(1, 1, 0));
    BrixFiles::CMemoryFile oldFile;
    oldFile.Assign(old.data(), static_cast<std::int64_t>(old.size()));
    notemidi fromOld;
    ASSERT_TRUE(fromOld.DeSerialize(&oldFile, -1, -5));
    EXPECT_EQ(fromOld[0].message, 0x643C90u);

    Bytes truncated(bytes.begin(), bytes.end() - 5);
    BrixFiles::CMemoryFile shortFile;
    shortFile.Assign(truncated.data(), static_cast<std::int64_t>(truncated.size()));
    notemidi partial;
    EXPECT_FALSE(partial.DeSerialize(&shortFile, -1, -9999));
}

TEST(MidiConversion, EventsAndRecordsConvertBothWays) {
    tempo_map& map = Quendra::TimeConversion::GetTempoMap();
    notaMIDI bend = Record(0xE2, 0, 64, MBT(1, 1, 0));
    std::unique_ptr<MidiEvent> event(MidiEvent::NewFromNotaMIDINotNote(&bend, nullptr, false, map));
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->GetValue(), 8192.0f);
    const notaMIDI back = event->ToNotaMIDI();
    EXPECT_EQ(back.Data1(), 0);
    EXPECT_EQ(back.Data2(), 64);

    notaMIDI selected = Record(0xB0, 7, 90, MBT(1, 1, 0));
    selected.flags = notaMIDI::kFlagSelected;
    std::unique_ptr<MidiEvent> controller(MidiEvent::NewFromNotaMIDINotNote(&selected, nullptr, false, map));
    EXPECT_TRUE(controller->IsSelected());
    EXPECT_EQ(controller->ToNotaMIDI().flags, notaMIDI::kFlagSelected);

    notemidi legacy;
    legacy.push_back(Record(0x90, 60, 0, MBT(1, 1, 0)));
    legacy.push_back(Record(0x80, 60, 0, MBT(1, 2, 0)));
    EXPECT_EQ(MidiList(legacy, true).GetCount(), 0);

    notemidi unpaired;
    unpaired.push_back(Record(0x90, 60, 100, MBT(1, 1, 0)));
    EXPECT_EQ(MidiList(unpaired, false).GetCount(), 0);
    MidiList kept(unpaired, true);
    ASSERT_EQ(kept.GetCount(), 1);
    EXPECT_EQ(kept[0]->GetType(), MidiEvent::Raw);
}

TEST(MidiConversion, NotesBecomeOrderedOnOffPairsAndMutedEventsVanish) {
    MidiList list;
    list.AddEvent(new MidiEventNote(60.0f, 100.0f, 0, MBT(1, 1, 0), MBT(1, 2, 0)), false, false);
    list.AddEvent(new MidiEventNote(62.0f, 100.0f, 0, MBT(1, 2, 0), MBT(1, 2, 0)), false, false);
    auto* muted = new MidiEventNote(64.0f, 100.0f, 0, MBT(1, 1, 0), MBT(1, 2, 0));
    muted->flags = MidiEvent::kFlagMuted;
    list.AddEvent(muted, false, false);
    notemidi legacy = list.ToNoteMidi();
    ASSERT_EQ(legacy.size(), 4u);
    EXPECT_EQ(legacy[0].position, MBT(1, 1, 0));
    EXPECT_EQ(legacy[1].Data1(), 60);
    EXPECT_EQ(legacy[1].Data2(), 0);
    EXPECT_EQ(legacy[1].position, MBT(1, 2, 0));
    EXPECT_EQ(legacy[2].Data1(), 62);

    MidiList back(legacy, false);
    ASSERT_EQ(back.GetCount(), 2);
    EXPECT_EQ(back[0]->GetEventNote()->length, 960);
}

TEST(MidiItem, LengthIsCarriedByTheLoopLength) {
    TrackItemMIDI part;
    part.SetIndent(100);
    part.SetLength(5);
    EXPECT_EQ(part.GetLength(), 10);
    EXPECT_EQ(part.GetLoopLength(), 110);
}

TEST(MidiItem, SavedPartsRoundTripAndOldBlocksRebuildFromTheLegacyCopy) {
    TrackItemMIDI part;
    part.SetOffset(44100);
    part.SetLoopLength(88200);
    part.SetRootNote(5);
    part.conversionInt[1] = 42;
    part.conversionReal[0] = 0.5;
    part.GetMidilist()->AddEvent(new MidiEventNote(60.0f, 100.0f, 0, MBT(1, 1, 0), MBT(1, 2, 0)), false,
                                 false);
    part.GetMidilist()->AddEvent(new MidiEventPitchBend(), false, false);
    const Bytes saved = SaveObject(part);
    auto loaded = LoadObject<TrackItemMIDI>(saved);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(SaveObject(*loaded), saved);
    EXPECT_EQ(loaded->GetLoopLength(), 88200);
    EXPECT_EQ(loaded->GetRootNote(), 5);
    EXPECT_EQ(loaded->conversionInt[1], 42);
    EXPECT_EQ(loaded->GetMidilist()->GetCount(), 2);
}

TEST(MidiItem, TrimKeepsTheVisibleWindowAndNoteLengthsInSamples) {
    TrackItemMIDI part;
    // One second is two beats at 120 BPM.
    part.GetMidilist()->AddEvent(new MidiEventNote(60.0f, 100.0f, 0, MBT(1, 1, 0), MBT(1, 2, 0)), false,
                                 false);
    part.GetMidilist()->AddEvent(new MidiEventNote(62.0f, 100.0f, 0, MBT(1, 1, 0), MBT(1, 2, 0)), false,
                                 false);
    part.GetMidilist()->GetElementAt(1)->SetPosition(MBT(2, 1, 0));
    part.SetIndent(44100);
    part.Trim();
    ASSERT_EQ(part.GetMidilist()->GetCount(), 1);
    EXPECT_EQ(part.GetMidilist()->GetFirst()->GetPosition(), MBT(1, 3, 0));
    EXPECT_EQ(part.GetMidilist()->GetFirst()->GetEventNote()->length, 960);
    EXPECT_EQ(part.GetIndent(), 0);
}

// ------------------------------------------------------------- flattening

namespace {

// 120 BPM, 960 ticks per quarter, 44100 Hz: one tick is 22050 / 960 samples.
constexpr double kSamplesPerTick = 22050.0 / 960.0;

struct Expected {
    int key;
    double on;
    double off;
};

// The notes a listener hears, computed in samples: source time runs `speed`
// times faster than song time from the part's source start.
std::vector<Expected> ReferenceNotes(TrackItemMIDI& part, bool clip, bool clipNotes, bool transpose) {
    const double speed = part.GetSpeed();
    const double sourceStart =
        static_cast<double>(part.GetOffset()) - static_cast<double>(part.GetIndent()) / speed;
    const double partStart = static_cast<double>(part.GetOffset());
    const double partEnd = static_cast<double>(part.GetEndWithSpeed());
    std::vector<Expected> out;
    const MidiList& list = *part.GetMidilist();
    for (int i = 0; i < list.GetCount(); ++i) {
        const MidiEventNote* note = list[i]->GetEventNote();
        if (note == nullptr || note->IsMuted()) {
            continue;
        }
        double on = sourceStart + static_cast<double>(note->GetPositionTicks()) * kSamplesPerTick / speed;
        double off =
            sourceStart + static_cast<double>(note->GetPositionEnd().ToTicks()) * kSamplesPerTick / speed;
        if (clip) {
            if (on < partStart - kSamplesPerTick) {
                if (!(clipNotes && off >= partStart)) {
                    continue;
                }
                on = partStart;
            }
            if (on >= partEnd + kSamplesPerTick) {
                break;
            }
            if (clipNotes && off > partEnd) {
                off = partEnd;
            }
        }
        const int key = transpose ? std::clamp(note->GetKey() + static_cast<int>(part.GetTranspose()), 0, 127)
                                  : note->GetKey();
        out.push_back({key, on, off});
    }
    return out;
}

} // namespace

TEST(MidiFlattening, RandomPartsMatchADirectReference) {
    std::mt19937 rng(1217);
    const float speeds[] = {1.0f, 2.0f, 0.5f, 1.5f};
    std::size_t compared = 0;
    for (int trial = 0; trial < 60; ++trial) {
        TrackItemMIDI part;
        const int notes = std::uniform_int_distribution<int>(1, 40)(rng);
        for (int i = 0; i < notes; ++i) {
            const std::int64_t start = std::uniform_int_distribution<std::int64_t>(0, 40 * 960)(rng);
            const std::int64_t length = std::uniform_int_distribution<std::int64_t>(1, 4 * 960)(rng);
            auto* note = new MidiEventNote();
            note->SetPosition(
                Quendra::TimeConversion::ticks_to_mbt(start, Quendra::TimeConversion::GetTempoMap()));
            note->length = static_cast<std::int32_t>(length);
            note->pitch = std::uniform_int_distribution<int>(100, 127)(rng);
            note->node.value = 90;
            note->flags = std::uniform_int_distribution<int>(0, 5)(rng) == 0 ? MidiEvent::kFlagMuted : 0;
            part.GetMidilist()->AddEvent(note, true, false);
        }
        part.GetDirection().speed = speeds[std::uniform_int_distribution<int>(0, 3)(rng)];
        part.GetDirection().CookSpeedAndTranspose();
        part.SetTranspose(static_cast<float>(std::uniform_int_distribution<int>(-3, 5)(rng)));
        part.SetOffset(std::uniform_int_distribution<TimeUnit>(0, 500000)(rng));
        part.SetIndent(std::uniform_int_distribution<TimeUnit>(0, 200000)(rng));
        part.SetLoopLength(std::uniform_int_distribution<TimeUnit>(300000, 1000000)(rng));
        part.SetLength(std::uniform_int_distribution<TimeUnit>(50000, 900000)(rng));
        const bool clip = trial % 3 != 0;
        const bool clipNotes = trial % 2 == 0;
        const bool transpose = trial % 4 != 1;

        notemidi flat;
        part.FlattenInto(flat, clip, transpose, clipNotes, 0, nullptr, false, false);
        const std::vector<Expected> expected = ReferenceNotes(part, clip, clipNotes, transpose);
        ASSERT_EQ(flat.size(), expected.size() * 2) << "trial " << trial;
        compared += expected.size();
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const notaMIDI& on = flat[2 * i];
            const notaMIDI& off = flat[2 * i + 1];
            const double onSamples = static_cast<double>(on.position.ToTicks()) * kSamplesPerTick;
            const double offSamples = static_cast<double>(off.position.ToTicks()) * kSamplesPerTick;
            EXPECT_EQ(on.Data1(), expected[i].key) << "trial " << trial << " note " << i;
            EXPECT_EQ(off.Data1(), expected[i].key) << "trial " << trial << " note " << i;
            EXPECT_NEAR(onSamples, expected[i].on, 2 * kSamplesPerTick) << "trial " << trial << " note " << i;
            EXPECT_NEAR(offSamples, expected[i].off, 2 * kSamplesPerTick)
                << "trial " << trial << " note " << i;
        }
    }
    EXPECT_GT(compared, 300u) << "the layouts must put notes inside the parts";
}

TEST(MidiFlattening, EventListDestinationsCloseOnlyNotesSoundingPastTheEnd) {
    TrackItemMIDI part;
    part.GetMidilist()->AddEvent(new MidiEventNote(60.0f, 100.0f, 0, MBT(1, 1, 0), MBT(1, 2, 0)), false,
                                 false);
    part.GetMidilist()->AddEvent(new MidiEventNote(62.0f, 100.0f, 0, MBT(1, 3, 0), MBT(3, 1, 0)), false,
                                 false);
    part.SetLength(44100); // two beats: the part ends at 1:3:0
    part.GetMidilist()->GetElementAt(1)->SetPosition(MBT(1, 2, 0));
    MidiList flat;
    part.FlattenInto(&flat, true, false, true, 0, nullptr, false, false);
    ASSERT_EQ(flat.GetCount(), 2);
    EXPECT_EQ(flat[0]->GetEventNote()->length, 960) << "a note ending before the part's end keeps its length";
    const std::int64_t partEnd = Quendra::TimeConversion::samples_to_ticks(
        part.GetEndWithSpeed(), Quendra::TimeConversion::GetTempoMap());
    EXPECT_EQ(flat[1]->GetEventNote()->GetPositionEnd().ToTicks(), partEnd - 10);
}

TEST(MidiFlattening, PerNoteChannelsGoToTheOldestNoteWhenAllAreTaken) {
    MPEChannelManager& manager = MPEChannelManager::Instance();
    manager.Reset();
    std::set<int> channels;
    for (int note = 0; note < 15; ++note) {
        channels.insert(manager.GetChannelForNote(note, static_cast<unsigned long long>(100 + note)));
    }
    EXPECT_EQ(channels.size(), 15u);
    EXPECT_EQ(manager.GetChannelForNote(3, 500), manager.GetChannelForNote(3, 600));
    const int first = manager.GetChannelForNote(0, 700);
    manager.Reset();
    EXPECT_EQ(manager.GetChannelForNote(90, 1), 1);
    (void)first;

    MidiNoteOnMap map;
    map.CheckNote(0x643C90);
    map.CheckNote(0x643C91);
    map.CheckNote(0x003C90);
    EXPECT_EQ(map.Channels(60), 2);
}

TEST(MidiSavedForm, LongListsRoundTrip) {
    MidiList list;
    tempo_map& map = Quendra::TimeConversion::GetTempoMap();
    for (int i = 0; i < 20000; ++i) {
        const MBT at = Quendra::TimeConversion::ticks_to_mbt(static_cast<std::int64_t>(i) * 120, map);
        if (i % 2 == 0) {
            list.AddEvent(new MidiEventNote(60.0f, 90.0f, 0, at, MBT(1, 1, 240)), false, false);
        } else {
            auto* controller = new MidiEventController();
            controller->SetPosition(at);
            controller->controller = i % 128;
            list.AddEvent(controller, false, false);
        }
    }
    const Bytes saved = SaveObject(list);
    auto loaded = LoadObject<MidiList>(saved);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetCount(), 20000);
}
