#include "Fakes.h"

#include "QuendraCore/Undo/EngineUndo.h"

#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/SongModel/MixingSeams.h"
#include "QuendraCore/SongModel/Song.h"
#include "QuendraCore/SongModel/SongManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace songtest;
using Quendra::SignalPinID;
using Quendra::ObserverEvents::MixerObserverEvent;

namespace {

class EventLog : public Observer {
public:
    std::vector<std::pair<int, int>> events; // type, level
    void Update(Subject*, ObserverNotifyEvent* event) override {
        if (auto* mixer = dynamic_cast<MixerObserverEvent*>(event)) {
            events.emplace_back(mixer->type, mixer->level);
        }
    }
};

struct MixerFixture : ::testing::Test {
    MixerFixture() {
        Quendra::MixingHooks::Get() = {};
        Quendra::MixingHooks::Get().createChannelDSP = [](Channel*, StripeMode mode) -> ChannelDSP* {
            return new CountingDSP(mode);
        };
        host.properties.auxBusNum = 2;
        host.properties.outputs = 2;
        Quendra::SongManager::Initialize();
        song = Quendra::SongManager::GetUI();
        song->InitChannels();
        song->Attach(&log);
    }
    ~MixerFixture() override {
        song->Detach(&log);
        SongManagerOnAppExitCleanupAudioThreadSong();
        Quendra::MixingHooks::Get() = {};
    }
    static CountingDSP* DSP(Channel* channel) { return static_cast<CountingDSP*>(channel->GetDSP()); }

    Host host;
    Song* song = nullptr;
    EventLog log;
};

} // namespace

TEST_F(MixerFixture, PanClampsAndMuteOnlyActsOnChange) {
    Channel* track = Add(*song, StripeModes::Tracks);
    track->SetPan(-5, 2);
    EXPECT_EQ(track->GetPan(0), 0);
    track->SetPan(250, 1);
    EXPECT_EQ(track->GetPan(1), 200);
    EXPECT_EQ(track->GetPan(0), 0);

    track->SetMute(true);
    const int cooks = DSP(track)->cooks;
    const auto events = log.events.size();
    track->SetMute(true);
    EXPECT_EQ(DSP(track)->cooks, cooks);
    EXPECT_EQ(log.events.size(), events);
    EXPECT_TRUE(track->GetMute());

    track->SetExclusiveSolo(true);
    EXPECT_EQ(log.events.back(), std::make_pair(3, 24));
    track->SetMuteActual(true);
    track->SetSkippedWhileMuted(true);
    EXPECT_TRUE(track->IsMutedAndSkippable());
    track->SetMuteActual(false);
    EXPECT_FALSE(track->IsMutedAndSkippable());
}

TEST_F(MixerFixture, StereoSourcesAndPluginQueries) {
    host.facade.makeChains = true;
    Channel* track = Add(*song, StripeModes::Tracks);
    EXPECT_FALSE(track->IsStereoSource());
    EXPECT_TRUE(song->GetChannelManager()->GetChannel(StripeModes::Masters, 0)->IsStereoSource());
    Channel* synth = Add(*song, StripeModes::Groups);
    ChainOf(synth)->Add(new FakePlugin("Synth", true, 2));
    EXPECT_TRUE(synth->IsStereoSource());
    synth->SetForceMono(true);
    EXPECT_FALSE(synth->IsStereoSource());

    auto* eq = new FakePlugin("EQ", false, 2);
    eq->type = 10;
    eq->latency = 64;
    auto* metronome = new FakePlugin("Quendra Metronome", true, 2);
    metronome->type = 1;
    metronome->latency = 32;
    ChainOf(track)->Add(eq);
    ChainOf(track)->Add(metronome);
    EXPECT_FALSE(track->HasExternalPlugins());
    EXPECT_EQ(track->GetTotalPluginsLatency(), 96);
    EXPECT_EQ(track->GetNextPlugin(eq), metronome);
    EXPECT_EQ(track->GetNextPlugin(metronome), nullptr);
    track->SetSkippedWhileMuted(true);
    EXPECT_EQ(track->GetTotalPluginsLatency(), 0);
}

TEST_F(MixerFixture, SendsDeleteShiftsSlots) {
    Channel* track = Add(*song, StripeModes::Tracks);
    track->SetNumSendOutputs(3, false, true, true);
    for (int i = 0; i < 3; ++i) {
        track->SetAuxVolume(i, -10 * (i + 1));
        track->SetAuxPan(i, 10 * (i + 1));
    }
    track->DeleteSendOutput(0);
    EXPECT_EQ(track->GetNumSendOutputs(), 2);
    EXPECT_EQ(track->GetAuxVolume(0), -20);
    EXPECT_EQ(track->GetAuxPan(1), 30);
    EXPECT_EQ(track->GetSendOutputChannelID(0).target, StripeIDType(3, 1));

    track->auxBypass_set(3, true);
    EXPECT_TRUE(track->auxBypass(3));
    EXPECT_FALSE(track->auxBypass(2));
}

TEST_F(MixerFixture, AuxModesWrapAndPackRoundTrip) {
    Channel* track = Add(*song, StripeModes::Tracks);
    track->aux_send_mode_set(0, 5);
    EXPECT_EQ(track->aux_send_mode(0), 2);
    track->aux_send_mode_set(0, -1);
    EXPECT_EQ(track->aux_send_mode(0), 0);
    track->aux_return_mode_set(1, 6);
    EXPECT_EQ(track->aux_return_mode(1), 2);
    EXPECT_EQ(track->aux_send_mode(31), 2); // default send mode

    for (int i = 0; i < 32; ++i) {
        track->aux_send_mode_set(i, i % 8, 8);
    }
    track->SetAuxModeForSerialization();
    const auto packed = track->GetPackedAuxModes();
    // Mode 1 (send 1) sits at bits 3..5 of the first byte.
    EXPECT_EQ(packed[0], 0b10001000);
    Channel* other = Add(*song, StripeModes::Tracks);
    other->SetPackedAuxModes(packed);
    other->GetAuxModeFromSerialization();
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(other->aux_send_mode(i), i % 8);
    }
    EXPECT_EQ(song->GetChannelManager()->GetChannel(StripeModes::Masters, 0)->GetNumAuxReturns(), 2);
}

TEST_F(MixerFixture, OutputRoutingForcedAndFinalMaster) {
    Channel* track = Add(*song, StripeModes::Tracks);
    Channel* group = Add(*song, StripeModes::Groups);
    song->CookProcessingSequence();
    const int before = DSP(track)->cooks;
    track->SetOutputToChannel(SignalPinID(StripeIDType(2, 0)), false, false);
    EXPECT_EQ(DSP(track)->cooks, before);
    track->SetOutputToChannel(SignalPinID(StripeIDType(2, 0)), true, false);
    EXPECT_GT(DSP(track)->cooks, before);
    EXPECT_TRUE(song->IsRoutingChanged()); // the output-changed event reached the song
    EXPECT_EQ(log.events.back(), std::make_pair(3, 5));

    group->SetOutputToChannel(SignalPinID(StripeIDType(2, 1)), false, false);
    track->SetOutputToChannel(SignalPinID(StripeIDType(4, 0)), false, false);
    EXPECT_EQ(track->GetOutputChannelIDFinalMaster(song->GetChannelManager()), StripeIDType(2, 1));

    // A loop of outputs ends at master 0.
    group->SetOutputToChannel(SignalPinID(StripeIDType(0, 0)), false, false);
    EXPECT_EQ(track->GetOutputChannelIDFinalMaster(song->GetChannelManager()), StripeIDType(2, 0));

    Channel* stray = Add(*song, StripeModes::Tracks);
    stray->SetOutputToChannel(SignalPinID(StripeIDType(StripeTypes::SideChain, 0), StripeID(3, 9)), false,
                              false);
    EXPECT_EQ(stray->GetOutputChannelIDFinalMaster(song->GetChannelManager()), StripeIDType(2, 0));
}

TEST_F(MixerFixture, SurroundReroutesFromNonSurroundGroup) {
    Channel* track = Add(*song, StripeModes::Tracks);
    Add(*song, StripeModes::Groups);
    track->SetOutputToChannel(SignalPinID(StripeIDType(4, 0)), false, false);
    track->SetSurround(true);
    EXPECT_EQ(track->GetOutputChannelID().target, StripeIDType(StripeTypes::SurroundOutput, 0));
    EXPECT_TRUE(track->IsSurround());
    EXPECT_EQ(log.events.back(), std::make_pair(10, 0));

    Channel* legacy = Add(*song, StripeModes::Tracks);
    legacy->SetLegacyOutput(1);
    legacy->SanityCheck();
    EXPECT_EQ(legacy->GetOutputChannelID().target, StripeIDType(2, 1));
    EXPECT_EQ(OutputChannelOrderToStripeIDType(song->GetChannelManager(), -2, true), StripeIDType(5, 1));
}

TEST_F(MixerFixture, EqEventsCookAndNotifyOnlyWithManager) {
    std::unique_ptr<Channel> loose(Channel::Create(StripeModes::Tracks, 0, TrackSubtypes::Audio));
    const auto count = ChannelManager::globalModificationCount.load();
    loose->Efx(0).SetEqFreq(1, 1000, true);
    EXPECT_EQ(DSP(loose.get())->eqCooks, 1);
    EXPECT_EQ(ChannelManager::globalModificationCount.load(), count);

    Channel* track = Add(*song, StripeModes::Tracks);
    song->ResetModified();
    track->Efx(0).SetEqFreq(1, 1000, true);
    EXPECT_EQ(log.events.back(), std::make_pair(2, 7));
    EXPECT_TRUE(song->IsModified());
    track->Efx(0).SetBypass(1, true, true);
    EXPECT_EQ(log.events.back(), std::make_pair(2, 10));

    // A clone's records call the clone, not the source.
    std::unique_ptr<Channel> clone(track->Clone());
    const int sourceCooks = DSP(track)->eqCooks;
    clone->Efx(0).SetEqBoost(0, 30, true);
    EXPECT_EQ(DSP(track)->eqCooks, sourceCooks);
    EXPECT_EQ(DSP(clone.get())->eqCooks, 1);
    EXPECT_EQ(clone->Efx(0).GetEqFreq(1), 1000);

    // An EQ change is preceded by a song snapshot that undo swaps back.
    EngineUndo undo;
    host.properties.undo = &undo;
    const StripeID id = track->GetID();
    const int before = track->Efx(0).GetEqFreq(1);
    track->Efx(0).OnChanged.Invoke();
    track->Efx(0).SetEqFreq(1, 2500, true);
    ASSERT_NE(undo.GetNextUndo(), nullptr);
    EXPECT_EQ(undo.GetNextUndo()->GetDescription(), "EQ edit");
    EXPECT_TRUE(undo.revert(nullptr, true));
    // The song's channels are new objects after the swap.
    ASSERT_NE(song->GetChannelManager()->GetChannel(id), nullptr);
    EXPECT_EQ(song->GetChannelManager()->GetChannel(id)->Efx(0).GetEqFreq(1), before);
    host.properties.undo = nullptr;
}

TEST_F(MixerFixture, ShelfTypesSwapAndPhase) {
    Channel* track = Add(*song, StripeModes::Tracks);
    track->Efx(0).SetEqType(0, HighShelf | kEqGainUnlockBit, false);
    track->Efx(0).SetEqType(2, LowShelf, false);
    track->Efx(0).SetEqType(1, Peak, false);
    for (int b = 3; b < 20; ++b) {
        track->Efx(0).SetEqType(b, Peak, false);
    }
    EXPECT_TRUE(track->FixShelvFilterType());
    EXPECT_EQ(track->Efx(0).GetEqTypeRaw(0), LowShelf | kEqGainUnlockBit);
    EXPECT_EQ(track->Efx(0).GetEqBandType(2), HighShelf);
    track->Efx(0).SetEqType(0, Peak, false);
    track->Efx(0).SetEqType(2, Peak, false);
    EXPECT_FALSE(track->FixShelvFilterType());
    track->SetPhaseShift(3, true, false);
    EXPECT_TRUE(track->GetPhaseShift(3));
    EXPECT_FALSE(track->GetPhaseShift(0));
}
