#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/TimeBase/AutomationDisplay.h"
#include "QuendraCore/TimeBase/TimeConversion.h"
#include "QuendraCore/TrackContent/MidiEvents.h"
#include "QuendraCore/TrackContent/StepSequencerData.h"
#include "QuendraCore/TrackContent/TrackItemComposite.h"
#include "QuendraCore/TrackContent/TrackItemMIDI.h"
#include "QuendraCore/TrackContent/TrackItemStep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

using Quendra::StepDuration;
using Quendra::StepPattern;
using Quendra::StepSequencerData;

namespace {

constexpr int kPpq = 960;

std::vector<std::pair<std::int64_t, std::int64_t>> NoteTicks(const notemidi& list) {
    std::vector<std::pair<std::int64_t, std::int64_t>> notes;
    std::vector<std::int64_t> ons;
    for (const notaMIDI& r : list.records) {
        if (r.IsSoundingNoteOn()) {
            ons.push_back(r.position.ToTicks());
        }
    }
    std::size_t i = 0;
    for (const notaMIDI& r : list.records) {
        if (r.IsNoteOffRecord() && i < ons.size()) {
            notes.emplace_back(ons[i++], r.position.ToTicks());
        }
    }
    return notes;
}

std::vector<std::uint8_t> Save(StepPattern& pattern) {
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    pattern.SerializeToFile(&file);
    return file.ToVector<std::uint8_t>();
}

std::unique_ptr<StepPattern> Load(std::vector<std::uint8_t> bytes) {
    BrixFiles::CMemoryFile file;
    file.Assign(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    std::unique_ptr<Quendra::Serializable> object(Quendra::Serializable::DeSerializeItem(&file));
    auto* pattern = dynamic_cast<StepPattern*>(object.get());
    if (pattern != nullptr) {
        object.release();
    }
    return std::unique_ptr<StepPattern>(pattern);
}

} // namespace

TEST(StepPattern, NewPatternsHaveTheDefaultGrid) {
    StepPattern pattern;
    EXPECT_EQ(pattern.GetNumSteps(), 16);
    EXPECT_EQ(pattern.GetNumLines(), 11);
    EXPECT_EQ(pattern.GetPitchAtIndex(0), 50);
    EXPECT_EQ(pattern.GetPitchAtIndex(10), 60);
    EXPECT_EQ(pattern.GetStepBeatUnit(), 16u);
    EXPECT_EQ(pattern.GetStepBeatMode(), 2);
    EXPECT_EQ(pattern.GetName(), "Pattern " + std::to_string(pattern.GetId()));
    EXPECT_EQ(pattern.Get(0, 0).duration, (StepDuration{1, 1}));
    EXPECT_EQ(pattern.Get(99, 0).velocity, 0u);
}

TEST(StepPattern, TicksPerStepFollowUnitAndMode) {
    struct Case {
        std::uint32_t unit;
        int mode;
        std::int64_t ticks;
    };
    const Case cases[] = {{16, 2, 240}, {32, 2, 120}, {4, 2, 960}, {16, 10, 240}, {16, 3, 160}};
    for (const Case& c : cases) {
        StepPattern pattern(16, c.unit, c.mode, 60, 64, false);
        EXPECT_EQ(pattern.GetTicksPerStep(kPpq), c.ticks) << c.unit << "/" << c.mode;
    }
    StepPattern pattern;
    EXPECT_FALSE(pattern.SetStepBeatUnit(64, false));
    EXPECT_EQ(pattern.GetStepBeatUnit(), 32u);
    StepPattern eighths;
    eighths.SetStepBeatUnit(8, true);
    EXPECT_EQ(eighths.GetNumSteps(), 8);
    StepPattern triplets;
    triplets.SetStepBeatMode(3, true);
    EXPECT_EQ(triplets.GetNumSteps(), 24);
}

TEST(StepPattern, LoopingNotesEndOneTickEarlyUnlessAsked) {
    StepPattern pattern(1, 4, 2, 60, 63, false);
    pattern.SetActive(0, 0, true);
    notemidi notes;
    pattern.AppendToMidilist(0, 0, notes, MBT(1, 1, 0), MBT(2, 1, 0), kPpq, 0, 0);
    EXPECT_EQ(NoteTicks(notes), (std::vector<std::pair<std::int64_t, std::int64_t>>{
                                    {0, 959}, {960, 1919}, {1920, 2879}, {2880, 3839}}));
    StepPattern::dontAddNoteOffOffset = true;
    notemidi exact;
    pattern.AppendToMidilist(0, 0, exact, MBT(1, 1, 0), MBT(2, 1, 0), kPpq, 0, 0);
    StepPattern::dontAddNoteOffOffset = false;
    EXPECT_EQ(NoteTicks(exact).back(), (std::pair<std::int64_t, std::int64_t>{2880, 3840}));

    MidiList events;
    pattern.AppendToMidilist(0, 0, events, MBT(1, 1, 0), MBT(2, 1, 0), kPpq, 0, 5);
    ASSERT_EQ(events.GetCount(), 4);
    EXPECT_EQ(events[0]->GetKey(), 65);
    EXPECT_EQ(events[0]->GetEventNote()->length, 959);
}

TEST(StepPattern, SwingDelaysOddStepsAndLengthensEvenOnes) {
    StepPattern pattern(2, 16, 2, 60, 63, false);
    pattern.SetActive(0, 0, true);
    pattern.SetActive(0, 1, true);
    pattern.SetSwing(0.5f);
    notemidi notes;
    pattern.AppendToMidilist(0, 0, notes, MBT(1, 1, 0), MBT(1, 1, 480), kPpq, 0, 0);
    EXPECT_EQ(NoteTicks(notes), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 359}, {360, 479}}));
    StepPattern dotted(2, 16, 10, 60, 63, false);
    EXPECT_EQ(dotted.GetEffectiveSwing(), 0.5f);
}

TEST(StepPattern, DurationsAreCutAtTheNextNoteOfTheRow) {
    StepPattern pattern;
    pattern.SetActive(0, 2, true);
    pattern.SetActive(0, 0, true);
    EXPECT_TRUE(pattern.SetDuration(0, 0, StepDuration{4, 1}));
    EXPECT_EQ(pattern.Get(0, 0).duration, (StepDuration{2, 1}));
}

TEST(StepPattern, HumanizeIsSeededAndStaysInRange) {
    std::mt19937 first(42);
    std::mt19937 second(42);
    StepPattern a;
    StepPattern b;
    a.Humanize(-1, -1, 0.0f, true, first);
    b.Humanize(-1, -1, 0.0f, true, second);
    for (int r = 0; r < a.GetNumLines(); ++r) {
        for (int s = 0; s < a.GetNumSteps(); ++s) {
            EXPECT_GE(a.Get(r, s).velocity, 20u);
            EXPECT_LE(a.Get(r, s).velocity, 127u);
            EXPECT_EQ(a.Get(r, s).velocity, b.Get(r, s).velocity);
        }
    }
    a.Humanize(-1, -1, 0.0f, false, first);
    EXPECT_EQ(a.Get(3, 3).offset, 0);
    a.Humanize(-1, -1, 1.0f, false, first);
    bool moved = false;
    for (int s = 0; s < a.GetNumSteps(); ++s) {
        EXPECT_LE(std::abs(a.Get(0, s).offset), 120);
        moved = moved || a.Get(0, s).offset != 0;
    }
    EXPECT_TRUE(moved);
}

TEST(StepPattern, PitchListsKeepStepsWithTheirPitchesAndRespectLimits) {
    StepPattern pattern(4, 16, 2, 60, 63, false);
    pattern.SetActive(0, 1, true); // pitch 60
    pattern.SetActive(3, 2, true); // pitch 63
    pattern.SetPitchListSaveSteps({63, 62, 61, 60});
    EXPECT_TRUE(pattern.IsActive(3, 1));
    EXPECT_TRUE(pattern.IsActive(0, 2));
    EXPECT_FALSE(pattern.RemovePitchListRow(true));
    StepPattern top(4, 16, 2, 120, 127, false);
    EXPECT_FALSE(top.AddPitchListRow(true));
    EXPECT_TRUE(pattern.AddPitchListRow(true)) << "after 60 comes 61, taken, then 62, 63 and 64";
    EXPECT_EQ(pattern.GetPitchAtIndex(4), 64);
    EXPECT_EQ(pattern.GetNumLines(), 5);
}

TEST(StepPattern, SavedPatternsRoundTripAndOldRecordsTakeDefaults) {
    StepPattern pattern(8, 16, 3, 40, 47, false);
    pattern.SetName("Groove");
    pattern.SetActive(2, 3, true);
    pattern.SetVelocity(2, 3, 77);
    pattern.SetStepOffset(2, 3, -12);
    pattern.SetRowVolume(1, 30, true);
    pattern.SetCustomPitchName(41, "Snare");
    pattern.SetSwing(-0.25f);
    const auto saved = Save(pattern);
    auto loaded = Load(saved);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Save(*loaded), saved);
    EXPECT_NE(loaded->GetId(), pattern.GetId());
    EXPECT_TRUE(loaded->IsSame(pattern));
    EXPECT_EQ(loaded->Get(2, 3).offset, -12);
    EXPECT_EQ(loaded->GetCustomPitchName(41), "Snare");
    EXPECT_FALSE(loaded->GetLegacyTiming());

    // Base frame (32 bytes with the object frame), then the record header.
    auto old = saved;
    const std::int32_t version4 = 4;
    std::memcpy(&old[12 + 20 + 8], &version4, 4);
    auto fromOld = Load(old);
    ASSERT_NE(fromOld, nullptr);
    EXPECT_EQ(fromOld->GetStepBeatMode(), 2);
    EXPECT_EQ(fromOld->GetSwing(), 0.0f);
    EXPECT_EQ(fromOld->GetRowVolume(1), 24);
    EXPECT_EQ(fromOld->Get(2, 3).offset, 0);
    EXPECT_TRUE(fromOld->GetLegacyTiming());

    for (std::size_t cut = 0; cut < saved.size(); cut += 5) {
        EXPECT_THROW(
            Load(std::vector<std::uint8_t>(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(cut))),
            QuendraException)
            << cut;
    }
}

TEST(StepPattern, ImportPlacesNotesOnTheNearestStep) {
    MidiList list;
    for (std::int64_t tick : {0, 250, 470}) {
        auto* note = new MidiEventNote();
        note->SetPosition(
            Quendra::TimeConversion::ticks_to_mbt(tick, Quendra::TimeConversion::GetTempoMap()));
        note->pitch = 60;
        note->length = 240;
        note->node.value = 90;
        list.AddEvent(note, false, false);
    }
    StepPattern pattern;
    pattern.FromMidilist(list, TimeUnitSpan(), kPpq);
    EXPECT_EQ(pattern.GetStepBeatUnit(), 16u);
    EXPECT_TRUE(pattern.IsActive(0, 0));
    EXPECT_EQ(pattern.Get(0, 1).offset, 10);
    EXPECT_EQ(pattern.Get(0, 2).offset, -10);
}

TEST(MusicScales, NextNotesAndPitchListsFollowTheScale) {
    const Quendra::ScaleInfo cMajor{Quendra::ScaleMajor, 0, false};
    const Quendra::ScaleInfo dMajor{Quendra::ScaleMajor, 2, false};
    EXPECT_EQ(Quendra::MusicScaleGenerator::GetNextNote(127, cMajor, false), 0);
    EXPECT_EQ(Quendra::MusicScaleGenerator::GetNextNote(0, cMajor, true), 0);
    EXPECT_EQ(Quendra::MusicScaleGenerator::GetNextNote(60, dMajor, false), 61);
    EXPECT_EQ(Quendra::MusicScaleGenerator::CreatePitchList(60, cMajor, 8),
              (std::vector<std::uint32_t>{60, 62, 64, 65, 67, 69, 71, 72}));
    EXPECT_EQ(Quendra::MusicScaleGenerator::CreatePitchList(120, Quendra::ScaleInfo{}, 12),
              (std::vector<std::uint32_t>{120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131}));
    std::vector<std::uint32_t> list{60, 62, 64};
    Quendra::MusicScaleGenerator::ShiftPitchList(list, true, 1, cMajor);
    EXPECT_EQ(list, (std::vector<std::uint32_t>{62, 64, 65}));
    EXPECT_EQ(Quendra::MusicScaleGenerator::GetScaleName({Quendra::ScaleMinor, 3, false}), "Eb Min");
}

TEST(StepSequencerData, RosterAndPlaylistEditsKeepTheirRules) {
    StepSequencerData data;
    auto a = std::make_shared<StepPattern>();
    auto b = std::make_shared<StepPattern>();
    auto c = std::make_shared<StepPattern>();
    data.AddToRoster(a, false);
    EXPECT_FALSE(data.RemoveFromRoster(a));
    data.AppendToPlaylist(a);
    data.AppendToPlaylist(b);
    data.AppendToPlaylist(c);
    EXPECT_FALSE(data.InsertInPlaylistAtPos(3, a));
    ASSERT_TRUE(data.MovePlaylistItem(0, 2));
    EXPECT_EQ(data.GetPlaylist()[0].pattern, b);
    EXPECT_EQ(data.GetPlaylist()[1].pattern, c);
    EXPECT_EQ(data.GetPlaylist()[2].pattern, a);
    EXPECT_EQ(data.GetPlaylist()[1].startTick, b->GetLengthInTicks(kPpq));

    int notified = 0;
    const auto token =
        StepSequencerData::OnCurrentPatternChanged().Add([&](std::shared_ptr<StepPattern>) { ++notified; });
    data.SetCurrent(b, false, false);
    EXPECT_TRUE(data.RemoveFromRoster(b));
    EXPECT_EQ(data.GetCurrentPattern(), a);
    EXPECT_EQ(notified, 1);
    StepSequencerData::OnCurrentPatternChanged().Remove(token);
    EXPECT_EQ(data.GetPlaylistSize(), 2);
}

TEST(StepSequencerData, FreeRunLengthCoversNinetySeconds) {
    StepSequencerData data;
    data.AddToRoster(std::make_shared<StepPattern>(32, 16, 2, 60, 64, false), false); // two bars
    EXPECT_EQ(data.GetDataLenghtInTicks(kPpq), 46 * 4 * kPpq);
}

TEST(StepSequencerData, SongModePlaysThePlaylistOnce) {
    StepSequencerData data;
    auto one = std::make_shared<StepPattern>(4, 4, 2, 60, 61, false); // one bar of quarters
    one->SetActive(0, 0, true);
    data.AppendToPlaylist(one);
    data.AppendToPlaylist(one);
    data.SetSongMode(true, false);
    notemidi notes;
    data.AppendToMidilist(0, 0, notes, MBT(1, 1, 0), MBT(5, 1, 0), kPpq, nullptr, 0, 0);
    const auto ticks = NoteTicks(notes);
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_EQ(ticks[0].first, 0);
    EXPECT_EQ(ticks[1].first, 4 * kPpq);
}

// The cooked song's step data renders on the streaming thread while the
// user interface keeps editing the same patterns of its own song.
TEST(StepSequencerDataThreads, StreamingRendersItsOwnRosterWhileTheInterfaceEdits) {
    StepSequencerData ui;
    for (int i = 0; i < 4; ++i) {
        auto pattern = std::make_shared<StepPattern>();
        pattern->SetActive(i, i, true);
        ui.AppendToPlaylist(pattern);
    }
    ui.SetSongMode(true, false);
    std::shared_ptr<StepSequencerData> cooked = ui.CloneWithOwnRoster();
    ASSERT_NE(cooked->GetRoster(), ui.GetRoster());

    std::atomic<bool> done{false};
    std::atomic<int> rendered{0};
    std::thread streaming([&] {
        while (!done.load()) {
            notemidi notes;
            cooked->AppendToMidilist(0, 0, notes, MBT(1, 1, 0), MBT(9, 1, 0), kPpq, nullptr, 0, 0);
            if (notes.size() == 8) {
                ++rendered;
            }
        }
    });
    std::mt19937 random(5);
    for (int edit = 0; edit < 300; ++edit) {
        auto pattern = (*ui.GetRoster())[static_cast<std::size_t>(edit % 4)];
        pattern->SetActive(edit % 11, edit % 16, edit % 2 == 0);
        pattern->Humanize(-1, -1, 0.0f, true, random);
        pattern->SetSwing(static_cast<float>(edit % 5) / 10.0f);
    }
    while (rendered.load() < 5) {
        std::this_thread::yield();
    }
    done = true;
    streaming.join();
    EXPECT_GE(rendered.load(), 5);
}

namespace {
std::shared_ptr<StepPattern> OneBarOfQuarters() {
    auto pattern = std::make_shared<StepPattern>(4, 4, 2, 60, 61, false);
    for (int s = 0; s < 4; ++s) {
        pattern->SetActive(0, s, true);
    }
    return pattern;
}
} // namespace

TEST(StepItem, LengthsClampAndFlatteningFollowsTheData) {
    TrackItemStep item;
    item.SetLoopLength(TrackItemStep::kMaxLength + 1000);
    EXPECT_EQ(item.GetLoopLength(), TrackItemStep::kMaxLength);

    item.SetLength(88200); // one bar
    auto pattern = OneBarOfQuarters();
    item.GetData()->AddToRoster(pattern, false);
    item.SetTranspose(3.0f);
    notemidi plain;
    item.FlattenInto(plain, false, false, false, -1, nullptr, false, false);
    ASSERT_EQ(plain.size(), 8u);
    EXPECT_EQ(plain[0].Data1(), 60);
    notemidi transposed;
    item.FlattenInto(transposed, false, true, false, -1, nullptr, false, false);
    EXPECT_EQ(transposed[0].Data1(), 63);

    item.SetData(nullptr);
    notemidi none;
    item.FlattenInto(none, false, true, false, -1, nullptr, false, false);
    EXPECT_TRUE(none.empty());
}

TEST(StepItem, ImportingAPartInFreeRunRepeatsThePattern) {
    MidiList list;
    for (int beat = 0; beat < 4; ++beat) {
        list.AddEvent(new MidiEventNote(60.0f, 100.0f, 0, MBT(1, 1 + beat, 0), MBT(1, 2, 0)), false, false);
    }
    TrackItemStep item;
    ASSERT_TRUE(TrackItemStep::ImportPlaylistFromMidiList(&item, list, false, 4, 0, TimeUnitSpan()));
    EXPECT_EQ(item.GetLength(), 4 * 88200);
    EXPECT_EQ(item.GetData()->GetRosterSize(), 1);
    MidiList empty;
    EXPECT_FALSE(TrackItemStep::ImportPlaylistFromMidiList(&item, empty, false, 4, 0, TimeUnitSpan()));
}

TEST(StepSequencerDataFiles, RecordsKeepPlaylistsAndMergeRostersWithoutDuplicates) {
    StepSequencerData data;
    auto a = OneBarOfQuarters();
    a->SetName("Beat");
    auto b = std::make_shared<StepPattern>();
    b->SetName("Fill");
    data.AppendToPlaylist(a);
    data.AppendToPlaylist(b);
    data.AppendToPlaylist(a);
    data.SetCurrent(b, true, false);
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    data.Serialize(file, true);
    auto bytes = file.ToVector<std::uint8_t>();

    BrixFiles::CMemoryFile in;
    in.Assign(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    std::shared_ptr<StepSequencerData> back = StepSequencerData::DeSerialize(in);
    ASSERT_EQ(back->GetPlaylistSize(), 3);
    EXPECT_EQ(back->GetRosterSize(), 2);
    EXPECT_EQ(back->GetPlaylist()[0].pattern, back->GetPlaylist()[2].pattern);
    EXPECT_EQ(back->GetPlaylist()[1].pattern->GetName(), "Fill");
    EXPECT_EQ(back->GetCurrentPatternIndexInRoster(), 1);

    StepSequencerData::Roster roster;
    roster.push_back(std::make_shared<StepPattern>(*a));
    auto other = std::make_shared<StepPattern>();
    other->SetName("Beat");
    EXPECT_EQ(StepSequencerData::AddToRosterCheckDuplicate(std::make_shared<StepPattern>(*a), roster), 0);
    EXPECT_EQ(StepSequencerData::AddToRosterCheckDuplicate(other, roster), 1);
    EXPECT_EQ(other->GetName(), "Beat copy");
    auto third = std::make_shared<StepPattern>();
    third->SetName("Beat");
    StepSequencerData::AddToRosterCheckDuplicate(third, roster);
    EXPECT_EQ(third->GetName(), "Beat copy 2");
}

TEST(StepItem, ChannelsShareTheirRosterAndCopiesOwnTheirPatterns) {
    std::unique_ptr<Channel> channel(Channel::Create(StripeModes::Tracks, 0, TrackSubtypes::StepSequencer));
    TrackItemStep item;
    item.SetLength(88200);
    item.GetData()->AppendToPlaylist(OneBarOfQuarters());
    item.GetData()->SetSongMode(true, false);
    channel->AddItem(&item, false, false);
    TrackItemStep* added = channel->GetParts()->GetItem(0)->GetItemStep();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->GetData()->GetRoster(), channel->GetStepRoster());
    EXPECT_EQ(channel->GetStepRoster()->size(), 1u);
    EXPECT_EQ(added->GetData()->GetPlaylistSize(), 1);

    std::unique_ptr<Channel> cooked(channel->Clone());
    TrackItemStep* copy = cooked->GetParts()->GetItem(0)->GetItemStep();
    EXPECT_EQ(copy->GetData()->GetRoster(), cooked->GetStepRoster());
    EXPECT_NE(cooked->GetStepRoster(), channel->GetStepRoster());
    EXPECT_NE(copy->GetData()->GetPlaylist()[0].pattern, added->GetData()->GetPlaylist()[0].pattern);
    EXPECT_TRUE(
        copy->GetData()->GetPlaylist()[0].pattern->IsSame(*added->GetData()->GetPlaylist()[0].pattern));

    // Saved with the data record, read back onto the channel's roster.
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    added->SerializeToFile(&file);
    file.Seek(0, BrixFiles::kSeekBegin);
    StepSequencerData::channelBeingDeserialized = channel.get();
    std::unique_ptr<Quendra::Serializable> object(Quendra::Serializable::DeSerializeItem(&file));
    StepSequencerData::channelBeingDeserialized = nullptr;
    auto* read = dynamic_cast<TrackItemStep*>(object.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetData()->GetRoster(), channel->GetStepRoster());
    EXPECT_EQ(read->GetData()->GetPlaylistSize(), 1);
    EXPECT_TRUE(read->GetData()->IsSongMode());
    EXPECT_EQ(read->GetLength(), 88200);
}

TEST(ChannelMidi, PartsAndListsAreFoundOrMadeByTrackKind) {
    std::unique_ptr<Channel> audio(Channel::Create(StripeModes::Tracks, 0, TrackSubtypes::Audio));
    EXPECT_EQ(audio->GetMidilist()->GetCount(), 0);
    EXPECT_EQ(audio->GetParts()->GetItemCount(), 0);

    std::unique_ptr<Channel> piano(Channel::Create(StripeModes::Tracks, 0, TrackSubtypes::Pianoroll));
    bool created = false;
    TrackItemMIDI* part = piano->GetMidiPart(&created);
    ASSERT_NE(part, nullptr);
    EXPECT_TRUE(created);
    EXPECT_EQ(piano->GetMidiPart(&created), part);
    EXPECT_FALSE(created);
    EXPECT_EQ(piano->GetMIDINoteNamesCheck(), 2);
    piano->SetNoteNameForDrums(true);
    EXPECT_EQ(piano->GetMIDINoteNames(), 3);
    piano->SetMIDIBank(5, false);
    piano->SetMIDIProgramNamesSet(2);
    EXPECT_EQ(piano->GetMIDIBank(), -1);

    piano->midi_inserisci_controller(MBT(1, 2, 0), 7, 100);
    part->GetMidilist()->AddEvent(new MidiEventNote(60.0f, 100.0f, 0, MBT(1, 1, 0), MBT(1, 2, 0)), true,
                                  false);
    part->SetLength(88200);
    TrackItemMIDI muted;
    muted.SetOffset(88200);
    muted.GetMidilist()->AddEvent(new MidiEventNote(70.0f, 100.0f, 0, MBT(1, 1, 0), MBT(1, 2, 0)), true,
                                  false);
    muted.SetLength(44100);
    muted.SetIsMuted(true, ChannelPart());
    piano->AddItem(&muted, false, false);
    notemidi flat;
    piano->GetMidilistFlat(true, flat, false, false, 1);
    ASSERT_EQ(flat.size(), 3u);
    EXPECT_EQ(flat[0].Data1(), 60);
    EXPECT_TRUE(flat[1].IsNoteOffRecord());
    EXPECT_EQ(flat[2].Status() & 0xF0, 0xB0);
    notemidi all;
    piano->GetMidilistFlat(false, all, false, false, 1);
    EXPECT_EQ(all.size(), 5u);
}

TEST(ChannelMidi, StepTracksHandOutTheDataOfTheirParts) {
    std::unique_ptr<Channel> steps(Channel::Create(StripeModes::Tracks, 0, TrackSubtypes::StepSequencer));
    std::shared_ptr<StepSequencerData> first = steps->GetStepSequencingData(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetRoster(), steps->GetStepRoster());
    auto* second = new TrackItemStep();
    second->SetOffset(10 * 44100);
    steps->AddStepItem(second);
    EXPECT_EQ(steps->GetStepSequencingData(5), second->GetData());
    EXPECT_EQ(steps->GetSSPart(), steps->GetParts()->GetItem(0)->GetItemStep());
}

TEST(ChannelMidi, ControllerEnvelopesRenderCombinedWithTheTrackVolume) {
    std::unique_ptr<Channel> piano(Channel::Create(StripeModes::Tracks, 0, TrackSubtypes::Pianoroll));
    ASSERT_TRUE(piano->IsMIDINoHybrid());
    TrackItemMIDI* part = piano->GetMidiPart(nullptr);
    auto* rise = new MidiEventController();
    rise->controller = 7;
    rise->node.value = 127.0f;
    rise->node.interpolation = static_cast<int>(EnveloperIntepolation::linear);
    rise->SetPosition(MBT(1, 1, 0));
    part->GetMidilist()->AddEvent(rise, false, false);
    auto* end = new MidiEventController();
    end->controller = 7;
    end->node.value = 0.0f;
    end->SetPosition(MBT(1, 2, 0));
    part->GetMidilist()->AddEvent(end, false, false);
    part->SetLength(4 * 22050);
    vol_evol* volume = piano->GetAutomation(Quendra::EnvelopeVolume, 0);
    (*volume)[0] = vol_evol_data(1.0f, static_cast<int>(EnveloperIntepolation::linear));
    (*volume)[22050] = vol_evol_data(0.5f, static_cast<int>(EnveloperIntepolation::linear));

    notemidi flat;
    part->FlattenInto(flat, true, true, true, 0, piano.get(), false, true);
    ASSERT_GT(flat.size(), 60u);
    int checked = 0;
    int centred = 0;
    for (const notaMIDI& record : flat.records) {
        ASSERT_EQ(record.Status(), 0xB0);
        if (record.Data1() == 10) {
            // The track's pan, at the centre, plays as controller 10.
            EXPECT_EQ(record.Data2(), 63);
            ++centred;
            continue;
        }
        ASSERT_EQ(record.Data1(), 7);
        const double t = static_cast<double>(record.position.ToTicks());
        if (t > 960) {
            continue;
        }
        // The part's ramp from 127 to 0 times the track's ramp from 1 to 0.5.
        const double expected = (1.0 - t / 960.0) * (1.0 - 0.5 * t / 960.0) * 127.0;
        EXPECT_NEAR(record.Data2(), expected, 1.5) << t;
        ++checked;
    }
    EXPECT_GE(checked, 60);
    EXPECT_GE(centred, 1);

    notemidi plain;
    part->FlattenInto(plain, true, true, true, 0, piano.get(), false, false);
    EXPECT_EQ(plain.size(), 2u) << "without envelopes the controllers pass as they are";
}
