#include "QuendraCore/SongModel/CloneTrack.h"
#include "QuendraCore/SongModel/tests/Fakes.h"
#include "QuendraCore/TimeBase/AutomationDisplay.h"
#include "QuendraCore/TimeBase/Envelope.h"
#include "QuendraCore/TrackContent/Takes.h"
#include "QuendraCore/TrackContent/tests/Parts.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

using namespace songtest;
using CloneTrackNs::CloneTrackSettings;

namespace {

std::vector<TrackItemPart*> PartsOf(Channel* channel) {
    std::vector<TrackItemPart*> parts;
    for (TrackItem* item : channel->GetParts()->Items()) {
        parts.push_back(item->GetWavefile());
    }
    return parts;
}

// A track with two parts of group 7, one ungrouped part, a send, a volume
// node, an effect, armed for recording.
Channel* RichSource(Song& song, TrackSubtype subtype = TrackSubtypes::Audio) {
    Channel* source = Add(song, StripeModes::Tracks, subtype);
    for (TimeUnit offset : {0, 1000, 2000}) {
        std::unique_ptr<TrackItemPart> part(trackcontent::MakePart(offset, 500));
        part->SetGroupId(offset < 2000 ? 7 : -1);
        source->AddItem(part.get(), false, false);
    }
    source->SetVolume(-12);
    source->SetPan(-40, 0);
    source->SetNumSendOutputs(1, true, false, false);
    source->SetAuxVolume(0, -6);
    source->Efx(0).SetPhaseShift(1, false);
    (*source->GetAutomation(Quendra::EnvelopeVolume, 0))[480];
    source->SetRecArmEnabled(Quendra::DevicesInfo::Recording, true);
    ChainOf(source)->Add(new FakePlugin("Delay", false, 2));
    return source;
}

Channel* CloneOf(Song& song, Channel* source) {
    Channel* clone = source->Clone();
    song.AddChannel(clone, false, true);
    return clone;
}

} // namespace

TEST(CloneTrack, NewTrackWithNothingSelectedIsResetButKeepsThePan) {
    Host host;
    host.facade.makeChains = true;
    Song song;
    Channel* source = RichSource(song);
    Channel* clone = CloneOf(song, source);
    Channel::CloneSelective(clone, source, CloneTrackSettings{false, false, false, false, true});

    EXPECT_EQ(clone->GetVolume(), 0);
    EXPECT_EQ(clone->GetPan(0), source->GetPan(0));
    EXPECT_EQ(clone->GetNumSendOutputs(), 0);
    EXPECT_EQ(clone->GetParts()->GetItemCount(), 0);
    EXPECT_EQ(clone->GetTakesManager()->GetNumTakes(), 1);
    EXPECT_TRUE(clone->GetAutomation(Quendra::EnvelopeVolume, 0)->empty());
    EXPECT_FALSE(clone->GetPhaseShift(0));
    EXPECT_EQ(ChainOf(clone)->GetNumPlugins(), 0);
    EXPECT_EQ(ChainOf(clone)->deletedCategories, std::vector<int>{1});
    EXPECT_NE(clone->GetUniqueId(), source->GetUniqueId());
    EXPECT_FALSE(clone->GetRecArmEnabled(Quendra::DevicesInfo::Recording));
    // The source is untouched.
    EXPECT_EQ(source->GetParts()->GetItemCount(), 3);
    EXPECT_EQ(ChainOf(source)->GetNumPlugins(), 1);
}

TEST(CloneTrack, EverythingSelectedCopiesAndGivesGroupsNewIds) {
    Host host;
    host.facade.makeChains = true;
    Song song;
    Channel* source = RichSource(song);
    Channel* clone = CloneOf(song, source);
    // What a clone carries over and the selection asks for must come from
    // the source, not from the clone's own state.
    clone->SetVolume(0);
    clone->SetNumSendOutputs(0, true, false, false);
    Channel::CloneSelective(clone, source, CloneTrackSettings{true, true, true, true, true});

    EXPECT_EQ(clone->GetVolume(), -12);
    EXPECT_EQ(clone->GetNumSendOutputs(), 1);
    EXPECT_EQ(clone->GetAuxVolume(0), -6);
    EXPECT_TRUE(clone->GetPhaseShift(0));
    EXPECT_EQ(clone->GetAutomation(Quendra::EnvelopeVolume, 0)->size(), 1u);
    ASSERT_EQ(ChainOf(clone)->GetNumPlugins(), 1);
    EXPECT_EQ(ChainOf(clone)->GetPluginByOrder(0), ChainOf(source)->GetPluginByOrder(0));
    EXPECT_FALSE(clone->GetRecArmEnabled(Quendra::DevicesInfo::Recording));

    const std::vector<TrackItemPart*> copies = PartsOf(clone);
    const std::vector<TrackItemPart*> originals = PartsOf(source);
    ASSERT_EQ(copies.size(), 3u);
    const std::int32_t group = copies[0]->GetGroupId();
    EXPECT_NE(group, 7);
    EXPECT_NE(group, -1);
    EXPECT_EQ(copies[1]->GetGroupId(), group);
    EXPECT_EQ(copies[2]->GetGroupId(), -1);
    std::set<std::int32_t> ids;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(originals[i]->GetGroupId(), i < 2 ? 7 : -1);
        ids.insert(originals[i]->GetUniqueId());
        ids.insert(copies[i]->GetUniqueId());
    }
    EXPECT_EQ(ids.size(), 6u);
}

TEST(CloneTrack, PartsOnlyKeepTheTargetsMixerAndLeaveNoneOfItsEnvelopes) {
    Host host;
    host.facade.makeChains = true;
    Song song;
    Channel* source = RichSource(song);
    Channel* clone = CloneOf(song, source);
    clone->SetVolume(-3);
    Channel::CloneSelective(clone, source, CloneTrackSettings{false, false, true, false, false});
    EXPECT_EQ(clone->GetVolume(), -3);
    EXPECT_EQ(clone->GetParts()->GetItemCount(), 3);
    EXPECT_TRUE(clone->GetAutomation(Quendra::EnvelopeVolume, 0)->empty());
    EXPECT_EQ(ChainOf(clone)->GetNumPlugins(), 0);
}

TEST(CloneTrack, MidiHybridKeepsGroupIdsAndStopsRecordingItsInput) {
    Host host;
    host.facade.makeChains = true;
    Song song;
    Channel* source = RichSource(song, TrackSubtypes::Pianoroll);
    ChainOf(source)->Add(new FakePlugin("Synth", true, 2));
    source->ResetIsMIDIHybridCache();
    ASSERT_TRUE(source->IsMIDIHybrid());
    source->SetRecHow(2, false);
    Channel* clone = CloneOf(song, source);
    Channel::CloneSelective(clone, source, CloneTrackSettings{false, false, true, true, true});
    const std::vector<TrackItemPart*> copies = PartsOf(clone);
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_EQ(copies[0]->GetGroupId(), 7);
    EXPECT_EQ(copies[1]->GetGroupId(), 7);
    EXPECT_EQ(clone->GetRecHow(), 0);
}

TEST(CloneTrack, SameOrMissingChannelsAreLeftAlone) {
    Host host;
    host.facade.makeChains = true;
    Song song;
    Channel* source = RichSource(song);
    const std::int32_t id = source->GetUniqueId();
    Channel::CloneSelective(source, source, CloneTrackSettings{false, false, false, false, true});
    Channel::CloneSelective(nullptr, source, CloneTrackSettings{false, false, false, false, true});
    Channel::CloneSelective(source, nullptr, CloneTrackSettings{false, false, false, false, true});
    EXPECT_EQ(source->GetUniqueId(), id);
    EXPECT_EQ(source->GetVolume(), -12);
}
