#include "QuendraCore/TimeBase/AutomationDisplay.h"
#include "QuendraCore/TimeBase/PluginAutomation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

using namespace Quendra::PluginAutomation;

struct FakeQueue {
    void addPoint(std::int32_t offset, double value, std::int32_t& index) {
        index = static_cast<std::int32_t>(points.size());
        points.emplace_back(offset, value);
    }
    std::vector<std::pair<int, double>> points;
};

struct FakeInstance : PluginAutomationHost {
    int GetUniqueId() const override { return 77; }
    bool IsParameterAutomatable(int index) const override { return index != 9; }
    float GetParameterValue(int) const override { return 0.25f; }
    bool IsParameterStepped(int index) const override { return index == 3; }
    TimeUnit GetCursorPosition() const override { return cursor; }
    bool IsSongPlaying() const override { return playing; }
    bool IsAutomationWriteMode() const override { return writeMode; }
    void PrepareUndo(int) override { ++undoSteps; }

    TimeUnit cursor = 0;
    bool playing = false;
    bool writeMode = false;
    int undoSteps = 0;
};

vol_evol_data Node(float value, EnveloperIntepolation mode) {
    return vol_evol_data(value, static_cast<std::int32_t>(mode));
}

Automation ShapedAutomation(int index) {
    Automation a(index);
    a.envelope.nodes.insert_or_assign(0, Node(0.0f, EnveloperIntepolation::linear));
    a.envelope.nodes.insert_or_assign(1000, Node(1.0f, EnveloperIntepolation::hold));
    a.envelope.nodes.insert_or_assign(1200, Node(0.5f, EnveloperIntepolation::linear));
    return a;
}

TEST(PluginAutomationQueue, AcceptanceRules) {
    Automation a(1);
    FakeQueue q;
    struct Case {
        int offset;
        double value;
        bool added;
    } cases[] = {{0, 0.5, true},   {1, 0.5005, false}, {2, 0.502, true}, {3, 1.01, false},
                 {4, -0.1, false}, {-1, 0.9, false},   {5, 1.0, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(PluginAutomations::AddAutomationNodeToQueue(c.offset, c.value, &q, a), c.added) << c.offset;
    }
    EXPECT_EQ(q.points.size(), 3u);
    EXPECT_FLOAT_EQ(a.lastSentValue, 1.0f);
}

TEST(PluginAutomationQueue, BlockPointsAtNodesQuantaAndEdges) {
    const Automation shaped = ShapedAutomation(1);
    FakeQueue q;
    EXPECT_TRUE(PluginAutomations::AddCurrentAutomatedValuesToQueue(shaped, &q, 0, 512));
    const std::vector<std::pair<int, double>> ramp = {
        {0, 0.0}, {128, 0.128}, {256, 0.256}, {384, 0.384}, {511, 0.511}};
    ASSERT_EQ(q.points.size(), ramp.size());
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        EXPECT_EQ(q.points[i].first, ramp[i].first);
        EXPECT_NEAR(q.points[i].second, ramp[i].second, 1e-6);
    }

    FakeInstance instance;
    PluginAutomations automations(&instance);
    automations.SetPluginEnvelope(ShapedAutomation(1));
    const auto& changes = automations.BuildParamChangesQueueFromAutomation_AudioThread(900, 512);
    const std::vector<ParamTimedChange> expected = {{1, 0.9, 0, 0}, {1, 1.0, 100, 100}, {1, 0.5, 300, 200}};
    ASSERT_EQ(changes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(changes[i].paramIndex, expected[i].paramIndex);
        EXPECT_NEAR(changes[i].value, expected[i].value, 1e-6);
        EXPECT_EQ(changes[i].sampleOffset, expected[i].sampleOffset);
        EXPECT_EQ(changes[i].offsetFromPrevious, expected[i].offsetFromPrevious);
    }
    // Nothing moves in the next block: nothing is sent again.
    EXPECT_TRUE(automations.BuildParamChangesQueueFromAutomation_AudioThread(1412, 512).empty());
    // An overridden parameter is left alone; handing over takes effect on the next block.
    automations.SetParameterBeingEditedForBridge(1, true);
    EXPECT_TRUE(automations.BuildParamChangesQueueFromAutomation_AudioThread(0, 512).empty());
    automations.SetParameterBeingEditedForBridge(1, false);
    EXPECT_FALSE(automations.BuildParamChangesQueueFromAutomation_AudioThread(0, 512).empty());
    automations.SetPlayAutomation(1, false);
    EXPECT_TRUE(automations.BuildParamChangesQueueFromAutomation_AudioThread(0, 512).empty());
}

TEST(PluginAutomations, AddRecordAndFlags) {
    FakeInstance instance;
    PluginAutomations automations(&instance);
    int refreshed = 0;
    const auto token = PluginAutomations::OnPluginEnvelopesAndNamebarChanged.Add([&](int id) {
        EXPECT_EQ(id, 77);
        ++refreshed;
    });
    automations.AddAutomation(9); // not automatable
    automations.AddAutomation(3);
    automations.AddAutomation(3); // already there
    {
        UndoAndRefreshSkipper skip(automations, UndoAndRefreshSkipper::Both);
        automations.AddAutomation(4);
        EXPECT_FALSE(automations.undoEnabled);
    }
    EXPECT_TRUE(automations.undoEnabled && automations.refreshEnabled);
    PluginAutomations::OnPluginEnvelopesAndNamebarChanged.Remove(token);
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(instance.undoSteps, 1);
    EXPECT_EQ(automations.GetAutomationsIds(), (std::vector<int>{3, 4}));
    EXPECT_EQ(automations.GetEnvelopeData(3)->nodes.at(0), Node(0.25f, EnveloperIntepolation::hold));
    EXPECT_EQ(automations.GetAutomation(4)->envelope.nodes.at(0).interpolation, 0);

    automations.RecordAutomationNode(5, 0.5f, 10000, false);
    automations.RecordAutomationNode(5, 0.7f, 20000, false);
    automations.RecordAutomationNode(5, 0.6f, 5000, false); // before 8192: at 0
    const vol_evol recorded = automations.GetAutomationByValue(5);
    EXPECT_FLOAT_EQ(recorded.nodes.at(8192).value, 0.5f);
    EXPECT_FLOAT_EQ(recorded.nodes.at(16384).value, 0.7f);
    EXPECT_FLOAT_EQ(recorded.nodes.at(0).value, 0.6f);
    EXPECT_TRUE(automations.IsPlayAutomationEnabled(5));
    automations.OnTouchedParam(5);
    EXPECT_FALSE(automations.IsPlayAutomationEnabled(5));

    automations.ConformToSamplingFrequency(96000, 48000);
    EXPECT_TRUE(automations.GetEnvelopeData(5)->nodes.contains(32768));
    automations.ConformToSamplingFrequency(48000, 12345); // the remembered 96000 is the old rate
    EXPECT_TRUE(automations.GetEnvelopeData(5)->nodes.contains(16384));
}

TEST(PluginAutomations, WriteModeRecordingKeepsTheTail) {
    FakeInstance instance;
    instance.writeMode = true;
    instance.playing = true;
    instance.cursor = 500;
    PluginAutomations automations(&instance);
    automations.SetPluginEnvelope(ShapedAutomation(2));
    EXPECT_TRUE(automations.IsRecordAutomationEnabled(2));
    automations.OnBeginParameterRecording(2);
    EXPECT_FALSE(automations.GetEnvelopeData(2)->nodes.contains(1000));
    EXPECT_FLOAT_EQ(automations.GetEnvelopeData(2)->nodes.at(500).value, 0.25f);
    EXPECT_TRUE(automations.BuildParamChangesQueueFromAutomation_AudioThread(0, 64).empty()); // overridden
    instance.cursor = 700;
    automations.OnEndParameterRecording(2, true, 0.8f);
    const vol_evol& e = *automations.GetEnvelopeData(2);
    EXPECT_FLOAT_EQ(e.nodes.at(700).value, 0.8f);
    EXPECT_TRUE(e.nodes.contains(1000) && e.nodes.contains(1200));
    EXPECT_FALSE(automations.BuildParamChangesQueueFromAutomation_AudioThread(0, 64).empty());
}

TEST(PluginAutomations, EnvelopesKeepTheirAddressWhileOtherParametersAreAutomated) {
    // An editor holds the envelope of one parameter while the user records,
    // adds and removes automations of many others.
    FakeInstance instance;
    instance.writeMode = true;
    PluginAutomations automations(&instance);
    automations.SetPluginEnvelope(ShapedAutomation(2));
    vol_evol* held = automations.GetEnvelopeData(2);
    Automation* heldAutomation = automations.GetAutomation(2);
    for (int index = 10; index < 200; ++index) {
        switch (index % 3) {
        case 0:
            automations.RecordAutomationNode(index, 0.5f, 8192, false);
            break;
        case 1:
            automations.OnBeginParameterRecording(index);
            break;
        default:
            automations.AddAutomation(index);
            break;
        }
        if (index % 7 == 0) {
            automations.EraseAutomation(index - 1);
        }
    }
    ASSERT_EQ(automations.GetEnvelopeData(2), held);
    EXPECT_EQ(automations.GetAutomation(2), heldAutomation);
    EXPECT_EQ(held->nodes.size(), 3u);
    EXPECT_FLOAT_EQ(held->nodes.at(1000).value, 1.0f);
    held->nodes.insert_or_assign(1500, Node(0.75f, EnveloperIntepolation::linear));
    EXPECT_FLOAT_EQ(automations.GetAutomationByValue(2).nodes.at(1500).value, 0.75f);
}

TEST(PluginAutomations, SavedFormRoundTripsSkipsNewerFieldsAndRefusesDamage) {
    FakeInstance instance;
    PluginAutomations automations(&instance);
    automations.SetPluginEnvelope(ShapedAutomation(1));
    automations.SetPluginEnvelope(ShapedAutomation(6));
    automations.SetPlayAutomation(6, false);
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    automations.Serialize(file);
    std::vector<std::uint8_t> bytes(file.GetData(), file.GetData() + file.GetLength());

    PluginAutomations read(&instance);
    BrixFiles::CMemoryFile in;
    in.Assign(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    read.DeSerialize(in);
    EXPECT_EQ(read.GetAutomationsIds(), (std::vector<int>{1, 6}));
    EXPECT_FALSE(read.IsPlayAutomationEnabled(6));
    EXPECT_TRUE(read.GetEnvelopeData(1)->nodes == automations.GetEnvelopeData(1)->nodes);

    // A record that a newer writer made longer is read within its own length.
    BrixFiles::CMemoryFile one;
    one.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    ShapedAutomation(8).Serialize(one);
    std::vector<std::uint8_t> longer(one.GetData(), one.GetData() + one.GetLength());
    longer.insert(longer.end(), {1, 2, 3, 4});
    *reinterpret_cast<std::int32_t*>(longer.data()) += 4;
    longer.insert(longer.end(), {0xAA});
    BrixFiles::CMemoryFile longerFile;
    longerFile.Assign(longer.data(), static_cast<std::int64_t>(longer.size()));
    Automation a;
    a.DeSerialize(longerFile);
    EXPECT_EQ(a.paramIndex, 8);
    std::uint8_t next = 0;
    longerFile.ReadData(next);
    EXPECT_EQ(next, 0xAA);

    for (std::size_t cut : {std::size_t{3}, std::size_t{12}, bytes.size() - 1}) {
        BrixFiles::CMemoryFile damaged;
        damaged.Assign(bytes.data(), static_cast<std::int64_t>(cut));
        EXPECT_THROW(read.DeSerialize(damaged), QuendraException) << cut;
        EXPECT_EQ(read.GetAutomationsIds(), (std::vector<int>{1, 6})) << cut;
    }
    std::vector<std::uint8_t> hugeLength = bytes;
    *reinterpret_cast<std::int32_t*>(hugeLength.data() + 8) = 0x7FFFFFFF;
    BrixFiles::CMemoryFile huge;
    huge.Assign(hugeLength.data(), static_cast<std::int64_t>(hugeLength.size()));
    EXPECT_THROW(read.DeSerialize(huge), QuendraException);
}

TEST(AutomationDisplayManager, LanesEventsAndSavedForms) {
    using namespace AutomationDisplay;
    AutomationDisplayManager lanes;
    ASSERT_EQ(lanes.GetEnvelopes().size(), 1u);
    EnvelopeDisplayInfo plugin;
    plugin.type = Quendra::EnvelopePluginParameter;
    plugin.sendOrder = 2;
    plugin.effect = EffectEnvelopeDisplayInfo{77, 5, 1, 3};
    lanes.AppendEnvelope(plugin);
    EXPECT_TRUE(lanes.SubtrackExists(0));
    EXPECT_FALSE(lanes.SubtrackExists(1));
    EXPECT_EQ(*lanes.GetEnvelopeAt(0), plugin);
    EXPECT_EQ(lanes.GetEnvelopeAt(-1)->type, Quendra::EnvelopeVolume);
    EXPECT_TRUE(plugin.effect.CorrespondsTo(*lanes.GetEnvelopeAt(0)));
    EXPECT_FALSE(plugin.IsPlayAutomationEnabled()); // no plug-in lookup installed
    lanes.ReplacePluginsUniqueIds(77, 78);
    EXPECT_EQ(lanes.GetEnvelopeAt(0)->effect.uniqueId, 78);

    for (bool old : {false, true}) {
        BrixFiles::CMemoryFile file;
        file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
        old ? lanes.__old__SerializeEnvelopesDisplayInfo(file) : lanes.SerializeEnvelopesDisplayInfo(file);
        file.Seek(0, BrixFiles::kSeekBegin);
        AutomationDisplayManager read;
        old ? read.__old__DeSerializeEnvelopesDisplayInfo(file) : read.DeSerializeEnvelopesDisplayInfo(file);
        ASSERT_EQ(read.GetEnvelopes().size(), 2u);
        EXPECT_EQ(read.GetEnvelopeAt(0)->effect.uniqueId, 78);
        EXPECT_EQ(read.GetEnvelopeAt(0)->effect.paramIndex, 5);
        EXPECT_EQ(read.GetEnvelopeAt(0)->effect.category, old ? -1 : 3);
    }
    // Effect part: version 1, category, order, parameter, unique id.
    BrixFiles::CMemoryFile effect;
    effect.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    plugin.effect.Serialize(effect);
    const std::int32_t expected[] = {1, 3, 1, 5, 77};
    ASSERT_EQ(effect.GetLength(), static_cast<std::int64_t>(sizeof expected));
    EXPECT_EQ(0, std::memcmp(effect.GetData(), expected, sizeof expected));

    std::int32_t badType[] = {1, 42, -1, 1, -1, -1, -1, -1, 1, 0};
    BrixFiles::CMemoryFile bad;
    bad.Assign(badType, sizeof badType);
    EXPECT_THROW(lanes.__old__DeSerializeEnvelopesDisplayInfo(bad), QuendraException);
    EXPECT_EQ(lanes.GetEnvelopes().size(), 2u);

    int fired = 0;
    const auto token = PluginAutomations::OnAllEnvelopesAndNamebarChanged.Add([&fired] { ++fired; });
    lanes.ClearAll();
    AutomationDisplayManager::OnAllEnvelopesAndNamebarChanged.Remove(token); // one event, two names
    lanes.ClearAll();
    EXPECT_EQ(fired, 1);
    ASSERT_EQ(lanes.GetEnvelopes().size(), 1u);
    EXPECT_EQ(lanes.GetEnvelopes()[0], EnvelopeDisplayInfo());
    EXPECT_EQ(lanes.GetEnvelopes()[0].value, 1);
}

} // namespace
