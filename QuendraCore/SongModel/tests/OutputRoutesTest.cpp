#include "Fakes.h"

#include "QuendraCore/SongModel/MixingSeams.h"
#include "QuendraCore/SongModel/OutputRoutes.h"
#include "QuendraCore/SongModel/Song.h"
#include "QuendraCore/SongModel/SongManager.h"

#include <gtest/gtest.h>

using namespace songtest;
using Quendra::SignalPinID;
namespace SM = Quendra::SongManager;

namespace {

struct RoutesFixture : ::testing::Test {
    RoutesFixture() {
        Quendra::MixingHooks::Get() = {};
        Quendra::MixingHooks::Get().createChannelDSP = [](Channel*, StripeMode mode) -> ChannelDSP* {
            return new CountingDSP(mode);
        };
        host.properties.outputs = 2;
        SM::Initialize();
        song = SM::GetUI();
        song->InitChannels();
    }
    ~RoutesFixture() override {
        SongManagerOnAppExitCleanupAudioThreadSong();
        Quendra::MixingHooks::Get() = {};
    }
    Channel* Master(int i) { return song->GetChannelManager()->GetChannel(StripeModes::Masters, i); }

    Host host;
    Song* song = nullptr;
};

} // namespace

TEST_F(RoutesFixture, CookedCopyCarriesRoutes) {
    Channel* track = Add(*song, StripeModes::Tracks);
    SM::CookMixingSong(true, false, false);
    Song* mixing = SM::GetMixing();
    ChannelManager* m = mixing->GetChannelManager();
    Channel* copyTrack = m->GetChannel(StripeModes::Tracks, 0);
    bool routes = false;
    ASSERT_TRUE(
        mixing->GetOutputRoutesCache().Routes(copyTrack, m->GetChannel(StripeModes::Masters, 0), &routes));
    EXPECT_TRUE(routes);
    ASSERT_TRUE(
        mixing->GetOutputRoutesCache().Routes(copyTrack, m->GetChannel(StripeModes::Masters, 1), &routes));
    EXPECT_FALSE(routes);
    // A channel that did not exist when the routes were computed is unknown.
    Channel* later = Add(*song, StripeModes::Tracks);
    EXPECT_FALSE(mixing->GetOutputRoutesCache().Routes(later, Master(0), &routes));
    EXPECT_TRUE(song->GetOutputRoutesCache().IsEmpty());

    // An output change marks the editing song's cache dirty.
    EXPECT_FALSE(song->GetOutputRoutesCache().IsDirty());
    song->GetChannelManager()->Notify(
        new Quendra::ObserverEvents::MixerObserverEvent(3, 5, 2, track->GetID()));
    EXPECT_TRUE(song->GetOutputRoutesCache().IsDirty());
}

TEST_F(RoutesFixture, SurroundTrackReachesEveryMaster) {
    Channel* track = Add(*song, StripeModes::Tracks);
    Add(*song, StripeModes::Groups);
    track->SetOutputToChannel(SignalPinID(StripeIDType(4, 0)), false, false);
    track->SetSurround(true);
    ASSERT_EQ(track->GetOutputChannelID().target.type, StripeTypes::SurroundOutput);
    EXPECT_TRUE(ChannelsOutputNonSurroundCache::CheckNonSurroundRoutingCalculate(track, Master(0)));
    EXPECT_TRUE(ChannelsOutputNonSurroundCache::CheckNonSurroundRoutingCalculate(track, Master(1)));
    EXPECT_FALSE(ChannelsOutputNonSurroundCache::CheckNonSurroundRoutingCalculate(nullptr, Master(1)));
}

TEST_F(RoutesFixture, ChannelsSentToGroupAndExchange) {
    Channel* a = Add(*song, StripeModes::Tracks);
    Channel* b = Add(*song, StripeModes::Tracks);
    Channel* c = Add(*song, StripeModes::Tracks);
    Add(*song, StripeModes::Groups);
    Channel* g1 = Add(*song, StripeModes::Groups);
    Channel* g2 = Add(*song, StripeModes::Groups);
    a->SetOutputToChannel(SignalPinID(g1->GetIDType()), false, false);
    b->SetOutputToChannel(SignalPinID(g2->GetIDType()), false, false);
    c->SetNumSendOutputs(2, false, true, false);
    c->SetSendOutputChannelID(0, SignalPinID(g1->GetIDType()), false);
    c->SetSendOutputChannelID(1, SignalPinID(StripeIDType(StripeTypes::SideChain, 0), g1->GetID()), false);

    Quendra::Model::IteratorPtr<Channel*> senders(song->GetChannelsSentToMe(g1));
    ASSERT_FALSE(senders->IsDone());
    EXPECT_EQ(senders->CurrentItem(), a);
    senders->Next();
    EXPECT_TRUE(senders->IsDone());

    song->ExchangeChannelsOutput(g1->GetID(), g2->GetID());
    EXPECT_EQ(a->GetOutputChannelID().target, g2->GetIDType());
    EXPECT_EQ(b->GetOutputChannelID().target, g1->GetIDType());
    EXPECT_EQ(c->GetSendOutputChannelID(0).target, g2->GetIDType());
    EXPECT_EQ(c->GetSendOutputChannelID(1).pin, g2->GetID());
}

TEST_F(RoutesFixture, SendAdaptersAddAndDelete) {
    class Services : public Quendra::SongServices {
    public:
        int sends = 0;
        int appended = 0;
        void AddNewSendOutput(Channel* channel, ChannelManager*) override {
            channel->SetNumSendOutputs(channel->GetNumSendOutputs() + 1, false, true, false);
            ++sends;
        }
        void AppendNewChannel(StripeType) override { ++appended; }
    } services;
    Channel* track = Add(*song, StripeModes::Tracks);
    Quendra::ChannelWithOutputChannel output(track);
    output.AddNewSendOutputAndAddAux(&services, song->GetChannelManager());
    EXPECT_EQ(services.appended, 1);
    EXPECT_EQ(track->GetNumSendOutputs(), 1);
    track->SetNumSendOutputs(32, false, true, false);
    output.AddNewSendOutput(&services, song->GetChannelManager());
    EXPECT_EQ(track->GetNumSendOutputs(), 32);
    Quendra::ChannelWithOutputChannelSend send(track, 0);
    EXPECT_TRUE(send.ShowDeleteOutput());
    EXPECT_EQ(send.SameOutputOfChannel(track), nullptr);
    send.DeleteSendOutput(song->GetChannelManager());
    EXPECT_EQ(track->GetNumSendOutputs(), 31);
    std::unique_ptr<Quendra::ChannelWithOutput> same(output.SameOutputOfChannel(track));
    EXPECT_EQ(same->GetChannel(), track);
}
