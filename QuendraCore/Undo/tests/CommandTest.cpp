#include "UndoFixture.h"

#include "QuendraCore/SongModel/tests/Bytes.h"
#include "QuendraCore/Undo/EfxAutomationCommand.h"
#include "QuendraCore/Undo/SongTrackSelection.h"

#include <memory>
#include <string>
#include <vector>

using namespace undotest;

namespace {

// Sets an int; a class id no factory knows.
class SetValue : public Command {
public:
    SetValue(int* target, int to, std::vector<std::string>* log = nullptr, std::string name = {})
        : target_(target), to_(to), log_(log), name_(std::move(name)) {}
    std::int32_t GetClassId() override { return 9001; }
    void DoExecute() override {
        from_ = *target_;
        *target_ = to_;
    }
    void DoUndo() override {
        *target_ = from_;
        if (log_ != nullptr) {
            log_->push_back("undo " + name_);
        }
    }
    std::string GetDescription() override { return name_; }

private:
    int* target_;
    int to_;
    int from_ = 0;
    std::vector<std::string>* log_;
    std::string name_;
};

std::vector<std::uint8_t> Save(Quendra::Serializable& object) {
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    object.SerializeToFile(&file);
    return file.ToVector<std::uint8_t>();
}

std::unique_ptr<Quendra::Serializable> Load(std::vector<std::uint8_t> bytes) {
    BrixFiles::CMemoryFile file;
    file.Assign(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return std::unique_ptr<Quendra::Serializable>(Quendra::Serializable::DeSerializeItem(&file));
}

struct Listener : CommandListener {
    std::vector<std::pair<Command*, bool>> executed;
    std::vector<float> progress;
    void OnCommandExecuted(Command* command, bool succeeded) override {
        executed.emplace_back(command, succeeded);
    }
    void OnCommandProgress(Command*, float value) override { progress.push_back(value); }
};

// Finishes when the test says so.
class AsyncStep : public Command {
public:
    explicit AsyncStep(int* runs) : runs_(runs) {}
    std::int32_t GetClassId() override { return 9002; }
    bool IsAsync() override { return true; }
    void DoExecute() override { ++*runs_; }
    void Finish(bool ok) { GetListener()->OnCommandExecuted(this, ok); }

private:
    int* runs_;
};

class CommandFixture : public UndoFixture {
protected:
    void SetUp() override {
        UndoFixture::SetUp();
        Song::CurrentView()->ResetSelection();
    }
    void TearDown() override {
        Song::CurrentView()->ResetSelection();
        UndoFixture::TearDown();
    }
};

} // namespace

TEST(MacroCommand, DescriptionsFollowTheFirstSubCommand) {
    struct Case {
        std::vector<std::string> names;
        std::string description;
        std::string extended;
    };
    const Case cases[] = {
        {{}, "", ""},
        {{"Mute"}, "Mute", "Mute | "},
        {{"Mute", "Mute", "Mute"}, "Mute+", "Mute | Mute | Mute | "},
        {{"", "Solo"}, "", " | Solo | "},
    };
    for (const Case& c : cases) {
        MacroCommand macro;
        int x = 0;
        for (const std::string& name : c.names) {
            macro.Add(new SetValue(&x, 1, nullptr, name));
        }
        EXPECT_EQ(macro.GetDescription(), c.description);
        EXPECT_EQ(macro.GetDescriptionExtended(), c.extended);
    }
    MacroCommand empty;
    EXPECT_TRUE(empty.IsUndoSupported());
    EXPECT_FALSE(empty.IsAsync());
}

TEST(MacroCommand, UndoRunsNewestFirstSoSharedValuesReturnToTheStart) {
    int x = 0;
    std::vector<std::string> order;
    MacroCommand macro;
    macro.Add(new SetValue(&x, 1, &order, "A"));
    macro.Add(new SetValue(&x, 2, &order, "B"));
    macro.DoExecute();
    EXPECT_EQ(x, 2);
    macro.Undo();
    EXPECT_EQ(x, 0);
    EXPECT_EQ(order, (std::vector<std::string>{"undo B", "undo A"}));
    macro.ReDo();
    EXPECT_EQ(x, 2);
    EXPECT_FALSE(macro.IsUndoingOrRedoing());
}

TEST(MacroCommand, WaitsForAsynchronousSubCommands) {
    int x = 0;
    int runs = 0;
    Listener listener;
    MacroCommand macro(&listener);
    macro.Add(new SetValue(&x, 1));
    auto* step = new AsyncStep(&runs);
    macro.Add(step);
    macro.Add(new SetValue(&x, 5));
    EXPECT_TRUE(macro.IsAsync());

    macro.DoExecute();
    EXPECT_EQ(x, 1);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(listener.executed.empty());
    macro.OnCommandProgress(step, 0.5f);
    EXPECT_EQ(listener.progress, std::vector<float>{0.5f});
    step->Finish(true);
    EXPECT_EQ(x, 5);
    ASSERT_EQ(listener.executed.size(), 1u);
    EXPECT_EQ(listener.executed[0], std::make_pair(static_cast<Command*>(&macro), true));
    EXPECT_EQ(step->GetListener(), nullptr);

    // A failure stops the rest.
    x = 0;
    listener.executed.clear();
    macro.DoExecute();
    step->Finish(false);
    EXPECT_EQ(x, 1);
    ASSERT_EQ(listener.executed.size(), 1u);
    EXPECT_FALSE(listener.executed[0].second);
}

TEST_F(CommandFixture, RunReportsErrorsAndFailedCommandsUndoNothing) {
    struct Failing : Command {
        bool quendra;
        int undos = 0;
        explicit Failing(bool q) : quendra(q) {}
        std::int32_t GetClassId() override { return 9003; }
        void DoExecute() override {
            if (quendra) {
                throw QuendraException("disk full");
            }
            Fail();
        }
        void DoUndo() override { ++undos; }
    };
    Listener listener;
    auto failing = std::make_shared<Failing>(false);
    failing->SetListener(&listener);
    EXPECT_TRUE(failing->Run(true));
    EXPECT_FALSE(failing->Run(false));
    EXPECT_TRUE(failing->Failed());
    ASSERT_FALSE(listener.executed.empty());
    EXPECT_FALSE(listener.executed[0].second);
    failing->Undo();
    EXPECT_EQ(failing->undos, 0);
    EXPECT_TRUE(reported.empty());

    undo.Execute(std::make_shared<Failing>(true), true);
    EXPECT_EQ(reported, std::vector<std::string>{"3:disk full"});
    EXPECT_EQ(undo.GetPosition(), 1);
}

TEST_F(CommandFixture, StripeCommandsOnAMissingChannelThrow) {
    CommandMute mute(StripeID(StripeModes::Tracks, 40), true);
    EXPECT_THROW(mute.DoExecute(), QuendraException);
    EXPECT_THROW(mute.DoUndo(), QuendraException);
}

TEST_F(CommandFixture, SavedFormsRoundTripByteForByte) {
    Track(1)->SetMute(true);
    CommandMute mute(TrackId(1), false);
    mute.DoExecute();
    CommandSolo solo(StripeID(StripeModes::Masters, 0), true);
    CommandExclusiveSolo exclusive(TrackId(2), true);
    auto macro = std::make_unique<MacroCommand>();
    macro->Add(new CommandMute(TrackId(0), true));
    auto inner = std::make_unique<MacroCommand>();
    inner->Add(new CommandSolo(TrackId(3), true));
    macro->Add(inner.release());
    CUndo::UndoEvent event;
    event.description = "kept by the application";

    for (Quendra::Serializable* object :
         std::vector<Quendra::Serializable*>{&mute, &solo, &exclusive, macro.get(), &event}) {
        const std::vector<std::uint8_t> bytes = Save(*object);
        std::unique_ptr<Quendra::Serializable> copy = Load(bytes);
        ASSERT_NE(copy, nullptr) << object->GetClassId();
        EXPECT_EQ(copy->GetClassId(), object->GetClassId());
        EXPECT_EQ(Save(*copy), bytes) << object->GetClassId();
    }

    // The stripe command's form: base record, stripe chunk, value, previous.
    std::vector<std::uint8_t> expected;
    using songtest::Append;
    Append<std::int64_t>(expected, 12 + 20 + 20 + 8);
    Append<std::int32_t>(expected, 1);
    Append<std::int64_t>(expected, 20);
    Append<std::int32_t>(expected, 1);
    Append<std::int32_t>(expected, CommandMute::kClassId);
    Append<std::int32_t>(expected, 1);
    Append<std::int64_t>(expected, 20);
    Append<std::int32_t>(expected, 1);
    Append<std::int32_t>(expected, 0);
    Append<std::int32_t>(expected, 1);
    Append<std::int32_t>(expected, 0);
    Append<std::int32_t>(expected, 1);
    EXPECT_EQ(Save(mute), expected);

    // Any non-zero value reads as true.
    expected[expected.size() - 8] = 2;
    auto read = Load(expected);
    auto* readMute = dynamic_cast<CommandMute*>(read.get());
    ASSERT_NE(readMute, nullptr);
    EXPECT_TRUE(readMute->GetValueToSet());
    EXPECT_EQ(readMute->GetStripe(), TrackId(1));
    EXPECT_TRUE(readMute->GetPreviousValue());
}

TEST_F(CommandFixture, MacroReadingSkipsUnknownCommands) {
    int x = 0;
    MacroCommand macro;
    macro.Add(new SetValue(&x, 1));
    macro.Add(new CommandMute(TrackId(2), true));
    macro.Add(new SetValue(&x, 2));
    auto copy = Load(Save(macro));
    auto* read = dynamic_cast<MacroCommand*>(copy.get());
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->GetCommands().size(), 1u);
    EXPECT_EQ(read->GetCommands().front()->GetClassId(), CommandMute::kClassId);
}

TEST_F(CommandFixture, DamagedSavedFormsThrow) {
    MacroCommand macro;
    macro.Add(new CommandMute(TrackId(0), true));
    macro.Add(new CommandSolo(TrackId(1), true));
    const std::vector<std::uint8_t> bytes = Save(macro);
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_THROW(Load(part), QuendraException) << cut;
    }

    // A count of two billion sub-commands ends at the end of the data.
    std::vector<std::uint8_t> huge = bytes;
    const std::size_t countAt = 12 + 20;
    huge[countAt + 3] = 0x7F;
    EXPECT_THROW(Load(huge), QuendraException);

    // Macros nested without end are refused.
    std::unique_ptr<Command> deep = std::make_unique<CommandMute>(TrackId(0), true);
    for (int i = 0; i < MacroCommand::kMaxSavedNesting + 4; ++i) {
        auto outer = std::make_unique<MacroCommand>();
        outer->Add(deep.release());
        deep = std::move(outer);
    }
    EXPECT_THROW(Load(Save(*deep)), QuendraException);
}

TEST_F(CommandFixture, SoloClickSetsTheGroupToTheOppositeOfTheClickedTrack) {
    Track(0)->SetSolo(true);
    const std::string before = State();
    auto command = DoCommand<CommandSolo>(&undo, song, TrackId(0), true, nullptr, {TrackId(0), TrackId(3)});
    ASSERT_NE(command, nullptr);
    EXPECT_FALSE(Track(0)->GetSolo());
    EXPECT_FALSE(Track(3)->GetSolo());
    EXPECT_EQ(undo.GetPosition(), 1);
    EXPECT_TRUE(Undo());
    EXPECT_EQ(State(), before);

    // Alt held: every track of the mode, whatever the list.
    Quendra::UndoHooks::Get().isAltPressed = [] { return true; };
    DoCommand<CommandMute>(&undo, song, TrackId(1), true, nullptr, {TrackId(1)});
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(Track(i)->GetMute()) << i;
    }
    Quendra::UndoHooks::Get().isAltPressed = nullptr;

    // A missing channel makes no command.
    const int position = undo.GetPosition();
    EXPECT_EQ(DoCommand<CommandMute>(&undo, song, TrackId(30), true, nullptr, {}), nullptr);
    EXPECT_EQ(undo.GetPosition(), position);
}

TEST_F(CommandFixture, ButtonFunctionsUseTheGroupEditList) {
    SongTrackSelection* view = Song::CurrentView();
    view->SelectTrack(0, true);
    view->SelectTrack(2, false);
    Track(1)->SetExclusiveSolo(true);
    Track(2)->SetExclusiveSolo(true);

    DoCommandExclusiveSolo(&undo, song, TrackId(0));
    // The list keeps its own exclusive solo; the others lose it outside undo.
    EXPECT_FALSE(Track(1)->GetExclusiveSolo());
    EXPECT_TRUE(Track(0)->GetExclusiveSolo());
    EXPECT_TRUE(Track(2)->GetExclusiveSolo());

    DoCommandMute(&undo, song, TrackId(2));
    EXPECT_TRUE(Track(0)->GetMute());
    EXPECT_FALSE(Track(1)->GetMute());
    EXPECT_TRUE(Track(2)->GetMute());
    EXPECT_FALSE(Track(0)->GetExclusiveSolo());

    // Not in the selection: the clicked track alone.
    DoCommandSolo(&undo, song, TrackId(3));
    EXPECT_TRUE(Track(3)->GetSolo());
    EXPECT_FALSE(Track(0)->GetSolo());
}

TEST_F(CommandFixture, ExclusiveSoloResetKeepsMatchingChannels) {
    struct Case {
        std::vector<StripeID> keep;
        std::vector<bool> kept;
    };
    const Case cases[] = {
        {{}, {false, false, false}},
        {{StripeID(StripeModes::Any, 7)}, {true, true, true}},
        {{StripeID(StripeModes::Tracks, -1)}, {true, true, false}},
        {{StripeID(StripeModes::Tracks, 1)}, {false, true, false}},
    };
    for (const Case& c : cases) {
        Track(0)->SetExclusiveSolo(true);
        Track(1)->SetExclusiveSolo(true);
        Channel* master = song->GetChannelManager()->GetChannel(StripeModes::Masters, 0);
        master->SetExclusiveSolo(true);
        CommandExclusiveSolo::Reset(c.keep);
        EXPECT_EQ(Track(0)->GetExclusiveSolo(), c.kept[0]);
        EXPECT_EQ(Track(1)->GetExclusiveSolo(), c.kept[1]);
        EXPECT_EQ(master->GetExclusiveSolo(), c.kept[2]);
    }
}

namespace {

// A plug-in with automations of its own.
class AutomatedPlugin : public songtest::FakePlugin, public Quendra::PluginAutomation::PluginAutomationHost {
public:
    AutomatedPlugin() : songtest::FakePlugin("Filter", false, 2), automations(this) { uniqueId = 41; }
    Quendra::PluginAutomation::PluginAutomations* GetPluginAutomations() override { return &automations; }
    int GetUniqueId() const override { return uniqueId; }
    bool IsParameterAutomatable(int) const override { return true; }
    float GetParameterValue(int) const override { return 0.25f; }

    Quendra::PluginAutomation::PluginAutomations automations;
};

Quendra::PluginAutomation::Automation Envelope(int index,
                                               std::vector<std::pair<std::uint32_t, float>> nodes) {
    Quendra::PluginAutomation::Automation automation(index);
    for (const auto& [time, value] : nodes) {
        automation.envelope[time].value = value;
    }
    return automation;
}

} // namespace

TEST_F(CommandFixture, AutomationEditsUndoRedoAndSaveThemselves) {
    using Quendra::EfxAutomations::CommandEfxAutomationEdit;
    host.facade.makeChains = true;
    Channel* track = songtest::Add(*song, StripeModes::Tracks);
    auto* plugin = new AutomatedPlugin();
    songtest::ChainOf(track)->Add(plugin);
    int announced = 0;
    const auto token = Quendra::PluginAutomation::PluginAutomations::OnPluginEnvelopesAndNamebarChanged.Add(
        [&](int id) { announced += id == 41; });

    // No automation before the edit; the edit draws one.
    auto command = std::make_shared<CommandEfxAutomationEdit>(41, 3, Quendra::PluginAutomation::Automation());
    plugin->automations.SetPluginEnvelope(Envelope(3, {{0, 0.5f}, {4410, 1.0f}}));
    undo.Execute(command, true);
    EXPECT_EQ(command->GetDescription(), "Filter Edit automated parameter 3");
    EXPECT_TRUE(command->IsStored());

    EXPECT_TRUE(Undo());
    EXPECT_FALSE(plugin->automations.AutomationExists(3));
    EXPECT_GE(announced, 1);
    Redo();
    ASSERT_TRUE(plugin->automations.AutomationExists(3));
    EXPECT_EQ(plugin->automations.GetEnvelopeData(3)->size(), 2u);

    // An edit of an existing envelope gives back the earlier nodes.
    auto second = std::make_shared<CommandEfxAutomationEdit>(41, 3, *plugin->automations.GetAutomation(3));
    plugin->automations.SetPluginEnvelope(Envelope(3, {{100, 0.1f}}));
    Wait(3000);
    undo.Execute(second, true);
    Undo();
    EXPECT_EQ(plugin->automations.GetEnvelopeData(3)->size(), 2u);

    // Saved and read back byte for byte.
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    second->SerializeToFile(&file);
    const auto bytes = file.ToVector<std::uint8_t>();
    auto copy = Load(bytes);
    auto* read = dynamic_cast<CommandEfxAutomationEdit*>(copy.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetUniqueId(), 41);
    EXPECT_EQ(read->GetIndex(), 3);
    EXPECT_EQ(read->GetBefore().envelope.size(), 2u);
    EXPECT_EQ(Save(*read), bytes);
    for (std::size_t cut = 0; cut < bytes.size(); cut += 7) {
        std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_THROW(Load(part), QuendraException) << cut;
    }

    // Once the plug-in is gone the command describes itself with nothing.
    undo.Reset();
    song->DeleteChannel(StripeModes::Tracks, 4, false, false, false);
    EXPECT_EQ(second->GetDescription(), "");
    second->Undo();
    Quendra::PluginAutomation::PluginAutomations::OnPluginEnvelopesAndNamebarChanged.Remove(token);
    host.facade.makeChains = false;
}
