#include "Fakes.h"

#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"
#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/SongModel/GroupChannels.h"
#include "QuendraCore/SongModel/Song.h"
#include "QuendraCore/SongModel/StripeID.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace songtest;
using BrixFiles::CMemoryFile;

namespace {

// A song whose group list is given by the outputs of each entry's
// instrument (0 for a plain group), with an optional ReWire instrument.
struct GroupSong {
    Host host;
    Song song;

    explicit GroupSong(std::initializer_list<int> outputs, int rewireAt = -1) {
        host.facade.makeChains = true;
        int index = 0;
        for (int n : outputs) {
            Channel* channel = Channel::Create(StripeModes::Groups, 0, TrackSubtypes::Audio);
            if (n > 0) {
                ChainOf(channel)->Add(new FakePlugin("Synth", true, n, index == rewireAt));
            }
            song.AddChannel(channel, false, true);
            ++index;
        }
    }
    ChannelManager* manager() { return song.GetChannelManager(); }
};

} // namespace

TEST(EngineRegistry, VersionTextsAndVumeterRule) {
    EXPECT_EQ(Quendra::ProgramServices::Instance().GetVersionNumberAndBuildWithPlatformCompact(),
              "11.0.0 64 bit Intel.11580");
    EXPECT_EQ(Quendra::ProgramServices::Instance().GetVersionNumberAndBuildWithPlatform(),
              "11.0.0 64 bit Intel build 11580");

    Host host;
    Song song;
    Channel* track = Channel::Create(StripeModes::Tracks, 0, TrackSubtypes::Audio);
    Channel* midi = Channel::Create(StripeModes::Tracks, 0, TrackSubtypes::Pianoroll);
    song.AddChannel(track, false, true);
    song.AddChannel(midi, false, true);
    song.InitChannels();
    Channel* master = song.GetChannelManager()->GetChannel(StripeModes::Masters, 0);

    EXPECT_TRUE(Quendra::engine::MustProcessVumeters(track));
    EXPECT_FALSE(Quendra::engine::MustProcessVumeters(midi));
    Quendra::engine::SetMixdownInProgressUI(true);
    EXPECT_FALSE(Quendra::engine::MustProcessVumeters(track));
    EXPECT_TRUE(Quendra::engine::MustProcessVumeters(master));
    Quendra::engine::SetMixdownInProgressUI(false);
}

namespace {
// The hook is a plain function, so its count lives here; each run starts it
// at zero.
int scanInits = 0;
} // namespace

TEST(EngineRegistry, BridgeHostDoesNotSubscribeScanner) {
    scanInits = 0;
    Quendra::engine::SetPluginsScanInitHook([] { ++scanInits; });
    {
        Host host;
        EXPECT_EQ(scanInits, 1);
        host.properties.bridge = true;
        Quendra::engine::InitEngineProperties(&host.properties);
        EXPECT_EQ(scanInits, 1);
    }
    Quendra::engine::SetPluginsScanInitHook(nullptr);
    EXPECT_EQ(QuendraVoicesGetPolyphony(), 16);
}

TEST(EngineRegistry, NeutralAnswersKeepCallersGoing) {
    Quendra::engine::EnginePropertiesAbstract properties;
    Quendra::engine::RefactoringFacadeAbstract neutral;
    EXPECT_EQ(neutral.CheckTransformPathToSong("/songs/a.wav", Quendra::PathTransformMode{}), "/songs/a.wav");
    EXPECT_EQ(neutral.MoveSampleToUserPresetStorage("/x/kick.wav", "Drums"), "/x/kick.wav");
    std::vector<std::string> copied;
    neutral.CheckCopyAudioFileToSongFolder(
        {"/a.wav", "/b.wav"}, Quendra::SongFileType{},
        [&](std::vector<std::string> files) { copied = std::move(files); }, false);
    EXPECT_EQ(copied, (std::vector<std::string>{"/a.wav", "/b.wav"}));
    EXPECT_TRUE(neutral.GetLoopSpanFromMarkers().IsVoid());
    EXPECT_EQ(properties.IsDefaultCrossfadeModeLog(), 2);

    // The volume drawing maximum follows the facade's range: 10 ^ (2 / r).
    struct RangeFacade : Quendra::engine::RefactoringFacadeAbstract {
        std::int32_t r = 1;
        std::pair<std::int32_t, std::int32_t> GetPreferenzeVolDrawRange() override { return {0, r}; }
    } facade;
    EXPECT_DOUBLE_EQ(properties.GetVolDrawMax(), 100.0) << "no facade";
    Quendra::engine::InitRefactoringFacade(&facade);
    EXPECT_NEAR(properties.GetVolDrawMax(), 100.0, 1e-4);
    facade.r = 2;
    EXPECT_NEAR(properties.GetVolDrawMax(), 10.0, 1e-5);
    facade.r = 4;
    EXPECT_NEAR(properties.GetVolDrawMax(), 3.16228, 1e-5);
    Quendra::engine::InitRefactoringFacade(nullptr);
}

// -------------------------------------------------------------- StripeID

TEST(StripeIds, TextsAndNames) {
    EXPECT_EQ(StripeID(1, 0).ToString(), "Master 1");
    EXPECT_EQ(StripeID(0, 4).ToString(), "Track 5");
    EXPECT_EQ(StripeID(4, 2).ToString(), " 3");
    EXPECT_EQ(StripeTypeName(10), "Track");
    EXPECT_EQ(StripeTypeName(7), "");
    EXPECT_STREQ(StripeTypeDescriptions[10], "Track_StepSequencer");
    EXPECT_EQ(StripeID(0, -1).GetIndex(), -1);
    EXPECT_TRUE(StripeID(0, 3).MatchesWildcard(StripeID(0, -1)));
    EXPECT_FALSE(StripeID(0, 3).MatchesWildcard(StripeID(1, 3)));
}

TEST(StripeIds, SavedFormsAreTwentyGoldenBytesAndRoundTrip) {
    CMemoryFile file;
    file.Assign(nullptr, CMemoryFile::kNewWritable);
    Quendra::SerializeChunkInfo chunk(&file, 1);
    StripeIDType(5, 3).SerializeToFile(chunk);
    StripeID(3, -1).SerializeToFile(chunk);
    const std::uint8_t golden[40] = {20, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 3,    0,    0,    0,
                                     20, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(file.GetLength(), 40);
    EXPECT_EQ(0, std::memcmp(file.GetData(), golden, 40));

    file.Seek(0, BrixFiles::kSeekBegin);
    Quendra::DeSerializeChunkInfo reader(&file, true);
    std::unique_ptr<StripeIDType> type(StripeIDType::DeSerializeFromFile(reader));
    std::unique_ptr<StripeID> id(StripeID::DeSerializeFromFile(reader));
    EXPECT_EQ(*type, StripeIDType(5, 3));
    EXPECT_EQ(*id, StripeID(3, -1));
    EXPECT_EQ(file.GetCurrentPosition(), 40);

    CMemoryFile shortFile;
    shortFile.Assign(const_cast<std::uint8_t*>(golden), 16);
    Quendra::DeSerializeChunkInfo shortReader(&shortFile, true);
    EXPECT_THROW(StripeIDType::DeSerializeFromFile(shortReader), QuendraException);
}

TEST(StripeIds, MastersCountEnabledOutputsOnly) {
    Host host;
    Song song;
    host.facade.enabledRec[0] = 0;
    host.facade.enabledRec[1] = 0;
    EXPECT_EQ(MasterStripeIDFromEnabledOnlyOrder(0), StripeID(1, 2));
    EXPECT_EQ(StripeID::ToStripeIDType(StripeID(1, 2), song.GetChannelManager(), false), StripeIDType(2, 0));
    host.facade.enabledRec.fill(0);
    EXPECT_EQ(MasterStripeIDFromEnabledOnlyOrder(0), StripeID(1, 31));
    EXPECT_EQ(MasterStripeIDFromEnabledOnlyOrder(-3), StripeID(1, -3));
}

TEST(StripeIds, GroupListClassesAndOrders) {
    // [group, instrument with 3 outputs pairs (6 outputs), group, instrument]
    // gives the slots: 0 group, 1 instrument, 2 and 3 its children, 4 group,
    // 5 instrument.
    GroupSong g({0, 6, 0, 0, 0, 2});
    ChannelManager* m = g.manager();
    const int expectedClass[] = {0, 1, 2, 3, 0, 1};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Quendra::group_and_vsti_static(m, i), expectedClass[i]) << i;
    }
    struct Case {
        int slot;
        bool perInstrument;
        StripeIDType expected;
    };
    const Case cases[] = {
        {2, true, {5, 0}},  {2, false, {5, 1}}, {5, true, {5, 1}},
        {5, false, {5, 3}}, {4, true, {4, 1}},  {0, true, {4, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StripeID::ToStripeIDType(StripeID(3, c.slot), m, c.perInstrument), c.expected)
            << c.slot << " " << c.perInstrument;
    }
    EXPECT_EQ(StripeIDType(5, 1).ToStripeID(m, true), StripeID(3, 5));
    EXPECT_EQ(StripeIDType(4, 1).ToStripeID(m, true), StripeID(3, 4));
    // A group order past the end gives the slot one past the list.
    EXPECT_EQ(StripeIDType(4, 9).ToStripeID(m, true), StripeID(3, 6));
    EXPECT_EQ(Quendra::group_only_order(m, -1), -1);
    EXPECT_EQ(Quendra::instrument_only_order(m, 5), 1);
}

TEST(StripeIds, InstrumentChildrenFromOutputCount) {
    GroupSong g({6, 0, 0, 0});
    EXPECT_EQ(Quendra::group_and_vsti_static(g.manager(), 3), 0);
    EXPECT_EQ(Quendra::group_only_order(g.manager(), 3), 0);
    EXPECT_EQ(Quendra::instrument_only_order(g.manager(), 2), 0);
    Channel* instrument = g.manager()->GetChannel(StripeModes::Groups, 0);
    EXPECT_EQ(instrument->GetChildChannels().size(), 2u);
    GroupSong three({3});
    EXPECT_EQ(three.manager()->GetChannel(StripeModes::Groups, 0)->GetChildChannels().size(), 1u);
    GroupSong two({1});
    EXPECT_EQ(two.manager()->GetChannel(StripeModes::Groups, 0)->InstrumentNumChannels(false), 2);
    EXPECT_TRUE(two.manager()->GetChannel(StripeModes::Groups, 0)->GetChildChannels().empty());
}

TEST(StripeIds, ReWireChannelsAndFailurePolicies) {
    GroupSong g({2, 2, 0}, 1);
    ChannelManager* m = g.manager();
    EXPECT_EQ(StripeID::ToStripeIDType(StripeID(3, 1), m, true), StripeIDType(6, 0));
    EXPECT_EQ(StripeIDType(6, 0).ToStripeID(m, true), StripeID(3, 1));

    bool exists = true;
    EXPECT_EQ(StripeIDType(7, 0).ToStripeIDCheckExists(m, false, exists), StripeID(1, 0));
    EXPECT_FALSE(exists);
    EXPECT_THROW(StripeIDType(7, 0).ToStripeIDCheckExists(m, false), std::exception);
    EXPECT_THROW(StripeIDType(5, 8).ToStripeIDCheckExists(m, true), std::exception);
    EXPECT_EQ(StripeIDType(5, 8).ToStripeID(m, true), StripeID(1, 0));
    EXPECT_FALSE(m->ChannelExists(StripeIDType(5, 8)));
}

TEST(StripeIds, FixFallsBackToFirstMaster) {
    Host host;
    Song song;
    StripeID id(0, 3);
    EXPECT_FALSE(id.Fix(song.GetChannelManager()));
    EXPECT_EQ(id, StripeID(1, 0));
}
