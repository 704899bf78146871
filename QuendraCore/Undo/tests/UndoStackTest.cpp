#include "UndoFixture.h"

#include "QuendraCore/SongModel/Marker.h"
#include "QuendraCore/TimeBase/AutomationDisplay.h"

#include <memory>
#include <string>
#include <vector>

using namespace undotest;

namespace {

// A command that never merges, or one of a chosen class id.
class Tagged : public Command {
public:
    Tagged(std::int32_t id, bool dontCoalesce = false) : id_(id), dontCoalesce_(dontCoalesce) {}
    std::int32_t GetClassId() override { return id_; }
    void DoExecute() override {}
    bool DontCoalescence() override { return dontCoalesce_; }

private:
    std::int32_t id_;
    bool dontCoalesce_;
};

class UndoStack : public UndoFixture {
protected:
    void Mute(int track) {
        undo.Execute(std::make_shared<CommandMute>(TrackId(track), !Track(track)->GetMute()), true);
    }
    // A snapshot, then the direct edit it protects.
    void Rename(int track, const std::string& name) {
        ASSERT_TRUE(undo.modifica_doc("Rename", nullptr, false, AnalyticsObject(), true));
        Track(track)->SetName(name);
    }
    std::vector<bool> Links() {
        std::vector<bool> links;
        for (CUndo::UndoEvent* event : undo.GetEvents()) {
            links.push_back(event->linkedWithPrevious);
        }
        return links;
    }
};

} // namespace

TEST_F(UndoStack, ActionsMergeWithinTheWindowOfThePreviousOne) {
    struct Case {
        const char* name;
        std::vector<int> gapsMs;
        std::vector<bool> links;
    };
    const Case cases[] = {
        {"1.5 s apart", {0, 1500}, {false, true}},
        {"2.5 s apart", {0, 2500}, {false, false}},
        {"a chain keeps merging", {0, 1500, 1500}, {false, true, true}},
        {"exactly the window", {0, 2000}, {false, false}},
    };
    for (const Case& c : cases) {
        undo.Reset();
        for (int gap : c.gapsMs) {
            Wait(gap);
            Mute(0);
        }
        EXPECT_EQ(Links(), c.links) << c.name;
    }
    // Two clicks 1.5 s apart are one user step.
    const std::string before = State();
    undo.Reset();
    Mute(1);
    Wait(1500);
    Mute(2);
    EXPECT_TRUE(Undo());
    EXPECT_EQ(undo.GetPosition(), 0);
    EXPECT_FALSE(Track(1)->GetMute());
    EXPECT_FALSE(Track(2)->GetMute());
    Redo();
    EXPECT_EQ(undo.GetPosition(), 2);
    EXPECT_TRUE(Track(1)->GetMute() && Track(2)->GetMute());
    (void)before;
}

TEST_F(UndoStack, SelectionChangesAndUncoalescableCommandsStandApart) {
    struct Case {
        const char* name;
        std::int32_t first;
        std::int32_t second;
        bool secondDontCoalesce;
        bool linked;
    };
    const Case cases[] = {
        {"ordinary after a selection change", 20, 30, false, false},
        {"selection change after an ordinary command", 30, 20, false, true},
        {"two selection changes", 20, 20, false, true},
        {"a command that never merges", 30, 30, true, false},
    };
    for (const Case& c : cases) {
        undo.Reset();
        undo.Execute(std::make_shared<Tagged>(c.first), true);
        Wait(100);
        undo.Execute(std::make_shared<Tagged>(c.second, c.secondDontCoalesce), true);
        ASSERT_EQ(undo.GetEvents().size(), 2u) << c.name;
        EXPECT_EQ(undo.GetEvents()[1]->linkedWithPrevious, c.linked) << c.name;
    }
}

TEST_F(UndoStack, AnOpenGroupIsOneStepStartedByItsFirstAction) {
    Mute(0);
    undo.OpenGroup();
    Wait(500);
    Mute(1);
    Wait(5 * 60 * 1000);
    Rename(2, "late");
    Wait(5 * 60 * 1000);
    Mute(3);
    undo.CloseGroup();
    EXPECT_EQ(Links(), (std::vector<bool>{false, false, true, true}));
    EXPECT_TRUE(Undo());
    EXPECT_EQ(undo.GetPosition(), 1);
    EXPECT_TRUE(Track(0)->GetMute());
    EXPECT_EQ(Track(2)->GetName(), "track 2");

    // A group whose first action meets an empty history, or follows a
    // selection change, still makes one step of all its actions.
    for (bool afterSelection : {false, true}) {
        undo.Reset();
        if (afterSelection) {
            undo.Execute(std::make_shared<Tagged>(20), true);
        }
        undo.OpenGroup();
        Mute(0);
        Wait(10000);
        Mute(1);
        undo.CloseGroup();
        const std::vector<bool> links = Links();
        EXPECT_FALSE(links[links.size() - 2]) << afterSelection;
        EXPECT_TRUE(links.back()) << afterSelection;
    }
}

TEST_F(UndoStack, EmptyHistoriesAndTheRedoBranch) {
    int published = 0;
    undo.OnStateChanged.Add([&](std::string, bool, std::string, bool) { ++published; });
    EXPECT_FALSE(Undo());
    undo.redo(true);
    EXPECT_EQ(published, 1);
    EXPECT_EQ(undo.GetPosition(), 0);

    for (int i = 0; i < 3; ++i) {
        Wait(3000);
        Mute(i);
    }
    Undo();
    Undo();
    ASSERT_NE(undo.GetNextRedo(), nullptr);
    Wait(3000);
    Rename(3, "new");
    EXPECT_EQ(undo.GetEvents().size(), 2u);
    EXPECT_EQ(undo.GetNextRedo(), nullptr);

    std::int32_t position = -1;
    Wait(3000);
    Mute(0);
    Wait(3000);
    Mute(1);
    Wait(3000);
    Mute(2);
    Undo();
    Undo();
    const auto actions = undo.GetLastActions(position);
    EXPECT_EQ(actions.size(), 5u);
    EXPECT_EQ(position, 3);
    EXPECT_EQ(actions[1].description, "Rename");
    EXPECT_EQ(actions[0].description, "Mute");
    CUndo::UndoEvent blank;
    EXPECT_EQ(blank.GetDescription(), "Generic Action");
}

TEST_F(UndoStack, HistoryIsTrimmedOldestFirst) {
    undo.SetMaxUndoLevels(100);
    Mute(0);
    for (int i = 0; i < 100; ++i) {
        Wait(3000);
        Rename(1, "name " + std::to_string(i));
    }
    ASSERT_EQ(undo.GetEvents().size(), 101u);
    // The 101st snapshot removes the oldest event, here a command.
    Wait(3000);
    Rename(1, "last");
    ASSERT_EQ(undo.GetEvents().size(), 101u);
    EXPECT_EQ(undo.GetEvents().front()->kind, CUndo::Snapshot);
    EXPECT_EQ(undo.GetPosition(), 101);
    while (Undo()) {
    }
    EXPECT_EQ(Track(1)->GetName(), "track 1");

    undo.Reset();
    for (int i = 0; i < 600; ++i) {
        Wait(3000);
        Mute(i % 4);
    }
    EXPECT_EQ(undo.GetEvents().size(), 500u);
    EXPECT_EQ(undo.GetPosition(), 500);
    EXPECT_EQ(undo.GetHistoryEnd(), 500);
}

TEST_F(UndoStack, RollbackPointsKeepTheWholeHistoryAndRestoreTheSong) {
    undo.SetMaxUndoLevels(3);
    Rename(0, "kept");
    Wait(3000);
    const std::string atPoint = State();
    undo.SetRollbackPoint();
    for (int i = 0; i < 8; ++i) {
        Wait(3000);
        Rename(1, "try " + std::to_string(i));
        Mute(2);
    }
    EXPECT_EQ(undo.GetEvents().size(), 18u);
    undo.Rollback();
    EXPECT_EQ(State(), atPoint);
    EXPECT_EQ(undo.RollbackPointCount(), 0u);
    EXPECT_EQ(undo.GetPosition(), 1);
    EXPECT_EQ(Track(0)->GetName(), "kept");

    // A point set while nothing can be recorded undoes nothing done before.
    undo.Suspend();
    undo.SetRollbackPoint();
    undo.Resume();
    undo.Rollback();
    EXPECT_EQ(undo.GetPosition(), 1);
    EXPECT_EQ(Track(0)->GetName(), "kept");
}

TEST_F(UndoStack, RevertToWalksEventByEvent) {
    const std::string start = State();
    std::vector<std::string> states;
    for (int i = 0; i < 5; ++i) {
        Wait(500);
        Rename(i % 4, "step " + std::to_string(i));
        Mute(i % 4);
        states.push_back(State());
    }
    bool failed = false;
    undo.RevertTo(undo.GetPosition() - 1, failed);
    EXPECT_EQ(undo.GetPosition(), 10);
    undo.RevertTo(-1, failed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(undo.GetPosition(), 0);
    EXPECT_EQ(State(), start);
    undo.RevertTo(5, failed);
    EXPECT_EQ(undo.GetPosition(), 6);
    EXPECT_EQ(State(), states[2]);
    undo.RevertTo(9, failed);
    EXPECT_EQ(State(), states[4]);
}

TEST_F(UndoStack, SnapshotsCannotBeRecordedFromWithinAnUndoStep) {
    Rename(0, "one");
    std::vector<bool> nested;
    undo.OnSongRestored.Add([&](TimeUnit&) {
        nested.push_back(undo.modifica_doc("nested", nullptr, false, AnalyticsObject(), true));
        nested.push_back(undo.revert(nullptr, true));
    });
    EXPECT_TRUE(Undo());
    EXPECT_EQ(nested, (std::vector<bool>{false, false}));
    EXPECT_EQ(undo.GetEvents().size(), 1u);
    EXPECT_EQ(undo.GetPosition(), 0);
}

TEST_F(UndoStack, ACommandFailingToUndoIsReportedAndCountsAsDone) {
    Mute(0);
    Wait(3000);
    Mute(3);
    // The track the second command acts on disappears.
    song->DeleteChannel(StripeModes::Tracks, 3, false, false, false);
    EXPECT_TRUE(Undo());
    EXPECT_EQ(undo.GetPosition(), 1);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find("doesn't exist"), std::string::npos);
    undo.redo(true);
    EXPECT_EQ(undo.GetPosition(), 2);
}

TEST_F(UndoStack, CommandsUndoneThroughASnapshot) {
    struct Volume : Command {
        std::int32_t GetClassId() override { return 9100; }
        bool UseDocUndo() override { return true; }
        std::string GetDescription() override { return "Volume"; }
        void DoExecute() override {
            Song* song = Quendra::SongManager::Get();
            song->GetChannelManager()->GetChannel(StripeModes::Tracks, 1)->SetVolume(-60);
        }
    };
    const std::string before = State();
    undo.Execute(std::make_shared<Volume>(), true);
    EXPECT_EQ(Track(1)->GetVolume(), -60);
    ASSERT_EQ(undo.GetEvents().size(), 1u);
    EXPECT_EQ(undo.GetEvents()[0]->kind, CUndo::Snapshot);
    EXPECT_EQ(undo.GetEvents()[0]->GetDescription(), "Volume");
    Undo();
    EXPECT_EQ(State(), before);
}

TEST_F(UndoStack, SnapshotsGiveBackTheRecordingInputRouting) {
    QuendraWorkingFormat::Out_format* table = QuendraWorkingFormat::GetInputFormats();
    table[0].SetRoutingForInput(0, 1, false);
    table[5].SetRoutingForInput(1, 2, false);
    Track(1)->SetRecArmEnabled(Quendra::DevicesInfo::Recording, true);
    ASSERT_TRUE(undo.modifica_routing());
    table[0].SetRoutingForInput(0, 3, true);
    table[5].SetRoutingForInput(1, -2, true);

    for (int round = 0; round < 2; ++round) {
        Undo();
        EXPECT_EQ(table[0].inputTrack[0], 1) << round;
        EXPECT_EQ(table[5].inputTrack[1], 2) << round;
        Redo();
        EXPECT_EQ(table[0].inputTrack[0], 3) << round;
        EXPECT_EQ(table[5].inputTrack[1], -2) << round;
    }
    // Track 3 lost its input on undo and was disarmed; track 1 kept its arm
    // while the routing was copied aside.
    EXPECT_TRUE(Track(1)->GetRecArmEnabled(Quendra::DevicesInfo::Recording));
    undo.Reset();
    for (int i = 0; i < QuendraWorkingFormat::kNumInputFormats; ++i) {
        table[i] = QuendraWorkingFormat::Out_format();
    }
}

TEST_F(UndoStack, RoutingRecordsDisarmOnlyOnChange) {
    QuendraWorkingFormat::Out_format record;
    record.SetRoutingForInput(0, 2, false);
    Track(2)->SetRecArmEnabled(Quendra::DevicesInfo::Recording, true);
    record.SetRoutingForInput(2, 3, false);
    EXPECT_EQ(record.inputTrack[0], 2);
    record.SetRoutingForInput(0, 2, false);
    EXPECT_TRUE(Track(2)->GetRecArmEnabled(Quendra::DevicesInfo::Recording));
    QuendraWorkingFormat::Out_format_temp_wrapper aside;
    aside.SetFormat(record);
    record.SetRoutingForInput(0, 1, true);
    EXPECT_TRUE(Track(2)->GetRecArmEnabled(Quendra::DevicesInfo::Recording));
    record.SetFormat(aside, true);
    record.SetRoutingForInput(0, -1, false);
    EXPECT_FALSE(Track(2)->GetRecArmEnabled(Quendra::DevicesInfo::Recording));
}

TEST_F(UndoStack, EventsFollowTheSamplingRateLazily) {
    host.properties.rate = 44100;
    CUndo::UndoEvent event;
    EXPECT_EQ(event.samplingRate, 44100);
    event.kind = CUndo::WaveEdit;
    event.selectionStart = 44100;
    event.selectionEnd = -1;
    host.properties.rate = 48000;
    event.ConformToCurrentSamplingFrequency();
    EXPECT_EQ(event.selectionStart, 48000);
    EXPECT_EQ(event.selectionEnd, -1);
    event.samplingRate = 0;
    host.properties.rate = 96000;
    event.ConformToCurrentSamplingFrequency();
    EXPECT_EQ(event.selectionStart, 48000);
    EXPECT_EQ(event.samplingRate, 96000);
    host.properties.rate = 44100;

    struct Case {
        std::int32_t kind;
        bool withCommand;
        bool valid;
    };
    for (const Case& c : {Case{CUndo::CommandEvent, false, false}, Case{CUndo::CommandEvent, true, true},
                          Case{CUndo::Snapshot, false, false}, Case{CUndo::WaveEdit, false, false},
                          Case{CUndo::BridgeCommand, false, true}}) {
        CUndo::UndoEvent e;
        e.kind = c.kind;
        if (c.withCommand) {
            e.command = std::make_shared<CommandMute>(TrackId(0), true);
        }
        EXPECT_EQ(e.IsValid(), c.valid) << c.kind;
    }
    CUndo::UndoEvent withCommand;
    withCommand.description = "Click";
    withCommand.command = std::make_shared<CommandMute>(TrackId(0), true);
    EXPECT_EQ(withCommand.GetDescriptionExtended(), "ClickMute");
}

TEST_F(UndoStack, PathsInTheHistoryAreRenamedExactly) {
    auto* wave = new CUndo::UndoEvent();
    wave->kind = CUndo::WaveEdit;
    wave->fileName = "A.WAV";
    undo.immagazina_modifica(wave);
    auto* other = new CUndo::UndoEvent();
    other->kind = CUndo::WaveEdit;
    other->fileName = "a.wav";
    other->undoFile = "A.WAV";
    undo.immagazina_modifica(other);
    Rename(0, "x");

    std::vector<std::string> offered;
    undo.VisitPaths([&](std::string& path) {
        offered.push_back(path);
        return false;
    });
    EXPECT_EQ(offered, (std::vector<std::string>{"A.WAV", "a.wav", "A.WAV"}));
    undo.ReplaceFilenameInStack("b.wav", "A.WAV");
    EXPECT_EQ(wave->fileName, "b.wav");
    EXPECT_EQ(other->fileName, "a.wav");
    EXPECT_EQ(other->undoFile, "b.wav");
    EXPECT_THROW(wave->VisitPaths(nullptr), std::bad_function_call);
}

TEST_F(UndoStack, PurgingSnapshotsKeepsCommands) {
    Mute(0);
    Wait(3000);
    Rename(1, "a");
    Wait(3000);
    Mute(2);
    Wait(3000);
    Rename(3, "b");
    Undo();
    undo.purge_doc();
    ASSERT_EQ(undo.GetEvents().size(), 2u);
    EXPECT_EQ(undo.GetPosition(), 2);
    EXPECT_EQ(undo.GetEvents()[0]->kind, CUndo::CommandEvent);
    EXPECT_EQ(undo.GetEvents()[1]->kind, CUndo::CommandEvent);
}

TEST_F(UndoStack, PluginsAreFoundInSnapshots) {
    host.facade.makeChains = true;
    Channel* track = songtest::Add(*song, StripeModes::Tracks);
    auto* plugin = new songtest::FakePlugin("Delay", false, 2);
    plugin->uniqueId = 77;
    songtest::ChainOf(track)->Add(plugin);
    Rename(0, "a");
    Wait(3000);
    song->DeleteChannel(StripeModes::Tracks, 4, false, false, false);
    EXPECT_EQ(undo.GetPlugin(77), plugin);
    EXPECT_EQ(undo.GetPlugin(78), nullptr);
    undo.Reset();
    host.facade.makeChains = false;
}

TEST_F(UndoStack, AnEditMergedIntoAnEarlierSnapshotEndsTheRedoBranch) {
    Rename(0, "first");
    Wait(500);
    Rename(1, "second");
    // Two quick snapshots are one step: the second merged into the first.
    ASSERT_EQ(undo.GetEvents().size(), 1u);
    Wait(100);
    undo.Execute(std::make_shared<Tagged>(30, true), true);
    Undo();
    ASSERT_NE(undo.GetNextRedo(), nullptr);
    Wait(100);
    Rename(3, "fourth");
    EXPECT_EQ(undo.GetEvents().size(), 1u);
    EXPECT_EQ(undo.GetNextRedo(), nullptr);
    EXPECT_EQ(Track(3)->GetName(), "fourth");
    Undo();
    EXPECT_EQ(State().find("fourth"), std::string::npos);
    EXPECT_EQ(Track(0)->GetName(), "track 0");
}

TEST_F(UndoStack, LaneEditsRecordTheirUndoStep) {
    const std::string before = State();
    AutomationDisplay::AutomationDisplayManager::OnEnvDisplayInfoEditPrepareUndo(TrackId(1).GetSignedValue());
    Track(1)->SetName("lanes changed");
    ASSERT_EQ(undo.GetEvents().size(), 1u);
    EXPECT_EQ(undo.GetEvents()[0]->kind, CUndo::Snapshot);
    EXPECT_EQ(undo.GetEvents()[0]->GetDescription(), "Automation lanes");
    Undo();
    EXPECT_EQ(State(), before);
}

TEST_F(UndoStack, TheStatePublishedNamesTheNextSteps) {
    std::vector<std::string> published;
    undo.OnStateChanged.Add([&](std::string undoText, bool canUndo, std::string redoText, bool canRedo) {
        published.push_back(undoText + (canUndo ? "+" : "-") + "/" + redoText + (canRedo ? "+" : "-"));
    });
    Mute(0);
    EXPECT_EQ(published.back(), "Mute+/-");
    Undo();
    EXPECT_EQ(published.back(), "-/Mute+");

    // A wave edit that cannot be redone ends the redo branch.
    Redo();
    auto* wave = new CUndo::UndoEvent();
    wave->kind = CUndo::WaveEdit;
    wave->description = "Normalize";
    Wait(3000);
    undo.immagazina_modifica(wave);
    bool failed = false;
    EXPECT_TRUE(undo.revert(&failed, true));
    EXPECT_TRUE(failed);
    undo.redo(true);
    EXPECT_EQ(undo.GetNextRedo(), nullptr);
    EXPECT_EQ(undo.GetPosition(), 1);
    EXPECT_EQ(published.back(), "Mute+/-");
}
