#include "Fakes.h"

#include "QuendraCore/Undo/SongTrackSelection.h"

#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/SongModel/ChannelIterators.h"
#include "QuendraCore/SongModel/ChannelManager.h"
#include "QuendraCore/SongModel/Song.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace songtest;
using ChannelNameIncrementerNs::ChannelNameIncrementer;

namespace {

std::vector<StripeID> Walk(Quendra::Model::Iterator<StripeID>* it) {
    Quendra::Model::IteratorPtr<StripeID> holder(it);
    std::vector<StripeID> ids;
    for (; !holder->IsDone(); holder->Next()) {
        ids.push_back(holder->CurrentItem());
    }
    return ids;
}

class ObserverCount : public Observer {
public:
    int updates = 0;
    void Update(Subject*, ObserverNotifyEvent*) override { ++updates; }
};

} // namespace

// ------------------------------------------------------------ channels

TEST(Channels, DefaultsBySubtypeAndUniqueIds) {
    Host host;
    std::unique_ptr<Channel> audio(Channel::Create(StripeModes::Tracks, 0x123456, TrackSubtypes::Audio));
    std::unique_ptr<Channel> piano(Channel::Create(StripeModes::Tracks, 0, TrackSubtypes::Pianoroll));
    std::unique_ptr<Channel> step(Channel::Create(StripeModes::Tracks, 0, TrackSubtypes::StepSequencer));
    EXPECT_EQ(audio->GetVolume(), 0);
    EXPECT_EQ(piano->GetVolume(), 64);
    EXPECT_EQ(step->GetVolume(), 64);
    EXPECT_EQ(audio->GetColor(), 0x123456u);
    EXPECT_EQ(piano->GetUniqueId(), audio->GetUniqueId() + 1);
    EXPECT_EQ(audio->GetAuxPan(31), 100);

    std::unique_ptr<Channel> clone(audio->Clone());
    EXPECT_EQ(clone->GetUniqueId(), audio->GetUniqueId());
    EXPECT_EQ(clone->GetColor(), audio->GetColor());
}

TEST(Channels, SubtypeOnlyChangesOnTracksAndSettersWithoutManagerStayQuiet) {
    Host host;
    std::unique_ptr<Channel> aux(Channel::Create(StripeModes::Aux, 0, TrackSubtypes::Audio));
    aux->SetTrackSubtype(TrackSubtypes::Pianoroll);
    EXPECT_EQ(aux->GetTrackSubtype(), TrackSubtypes::Audio);
    aux->SetName("Verb");
    aux->SetComments("long");
    EXPECT_EQ(aux->GetName(), "Verb");
    EXPECT_EQ(aux->GetComments(), "long");

    Song song;
    ObserverCount observer;
    song.GetChannelManager()->Attach(&observer);
    Channel* track = Add(song, StripeModes::Tracks);
    track->SetTrackSubtype(TrackSubtypes::Pianoroll);
    EXPECT_TRUE(track->IsPianoroll());
    const int before = observer.updates;
    track->SetName("Bass");
    track->SetColor(5);
    EXPECT_EQ(observer.updates, before + 2);
    song.GetChannelManager()->Detach(&observer);
}

TEST(Channels, RecordArmLiveInputAndLatency) {
    Host host;
    Song song;
    Channel* track = Add(song, StripeModes::Tracks);
    track->SetRecHow(2, false);
    track->SetRecFrom(4);
    int first = 0;
    int count = 0;
    EXPECT_FALSE(track->GetLiveAudioInput(first, count));
    EXPECT_FALSE(track->IsLowLatency());
    int liveDomainEvents = 0;
    auto token = MainSong::GetMainSongEvents().LiveDomainChanged.Add([&](StripeID) { ++liveDomainEvents; });
    track->SetRecArmEnabled(Quendra::DevicesInfo::LiveInput, true);
    EXPECT_TRUE(track->GetLiveAudioInput(first, count));
    EXPECT_EQ(first, 4);
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(track->IsLowLatency());
    EXPECT_EQ(liveDomainEvents, 1);
    EXPECT_TRUE(song.IsRoutingChanged());
    MainSong::GetMainSongEvents().LiveDomainChanged.Remove(token);

    track->SetBeingEditedLive(false);
    track->SetIsPloveraParent(7);
    track->SetRecArmEnabled(Quendra::DevicesInfo::Recording, true);
    EXPECT_FALSE(track->GetRecArmEnabled(Quendra::DevicesInfo::Recording));
    EXPECT_EQ(track->GetInstrumentIcon(), "mixerThumbPlovera");

    Channel::hybridBufferingEnabled = 0;
    Quendra::engine::SetOfflineMixdownInProgress(true);
    EXPECT_TRUE(Add(song, StripeModes::Aux)->IsLowLatency());
    Quendra::engine::SetOfflineMixdownInProgress(false);
    Channel::hybridBufferingEnabled = 1;
}

TEST(Channels, MetronomeIsNeitherHybridNorInstrument) {
    Host host;
    host.facade.makeChains = true;
    Song song;
    Channel* midi = Add(song, StripeModes::Tracks, TrackSubtypes::Pianoroll);
    ChainOf(midi)->Add(new FakePlugin("Quendra Metronome", true, 2));
    EXPECT_FALSE(midi->IsMIDIHybrid());
    EXPECT_FALSE(midi->IsInstrument());
    EXPECT_TRUE(midi->IsMIDINoHybrid());
    EXPECT_EQ(Add(song, StripeModes::Tracks, TrackSubtypes::StepSequencer)->GetInstrumentIcon(),
              "mixerThumbStep");
}

TEST(Channels, LastRecordingInputSavedAsTwelveBytes) {
    Host host;
    std::unique_ptr<Channel> track(Channel::Create(StripeModes::Tracks, 0, TrackSubtypes::Audio));
    track->SetLastRecordingInput({3, 5, 2});
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    track->SerializeLastSelectedInput(&file);
    EXPECT_EQ(file.GetLength(), 12);
    file.Seek(0, BrixFiles::kSeekBegin);
    std::unique_ptr<Channel> other(Channel::Create(StripeModes::Tracks, 0, TrackSubtypes::Audio));
    other->DeSerializeLastSelectedInput(&file);
    EXPECT_EQ(other->GetLastRecordingInput().channel, 5);
    EXPECT_THROW(other->DeSerializeLastSelectedInput(&file), QuendraException);
}

// ------------------------------------------------------- channel manager

TEST(ChannelManagerLookups, BoundsAndCounts) {
    Host host;
    Song song;
    ChannelManager* m = song.GetChannelManager();
    EXPECT_EQ(m->ChannelCount(0), 0u);
    EXPECT_THROW(m->ChannelCount(4), QuendraException);
    Add(song, StripeModes::Tracks);
    Add(song, StripeModes::Tracks);
    EXPECT_EQ(m->GetChannel(StripeModes::Tracks, 2), nullptr);
    EXPECT_EQ(m->GetChannel(StripeModes::Any, 0), nullptr);
    EXPECT_EQ(m->GetChannel(StripeModes::Tracks, -1), nullptr);
    std::unique_ptr<Channel> stray(Channel::Create(StripeModes::Aux, 0, TrackSubtypes::Audio));
    EXPECT_EQ(m->GetChannelID(stray.get()), StripeID(2, 0));
    Channel* second = m->GetChannel(StripeModes::Tracks, 1);
    EXPECT_EQ(m->GetChannelByUniqueId(0, second->GetUniqueId()), second);
    EXPECT_EQ(m->GetChannelByUniqueId(5, second->GetUniqueId()), nullptr);
}

TEST(ChannelManagerNames, CloneNameTable) {
    struct Case {
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        {"Bass", "Bass - 1"},
        {"Bass - 1", "Bass - 2"},
        {"Bass - 9", "Bass - 10"},
        {"Mix - A", "Mix - A - 1"},
        {"A - 2 - 7", "A - 2 - 8"},
        {"Take-3", "Take-3 - 1"},
        {"Pad - 99999999999", "Pad - 99999999999 - 1"},
        {"Pad - 2147483647", "Pad - 2147483647 - 1"},
        {"Pad - \xd9\xa3", "Pad - \xd9\xa3 - 1"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChannelNameIncrementer(c.before).Run(), c.after) << c.before;
    }
}

TEST(ChannelManagerNames, ClonedTrackGetsNextName) {
    Host host;
    Song song;
    Add(song, StripeModes::Tracks)->SetName("Vox - 3");
    song.GetChannelManager()->CalculateNameClonedTrack(StripeID(0, 0));
    song.GetChannelManager()->CalculateNameClonedTrack(StripeID(0, 5));
    EXPECT_EQ(song.GetChannelManager()->GetChannel(StripeID(0, 0))->GetName(), "Vox - 4");
}

namespace {
void SelectOnly(int track) {
    Song::CurrentView()->ResetSelection();
    if (track >= 0) {
        Song::CurrentView()->SelectTrack(track, true);
    }
}
} // namespace

TEST(ChannelManagerPlacement, NewTrackMovesAfterLastSelected) {
    Host host;
    Song song;
    for (int i = 0; i < 7; ++i) {
        Add(song, StripeModes::Tracks);
    }
    struct Case {
        int selected;
        int result;
        bool moved;
    };
    const Case cases[] = {{3, 4, true}, {5, 6, false}, {-999, 6, false}};
    for (const Case& c : cases) {
        host.properties.moves.clear();
        SelectOnly(c.selected);
        EXPECT_EQ(song.GetChannelManager()->MoveBottomChannelAfterSelected(), c.result);
        EXPECT_EQ(!host.properties.moves.empty(), c.moved);
    }
    SelectOnly(3);
    SetMoveNewChannelAfterSelected(false);
    EXPECT_EQ(song.GetChannelManager()->MoveBottomChannelAfterSelected(), 6);
    EXPECT_EQ(song.GetChannelManager()->MoveBottomChannelAfterSelected(), 4);
    SelectOnly(-1);
}

// -------------------------------------------------------------- iterators

TEST(ChannelWalks, FixedOrderAndDisabledMasters) {
    Host host;
    host.properties.outputs = 2;
    host.properties.enabled[1] = 0;
    host.properties.auxBusNum = 1;
    Song song;
    Add(song, StripeModes::Tracks);
    Add(song, StripeModes::Tracks);
    Add(song, StripeModes::Groups);
    song.InitChannels();
    const std::vector<StripeID> skipping = {StripeID(0, 0), StripeID(0, 1), StripeID(1, 0), StripeID(2, 0),
                                            StripeID(3, 0)};
    EXPECT_EQ(Walk(song.GetIterator()), skipping);
    const std::vector<StripeID> all = {StripeID(0, 0), StripeID(0, 1), StripeID(1, 0),
                                       StripeID(1, 1), StripeID(2, 0), StripeID(3, 0)};
    EXPECT_EQ(Walk(song.GetChannelsIteratorIncludingDisabled()), all);

    host.properties.enabled[0] = 0;
    host.properties.enabled[1] = 1;
    song.InitChannels();
    EXPECT_EQ(Walk(new ChannelsIteratorMaster(song.GetChannelManager())),
              std::vector<StripeID>{StripeID(1, 1)});
}

TEST(ChannelWalks, FilteredWalksStopAtTheirList) {
    Host host;
    Song song;
    ChannelManager* m = song.GetChannelManager();
    EXPECT_TRUE(Walk(new ChannelsIteratorMaster(m)).empty());
    EXPECT_TRUE(Walk(new ChannelsIteratorAux(m)).empty());
    Add(song, StripeModes::Tracks);
    Add(song, StripeModes::Tracks, TrackSubtypes::Pianoroll);
    Add(song, StripeModes::Tracks, TrackSubtypes::StepSequencer);
    song.InitChannels();
    EXPECT_EQ(Walk(new ChannelsIteratorMidiTrack(m)),
              (std::vector<StripeID>{StripeID(0, 1), StripeID(0, 2)}));
    EXPECT_EQ(song.AudioTracksCount(), 3);
    EXPECT_EQ(song.PianorollTracksCount(), 1);
    EXPECT_EQ(song.StepSequencerTracksCount(), 1);

    // A null track slot is yielded by the plain track walk only.
    Channel* held = (*m->GetList(StripeModes::Tracks))[1];
    (*m->GetList(StripeModes::Tracks))[1] = nullptr;
    EXPECT_EQ(Walk(new ChannelsIteratorTrack(m)).size(), 3u);
    EXPECT_EQ(Walk(new ChannelsIteratorAudioTrack(m)).size(), 2u);
    (*m->GetList(StripeModes::Tracks))[1] = held;

    Song audioOnly;
    Add(audioOnly, StripeModes::Tracks);
    audioOnly.InitChannels();
    EXPECT_TRUE(Walk(new ChannelsIteratorMidiTrack(audioOnly.GetChannelManager())).empty());
}

TEST(ChannelWalks, GroupKindsAndTypeAdapter) {
    Host host;
    host.facade.makeChains = true;
    Song song;
    Channel* instrument = Add(song, StripeModes::Groups);
    ChainOf(instrument)->Add(new FakePlugin("Synth", true, 2));
    Add(song, StripeModes::Groups);
    Channel* rewire = Add(song, StripeModes::Groups);
    ChainOf(rewire)->Add(new FakePlugin("Rack", true, 2, true));
    ChannelManager* m = song.GetChannelManager();
    EXPECT_EQ(Walk(new ChannelsIteratorGroup(m)), std::vector<StripeID>{StripeID(3, 1)});
    EXPECT_EQ(Walk(new ChannelsIteratorInstrument(m, true)), std::vector<StripeID>{StripeID(3, 0)});
    EXPECT_EQ(Walk(new ChannelsIteratorRewire(m)), std::vector<StripeID>{StripeID(3, 2)});
    EXPECT_EQ(song.ChannelCount(StripeTypes::Group), 1);

    Quendra::Model::IteratorPtr<StripeIDType> types(song.GetChannelsIteratorType(StripeTypes::Rewire));
    ASSERT_FALSE(types->IsDone());
    EXPECT_EQ(types->CurrentItem(), StripeIDType(6, 0));
    EXPECT_THROW(song.GetChannelsIteratorType(7), std::exception);

    Quendra::Model::Iterator<Channel*>* channels = new PChannelsIterator(new ChannelsIteratorGroup(m), m);
    EXPECT_EQ(channels->CurrentItem(), m->GetChannel(StripeID(3, 1)));
    channels->Release();
}
