#include "QuendraCore/SongModel/Ghosting.h"
#include "QuendraCore/SongModel/SongManager.h"
#include "QuendraCore/SongModel/tests/Fakes.h"
#include "QuendraCore/TimeBase/TimeConversion.h"
#include "QuendraCore/TrackContent/TrackItemComposite.h"
#include "QuendraCore/TrackContent/TrackItemMIDI.h"
#include "QuendraCore/TrackContent/tests/Parts.h"

#include <gtest/gtest.h>

#include <memory>

using namespace songtest;
namespace Ghosting = Quendra::Ghosting;

namespace {

// A part on a new track of the song with the given ghost ids.
TrackItemPart* AddLinkedPart(Song& song, int sourceId, int targetId) {
    Channel* track = Add(song, StripeModes::Tracks);
    std::unique_ptr<TrackItemPart> part(trackcontent::MakePart(0, 100));
    part->SetGhostSourceId(sourceId);
    part->SetGhostTargetId(targetId);
    track->AddItem(part.get(), false, false);
    return track->GetParts()->GetItem(0)->GetWavefile();
}

TrackItemMIDI* AddMidiPart(Song& song, int sourceId, int targetId) {
    Channel* track = Add(song, StripeModes::Tracks, TrackSubtypes::Pianoroll);
    TrackItemMIDI part;
    part.SetGhostSourceId(sourceId);
    part.SetGhostTargetId(targetId);
    track->AddItem(&part, false, false);
    return track->GetParts()->GetItem(0)->GetItemMIDI();
}

// Binds the song to the calling thread for the test's length.
class BoundSong {
public:
    explicit BoundSong(Song& song) : slot_(&song), previous_(Quendra::SongManager::GetCurrentSongPointer()) {
        Quendra::SongManager::ForceSongPointer(&slot_);
    }
    ~BoundSong() { Quendra::SongManager::ForceSongPointer(previous_); }

private:
    Quendra::SongSlot slot_;
    Quendra::SongSlot* previous_;
};

} // namespace

TEST(Ghosting, NewIdsSkipThoseInUse) {
    Host host;
    Song song;
    ChannelManager* manager = song.GetChannelManager();
    const int first = Ghosting::GetNewGhostingId(manager);
    EXPECT_EQ(Ghosting::GetNewGhostingId(manager), first + 1);
    AddLinkedPart(song, first + 2, -1);
    EXPECT_EQ(Ghosting::FindPartMatchingId(manager, first + 2)->GetGhostSourceId(), first + 2);
    EXPECT_EQ(Ghosting::FindPartMatchingId(manager, first + 3), nullptr);
    EXPECT_EQ(Ghosting::GetNewGhostingId(manager), first + 3);
}

TEST(Ghosting, DeletedSourcePromotesTheFirstCopyInTrackOrder) {
    Host host;
    Song song;
    ChannelManager* manager = song.GetChannelManager();
    TrackItemPart* first = AddLinkedPart(song, -1, 300);
    TrackItemPart* second = AddLinkedPart(song, -1, 300);
    EXPECT_EQ(Ghosting::FixGhostTargetsForSourceId(manager, 300), nullptr);
    EXPECT_EQ(first->GetGhostSourceId(), 300);
    EXPECT_EQ(first->GetGhostTargetId(), -1);
    EXPECT_EQ(second->GetGhostSourceId(), -1);
    EXPECT_EQ(second->GetGhostTargetId(), 300);

    // The last copy goes: its source stops being one.
    second->SetGhostTargetId(-1);
    EXPECT_EQ(Ghosting::FixGhostSource(manager, 300), first);
    EXPECT_EQ(first->GetGhostSourceId(), -1);
}

TEST(Ghosting, SourceWithCopiesLeftIsUnchangedAndALoneCopyBecomesPlain) {
    Host host;
    Song song;
    ChannelManager* manager = song.GetChannelManager();
    TrackItemPart* source = AddLinkedPart(song, 400, -1);
    AddLinkedPart(song, -1, 400);
    EXPECT_EQ(Ghosting::FixGhostSource(manager, 400), nullptr);
    EXPECT_EQ(source->GetGhostSourceId(), 400);

    TrackItemPart* lone = AddLinkedPart(song, -1, 500);
    EXPECT_EQ(Ghosting::FixGhostTargetsForSourceId(manager, 500), lone);
    EXPECT_EQ(lone->GetGhostSourceId(), -1);
    EXPECT_EQ(lone->GetGhostTargetId(), -1);
    EXPECT_EQ(Ghosting::FixGhostSource(nullptr, 500), nullptr);
}

TEST(Ghosting, LinkedMidiPartsShowTheSameEventsAfterAnEditOfEither) {
    Host host;
    Song song;
    BoundSong bound(song);
    TrackItemMIDI* source = AddMidiPart(song, 600, -1);
    TrackItemMIDI* copy = AddMidiPart(song, -1, 600);
    TrackItemMIDI* unrelated = AddMidiPart(song, -1, 601);

    copy->InsertController(MBT(1, 1, 0), MidiEvent::Controller, 7, 100, 0);
    EXPECT_EQ(source->GetMidilist()->GetCount(), 1);

    MidiList edited;
    edited.InsertController(MBT(1, 1, 0), MidiEvent::Controller, 10, 64, 0, true);
    edited.InsertController(MBT(2, 1, 0), MidiEvent::Controller, 10, 32, 0, true);
    source->SetMidilist(&edited, Quendra::TimeConversion::GetTempoMap(), false);
    MidiList* list = copy->GetMidilist();
    EXPECT_EQ(list->GetCount(), 2);

    // An edit of the list handed out reaches the source when it is handed
    // back, and the list handed out stays the copy's.
    list->InsertController(MBT(3, 1, 0), MidiEvent::Controller, 10, 16, 0, true);
    copy->SetMidilist(list, Quendra::TimeConversion::GetTempoMap(), false);
    EXPECT_EQ(copy->GetMidilist(), list);
    EXPECT_EQ(list->GetCount(), 3);
    EXPECT_EQ(source->GetMidilist()->GetCount(), 3);

    copy->RemoveController(10);
    EXPECT_EQ(source->GetMidilist()->GetCount(), 0);
    EXPECT_EQ(unrelated->GetMidilist()->GetCount(), 0);
}
