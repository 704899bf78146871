#include "Fakes.h"

#include "QuendraCore/SongModel/Surround.h"

#include "Bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using BrixFiles::CMemoryFile;
using songtest::Append;
using songtest::AppendString;

namespace {

SurroundType* Base(const std::string& name) {
    return SurroundType::baseTypes()[name];
}

// Gives the configuration a fixed number of device outputs for one test.
struct Outputs {
    std::uint64_t token;
    explicit Outputs(int count) {
        token =
            SurroundConfiguration::OnGetOutputDevicesNames().Add([count](std::vector<std::string>& names) {
                names.assign(static_cast<std::size_t>(count), "out");
            });
    }
    ~Outputs() { SurroundConfiguration::OnGetOutputDevicesNames().Remove(token); }
};

class FakeGui : public SurroundConfigurationGui {};

class FakePanner : public PluginInstanceSurroundPanner {
public:
    int opens = 0;
    int deletes = 0;
    FakeGui gui;
    void OpenSurroundConfigurationGui(SurroundConfigurationUIContext* context, SurroundConfiguration*,
                                      std::list<SurroundSpeaker*>*) override {
        ++opens;
        context->GetOutputDevicesNames();
    }
    SurroundConfigurationGui* GetSurroundConfigurationGui() override { return &gui; }
    void DeleteUI() override { ++deletes; }
};

} // namespace

TEST(SurroundTypes, BuiltInLayouts) {
    SurroundType::InitTypes();
    struct Case {
        std::string name;
        int channels;
        int lfe;
    };
    const Case cases[] = {{"Mono", 1, -1},        {"Stereo", 2, -1},      {"Stereo 2.1", 3, 2},
                          {"Surround 5.1", 6, 2}, {"Surround 6.1", 7, 2}, {"Surround 7.1", 8, 2}};
    for (const Case& c : cases) {
        ASSERT_NE(Base(c.name), nullptr) << c.name;
        EXPECT_EQ(Base(c.name)->NumChannels(), c.channels) << c.name;
        EXPECT_EQ(Base(c.name)->GetLFESpeaker(), c.lfe) << c.name;
    }
    EXPECT_EQ(Base("Stereo")->GetSpeakerColor(3), 0u);
    EXPECT_EQ(Base("Stereo")->GetSpeakerColor(-1), 0u);
    EXPECT_EQ(Base("Surround 5.1")->GetSpeakerColor(3), 0xFFFFFFu);
    EXPECT_EQ(Base("Surround 5.1")->GetSpeaker(3)->ShortName(), "C");
    const auto rearRight = Base("Surround 5.1")->GetSpeaker(5)->GetCoordinates();
    EXPECT_DOUBLE_EQ(rearRight.first, 5 * M_PI / 4);
    EXPECT_EQ(SurroundType::Default(), Base("Stereo"));
    SurroundSpeakerPositional wrapped("x", "x", -1.5 * M_PI, 1);
    EXPECT_DOUBLE_EQ(wrapped.GetCoordinates().first, 0.5 * M_PI);

    const auto before = SurroundType::baseTypes().size();
    SurroundType* stereo = Base("Stereo");
    SurroundType::InitTypes();
    EXPECT_EQ(SurroundType::baseTypes().size(), before);
    EXPECT_EQ(Base("Stereo"), stereo);

    Quendra::Model::IteratorPtr<SurroundSpeaker*> speakers(Base("Stereo")->GetSpeakers());
    SurroundType copy("Copy", speakers.get());
    EXPECT_EQ(copy.NumChannels(), 2);
}

TEST(SurroundTypes, SavedFormGoldenAndRoundTrip) {
    SurroundType::InitTypes();
    CMemoryFile file;
    file.Assign(nullptr, CMemoryFile::kNewWritable);
    Base("Stereo")->Serialize(file);
    std::vector<std::uint8_t> golden;
    Append<std::int32_t>(golden, 2);
    AppendString(golden, "Stereo");
    AppendString(golden, "Stereo");
    Append<std::int32_t>(golden, 2);
    AppendString(golden, "Left");
    Append<std::uint32_t>(golden, 0x0000FF);
    AppendString(golden, "Right");
    Append<std::uint32_t>(golden, 0x00FF00);
    ASSERT_EQ(static_cast<std::size_t>(file.GetLength()), golden.size());
    EXPECT_EQ(0, std::memcmp(file.GetData(), golden.data(), golden.size()));

    file.Seek(0, BrixFiles::kSeekBegin);
    SurroundType read("", std::list<SurroundSpeaker*>{});
    read.DeSerialize(file);
    EXPECT_EQ(read.Name(), "Stereo");
    ASSERT_EQ(read.NumChannels(), 2);
    EXPECT_EQ(read.GetSpeaker(1)->Name(), "Right");
    EXPECT_EQ(read.GetSpeakerColor(1), 0x00FF00u);
    EXPECT_EQ(read.GetSpeaker(1)->GetCoordinates(), std::make_pair(0.0, 0.0));
}

TEST(SurroundTypes, VersionOneHasSixSpeakersAndAbsurdCountsThrow) {
    std::vector<std::uint8_t> v1;
    Append<std::int32_t>(v1, 1);
    AppendString(v1, "Old");
    AppendString(v1, "Old");
    for (int i = 0; i < 6; ++i) {
        AppendString(v1, "S" + std::to_string(i));
        Append<std::uint32_t>(v1, static_cast<std::uint32_t>(i));
    }
    CMemoryFile file;
    file.Assign(v1.data(), static_cast<std::int64_t>(v1.size()));
    SurroundType read("", std::list<SurroundSpeaker*>{});
    read.DeSerialize(file);
    EXPECT_EQ(read.NumChannels(), 6);
    EXPECT_EQ(read.GetSpeaker(5)->Name(), "S5");

    std::vector<std::uint8_t> absurd;
    Append<std::int32_t>(absurd, 2);
    AppendString(absurd, "Bad");
    AppendString(absurd, "Bad");
    Append<std::int32_t>(absurd, 0x7FFFFFFF);
    CMemoryFile bad;
    bad.Assign(absurd.data(), static_cast<std::int64_t>(absurd.size()));
    EXPECT_THROW(read.DeSerialize(bad), QuendraException);
    // A plausible count with too little data fails at the first short read.
    std::memcpy(absurd.data() + absurd.size() - 4, "\x0a\0\0\0", 4);
    CMemoryFile shortData;
    shortData.Assign(absurd.data(), static_cast<std::int64_t>(absurd.size()));
    EXPECT_THROW(read.DeSerialize(shortData), QuendraException);
    EXPECT_EQ(read.NumChannels(), 6); // unchanged by the failed read
}

TEST(SurroundConfigurationState, DefaultsAndOutputMap) {
    SurroundConfiguration& config = SurroundConfiguration::Instance();
    EXPECT_EQ(config.GetCurrentName(), "Surround 5.1");
    EXPECT_EQ(config.GetSpeakerOutputs(), (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5}));
    {
        Outputs outputs(8);
        config.CookSpeakersForOutputs();
        EXPECT_EQ(config.GetOutputMap(), (std::vector<int>{0, 1, 2, 3, 4, 5, -1, -1}));
    }
    {
        Outputs outputs(4);
        config.CookSpeakersForOutputs();
        EXPECT_EQ(config.GetOutputMap(), (std::vector<int>{0, 1, 2, 3, -1, -1}));
        auto saved = config.GetSpeakerOutputs();
        config.GetSpeakerOutputs() = {1, 1};
        config.CookSpeakersForOutputs();
        EXPECT_EQ(config.GetOutputMap()[1], 1);
        config.GetSpeakerOutputs() = saved;
    }
    EXPECT_EQ(SurroundColor(3), 0xFFFFFFu);
}

TEST(SurroundConfigurationState, DialogApplyBuildsCustomTypeOnce) {
    SurroundConfiguration& config = SurroundConfiguration::Instance();
    int stops = 0;
    int changes = 0;
    const auto a = SurroundConfiguration::OnStopRestart().Add([&](bool) { ++stops; });
    const auto b = SurroundConfiguration::OnConfigurationChanged().Add([&] { ++changes; });
    FakePanner panner;
    SurroundSpeakerPositional left("Left", "L", M_PI / 4, 1);
    SurroundSpeakerLFE lfe("LFE", "LFE");
    config.GetDialogSpeakers() = {&left, &lfe};
    config.ConfigurationDialogBox(&panner);
    config.ConfigurationDialogBox(&panner);
    EXPECT_EQ(panner.opens, 1);
    EXPECT_TRUE(config.IsDialogOpen());

    panner.gui.OnApply.Invoke({3, 4}, Base("Stereo 2.1"));
    EXPECT_FALSE(config.IsDialogOpen());
    EXPECT_EQ(stops, 2);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(panner.deletes, 1);
    EXPECT_TRUE(panner.gui.OnApply.IsEmpty());
    EXPECT_EQ(config.GetCurrentName(), "Stereo 2.1");
    EXPECT_NE(config.GetCurrent(), Base("Stereo 2.1"));
    EXPECT_EQ(config.GetCurrent()->GetLFESpeaker(), 1);
    EXPECT_EQ(config.GetSpeakerOutputs(), (std::vector<std::int32_t>{3, 4}));

    config.SetCurrent(Base("Surround 5.1")); // deletes the custom type
    config.SetCurrent(Base("Surround 5.1"));
    config.GetSpeakerOutputs() = {0, 1, 2, 3, 4, 5};
    config.GetDialogSpeakers().clear();
    SurroundConfiguration::OnStopRestart().Remove(a);
    SurroundConfiguration::OnConfigurationChanged().Remove(b);
}

TEST(SurroundConfigurationState, ChunkRoundTripLeavesBuiltInsAlone) {
    SurroundConfiguration& config = SurroundConfiguration::Instance();
    config.SetCurrent(Base("Surround 7.1"));
    config.GetSpeakerOutputs() = {7, 6, 5, 4, 3, 2, 1, 0};
    CMemoryFile file;
    file.Assign(nullptr, CMemoryFile::kNewWritable);
    SaveSurroundConfiguration(file);
    EXPECT_EQ(file.GetLength(), 0);
    SaveSurroundConfigurationChunk(file);

    config.SetCurrent(Base("Mono"));
    config.GetSpeakerOutputs() = {0};
    file.Seek(0, BrixFiles::kSeekBegin);
    LoadSurroundConfigurationChunk(file);
    EXPECT_EQ(config.GetCurrentName(), "Surround 7.1");
    EXPECT_EQ(config.GetSpeakerOutputs(), (std::vector<std::int32_t>{7, 6, 5, 4, 3, 2, 1, 0}));
    ASSERT_EQ(config.GetCurrent()->NumChannels(), 8);
    EXPECT_EQ(config.GetCurrent()->GetSpeaker(7)->Name(), "Side Right");
    EXPECT_EQ(config.GetCurrent()->GetSpeaker(7)->GetCoordinates(), std::make_pair(0.0, 0.0));
    EXPECT_EQ(Base("Mono")->Name(), "Mono");
    EXPECT_EQ(Base("Mono")->NumChannels(), 1);

    // A truncated chunk throws and keeps the configuration.
    std::vector<std::uint8_t> bytes(file.GetData(), file.GetData() + file.GetLength());
    bytes.resize(30);
    CMemoryFile cut;
    cut.Assign(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    EXPECT_THROW(LoadSurroundConfigurationChunk(cut), QuendraException);
    EXPECT_EQ(config.GetCurrentName(), "Surround 7.1");
    config.SetCurrent(Base("Surround 5.1"));
    config.GetSpeakerOutputs() = {0, 1, 2, 3, 4, 5};
}
