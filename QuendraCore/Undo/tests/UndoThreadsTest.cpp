// Undo and redo of snapshots swap the edited song while the song manager
// cooks copies that a simulated audio thread and disk loader take over.

#include "UndoFixture.h"

#include <atomic>
#include <thread>

using namespace undotest;
namespace SM = Quendra::SongManager;

TEST_F(UndoFixture, SnapshotsSwapWhileTheAudioSideTakesSongs) {
    std::atomic<bool> stop{false};
    std::atomic<long> taken{0};
    std::thread audio([&] {
        SM::SetupSongForThread(SM::Mixing);
        while (!stop.load()) {
            SM::AcquireMixingSong(SM::Mixing);
            if (Song* mixing = SM::Get()) {
                taken +=
                    static_cast<long>(mixing->GetChannelManager()->ChannelCount(StripeModes::Tracks)) > 0;
            }
            std::this_thread::yield();
        }
    });
    std::thread loader([&] {
        SM::SetupSongForThread(SM::DiskLoading);
        while (!stop.load()) {
            SM::AcquireMixingSong(SM::DiskLoading);
            std::this_thread::yield();
        }
    });

    undo.SetMaxUndoLevels(1000);
    const std::string start = State();
    for (int round = 0; round < 200; ++round) {
        Wait(3000);
        undo.modifica_doc("Edit", nullptr, false, AnalyticsObject(), true);
        Track(round % 4)->SetVolume(-(round % 90));
        if (round % 3 == 0) {
            undo.Execute(std::make_shared<CommandMute>(TrackId(round % 4), true), true);
        }
        SM::CheckCookMixingSong(false);
        if (round % 5 == 4) {
            Undo();
            SM::CheckCookMixingSong(false);
            Redo();
            SM::CheckCookMixingSong(false);
        }
        SM::PurgeUsedSongs();
    }
    const std::string end = State();
    while (Undo()) {
        SM::CheckCookMixingSong(false);
        SM::PurgeUsedSongs();
    }
    EXPECT_EQ(State(), start);
    bool failed = false;
    undo.RevertTo(static_cast<int>(undo.GetEvents().size()) - 1, failed);
    EXPECT_EQ(State(), end);
    SM::CheckCookMixingSong(false);

    stop = true;
    audio.join();
    loader.join();
    SM::PurgeUsedSongs();
    EXPECT_GT(taken.load(), 0);
}
