// Parameter edits as undo steps: the 250 ms collection window and the
// one-second end of edits on the fixture's clock, undo and redo of values
// and of the automation written during an edit, saved commands, and
// automation recorded while playing and replayed at block positions.

#include "QuendraCore/PluginCore/PluginUndo.h"
#include "QuendraCore/PluginCore/tests/BuiltinTestSupport.h"
#include "QuendraCore/Undo/tests/UndoFixture.h"

#include "Bedrock/FrameworkBase/FileBase.h"

#include <gtest/gtest.h>

using namespace Quendra::PluginCore;

namespace {

class WriteFaders : public Quendra::MIDI::FlyingFadersBase {
public:
    bool rec() const override { return writing; }
    bool GetPlaying(int) const override { return true; }
    bool released() const override { return false; }
    void SetPlayAutomationsAndMoveFaders(bool) override {}
    bool writing = false;
};

// The host's transport: playing or stopped, a cursor the test moves.
class TransportProperties : public songtest::FakeProperties {
public:
    int GetStreamingState() override { return playing ? 1 : 0; }
    std::int64_t GetCursorPosition() override { return cursor; }
    Quendra::MIDI::FlyingFadersBase* GetFlyingFaders() override { return &faders; }
    bool playing = false;
    std::int64_t cursor = 0;
    WriteFaders faders;
};

// A chorus that never reports the end of an edit, as some formats do.
class SilentEnds : public PluginInstanceBuiltin {
public:
    bool DoesSendAutomationEndEvent() const override { return false; }
};

class ParameterUndo : public undotest::UndoFixture {
protected:
    void SetUp() override {
        UndoFixture::SetUp();
        transport.undo = &undo;
        Quendra::engine::InitEngineProperties(&transport);
        host.facade.makeChains = true;
        track = songtest::Add(*song, StripeModes::Tracks);
        plugin = AddPlugin(new PluginInstanceBuiltin());
    }
    void TearDown() override {
        ParamChangeTimers::Reset();
        Quendra::engine::InitEngineProperties(&host.properties);
        UndoFixture::TearDown();
    }
    PluginInstanceBuiltin* AddPlugin(PluginInstanceBuiltin* instance) {
        instance->SetIdent(plugintest::BuiltinIdent(1001));
        EXPECT_TRUE(instance->Instantiate(instance->GetIdent(), 0, 512, 44100, nullptr));
        songtest::ChainOf(track)->Add(instance);
        return instance;
    }
    // A knob drag from the current value through the given ones.
    void Drag(PluginInstance* p, int index, std::initializer_list<double> values) {
        p->OnBeginParameterEdit(index);
        for (double v : values) {
            p->SetParameterChanges(index, v, false, false, false);
        }
        p->OnEndParameterEdit(index, static_cast<float>(*(values.end() - 1)), true);
    }
    // Lets the collection window close.
    void Settle() {
        Wait(300);
        ParamChangeTimers::Tick();
    }
    std::size_t Steps() const { return static_cast<std::size_t>(undo.GetPosition()); }

    TransportProperties transport;
    Channel* track = nullptr;
    PluginInstanceBuiltin* plugin = nullptr;
};

TEST_F(ParameterUndo, KnobDragIsOneStepHandedOverWhenTheWindowCloses) {
    const double before = plugin->GetParameter(0);
    const std::size_t steps = Steps();
    Drag(plugin, 0, {0.2, 0.4, 0.6});
    EXPECT_EQ(Steps(), steps) << "handed over before 250 ms passed";
    Wait(200);
    ParamChangeTimers::Tick();
    EXPECT_EQ(Steps(), steps);
    Wait(60);
    ParamChangeTimers::Tick();
    ASSERT_EQ(Steps(), steps + 1);
    EXPECT_FALSE(ParamChangeTimers::Pending());
    EXPECT_TRUE(Undo());
    EXPECT_FLOAT_EQ(static_cast<float>(plugin->GetParameter(0)), static_cast<float>(before));
    Redo();
    EXPECT_NEAR(plugin->GetParameter(0), 0.6, 1e-6);
}

TEST_F(ParameterUndo, EditEndingAfterTheWindowIsHandedOverAtItsEnd) {
    const std::size_t steps = Steps();
    plugin->OnBeginParameterEdit(0);
    plugin->SetParameterChanges(0, 0.3, false, false, false);
    Settle();
    EXPECT_EQ(Steps(), steps) << "the edit still goes on";
    plugin->SetParameterChanges(0, 0.35, false, false, false);
    plugin->OnEndParameterEdit(0, 0.35f, true);
    EXPECT_EQ(Steps(), steps + 1);
}

TEST_F(ParameterUndo, TwoKnobsInOneWindowAreOneStepInAscendingOrder) {
    const double a = plugin->GetParameter(1);
    const double b = plugin->GetParameter(0);
    Drag(plugin, 1, {0.9});
    Wait(100);
    Drag(plugin, 0, {0.1});
    Settle();
    const auto& events = undo.GetEvents();
    ASSERT_FALSE(events.empty());
    auto* macro =
        dynamic_cast<MacroCommand*>(events[static_cast<std::size_t>(undo.GetPosition() - 1)]->command.get());
    ASSERT_NE(macro, nullptr);
    auto* values = dynamic_cast<CommandPluginParametersChange*>(macro->GetCommands().front());
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->GetIndices(), (std::vector<std::int32_t>{0, 1}));
    EXPECT_TRUE(Undo());
    EXPECT_FLOAT_EQ(static_cast<float>(plugin->GetParameter(1)), static_cast<float>(a));
    EXPECT_FLOAT_EQ(static_cast<float>(plugin->GetParameter(0)), static_cast<float>(b));
}

TEST_F(ParameterUndo, ClickWithoutChangeAndClearedCollectionsRecordNothing) {
    const std::size_t steps = Steps();
    plugin->OnBeginParameterEdit(2);
    plugin->OnEndParameterEdit(2, static_cast<float>(plugin->GetParameter(2)), false);
    Settle();
    EXPECT_EQ(Steps(), steps);
    plugin->OnBeginParameterEdit(0);
    plugin->SetParameterChanges(0, 0.77, false, false, false);
    plugin->ClearParamChangesUndo();
    plugin->OnEndParameterEdit(0, 0.77f, false);
    Settle();
    EXPECT_EQ(Steps(), steps);
    undo.Suspend();
    Drag(plugin, 0, {0.1});
    Settle();
    undo.Resume();
    EXPECT_EQ(Steps(), steps) << "a suspended undo manager records nothing";
}

TEST_F(ParameterUndo, PresetChangeRestoresTheWholeState) {
    if (plugin->NumPresets() < 2) {
        GTEST_SKIP() << "the effect has one preset";
    }
    const std::vector<char> before = plugin->GetDataChunk();
    plugin->OnBeginPresetGroupPointChangesUndo();
    plugin->SetPreset(1);
    plugin->OnEndPresetGroupPointChangesUndo();
    const std::vector<char> after = plugin->GetDataChunk();
    ASSERT_NE(before, after);
    EXPECT_TRUE(Undo());
    EXPECT_EQ(plugin->GetDataChunk(), before);
    Redo();
    EXPECT_EQ(plugin->GetDataChunk(), after);
}

TEST_F(ParameterUndo, AutomationWrittenDuringTheEditIsUndoneAndRedone) {
    transport.faders.writing = true;
    transport.playing = true;
    auto* automations = plugin->GetPluginAutomations();
    plugin->OnBeginParameterEdit(0);
    for (int i = 0; i < 4; ++i) {
        transport.cursor = i * 20000;
        plugin->SetParameterChanges(0, 0.2 + 0.2 * i, false, false, false);
    }
    plugin->OnEndParameterEdit(0, 0.8f, true);
    Settle();
    ASSERT_TRUE(automations->AutomationExists(0));
    const std::size_t recorded = automations->GetEnvelopeData(0)->size();
    EXPECT_GE(recorded, 3u);
    transport.faders.writing = false;
    transport.playing = false;
    EXPECT_TRUE(Undo());
    EXPECT_FALSE(automations->AutomationExists(0)) << "the envelope drawn by the edit is gone";
    Redo();
    ASSERT_TRUE(automations->AutomationExists(0));
    EXPECT_EQ(automations->GetEnvelopeData(0)->size(), recorded);
}

TEST_F(ParameterUndo, RecordedAutomationReplaysAtBlockPositions) {
    Quendra::PluginAutomation::Automation ramp(0);
    ramp.envelope[0].value = 0.0f;
    ramp.envelope[44100].value = 1.0f;
    plugin->GetPluginAutomations()->SetPluginEnvelope(ramp);
    plugin->GetPluginAutomations()->EnvelopeHasChanged(0, true);
    plugintest::MixerPrecisionScope precision(64);
    ASSERT_TRUE(plugin->InitProcessing(plugintest::StereoFormat(64), 512, false, false, nullptr, true));
    plugintest::TestBlock block(512, 64);
    plugin->Process(&block.block, 512, 1, 0, nullptr);
    const double early = plugin->GetParameter(0);
    plugin->Process(&block.block, 512, 1, 22050, nullptr);
    const double middle = plugin->GetParameter(0);
    plugin->Process(&block.block, 512, 1, 44100, nullptr);
    const double late = plugin->GetParameter(0);
    // A hand-set value survives a second call for the same block.
    plugin->SetParameter(0, 0.3, false);
    plugin->Process(&block.block, 512, 1, 44100, nullptr);
    EXPECT_NEAR(plugin->GetParameter(0), 0.3, 1e-6) << "the same block replayed twice";
    EXPECT_LT(early, 0.05);
    EXPECT_NEAR(middle, 0.5, 0.05);
    EXPECT_GT(late, 0.95);
    EXPECT_NEAR(plugin->GetParameterAt(0, 30000), 0.0, 1e-6) << "the node before the position";
}

TEST_F(ParameterUndo, PluginsWithoutEndEventsEndTheirEditAfterOneQuietSecond) {
    auto* silent = AddPlugin(new SilentEnds());
    transport.faders.writing = true;
    transport.playing = true;
    const std::size_t steps = Steps();
    silent->OnBeginParameterEdit(0);
    silent->SetParameterChanges(0, 0.1, false, false, false);
    Wait(600);
    ParamChangeTimers::Tick();
    silent->SetParameterChanges(0, 0.15, false, false, false);
    Wait(900);
    ParamChangeTimers::Tick();
    EXPECT_EQ(Steps(), steps) << "less than a second since the last change";
    Wait(200);
    ParamChangeTimers::Tick();
    EXPECT_EQ(Steps(), steps + 1);
    EXPECT_FALSE(ParamChangeTimers::Pending());
}

template <typename T>
std::unique_ptr<T> RoundTrip(T& command) {
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    command.SerializeToFile(&file);
    std::vector<char> bytes = file.ToVector<char>();
    BrixFiles::CMemoryFile in;
    in.Assign(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    std::unique_ptr<Quendra::Serializable> read(Quendra::Serializable::DeSerializeItem(&in));
    return std::unique_ptr<T>(dynamic_cast<T*>(read.release()));
}

TEST_F(ParameterUndo, CommandsReadBackAndDoNothingOnceThePluginHasGone) {
    CommandPluginParametersChange values({0, 3}, {0.1f, 0.2f}, {0.5f, 0.6f}, plugin->GetUniqueId());
    auto readValues = RoundTrip(values);
    ASSERT_NE(readValues, nullptr);
    EXPECT_EQ(readValues->GetIndices(), values.GetIndices());
    EXPECT_EQ(readValues->GetOldValues(), values.GetOldValues());
    EXPECT_EQ(readValues->GetNewValues(), values.GetNewValues());
    EXPECT_EQ(readValues->GetUniqueId(), plugin->GetUniqueId());
    readValues->ReDo();
    EXPECT_NEAR(plugin->GetParameter(3), 0.6, 1e-6);

    CommandPluginParameterChange whole(plugin->GetUniqueId(), 0, 0.0f, true, "Preset");
    ASSERT_FALSE(whole.GetBefore().empty());
    auto readWhole = RoundTrip(whole);
    ASSERT_NE(readWhole, nullptr);
    EXPECT_TRUE(readWhole->IsWholeState());
    EXPECT_EQ(readWhole->GetBefore(), whole.GetBefore());
    EXPECT_TRUE(readWhole->GetAfter().empty());

    CommandPluginParametersChange orphan({0}, {0.1f}, {0.9f}, 987654);
    const double value = plugin->GetParameter(0);
    orphan.ReDo();
    orphan.DoUndo();
    EXPECT_EQ(plugin->GetParameter(0), value);
    EXPECT_EQ(orphan.GetDescription(), "");
}

} // namespace
