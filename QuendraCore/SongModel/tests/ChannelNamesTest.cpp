#include "Fakes.h"

#include "QuendraCore/SongModel/ChannelNames.h"
#include "QuendraCore/SongModel/ChannelPan.h"
#include "QuendraCore/SongModel/Song.h"
#include "QuendraCore/TimeBase/CookVolEvol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace songtest;

namespace {

class TextFacade : public FakeFacade {
public:
    std::string GetResourceString(int id) override {
        switch (id) {
        case 886:
            return "audio";
        case 887:
            return "MIDI";
        case 1867:
            return "Master Channel #%d";
        case 1870:
            return "Master";
        default:
            return {};
        }
    }
};

class DeviceProperties : public FakeProperties {
public:
    bool boosted = false;
    double depth = 3.0;
    std::string GetOutputAudioDeviceName(int k) override { return "Out " + std::to_string(k); }
    bool WantBoostedPan() override { return boosted; }
    double GetGlobalPanDepth() override { return depth; }
};

struct NamingHost {
    DeviceProperties properties;
    TextFacade facade;
    NamingHost() {
        Quendra::engine::InitEngineProperties(&properties);
        Quendra::engine::InitRefactoringFacade(&facade);
    }
    ~NamingHost() {
        Quendra::engine::InitEngineProperties(nullptr);
        Quendra::engine::InitRefactoringFacade(nullptr);
    }
};

std::string Names(Channel* channel) {
    return ChannelName::GetChannelName(channel, ChannelName::Full) + "|" +
           ChannelName::GetChannelName(channel, ChannelName::Compact) + "|" +
           ChannelName::GetChannelName(channel, ChannelName::FullWithOwnName);
}

} // namespace

TEST(ChannelNaming, TracksAuxAndMasters) {
    NamingHost host;
    host.properties.outputs = 2;
    host.properties.auxBusNum = 1;
    Song song;
    Add(song, StripeModes::Tracks);
    Add(song, StripeModes::Tracks);
    Channel* track = Add(song, StripeModes::Tracks);
    song.InitChannels();
    ChannelManager* m = song.GetChannelManager();
    Channel* aux = m->GetChannel(StripeModes::Aux, 0);
    EXPECT_EQ(Names(track), "Track 3||Track 3");
    track->SetName("Vox");
    EXPECT_EQ(Names(track), "Track 3|Vox|Track 3 (Vox)");
    EXPECT_EQ(Names(aux), "Aux 1|Aux 1|Aux 1");
    aux->SetName("Verb");
    EXPECT_EQ(ChannelName::GetChannelName(aux), "Track 1");
    EXPECT_EQ(Names(m->GetChannel(StripeModes::Masters, 1)),
              "Master Channel #2 Out 1|Out 1|Master Channel #2 Out 1");
    host.properties.outputs = 1;
    EXPECT_EQ(ChannelName::GetChannelName(m, StripeID(1, 0), true), "Master");
    EXPECT_EQ(ChannelName::GetChannelName(m, StripeID(1, 0)), "Master");
    EXPECT_EQ(ChannelName::GetChannelName(nullptr, StripeID(0, 0)), "");
    EXPECT_EQ(ChannelName::GetChannelName(m, StripeID(0, 9)), "");
}

TEST(ChannelNaming, GroupsInstrumentsAndLabels) {
    NamingHost host;
    host.facade.makeChains = true;
    Song song;
    Channel* group = Add(song, StripeModes::Groups);
    Channel* synth = Add(song, StripeModes::Groups);
    ChainOf(synth)->Add(new FakePlugin("Strings", true, 4));
    Channel* child = Add(song, StripeModes::Groups);
    child->SetInstrumentChildOrder(2);
    EXPECT_EQ(Names(group), "Group  1|1|Group  1");
    group->SetName("Drums");
    EXPECT_EQ(ChannelName::GetChannelName(group, ChannelName::Compact), "Drums");
    EXPECT_EQ(Names(synth), "Instrument ch. 1|Strings|Instrument ch. 1");
    EXPECT_EQ(ChannelName::GetChannelName(child, ChannelName::Full), "Instrument 1 - 2");
    EXPECT_EQ(ChannelName::GetChannelName(child, ChannelName::Compact), "Strings-2");

    Channel* midi = Add(song, StripeModes::Tracks, TrackSubtypes::Pianoroll);
    Channel* audio = Add(song, StripeModes::Tracks);
    EXPECT_EQ(ChannelName::GetUnnamedTrackLabel(midi), "MIDI");
    EXPECT_EQ(ChannelName::GetUnnamedTrackLabel(audio), "Audio");
    audio->SetInstrumentIcon("guitar");
    EXPECT_EQ(ChannelName::GetUnnamedTrackLabel(audio), "Guitar");
}

TEST(ChannelColours, DefaultsAndPaletteRotation) {
    NamingHost host;
    Song song;
    Channel* midi = Add(song, StripeModes::Tracks, TrackSubtypes::Pianoroll);
    midi->SetColor(0x73C990);
    EXPECT_EQ(ChannelColor::GetColorNoDefault(*midi), 0xBBBBBBu);
    EXPECT_EQ(ChannelColor::GetNewWaveColor(&song), ChannelColor::kDefaultWave);
    EXPECT_EQ(ChannelColor::GetNewMidiColor(&song, true), ChannelColor::kDefaultStepSeq);

    const auto palette = GetDefaultColorList();
    ASSERT_EQ(palette.size(), 19u);
    EXPECT_EQ(ChannelColor::GetNewColor(&song), 0x9F9D36u); // first entry, red and blue swapped
    for (std::size_t i = 0; i < 18; ++i) {
        Channel* track = Add(song, StripeModes::Tracks);
        const std::uint32_t argb = palette[i];
        track->SetColor(((argb & 0xFF) << 16) | (argb & 0xFF00) | ((argb >> 16) & 0xFF));
    }
    EXPECT_EQ(ChannelColor::GetNewColor(&song), 0xABABABu);
    Add(song, StripeModes::Tracks)->SetColor(0xABABAB);
    // All in use: the colour whose last use is lowest in the list (track 1).
    EXPECT_EQ(ChannelColor::GetNewColor(&song), 0x9F9D36u);
}

struct PanCase {
    const char* name;
    QuendraPanLaw law;
    bool boosted;
    double x;
    double left;
    double right;
};

void PrintTo(const PanCase& c, std::ostream* os) {
    *os << c.name;
}

class PanLaws : public ::testing::TestWithParam<PanCase> {};

TEST_P(PanLaws, Gains) {
    NamingHost host;
    host.properties.boosted = GetParam().boosted;
    host.properties.depth = 6.0;
    const PanCase& c = GetParam();
    EXPECT_NEAR(ChannelPan::DoGetCookedPan(c.x, 0, c.law, false), c.left, 1e-4);
    EXPECT_NEAR(ChannelPan::DoGetCookedPan(c.x, 1, c.law, false), c.right, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PanLaws,
    ::testing::Values(PanCase{"PowerCentre", QuendraPanLawConstantPower, false, 0.0, 0.70711, 0.70711},
                      PanCase{"PowerBoostedCentre", QuendraPanLawConstantPower, true, 0.0, 1.0, 1.0},
                      PanCase{"PowerBoostedHalf", QuendraPanLawConstantPower, true, 0.5, 0.5406, 1.30503},
                      PanCase{"PowerHardRight", QuendraPanLawConstantPower, false, 1.0, 0.0, 1.0},
                      PanCase{"LinearCentre", QuendraPanLawLinear, false, 0.0, 0.5, 0.5},
                      PanCase{"LinearRight", QuendraPanLawLinear, false, 1.0, 0.0, 1.0},
                      PanCase{"LegacyHalfLeft", QuendraPanLawLegacy, false, -0.5, 1.0, 0.5},
                      PanCase{"UnsetIsLegacy", QuendraPanLawInvalid, false, 0.5, 0.5, 1.0},
                      PanCase{"UnknownLawIsUnity", static_cast<QuendraPanLaw>(7), false, 0.3, 1.0, 1.0},
                      PanCase{"DepthSixCentre", QuendraPanLawDepth, false, 0.0, 0.5, 0.5},
                      PanCase{"DepthBoostedLeftEnd", QuendraPanLawDepth, true, -1.0, 1.99526, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChannelPans, CookedPanEnvelopesFollowBoostAndPanDepth) {
    // A pan envelope at the centre until 2000, hard left from there.
    vol_evol volume;
    volume.nodes.insert_or_assign(
        0, vol_evol_data(1.0f, static_cast<std::int32_t>(EnveloperIntepolation::hold)));
    vol_evol pan(true);
    pan.nodes.insert_or_assign(0,
                               vol_evol_data(0.0f, static_cast<std::int32_t>(EnveloperIntepolation::hold)));
    pan.nodes.insert_or_assign(2000,
                               vol_evol_data(1.0f, static_cast<std::int32_t>(EnveloperIntepolation::hold)));
    struct Case {
        const char* name;
        QuendraPanLaw law;
        bool boosted;
        double centre;   // each side's gain at the centre
        double hardLeft; // the left gain fully left
    };
    const Case cases[] = {
        {"constant power", QuendraPanLawConstantPower, false, 0.70711, 1.0},
        {"constant power, boosted", QuendraPanLawConstantPower, true, 1.0, 1.41254},
        {"6 dB depth", QuendraPanLawDepth, false, 0.5, 1.0},
        {"6 dB depth, boosted", QuendraPanLawDepth, true, 1.0, 1.99526},
        {"linear, boosted", QuendraPanLawLinear, true, 1.0, 1.99526},
    };
    for (const Case& c : cases) {
        NamingHost host;
        host.properties.boosted = c.boosted;
        host.properties.depth = 6.0;
        Quendra::Mixing::cook_vol_evol<double> cooked;
        cooked.Cook(&volume, &pan, 1, 1, 0, 0, c.law);
        std::vector<double> left(3000), right(3000);
        cooked.RepositionAutomation(0);
        cooked.GetGains(left.data(), right.data(), 3000);
        EXPECT_NEAR(left[100], c.centre, 1e-4) << c.name;
        EXPECT_NEAR(right[100], c.centre, 1e-4) << c.name;
        EXPECT_NEAR(left[2500], c.hardLeft, 1e-4) << c.name;
        EXPECT_NEAR(right[2500], 0.0, 1e-9) << c.name;
    }
}

TEST(ChannelPans, UnlinkedChannelsAreNeverBoostedAndCrossFeed) {
    NamingHost host;
    host.properties.boosted = true;
    ChannelPan pan;
    pan.SetLaw(QuendraPanLawConstantPower);
    EXPECT_EQ(pan.GetCookedCrossPan(0), 0.0);
    EXPECT_DOUBLE_EQ(pan.GetCookedPan(0, 0, false), 1.0); // boosted centre
    pan.SetUnlinkedStereoChan(true);
    pan.InitOnCenter();
    EXPECT_EQ(pan.GetPanL(), 0);
    EXPECT_EQ(pan.GetPanR(), 200);
    EXPECT_DOUBLE_EQ(pan.GetCookedPan(0, 0, false), 1.0); // left input fully left, not boosted
    EXPECT_DOUBLE_EQ(pan.GetCookedPan(1, 0, false), 1.0);
    EXPECT_DOUBLE_EQ(pan.GetCookedCrossPan(0), 0.0);
    pan.SetPan(100, 0);
    EXPECT_NEAR(pan.GetCookedCrossPan(0), 0.70711, 1e-4);
    pan.SetPan(150, 2);
    EXPECT_EQ(pan.GetPan(1), 150);
}
