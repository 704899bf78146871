#include "QuendraCore/SongModel/ChannelManager.h"
#include "QuendraCore/SongModel/SongManager.h"
#include "QuendraCore/SongModel/tests/Fakes.h"
#include "QuendraCore/TimeBase/AutomationDisplay.h"
#include "QuendraCore/TimeBase/Envelope.h"
#include "QuendraCore/TrackContent/StepPattern.h"

#include <gtest/gtest.h>

#include <memory>

using namespace songtest;

namespace {

struct MidiOutFixture : ::testing::Test {
    MidiOutFixture() {
        Quendra::MixingHooks::Get() = {};
        Quendra::MixingHooks::Get().createChannelDSP = [](Channel*, StripeMode mode) -> ChannelDSP* {
            return new CountingDSP(mode);
        };
        host.facade.makeChains = true;
        Quendra::SongManager::Initialize();
        song = Quendra::SongManager::GetUI();
        song->InitChannels();
        instrument = Add(*song, StripeModes::Groups);
        synth = new FakePlugin("Sampler", true, 2);
        synth->uniqueId = 4711;
        ChainOf(instrument)->Add(synth);
        instrument->ResetIsInstrumentCache();
    }
    ~MidiOutFixture() override {
        SongManagerOnAppExitCleanupAudioThreadSong();
        Quendra::MixingHooks::Get() = {};
    }
    static CountingDSP* DSP(Channel* channel) { return static_cast<CountingDSP*>(channel->GetDSP()); }
    static Quendra::SignalPinID InstrumentPin() {
        return Quendra::SignalPinID(StripeIDType(StripeTypes::Instrument, 0));
    }
    static Quendra::SignalPinID PortPin(int port) {
        return Quendra::SignalPinID(StripeIDType(StripeTypes::Master, port));
    }
    static void Hold(Channel* track, int notes) {
        Quendra::LiveMidi::TrackLiveNotes(track->GetID().GetIndex())->store(notes);
    }
    static int Held(Channel* track) {
        return Quendra::LiveMidi::TrackLiveNotes(track->GetID().GetIndex())->load();
    }

    Host host;
    Song* song = nullptr;
    Channel* instrument = nullptr;
    FakePlugin* synth = nullptr;
};

} // namespace

TEST_F(MidiOutFixture, ProgramIsTheInstrumentsNameOrTheStoredNumber) {
    Channel* track = Add(*song, StripeModes::Tracks, TrackSubtypes::Pianoroll);
    EXPECT_FALSE(track->HasMIDIPatch());
    track->SetMIDIPatch(5);
    EXPECT_TRUE(track->HasMIDIPatch());
    auto* own = new FakePlugin("Synth", true, 2);
    ChainOf(track)->Add(own);
    EXPECT_FALSE(track->HasMIDIPatch());
    own->programName = "Strings";
    EXPECT_TRUE(track->HasMIDIPatch());
}

TEST_F(MidiOutFixture, MidiGoesToTheOutputUnlessTheTrackPlaysItsOwnChain) {
    Channel* audio = Add(*song, StripeModes::Tracks);
    Channel* midi = Add(*song, StripeModes::Tracks, TrackSubtypes::Pianoroll);
    midi->SetOutputToChannel(PortPin(3), true, false);
    audio->SetOutputToChannel(PortPin(1), true, false);
    EXPECT_EQ(audio->GetMIDIOutputStripeIdType(), StripeIDType(StripeTypes::Master, 1));
    EXPECT_EQ(midi->GetMIDIOutputStripeIdType(), StripeIDType(StripeTypes::Master, 3));
    EXPECT_TRUE(midi->IsMIDIPhysicalOut());
    EXPECT_FALSE(audio->IsMIDIPhysicalOut());

    ChainOf(midi)->Add(new FakePlugin("Arpeggio", false, 0));
    EXPECT_EQ(midi->GetMIDIOutputStripeIdType(), StripeIDType(StripeTypes::PianorollTrack, midi->GetOrder()));

    Channel* hybrid = Add(*song, StripeModes::Tracks, TrackSubtypes::Pianoroll);
    ChainOf(hybrid)->Add(new FakePlugin("Synth", true, 2));
    hybrid->ResetIsMIDIHybridCache();
    hybrid->SetOutputToChannel(PortPin(0), true, false);
    EXPECT_EQ(hybrid->GetMIDIOutputStripeIdType(),
              StripeIDType(StripeTypes::PianorollTrack, hybrid->GetOrder()));
    EXPECT_FALSE(hybrid->IsMIDIPhysicalOut());
}

TEST_F(MidiOutFixture, OutputRefreshesTheInstrumentIdItReaches) {
    Channel* midi = Add(*song, StripeModes::Tracks, TrackSubtypes::Pianoroll);
    EXPECT_EQ(GetFirstPluginInstance(song, InstrumentPin(), true), synth);
    EXPECT_EQ(GetFirstPluginInstance(song, PortPin(0), true), nullptr);
    midi->SetOutputToChannel(InstrumentPin(), true, false);
    EXPECT_EQ(midi->GetMidiOutputInstrumentId(), 4711);
    midi->SetOutputToChannel(PortPin(0), true, false);
    EXPECT_EQ(midi->GetMidiOutputInstrumentId(), -1);
}

TEST_F(MidiOutFixture, EndingRecordingStopsHeldLiveNotesWhereTheyPlay) {
    Channel* toPort = Add(*song, StripeModes::Tracks, TrackSubtypes::Pianoroll);
    toPort->SetOutputToChannel(PortPin(2), true, false);
    Channel* toSynth = Add(*song, StripeModes::Tracks, TrackSubtypes::Pianoroll);
    toSynth->SetOutputToChannel(InstrumentPin(), true, false);

    Hold(toPort, 3);
    toPort->SetRecHow(1, true);
    toPort->SetRecHow(0, false);
    EXPECT_EQ(Held(toPort), 3);
    EXPECT_TRUE(DSP(toPort)->panics.empty());
    toPort->SetRecHow(0, true);
    EXPECT_EQ(Held(toPort), 0);
    EXPECT_EQ(DSP(toPort)->panics, std::vector<int>{2});
    toPort->SetRecHow(0, true); // nothing held any more
    EXPECT_EQ(DSP(toPort)->panics.size(), 1u);

    Hold(toSynth, 1);
    toSynth->SetRecHow(0, true);
    EXPECT_EQ(synth->notesOff, 1);
    EXPECT_EQ(Held(toSynth), 0);
}

TEST_F(MidiOutFixture, RowVolumesReachTheSamplerAsGains) {
    Channel* steps = Add(*song, StripeModes::Tracks, TrackSubtypes::StepSequencer);
    steps->SetOutputToChannel(InstrumentPin(), true, false);
    auto pattern = std::make_shared<Quendra::StepPattern>();
    pattern->SetNumLines(3);
    pattern->SetRowVolume(0, 24, false);
    pattern->SetRowVolume(1, 0, false);
    pattern->SetRowVolume(2, 4, false);
    steps->UpdateStepSequencerRowVolumesForQuendraVoices(pattern);
    ASSERT_EQ(synth->noteVolumes.size(), 3u);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(synth->noteVolumes[static_cast<std::size_t>(row)].first, pattern->Get(row, 0).note);
    }
    EXPECT_NE(pattern->Get(0, 0).note, pattern->Get(1, 0).note);
    EXPECT_FLOAT_EQ(synth->noteVolumes[0].second, 1.0f);
    EXPECT_EQ(synth->noteVolumes[1].second, 0.0f);
    EXPECT_FLOAT_EQ(synth->noteVolumes[2].second, 0.1f);

    pattern->SetRowVolume(0, 30, true);
    steps->UpdateStepSequencerRowVolumesForQuendraVoices(pattern);
    EXPECT_EQ(synth->noteVolumes.size(), 3u);
    EXPECT_EQ(Channel::GetVolumeFromRowVolume(0.0f), 0.0f);
}

TEST_F(MidiOutFixture, HybridBackToAnInstrumentResetsASingleNodeVolumeEnvelope) {
    Channel* hybrid = Add(*song, StripeModes::Tracks, TrackSubtypes::Pianoroll);
    ChainOf(hybrid)->Add(new FakePlugin("Synth", true, 2));
    hybrid->ResetIsMIDIHybridCache();
    vol_evol* volume = hybrid->GetAutomation(Quendra::EnvelopeVolume, 0);
    (*volume)[480].value = 0.25f;
    hybrid->SetOutputToChannel(InstrumentPin(), true, true);
    EXPECT_EQ(hybrid->GetVolume(), 127);
    ASSERT_EQ(volume->size(), 1u);
    EXPECT_EQ(volume->nodes.begin()->first, 0);
}
