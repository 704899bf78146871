#include "QuendraCore/SongModel/ChannelManager.h"
#include "QuendraCore/SongModel/TrackParts.h"
#include "QuendraCore/SongModel/tests/Fakes.h"
#include "QuendraCore/TrackContent/Takes.h"
#include "QuendraCore/TrackContent/TrackItemComposite.h"
#include "QuendraCore/TrackContent/tests/Parts.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>

using namespace songtest;

namespace {

TrackItemPart* AddPart(Channel* track, TimeUnit offset) {
    std::unique_ptr<TrackItemPart> part(trackcontent::MakePart(offset, 500));
    const int position = track->AddItem(part.get(), false, false);
    return track->GetParts()->GetItem(position)->GetWavefile();
}

} // namespace

TEST(SongParts, PartsAreFoundByUniqueIdAndAddressesChecked) {
    Host host;
    Song song;
    Channel* first = Add(song, StripeModes::Tracks);
    Channel* second = Add(song, StripeModes::Tracks);
    AddPart(first, 0);
    AddPart(second, 0);
    TrackItemPart* wanted = AddPart(second, 1000);

    const ChannelPart found = song.GetChannelPartByTrackItemUniqueId(wanted->GetUniqueId());
    EXPECT_EQ(found.part, 1);
    EXPECT_EQ(found.channel, second->GetID());
    EXPECT_EQ(found.lane, -1);
    EXPECT_EQ(song.GetChannelPartByTrackItemUniqueId(-1), ChannelPart::Invalid);
    EXPECT_EQ(song.GetChannelPartByTrackItemUniqueId(wanted->GetUniqueId() + 1000), ChannelPart::Invalid);

    struct Case {
        ChannelPart address;
        bool exists;
    };
    const Case cases[] = {
        {ChannelPart(1, second->GetID(), -1), true},
        {ChannelPart(2, second->GetID(), -1), false},
        {ChannelPart(0, first->GetID(), -1), true},
        {ChannelPart(1, first->GetID(), -1), false},
        {ChannelPart(-1, first->GetID(), -1), false},
        {ChannelPart(0, StripeID(StripeModes::Tracks, 7), -1), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(song.CheckPartExists(c.address), c.exists) << c.address.part;
    }
}

TEST(SongParts, RateChangeMovesThePartsOfEveryTakeAndTheFrozenParts) {
    Host host;
    Song song;
    Channel* track = Add(song, StripeModes::Tracks);
    AddPart(track, 1000);
    track->GetTakesManager()->AddAndSelectEmptyTake();
    AddPart(track, 300);
    std::unique_ptr<TrackItemPart> frozen(trackcontent::MakePart(50, 500));
    track->GetFrozenParts()->AddItem(frozen.release());
    track->DoSetFrozenFlag(true);

    track->AdjustPartsPositionOnSfreqChange(2.0);
    EXPECT_EQ(track->GetTakesManager()->GetParts(0)->GetItem(0)->GetOffset(), 2000);
    EXPECT_EQ(track->GetNormalParts()->GetItem(0)->GetOffset(), 600);
    EXPECT_EQ(track->GetFrozenParts()->GetItem(0)->GetOffset(), 100);

    // Unfrozen, the frozen parts stay where they are.
    track->DoSetFrozenFlag(false);
    track->AdjustPartsPositionOnSfreqChange(0.5);
    EXPECT_EQ(track->GetNormalParts()->GetItem(0)->GetOffset(), 300);
    EXPECT_EQ(track->GetFrozenParts()->GetItem(0)->GetOffset(), 100);
}

TEST(SongParts, DeletionsGoThroughTheHostsDeleterWithTheUndoOption) {
    Host host;
    Song song;
    Channel* track = Add(song, StripeModes::Tracks);
    Song::GetSongPropsEvents();
    std::list<ChannelPart> parts = {ChannelPart(0, track->GetID(), -1), ChannelPart(2, track->GetID(), 1)};
    auto* it = new Quendra::Model::ContainerIterator<ChannelPart>(parts);
    ChannelManager::OnDeleteParts().Invoke(song.GetChannelManager(), it, false);
    it->Release();
    it = new Quendra::Model::ContainerIterator<ChannelPart>(parts);
    song.DeleteParts(it, true);
    it->Release();

    ASSERT_EQ(host.facade.deletions.size(), 2u);
    EXPECT_EQ(host.facade.deletions[0].a, 1);
    EXPECT_EQ(host.facade.deletions[1].a, 0);
    EXPECT_EQ(host.facade.deletions[0].parts, std::vector<ChannelPart>(parts.begin(), parts.end()));
    EXPECT_EQ(host.facade.deletions[1].parts.size(), 2u);
}

TEST(SongParts, ViewsWithoutAPartReportTheRecordingFormat) {
    std::unique_ptr<Channel> track(Channel::Create(StripeModes::Tracks, 0, TrackSubtypes::Audio));
    TrackPartsChannel view(track.get());
    {
        Host host;
        host.facade.recordingFormat = static_cast<WAVEFORMATEX>(MakeWaveFormat(1, 24, false, 96000));
        EXPECT_EQ(view.get_format(0).nChannels, 1);
        EXPECT_EQ(view.get_format(0).nSamplesPerSec, 96000u);
        EXPECT_EQ(DefaultWaveformat().wBitsPerSample, 24);
    }
    EXPECT_EQ(view.get_format(0).nChannels, 2);
    EXPECT_EQ(view.get_format(0).nSamplesPerSec, 44100u);
}
