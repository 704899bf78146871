#include "Fakes.h"

#include "Bedrock/FrameworkBase/Platform.h"
#include "Bedrock/Realtime/tests/AllocationGuard.h"
#include "QuendraCore/SongModel/MixingSeams.h"
#include "QuendraCore/SongModel/SongManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>

using namespace songtest;
namespace SM = Quendra::SongManager;

namespace {

// A fixed ring standing in for the UI dispatcher's no-allocation queue:
// the audio side pushes, the main thread runs the jobs.
struct JobQueue {
    struct Job {
        void (*fn)(void*);
        void* arg;
    };
    std::array<Job, 4096> jobs{};
    std::atomic<std::size_t> head{0};
    std::atomic<std::size_t> tail{0};

    void Push(void (*fn)(void*), void* arg) {
        const std::size_t h = head.load(std::memory_order_relaxed);
        jobs[h % jobs.size()] = {fn, arg};
        head.store(h + 1, std::memory_order_release);
    }
    void RunAll() {
        while (tail.load(std::memory_order_relaxed) != head.load(std::memory_order_acquire)) {
            const Job job = jobs[tail.load(std::memory_order_relaxed) % jobs.size()];
            tail.fetch_add(1, std::memory_order_release);
            job.fn(job.arg);
        }
    }
};

JobQueue* queue = nullptr;

// Initializes the song manager with fresh fakes and tears everything down.
class SongManagerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        queue = &jobs;
        Quendra::MixingHooks::Get() = {};
        Quendra::MixingHooks::Get().beginInvokeNoAlloc = [](void (*fn)(void*), void* arg) {
            queue->Push(fn, arg);
        };
        on_play = 0;
        on_rec = 0;
        SM::ResetError();
        SM::lastChannelUniqueIds.clear();
        SM::Initialize();
    }
    void TearDown() override {
        SongManagerOnAppExitCleanupAudioThreadSong();
        jobs.RunAll();
        Quendra::MixingHooks::Get() = {};
        queue = nullptr;
        on_play = 0;
    }
    // Runs `body` on a thread bound to the mixing group.
    template <typename Body>
    static void OnMixingThread(Body body) {
        std::thread([&] {
            SM::SetupSongForThread(SM::Mixing);
            body();
        }).join();
    }

    // A track with a plug-in goes to the mixing thread; then the track is
    // deleted and a copy without it cooked (not taken yet). The caller
    // keeps one reference to the plug-in and releases it.
    FakePlugin* CookRemovedPlugin() {
        Song* ui = SM::GetUI();
        Channel* track = Channel::Create(StripeModes::Tracks, 0, TrackSubtypes::Audio);
        auto* plugin = new FakePlugin("Comp", false, 2);
        plugin->AddRef();
        ChainOf(track)->Add(plugin);
        ui->AddChannel(track, false, true);
        SM::CookMixingSong(false, false, false);
        OnMixingThread([] { SM::AcquireMixingSong(SM::Mixing); });
        ui->DeleteChannel(StripeModes::Tracks, 0, false, false, false);
        SM::CookMixingSong(false, false, false);
        return plugin;
    }

    Host host;
    JobQueue jobs;
};

} // namespace

TEST_F(SongManagerFixture, InitializeSharesOneBlankAudioSong) {
    EXPECT_EQ(SM::GetMixing(), SM::GetDiskLoading());
    EXPECT_EQ(SM::UseCount(SM::GetMixing()), 2);
    EXPECT_NE(dynamic_cast<MainSong*>(SM::GetUI()), nullptr);
    EXPECT_EQ(SM::Get(), SM::GetUI());
    std::thread([] { EXPECT_FALSE(SM::HasSong()); }).join();
}

TEST_F(SongManagerFixture, SecondCookReplacesWaitingCopyAndCarriesResync) {
    Quendra::DiskLoadingResyncPolicy seen = Quendra::DiskLoadingResyncPolicy::ResyncNone;
    const auto token =
        SM::DoResyncDiskLoading().AddFromMainThread([&](Quendra::DiskLoadingResyncPolicy p) { seen = p; });
    SM::CookMixingSong(false, false, false);
    SM::GetUI()->diskLoadingResyncPolicy = Quendra::DiskLoadingResyncPolicy::ResyncLight;
    SM::CookMixingSong(false, false, false); // channel set unchanged: only the carried request
    OnMixingThread([] { SM::AcquireMixingSong(SM::Mixing); });
    SM::DoResyncDiskLoading().RemoveFromMainThread(token);
    // The first copy's full request (a new channel set) merged with light.
    EXPECT_EQ(seen, Quendra::DiskLoadingResyncPolicy::ResyncFull);
    EXPECT_EQ(SM::UseCount(SM::GetMixing()), 2);
    EXPECT_TRUE(SM::HasSongPendingForDiskLoading());
    SM::PurgeUsedSongs();
}

// Copying a song the audio threads hold gives a song of the user interface's
// own: the main thread goes on cooking its processing order.
TEST_F(SongManagerFixture, AssigningAHeldSongKeepsTheHandOverCountsApart) {
    const pthread_t savedMain = Quendra::Threading::mainThreadId;
    Quendra::Threading::mainThreadId = pthread_self();
    SM::CookMixingSong(true, false, false);
    ASSERT_EQ(SM::UseCount(SM::GetMixing()), 2);
    SM::AssignUISong(*SM::GetMixing());
    EXPECT_EQ(SM::UseCount(SM::GetUI()), 0);
    EXPECT_EQ(SM::UseCount(SM::GetMixing()), 2);

    Song* ui = SM::GetUI();
    Channel* track = Channel::Create(StripeModes::Tracks, 0, TrackSubtypes::Audio);
    ui->AddChannel(track, false, true);
    ui->RoutingChanged(false);
    const std::vector<StripeID>& sequence = ui->GetChannelProcessingSequence();
    EXPECT_NE(std::find(sequence.begin(), sequence.end(), track->GetID()), sequence.end());
    Quendra::Threading::mainThreadId = savedMain;
}

// The audio callback's and the disk loader's side of the hand-over, with a
// removed plug-in to release and a resync request to fire.
TEST_F(SongManagerFixture, AudioSideOfTheHandOverAllocatesNothing) {
    host.facade.makeChains = true;
    int resyncs = 0;
    const auto token = SM::DoResyncDiskLoading().AddFromMainThread([&resyncs](auto) { ++resyncs; });
    FakePlugin* plugin = CookRemovedPlugin();
    OnMixingThread([] {
        Quendra::Testing::NoAllocationScope audio;
        SM::AcquireMixingSong(SM::Mixing);
        (void)SM::Get()->GetMusicalKey();
    });
    std::thread([] {
        SM::SetupSongForThread(SM::DiskLoading);
        Quendra::Testing::NoAllocationScope disk;
        SM::AcquireMixingSong(SM::DiskLoading);
        if (SM::TryBeginGuardRender()) {
            SM::EndGuardRender();
        }
    }).join();
    SM::DoResyncDiskLoading().RemoveFromMainThread(token);
    EXPECT_EQ(resyncs, 2); // the first copy's new channel set, then the removal
    EXPECT_EQ(SM::GetDiskLoading(), SM::GetMixing());
    jobs.RunAll();
    EXPECT_EQ(plugin->resourceReleases.load(), 1);
    SM::PurgeUsedSongs();
    plugin->Release();
}

TEST_F(SongManagerFixture, GuardRenderDefersTheTake) {
    Song* before = SM::GetMixing();
    SM::CookMixingSong(false, false, false);
    ASSERT_TRUE(SM::TryBeginGuardRender());
    EXPECT_FALSE(SM::TryBeginGuardRender());
    OnMixingThread([] { SM::AcquireMixingSong(SM::Mixing); });
    EXPECT_EQ(SM::GetMixing(), before);
    SM::EndGuardRender();
    OnMixingThread([] { SM::AcquireMixingSong(SM::Mixing); });
    EXPECT_NE(SM::GetMixing(), before);
    // The disk loader takes it next and the blank song is retired.
    std::thread([] {
        SM::SetupSongForThread(SM::DiskLoading);
        SM::AcquireMixingSong(SM::DiskLoading);
    }).join();
    EXPECT_EQ(SM::GetDiskLoading(), SM::GetMixing());
    EXPECT_EQ(SM::RetiredSongCount(), 1u);
    SM::PurgeUsedSongs();
    EXPECT_EQ(SM::RetiredSongCount(), 0u);
}

TEST_F(SongManagerFixture, WaitingCookWhileStoppedInstallsItself) {
    SM::GetUI()->SetMusicalKey(9);
    SM::CookMixingSong(true, false, false);
    EXPECT_EQ(SM::GetMixing()->GetMusicalKey(), 9);
    EXPECT_EQ(SM::Get(), SM::GetUI());
}

TEST_F(SongManagerFixture, TimeoutWhilePlayingPostsOneStopRequest) {
    on_play = 1;
    const auto start = std::chrono::steady_clock::now();
    SM::CookMixingSong(true, false, false);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_TRUE(SM::IsAcquireError());
    EXPECT_EQ(host.facade.stopRequests.load(), 1);
    EXPECT_EQ(host.facade.lastWParam.load(), 3);
    // While the error stays set later cooks do not wait.
    SM::CookMixingSong(true, false, false);
    EXPECT_EQ(host.facade.stopRequests.load(), 1);
    SM::ResetError();
    EXPECT_FALSE(SM::IsAcquireError());
    on_play = 0;
}

namespace {
int cooks = 0;
}

TEST_F(SongManagerFixture, ConditionalCookRunsOncePerModification) {
    cooks = 0;
    Quendra::MixingHooks::Get().calculateLatencies = [](Song*, bool) { ++cooks; };
    SM::GetUI()->SetModified(false);
    EXPECT_TRUE(SM::MixingSongNeedsToBeCooked());
    SM::CheckCookMixingSong(false);
    SM::CheckCookMixingSong(false);
    EXPECT_EQ(cooks, 1);
    {
        SM::SuspendAcquire suspend;
        SM::GetUI()->SetModified(false);
        SM::CheckCookMixingSong(false);
        EXPECT_EQ(cooks, 1);
    }
    SM::CheckCookMixingSong(false);
    EXPECT_EQ(cooks, 2);
}

TEST_F(SongManagerFixture, RemovedPluginReleasedOnMainThreadAfterTake) {
    host.facade.makeChains = true;
    FakePlugin* plugin = CookRemovedPlugin();
    EXPECT_EQ(plugin->releases.load(), 1); // the UI song's chain only
    EXPECT_EQ(plugin->resourceReleases.load(), 0);
    OnMixingThread([] { SM::AcquireMixingSong(SM::Mixing); });
    EXPECT_EQ(plugin->resourceReleases.load(), 0); // queued, not run on the audio side
    jobs.RunAll();
    EXPECT_EQ(plugin->resourceReleases.load(), 1);
    SM::PurgeUsedSongs();
    plugin->Release();
}

TEST_F(SongManagerFixture, PurgeDiskLoadingHandsBlankSongToRunningLoader) {
    static std::atomic<bool> running{true};
    static std::atomic<bool> armed{false};
    running = true;
    auto& hooks = Quendra::MixingHooks::Get();
    hooks.diskLoadingIsThreadRunning = [] { return running.load(); };
    hooks.diskLoadingArmPurgeHandover = [](bool arm) { armed = arm; };
    std::thread loader([] {
        SM::SetupSongForThread(SM::DiskLoading);
        while (running) {
            // Armed is a state: the blank song may be published just after
            // the arm, so the loader takes it once both are there.
            if (armed && SM::HasSongPendingForDiskLoading()) {
                armed = false;
                SM::AcquireMixingSong(SM::DiskLoading);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    Song* held = SM::GetDiskLoading();
    EXPECT_TRUE(SM::PurgeDiskLoading(false, false));
    EXPECT_NE(SM::GetDiskLoading(), held);
    running = false;
    loader.join();
    SM::PurgeUsedSongs();
}

// The main thread edits and cooks thousands of times while a simulated audio
// callback takes songs buffer after buffer and a simulated disk loader
// follows with guard renders. Every side must see songs only move forward;
// retired songs are poisoned until the main thread deletes them.
TEST_F(SongManagerFixture, StressHandOverGenerationsOnlyMoveForward) {
    host.facade.makeChains = true;
    std::atomic<bool> stop{false};
    std::atomic<int> audioBackwards{0};
    std::atomic<int> diskBackwards{0};
    std::atomic<long> buffers{0};
    std::atomic<int> audioLast{-1};

    std::thread audio([&] {
        SM::SetupSongForThread(SM::Mixing);
        int last = -1;
        while (!stop.load(std::memory_order_acquire)) {
            {
                Quendra::Testing::NoAllocationScope callback;
                SM::AcquireMixingSong(SM::Mixing);
            }
            Song* song = SM::Get();
            const int generation = song->GetMusicalKey();
            if (generation >= 0 && generation < last) {
                ++audioBackwards;
            }
            last = std::max(last, generation);
            audioLast.store(last, std::memory_order_release);
            // Touch what the mixer reads: the cached channel lists.
            for (Channel* channel : song->GetContainersCache().AllChannels()) {
                (void)channel->GetVolume();
            }
            ++buffers;
            std::this_thread::yield();
        }
    });
    std::thread disk([&] {
        SM::SetupSongForThread(SM::DiskLoading);
        int last = -1;
        while (!stop.load(std::memory_order_acquire)) {
            {
                Quendra::Testing::NoAllocationScope loader;
                SM::AcquireMixingSong(SM::DiskLoading);
            }
            if (SM::TryBeginGuardRender()) {
                Song* song = SM::Get();
                const int generation = song->GetMusicalKey();
                if (generation >= 0 && generation < last) {
                    ++diskBackwards;
                }
                last = std::max(last, generation);
                (void)song->GetContainersCache().AudioTracks().size();
                SM::EndGuardRender();
            }
            std::this_thread::yield();
        }
    });

    Song* ui = SM::GetUI();
    auto* shared = new FakePlugin("Shared", false, 2);
    for (int generation = 0; generation < 3000; ++generation) {
        ui->SetMusicalKey(generation);
        if ((generation % 7 == 0 && ui->tracce() > 0) || ui->tracce() >= 64) {
            ui->DeleteChannel(StripeModes::Tracks, 0, false, false, false);
        } else {
            Channel* track = Channel::Create(StripeModes::Tracks, 0, TrackSubtypes::Audio);
            if (generation % 3 == 0) {
                shared->AddRef();
                ChainOf(track)->Add(shared);
            }
            ui->AddChannel(track, false, true);
        }
        ui->SetModified(generation % 5 == 0);
        if (generation % 500 == 0) {
            on_play = 1;
            SM::CookMixingSong(true, false, false); // taken by the audio thread
            on_play = 0;
            EXPECT_FALSE(SM::IsAcquireError());
        } else {
            SM::CheckCookMixingSong(false);
        }
        jobs.RunAll();
    }
    // Let the audio side take the last copy.
    while (audioLast.load(std::memory_order_acquire) != 2999) {
        std::this_thread::yield();
    }
    stop = true;
    audio.join();
    disk.join();
    jobs.RunAll();
    SM::PurgeUsedSongs();
    shared->Release();

    EXPECT_EQ(audioBackwards.load(), 0);
    EXPECT_EQ(diskBackwards.load(), 0);
    EXPECT_GT(buffers.load(), 0);
    EXPECT_EQ(SM::GetMixing()->GetMusicalKey(), 2999);
}

#if defined(__SANITIZE_ADDRESS__)
// A retired song that some thread still read would be caught here.
TEST_F(SongManagerFixture, RetiredSongIsPoisonedUntilPurged) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Song* blank = SM::GetMixing();
    SM::CookMixingSong(false, false, false);
    OnMixingThread([] { SM::AcquireMixingSong(SM::Mixing); });
    std::thread([] {
        SM::SetupSongForThread(SM::DiskLoading);
        SM::AcquireMixingSong(SM::DiskLoading);
    }).join();
    ASSERT_EQ(SM::RetiredSongCount(), 1u);
    EXPECT_DEATH(
        {
            volatile int key = blank->GetMusicalKey();
            (void)key;
        },
        "use-after-poison");
    SM::PurgeUsedSongs();
}
#endif
