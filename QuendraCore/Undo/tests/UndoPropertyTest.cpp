// Random edit sequences: commands, macros, snapshots of direct edits and
// routing snapshots, with gaps around the merge window. Undone to the start
// each ends where it began, redone where it finished, and every user undo
// moves over exactly one linked run.

#include "UndoFixture.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace undotest;

namespace {

class UndoProperty : public UndoFixture {
protected:
    void TearDown() override {
        QuendraWorkingFormat::Out_format* table = QuendraWorkingFormat::GetInputFormats();
        for (int i = 0; i < QuendraWorkingFormat::kNumInputFormats; ++i) {
            table[i] = QuendraWorkingFormat::Out_format();
        }
        UndoFixture::TearDown();
    }

    std::string FullState() {
        std::string state = State();
        const QuendraWorkingFormat::Out_format* table = QuendraWorkingFormat::GetInputFormats();
        for (int i = 0; i < 3; ++i) {
            state +=
                " r" + std::to_string(table[i].inputTrack[0]) + "," + std::to_string(table[i].inputTrack[1]);
        }
        return state;
    }

    // One random user action.
    void Act(std::mt19937& random) {
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        const int track = pick(4);
        switch (pick(6)) {
        case 0:
            undo.Execute(std::make_shared<CommandMute>(TrackId(track), !Track(track)->GetMute()), true);
            break;
        case 1: {
            std::vector<StripeID> group;
            for (int t = 0; t < 4; ++t) {
                if (pick(2) == 0) {
                    group.push_back(TrackId(t));
                }
            }
            if (pick(2) == 0) {
                DoCommand<CommandSolo>(&undo, song, TrackId(track), true, nullptr, group);
            } else {
                DoCommand<CommandExclusiveSolo>(&undo, song, TrackId(track), true, nullptr, group);
            }
            break;
        }
        case 2:
            undo.modifica_doc("Volume", nullptr, false, AnalyticsObject(), true);
            Track(track)->SetVolume(-pick(200));
            break;
        case 3:
            undo.modifica_doc("Rename", nullptr, false, AnalyticsObject(), pick(4) != 0);
            Track(track)->SetName("n" + std::to_string(pick(1000)));
            break;
        case 4: {
            undo.modifica_routing();
            QuendraWorkingFormat::GetInputFormats()[pick(3)].SetRoutingForInput(pick(2), pick(5) - 1, false);
            break;
        }
        default:
            undo.modifica_doc("Add track", nullptr, false, AnalyticsObject(), true);
            if (song->tracce() < 8) {
                songtest::Add(*song, StripeModes::Tracks)->SetName("added");
            } else {
                song->DeleteChannel(StripeModes::Tracks, song->tracce() - 1, false, false, false);
            }
            break;
        }
    }
};

} // namespace

TEST_F(UndoProperty, UndoAndRedoRestoreEverySequence) {
    std::mt19937 random(20261218);
    const int kSequences = 2000;
    for (int sequence = 0; sequence < kSequences; ++sequence) {
        undo.Reset();
        const int levels[] = {3, 8, 100};
        undo.SetMaxUndoLevels(levels[random() % 3]);
        // The state before each event of the history.
        std::vector<std::string> before;
        const int actions = 3 + static_cast<int>(random() % 18);
        for (int a = 0; a < actions; ++a) {
            clock += static_cast<std::int64_t>(1000 + random() % 2000) * kTicksPerMs;
            if (random() % 10 == 0) {
                undo.OpenGroup();
            } else if (random() % 5 == 0) {
                undo.CloseGroup();
            }
            if (random() % 8 == 0 && undo.GetPosition() > 0) {
                Undo();
                continue;
            }
            const std::string state = FullState();
            const std::size_t position = static_cast<std::size_t>(undo.GetPosition());
            const int created = undo.created;
            Act(random);
            if (undo.created != created) {
                before.resize(position);
                before.push_back(state);
                // Trimming removes events from the front.
                while (before.size() > undo.GetEvents().size()) {
                    before.erase(before.begin());
                }
            } else {
                before.resize(std::min(before.size(), undo.GetEvents().size()));
            }
            ASSERT_EQ(before.size(), undo.GetEvents().size()) << sequence;
        }
        undo.CloseGroup();
        const std::string end = FullState();
        ASSERT_EQ(static_cast<std::size_t>(undo.GetHistoryEnd()), undo.GetEvents().size());
        const std::int32_t done = undo.GetPosition();

        while (undo.GetPosition() > 0) {
            const std::int32_t position = undo.GetPosition();
            std::int32_t runStart = position - 1;
            while (runStart > 0 && undo.GetEvents()[static_cast<std::size_t>(runStart)]->linkedWithPrevious) {
                --runStart;
            }
            ASSERT_TRUE(Undo());
            ASSERT_EQ(undo.GetPosition(), runStart) << sequence;
            ASSERT_EQ(FullState(), before[static_cast<std::size_t>(runStart)]) << sequence;
        }
        while (undo.GetPosition() < done) {
            Redo();
        }
        ASSERT_EQ(undo.GetPosition(), done);
        ASSERT_EQ(FullState(), end) << sequence;

        bool failed = false;
        undo.RevertTo(-1, failed);
        if (!before.empty()) {
            ASSERT_EQ(FullState(), before[0]) << sequence;
        }
        undo.RevertTo(done - 1, failed);
        ASSERT_EQ(FullState(), end) << sequence;
    }
}
