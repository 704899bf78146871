// XY preset groups: the group record, the undo steps of the pad editor's
// edits, their saved form, and the group kept in the plug-in's saved record.

#include "QuendraCore/PluginCore/XyGroups.h"
#include "QuendraCore/PluginCore/PluginState.h"
#include "QuendraCore/PluginCore/PluginUndo.h"
#include "QuendraCore/PluginCore/tests/BuiltinTestSupport.h"
#include "QuendraCore/Undo/tests/UndoFixture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Quendra::PluginCore;

namespace {

PluginParamXYGroupInfo::Preset Vertex(const std::string& name, std::vector<float> values, int number) {
    PluginParamXYGroupInfo::Preset vertex;
    vertex.name = name;
    vertex.values = std::move(values);
    vertex.number = number;
    return vertex;
}

PluginParamXYGroupInfo Group(const std::string& name) {
    PluginParamXYGroupInfo group;
    group.name = name;
    group.presets = {Vertex("Soft", {0.1f, 0.2f}, 3), Vertex("Hard", {0.9f, 0.8f}, -1)};
    group.parameters = {4, 7};
    group.positions[0] = 0.25f;
    return group;
}

PluginParamXYGroupInfo RoundTrip(const PluginParamXYGroupInfo& group) {
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    SerializeGroup(file, group);
    std::vector<char> bytes = file.ToVector<char>();
    BrixFiles::CMemoryFile in;
    in.Assign(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    PluginParamXYGroupInfo read;
    DeserializeGroup(in, read);
    return read;
}

TEST(XyGroupRecord, RoundTripsAndReadsEveryVertexWithTheFirstsCount) {
    const PluginParamXYGroupInfo read = RoundTrip(Group("Drive"));
    EXPECT_EQ(read.name, "Drive");
    ASSERT_EQ(read.presets.size(), 2u);
    EXPECT_EQ(read.presets[1].name, "Hard");
    EXPECT_EQ(read.presets[1].values, (std::vector<float>{0.9f, 0.8f}));
    EXPECT_EQ(read.presets[0].number, 3);
    EXPECT_EQ(read.parameters, (std::vector<std::int32_t>{4, 7}));
    EXPECT_EQ(read.positions[0], 0.25f);

    PluginParamXYGroupInfo empty;
    empty.name = "Empty";
    EXPECT_TRUE(RoundTrip(empty).presets.empty());

    // Vertices of different sizes: the second is written with its own three
    // values, and reading takes the first's count; sizes that agree again
    // read the rest correctly.
    PluginParamXYGroupInfo uneven = Group("Uneven");
    uneven.presets[0].values = {0.5f, 0.5f, 0.5f};
    uneven.presets[1].values = {0.1f, 0.2f, 0.3f};
    const auto readUneven = RoundTrip(uneven);
    EXPECT_EQ(readUneven.presets[1].values.size(), 3u);
}

TEST(XyGroupRecord, DamagedCountsAreReadErrors) {
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    SerializeGroup(file, Group("Drive"));
    std::vector<char> bytes = file.ToVector<char>();
    const std::int32_t huge = 0x7FFFFFF0;
    std::memcpy(bytes.data() + 4 + 6, &huge, 4); // the vertex count
    BrixFiles::CMemoryFile in;
    in.Assign(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    PluginParamXYGroupInfo read;
    EXPECT_THROW(DeserializeGroup(in, read), QuendraException);
}

class XyGroups : public undotest::UndoFixture {
protected:
    void SetUp() override {
        UndoFixture::SetUp();
        host.facade.makeChains = true;
        Channel* track = songtest::Add(*song, StripeModes::Tracks);
        plugin = static_cast<PluginInstanceBuiltin*>(
            PluginInstance::CreateInstance(plugintest::BuiltinIdent(1001)));
        ASSERT_TRUE(plugin->Instantiate(plugin->GetIdent(), 0, 512, 44100, nullptr));
        songtest::ChainOf(track)->Add(plugin);
        plugin->GetGenericUiData().groups = {Group("First"), Group("Second")};
        plugin->GetCurrentXyGroup() = plugin->GetGenericUiData().groups[0];
    }
    void TearDown() override {
        ParamChangeTimers::Reset();
        UndoFixture::TearDown();
    }
    PluginParamXYGroupInfo& Current() { return plugin->GetCurrentXyGroup(); }

    PluginInstanceBuiltin* plugin = nullptr;
};

TEST_F(XyGroups, AddedVertexComesBackWholeAfterUndoAndRedo) {
    plugin->OnBeginAddRemovePresetGroupVertex(true);
    Current().presets.push_back(Vertex("New", {0.3f, 0.4f}, 7));
    plugin->OnEndAddRemovePresetGroupVertex();
    EXPECT_TRUE(Undo());
    EXPECT_EQ(Current().presets.size(), 2u);
    Redo();
    ASSERT_EQ(Current().presets.size(), 3u);
    EXPECT_EQ(Current().presets.back().name, "New");
    EXPECT_EQ(Current().presets.back().values, (std::vector<float>{0.3f, 0.4f}));
    EXPECT_EQ(Current().presets.back().number, 7);
}

TEST_F(XyGroups, PointMovesAreStepsUnlessThePointReturns) {
    const std::size_t before = static_cast<std::size_t>(undo.GetPosition());
    plugin->OnBeginPresetGroupPointChangesUndo();
    Current().positions[1] = 0.9f;
    plugin->OnEndPresetGroupPointChangesUndo();
    ASSERT_EQ(static_cast<std::size_t>(undo.GetPosition()), before + 1);
    EXPECT_TRUE(Undo());
    EXPECT_EQ(Current().positions[1], 0.5f);
    Redo();
    EXPECT_EQ(Current().positions[1], 0.9f);
    Wait(3000);
    plugin->OnBeginPresetGroupPointChangesUndo();
    Current().positions[1] = 0.2f;
    Current().positions[1] = 0.9f;
    plugin->OnEndPresetGroupPointChangesUndo();
    EXPECT_EQ(static_cast<std::size_t>(undo.GetPosition()), before + 1) << "the point came back";
}

TEST_F(XyGroups, RenameEditAndSelectionUndoAndRedo) {
    plugin->OnBeginRenamePresetGroupVertex(0, "Soft");
    Current().presets[0].name = "Gentle";
    plugin->OnEndRenamePresetGroupVertex();
    EXPECT_TRUE(Undo());
    EXPECT_EQ(Current().presets[0].name, "Soft");
    Redo();
    EXPECT_EQ(Current().presets[0].name, "Gentle");

    Wait(3000);
    plugin->OnBeginEditPresetGroupVertex(1, Current().presets[1], false);
    Current().presets[1].values = {0.0f, 0.0f};
    plugin->OnEndEditPresetGroupVertex();
    EXPECT_TRUE(Undo());
    EXPECT_EQ(Current().presets[1].values, (std::vector<float>{0.9f, 0.8f}));

    Wait(3000);
    const PluginParamXYGroupInfo previous = Current();
    Current() = plugin->GetGenericUiData().groups[1];
    plugin->OnSelectPresetGroup(previous, 1);
    EXPECT_TRUE(Undo());
    EXPECT_EQ(Current().name, "First");
    Redo();
    EXPECT_EQ(Current().name, "Second");
}

TEST_F(XyGroups, ANewBeginDropsTheUnfinishedEdit) {
    const std::size_t before = static_cast<std::size_t>(undo.GetPosition());
    plugin->OnBeginRenamePresetGroupVertex(0, "Soft");
    plugin->OnBeginRenamePresetGroupVertex(1, "Hard");
    Current().presets[1].name = "Harder";
    plugin->OnEndRenamePresetGroupVertex();
    plugin->OnEndRenamePresetGroupVertex();
    EXPECT_EQ(static_cast<std::size_t>(undo.GetPosition()), before + 1);
    EXPECT_TRUE(Undo());
    EXPECT_EQ(Current().presets[1].name, "Hard");
    EXPECT_EQ(Current().presets[0].name, "Soft");
}

TEST_F(XyGroups, CommandsReadBackAndDoNothingWithoutTheirPlugin) {
    CommandPluginSelectPresetGroup select(plugin->GetUniqueId(), Group("Saved"), 1);
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    select.SerializeToFile(&file);
    std::vector<char> bytes = file.ToVector<char>();
    BrixFiles::CMemoryFile in;
    in.Assign(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    std::unique_ptr<Quendra::Serializable> read(Quendra::Serializable::DeSerializeItem(&in));
    auto* readSelect = dynamic_cast<CommandPluginSelectPresetGroup*>(read.get());
    ASSERT_NE(readSelect, nullptr);
    readSelect->DoUndo();
    EXPECT_EQ(Current().name, "Saved");

    CommandPluginPresetGroupRenameVertex orphan(987654, 0, "X");
    orphan.DoUndo();
    EXPECT_EQ(orphan.GetDescription(), "");
    EXPECT_EQ(Current().presets[0].name, "Soft");
}

// A chorus whose XY group goes into its saved record.
class XyChorus : public PluginInstanceBuiltin {
public:
    bool WantsXySerialization() const override { return true; }
};

TEST_F(XyGroups, TheCurrentGroupIsKeptInTheSavedRecord) {
    plugintest::InstanceRefT<XyChorus> chorus(new XyChorus());
    chorus->SetIdent(plugintest::BuiltinIdent(1001));
    ASSERT_TRUE(chorus->Instantiate(chorus->GetIdent(), 0, 512, 44100, nullptr));
    chorus->GetCurrentXyGroup() = Group("Kept");
    const std::vector<char> record = chorus->SerializeRecord();
    plugintest::InstanceRefT<XyChorus> read(new XyChorus());
    read->SetIdent(plugintest::BuiltinIdent(1001));
    ASSERT_TRUE(read->Instantiate(read->GetIdent(), 1, 512, 44100, nullptr));
    std::vector<char> bytes = record;
    BrixFiles::CMemoryFile file;
    file.Assign(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    file.Seek(static_cast<std::int64_t>(chorus->SerializeCore().size()), BrixFiles::kSeekBegin);
    read->DeSerializeCommon(file, Quendra::EffectType::Builtin, true);
    EXPECT_EQ(read->GetCurrentXyGroup().name, "Kept");
    EXPECT_EQ(read->GetCurrentXyGroup().presets.size(), 2u);
    EXPECT_EQ(read->SerializeRecord(), record);
}

} // namespace
