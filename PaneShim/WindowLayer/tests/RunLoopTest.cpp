#include "Bedrock/FrameworkBase/Platform.h"
#include "PaneShim/WindowLayer/tests/WindowCoreTestSupport.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {
constexpr UINT kPosted = WM_USER + 1;

// How many mutexes the calling thread has locked: every lock the libraries
// take through pthread_mutex_lock (std::mutex among them) comes through the
// wrapper below, which counts and then takes the lock as usual.
thread_local int mutexLocksTaken = 0;
} // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
    using Lock = int (*)(pthread_mutex_t*);
    static std::atomic<Lock> next{nullptr};
    Lock lock = next.load(std::memory_order_acquire);
    if (!lock) {
        lock = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
        next.store(lock, std::memory_order_release);
    }
    ++mutexLocksTaken;
    return lock(mutex);
}

using RunLoopTest = WindowCoreTest;

TEST_F(RunLoopTest, PostedMessagesRunLaterInOrder) {
    HWND top = CreateTopLevel();
    log.clear();
    for (WPARAM i = 0; i < 5; ++i) {
        EXPECT_EQ(PostMessage(top, kPosted, i, 0), 1);
    }
    EXPECT_TRUE(log.empty()) << "nothing runs at once";
    ASSERT_TRUE(RunUntil([] { return log.size() >= 5; }));
    for (WPARAM i = 0; i < 5; ++i) {
        EXPECT_EQ(log[i].message, kPosted);
        EXPECT_EQ(log[i].wParam, i);
    }
    EXPECT_EQ(PostMessage(nullptr, kPosted, 0, 0), 1) << "a post to no window is dropped at delivery";
    ProcessRunLoopFor(0);
}

TEST_F(RunLoopTest, PostsMadeWhileDeliveringWaitForTheNextPass) {
    HWND top = CreateTopLevel();
    int passesSeen = 0;
    handler = [&](HWND w, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message == kPosted && wParam < 3) {
            PostMessage(w, kPosted, wParam + 1, 0);
            ++passesSeen;
        }
        return std::nullopt;
    };
    log.clear();
    PostMessage(top, kPosted, 0, 0);
    ProcessRunLoopFor(0);
    EXPECT_EQ(passesSeen, 3);
    EXPECT_EQ(MessagesOf(top), (std::vector<UINT>{kPosted, kPosted, kPosted, kPosted}));
}

TEST_F(RunLoopTest, PostsRunInModalAndTrackingLoops) {
    HWND top = CreateTopLevel();
    for (RunLoopMode mode : {RunLoopMode::ModalPanel, RunLoopMode::EventTracking}) {
        log.clear();
        PostMessage(top, kPosted, 1, 0);
        PostMessage(top, kPosted, 2, 0);
        RunLoopMode seenMode = RunLoopMode::Default;
        handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message == kPosted) {
                seenMode = CurrentRunLoopMode();
            }
            return std::nullopt;
        };
        RunNestedRunLoop(mode, [&] { return log.size() < 2; });
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0].wParam, 1u);
        EXPECT_EQ(log[1].wParam, 2u);
        EXPECT_EQ(seenMode, mode);
        EXPECT_EQ(CurrentRunLoopMode(), RunLoopMode::Default);
    }
}

TEST_F(RunLoopTest, PostsFromWorkerThreadsRunOnTheMainThreadInOrder) {
    HWND top = CreateTopLevel();
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    std::atomic<int> offMain{0};
    std::vector<std::vector<WPARAM>> seen(kThreads);
    handler = [&](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
        if (message == kPosted) {
            if (!Quendra::Threading::IsMainThread()) {
                ++offMain;
            }
            seen[static_cast<std::size_t>(lParam)].push_back(wParam);
        }
        return std::nullopt;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([top, t] {
            for (int i = 0; i < kPerThread; ++i) {
                PostMessage(top, kPosted, static_cast<WPARAM>(i), t);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    ASSERT_TRUE(RunUntil([&] {
        std::size_t total = 0;
        for (auto& s : seen) {
            total += s.size();
        }
        return total == kThreads * kPerThread;
    }));
    EXPECT_EQ(offMain, 0);
    for (auto& s : seen) {
        ASSERT_EQ(s.size(), static_cast<std::size_t>(kPerThread));
        for (int i = 0; i < kPerThread; ++i) {
            EXPECT_EQ(s[static_cast<std::size_t>(i)], static_cast<WPARAM>(i));
        }
    }
}

// Any thread, the audio thread among them, may post without waiting for a
// lock that the main thread or another poster holds.
TEST_F(RunLoopTest, PostingTakesNoLock) {
    HWND top = CreateTopLevel();
    log.clear();
    std::mutex probe;
    int locksOfProbe = 0;
    int locksOfPosts = -1;
    int locksOfCalls = -1;
    std::thread poster([&] {
        mutexLocksTaken = 0;
        probe.lock();
        probe.unlock();
        locksOfProbe = mutexLocksTaken;
        mutexLocksTaken = 0;
        for (WPARAM i = 0; i < 3; ++i) {
            PostMessage(top, kPosted, i, 0);
        }
        PostMessageMainThread(top, kPosted, 3, 0);
        locksOfPosts = mutexLocksTaken;
        mutexLocksTaken = 0;
        PerformOnMainRunLoop([] {});
        locksOfCalls = mutexLocksTaken;
    });
    poster.join();
    ASSERT_EQ(locksOfProbe, 1) << "the count sees a std::mutex";
    EXPECT_EQ(locksOfPosts, 0);
    EXPECT_EQ(locksOfCalls, 0);
    ASSERT_TRUE(RunUntil([] { return log.size() >= 4; }));
    for (WPARAM i = 0; i < 4; ++i) {
        EXPECT_EQ(log[i].wParam, i);
    }
}

TEST_F(RunLoopTest, SendFromAnotherThreadRunsOnTheMainThreadAndWaits) {
    HWND top = CreateTopLevel();
    bool ranOnMain = false;
    handler = [&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message == kPosted) {
            ranOnMain = Quendra::Threading::IsMainThread();
            return static_cast<LRESULT>(wParam * 2);
        }
        return std::nullopt;
    };
    std::atomic<LRESULT> result{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result = SendMessage(top, kPosted, 21, 0);
        done = true;
    });
    ASSERT_TRUE(RunUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(ranOnMain);
}

TEST_F(RunLoopTest, ExceptionsReachTheRightThread) {
    std::atomic<bool> caught{false};
    std::thread worker([&] {
        try {
            PerformOnMainThreadAndWait([] { throw std::runtime_error("main-thread failure"); });
        } catch (const std::runtime_error& e) {
            caught = std::string(e.what()) == "main-thread failure";
        }
    });
    RunUntil([&] { return caught.load(); });
    worker.join();
    EXPECT_TRUE(caught) << "the waiting caller receives the exception";

    // A posted item that throws propagates out of the run loop on the main thread.
    PerformOnMainRunLoop([] { throw std::logic_error("posted failure"); });
    EXPECT_THROW(ProcessRunLoopFor(0), std::logic_error);
}

TEST_F(RunLoopTest, PostedMessageReachesADestroyedChild) {
    HWND top = CreateTopLevel();
    HWND child = CreateChild(top, 1, 0, 0, 10, 10);
    SetWindowLongPtr(child, GWLP_USERDATA, 55);
    PostMessage(child, kPosted, 0, 0);
    LONG_PTR userDataAtDelivery = -1;
    handler = [&](HWND w, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == kPosted) {
            userDataAtDelivery = GetWindowLongPtr(w, GWLP_USERDATA);
        }
        return std::nullopt;
    };
    DestroyWindow(child);
    ProcessRunLoopFor(0);
    EXPECT_EQ(userDataAtDelivery, 0) << "the dead handle was kept alive by the post";
}

TEST_F(RunLoopTest, AnotherThreadsRunLoopLeavesMainThreadWorkAlone) {
    HWND top = CreateTopLevel();
    log.clear();
    PostMessage(top, kPosted, 1, 0);
    std::thread worker([] { ProcessRunLoopFor(20); });
    worker.join();
    EXPECT_TRUE(log.empty());
    ProcessRunLoopFor(0);
    EXPECT_EQ(MessagesOf(top), (std::vector<UINT>{kPosted}));
}

TEST_F(RunLoopTest, SendsFromOtherThreadsRunWhileEventTrackingRuns) {
    HWND top = CreateTopLevel();
    std::atomic<bool> returned{false};
    RunLoopMode modeAtDelivery = RunLoopMode::Default;
    handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == kPosted) {
            modeAtDelivery = CurrentRunLoopMode();
            return 1;
        }
        return std::nullopt;
    };
    std::thread worker([&] {
        SendMessage(top, kPosted, 0, 0);
        returned = true;
        WakeMainRunLoop();
    });
    RunNestedRunLoop(RunLoopMode::EventTracking, [&] { return !returned.load(); });
    worker.join();
    EXPECT_EQ(modeAtDelivery, RunLoopMode::EventTracking);
}
