#include "Fakes.h"

#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/SongModel/Song.h"
#include "QuendraCore/TimeBase/PluginAutomation.h"

#include <gtest/gtest.h>

#include <vector>

using namespace songtest;
using Quendra::ObserverEvents::MixerObserverEvent;

namespace {

class EventLog : public Observer {
public:
    std::vector<int> types;
    void Update(Subject*, ObserverNotifyEvent* event) override {
        if (auto* mixer = dynamic_cast<MixerObserverEvent*>(event)) {
            types.push_back(mixer->type);
        }
    }
};

} // namespace

TEST(SongDocument, NewSongDefaultsAndInitChannels) {
    Host host;
    host.properties.auxBusNum = 2;
    host.properties.outputs = 3;
    host.properties.enabled[1] = 0;
    Song song;
    EXPECT_EQ(song.GetNumAuxChannels(), 2);
    EXPECT_EQ(song.GetMusicalKey(), -9999);
    EXPECT_EQ(song.GetPloveraMultitrackSongId(), -1);
    EXPECT_FALSE(song.IsModified());
    EXPECT_EQ(song.GetChannelManager()->ChannelCount(StripeModes::Aux), 0u);
    song.InitChannels();
    ChannelManager* m = song.GetChannelManager();
    EXPECT_EQ(m->ChannelCount(StripeModes::Aux), 2u);
    EXPECT_EQ(m->ChannelCount(StripeModes::Masters), 3u);
    EXPECT_TRUE(m->GetChannel(StripeModes::Masters, 0)->IsEnabled());
    EXPECT_FALSE(m->GetChannel(StripeModes::Masters, 1)->IsEnabled());
    EXPECT_EQ(m->GetChannel(StripeModes::Masters, 2)->GetColor(), 0x505050u);

    host.properties.outputs = 1;
    song.InitChannels();
    EXPECT_EQ(m->ChannelCount(StripeModes::Masters), 1u);
}

TEST(SongDocument, CopyIsDeepAndQuiet) {
    Host host;
    host.properties.auxBusNum = 2;
    MainSong source;
    for (int i = 0; i < 3; ++i) {
        Add(source, StripeModes::Tracks)->SetName("T" + std::to_string(i));
    }
    source.InitChannels();
    source.SetMusicalKey(5);
    source.GetCues().push_back({10, 20});

    EventLog log;
    source.Attach(&log);
    Song copy(source);
    source.Detach(&log);
    EXPECT_TRUE(log.types.empty());

    ChannelManager* a = source.GetChannelManager();
    ChannelManager* b = copy.GetChannelManager();
    for (StripeMode mode = 0; mode < 4; ++mode) {
        ASSERT_EQ(a->ChannelCount(mode), b->ChannelCount(mode));
        for (std::size_t i = 0; i < a->ChannelCount(mode); ++i) {
            Channel* x = a->GetChannel(mode, static_cast<int>(i));
            Channel* y = b->GetChannel(mode, static_cast<int>(i));
            EXPECT_NE(x, y);
            EXPECT_EQ(x->GetUniqueId(), y->GetUniqueId());
            EXPECT_EQ(x->GetName(), y->GetName());
            EXPECT_EQ(y->GetChannelManager(), b);
            EXPECT_EQ(y->GetSong(), &copy);
        }
    }
    EXPECT_EQ(copy.GetMusicalKey(), 5);
    EXPECT_EQ(copy.GetCues().size(), 1u);

    copy = copy;
    EXPECT_EQ(b->ChannelCount(StripeModes::Tracks), 3u);
}

TEST(SongDocument, ChannelEventsReachMainSongObservers) {
    Host host;
    MainSong song;
    EventLog log;
    song.Attach(&log);
    Channel* track = Channel::Create(StripeModes::Tracks, 0, TrackSubtypes::Audio);
    song.AddChannel(track, true, false);
    track->SetName("Lead");
    OutToChanNotifyEvent outputChanged;
    song.GetChannelManager()->Notify(&outputChanged);
    EXPECT_TRUE(song.IsRoutingChanged());
    song.Detach(&log);
    EXPECT_EQ(log.types, (std::vector<int>{11, 8}));
}

TEST(SongDocument, MusicalKeyEvents) {
    Host host;
    MainSong song;
    int initialized = 0;
    int updated = 0;
    auto& events = MainSong::GetMainSongEvents();
    const auto a = events.MusicalKeyInitialized.Add([&] { ++initialized; });
    const auto b = events.MusicalKeyUpdated.Add([&] { ++updated; });
    song.SetMusicalKey(5);
    EXPECT_EQ(initialized, 1);
    EXPECT_EQ(updated, 0);
    song.SetMusicalKey(7);
    EXPECT_EQ(initialized, 2);
    EXPECT_EQ(updated, 1);
    song.SetMusicalKey(7);
    EXPECT_EQ(initialized, 2);
    events.MusicalKeyInitialized.Remove(a);
    events.MusicalKeyUpdated.Remove(b);
}

TEST(SongDocument, DeletingAuxRenumbersAndTellsMasters) {
    Host host;
    host.properties.auxBusNum = 2;
    Song song;
    song.InitChannels();
    ChannelManager* m = song.GetChannelManager();
    Channel* second = m->GetChannel(StripeModes::Aux, 1);
    int auxEvents = 0;
    const auto token = Song::GetSongPropsEvents().AuxChannelsNumChanged.Add([&] { ++auxEvents; });
    song.DeleteChannel(StripeModes::Aux, 0, false, false, true);
    Song::GetSongPropsEvents().AuxChannelsNumChanged.Remove(token);
    EXPECT_EQ(second->GetID(), StripeID(2, 0));
    EXPECT_EQ(auxEvents, 1);
    EXPECT_TRUE(song.IsRoutingChanged());
}

TEST(SongDocument, DeleteChannelsGoesFromHighestIndex) {
    Host host;
    MainSong song;
    for (int i = 0; i < 4; ++i) {
        Add(song, StripeModes::Tracks);
    }
    std::vector<StripeID> order;
    const auto token =
        MainSong::GetMainSongEvents().DeletingChannel.Add([&](Song*, StripeID id) { order.push_back(id); });
    Quendra::Model::ContainerIterator<StripeID> ids({StripeID(0, 1), StripeID(0, 3)});
    song.DeleteChannels(&ids);
    MainSong::GetMainSongEvents().DeletingChannel.Remove(token);
    EXPECT_EQ(order, (std::vector<StripeID>{StripeID(0, 3), StripeID(0, 1)}));
    EXPECT_EQ(song.tracce(), 2);
}

TEST(SongDocument, ModifiedCountAndResyncAndRate) {
    Host host;
    Song song;
    const auto before = ChannelManager::globalModificationCount.load();
    song.SetModified(false);
    EXPECT_TRUE(song.IsModified());
    EXPECT_EQ(song.diskLoadingResyncPolicy, Quendra::DiskLoadingResyncPolicy::ResyncNone);
    song.SetModified(true);
    EXPECT_EQ(song.diskLoadingResyncPolicy, Quendra::DiskLoadingResyncPolicy::ResyncFull);
    EXPECT_EQ(ChannelManager::globalModificationCount.load(), before + 2);
    EXPECT_EQ(Quendra::MergeResyncPolicy(Quendra::DiskLoadingResyncPolicy::ResyncLight,
                                         Quendra::DiskLoadingResyncPolicy::ResyncFull),
              Quendra::DiskLoadingResyncPolicy::ResyncFull);

    host.properties.rate = 44100;
    song.SetSamplingFrequency(44100);
    song.GetCues().push_back({44100, 88200});
    EXPECT_FALSE(song.ConformToCurrentSamplingFrequency());
    host.properties.rate = 48000;
    EXPECT_TRUE(song.ConformToCurrentSamplingFrequency());
    EXPECT_EQ(song.GetCues()[0].start, 48000u);
    EXPECT_EQ(song.GetCues()[0].end, 96000u);
}

namespace {
// A plug-in whose parameter automations the song converts.
class AutomatedPlugin : public FakePlugin {
public:
    AutomatedPlugin() : FakePlugin("Automated", false, 2), automations(nullptr) {}
    Quendra::PluginAutomation::PluginAutomations* GetPluginAutomations() override { return &automations; }
    Quendra::PluginAutomation::PluginAutomations automations;
};
} // namespace

TEST(SongDocument, RateChangeConvertsThePluginAutomationsOfEveryChannel) {
    Host host;
    host.facade.makeChains = true;
    host.properties.rate = 44100;
    Song song;
    Channel* track = Add(song, StripeModes::Tracks);
    song.InitChannels();
    Channel* master = song.GetChannelManager()->GetChannel(StripeModes::Masters, 0);
    ASSERT_NE(master, nullptr);
    auto* onTrack = new AutomatedPlugin();
    auto* onMaster = new AutomatedPlugin();
    ChainOf(track)->Add(onTrack);
    ChainOf(master)->Add(onMaster);
    for (AutomatedPlugin* plugin : {onTrack, onMaster}) {
        Quendra::PluginAutomation::Automation automation(0);
        automation.envelope.nodes.insert_or_assign(
            44100, vol_evol_data(0.5f, static_cast<std::int32_t>(EnveloperIntepolation::linear)));
        plugin->automations.SetPluginEnvelope(automation);
    }
    song.SetSamplingFrequency(44100);
    EXPECT_FALSE(song.ConformToCurrentSamplingFrequency()) << "an unchanged rate moves nothing";
    host.properties.rate = 88200;
    EXPECT_TRUE(song.ConformToCurrentSamplingFrequency());
    for (AutomatedPlugin* plugin : {onTrack, onMaster}) {
        const vol_evol envelope = plugin->automations.GetAutomationByValue(0);
        EXPECT_TRUE(envelope.nodes.contains(88200));
        EXPECT_FALSE(envelope.nodes.contains(44100));
    }
}

TEST(SongDocument, HiddenTrackTypeMessage) {
    class HidingFacade : public FakeFacade {
    public:
        bool IsTimelimeShowingStripeType(StripeType type) override { return type != 1; }
        std::string GetResourceString(int id) override {
            return id == 2414 ? "MIDI tracks" : id == 2410 ? "are hidden" : "";
        }
    };
    Host host;
    HidingFacade facade;
    Quendra::engine::InitRefactoringFacade(&facade);
    static std::string shown;
    showHiddenTrackTypeMessage = [](const std::string& text) { shown = text; };
    Song song;
    song.AddChannel(Channel::Create(StripeModes::Tracks, 0, TrackSubtypes::Pianoroll), false, false);
    EXPECT_EQ(shown, "MIDI tracks are hidden");
    shown.clear();
    {
        SetReset_SkipCheckTrackTypeIsHiddenInTimeline skip;
        song.AddChannel(Channel::Create(StripeModes::Tracks, 0, TrackSubtypes::Pianoroll), false, false);
    }
    EXPECT_EQ(shown, "");
    showHiddenTrackTypeMessage = nullptr;
    Quendra::engine::InitRefactoringFacade(&host.facade);
}

TEST(SongDocument, DuplicatedPluginIdsAreLoggedAndForceInitializeReachesAll) {
    Host host;
    host.facade.makeChains = true;
    Song song;
    auto* a = new FakePlugin("Comp", false, 2);
    auto* b = new FakePlugin("Gate", false, 2);
    a->uniqueId = 7;
    b->uniqueId = 8;
    ChainOf(Add(song, StripeModes::Tracks))->Add(a);
    ChainOf(Add(song, StripeModes::Aux))->Add(b);
    static std::vector<std::string> log;
    log.clear();
    Song::crashReporterLog = [](const std::string& line) { log.push_back(line); };
    EXPECT_TRUE(song.CheckPluginUniqueIds());
    b->uniqueId = 7;
    EXPECT_FALSE(song.CheckPluginUniqueIds());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind(
                  "Song::CheckPluginUniqueIds(), duplicated plugin unique id 7 between plugins Gate at ", 0),
              0u);
    Song::crashReporterLog = nullptr;
    song.SetForceInitializePlugins();
    EXPECT_TRUE(a->forceInitialize);
    EXPECT_TRUE(b->forceInitialize);
}
