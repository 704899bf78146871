#include "PaneShim/WindowLayer/Timer.h"
#include "PaneShim/WindowLayer/tests/WindowCoreTestSupport.h"

namespace {
std::int64_t virtualNow = 0;

struct Fire {
    HWND window;
    UINT_PTR id;
    std::int64_t at;
};
std::vector<Fire> fires;

void RecordFire(HWND window, UINT message, UINT_PTR id, DWORD time) {
    EXPECT_EQ(message, WM_TIMER);
    EXPECT_EQ(time, 0u);
    fires.push_back(Fire{window, id, virtualNow});
}

class TimersTest : public WindowCoreTest {
protected:
    void SetUp() override {
        WindowCoreTest::SetUp();
        virtualNow = 1'000'000'000;
        fires.clear();
        SetRunLoopClock([] { return virtualNow; });
    }
    // Moves the virtual clock on and lets the run loop see it.
    static void Advance(int milliseconds) {
        virtualNow += static_cast<std::int64_t>(milliseconds) * 1000;
        ProcessRunLoopFor(0);
    }
};
} // namespace

TEST_F(TimersTest, FixedScheduleSkipsMissedTicks) {
    HWND top = CreateTopLevel();
    const std::int64_t start = virtualNow;
    EXPECT_EQ(SetTimer(top, 5, 10, RecordFire), 5u);
    Advance(9);
    EXPECT_TRUE(fires.empty());
    Advance(1);
    ASSERT_EQ(fires.size(), 1u);
    EXPECT_EQ(fires[0].window, top);
    EXPECT_EQ(fires[0].id, 5u);
    Advance(35); // t = 45: the ticks at 20, 30 and 40 were missed
    EXPECT_EQ(fires.size(), 2u) << "one late tick, not a burst";
    Advance(4); // t = 49
    EXPECT_EQ(fires.size(), 2u);
    Advance(1); // t = 50: back on the original schedule
    ASSERT_EQ(fires.size(), 3u);
    EXPECT_EQ(fires[2].at - start, 50'000);
    EXPECT_EQ(KillTimer(top, 5), 1);
    EXPECT_EQ(KillTimer(top, 5), 0);
    Advance(100);
    EXPECT_EQ(fires.size(), 3u);
}

TEST_F(TimersTest, ZeroIntervalMeansOneMillisecond) {
    HWND top = CreateTopLevel();
    SetTimer(top, 1, 0, RecordFire);
    ProcessRunLoopFor(0);
    EXPECT_TRUE(fires.empty());
    for (int i = 0; i < 3; ++i) {
        Advance(1);
    }
    EXPECT_EQ(fires.size(), 3u);
    KillTimer(top, 1);
}

TEST_F(TimersTest, SettingTheSameIdReplacesTheTimer) {
    HWND top = CreateTopLevel();
    SetTimer(top, 7, 10, RecordFire);
    SetTimer(top, 7, 30, nullptr); // now WM_TIMER to the procedure
    EXPECT_EQ(AsOwnWindow(top)->cocoaWindow.timers.size(), 1u);
    log.clear();
    Advance(10);
    Advance(10);
    EXPECT_TRUE(fires.empty());
    EXPECT_TRUE(log.empty());
    Advance(10);
    ASSERT_EQ(MessagesOf(top), (std::vector<UINT>{WM_TIMER}));
    EXPECT_EQ(log[0].wParam, 7u);
    EXPECT_EQ(log[0].lParam, 0);
    KillTimer(top, 7);
}

TEST_F(TimersTest, TimersAreKeptPerWindow) {
    HWND a = CreateTopLevel();
    HWND b = CreateTopLevel();
    SetTimer(a, 1, 10, RecordFire);
    SetTimer(b, 1, 10, RecordFire);
    EXPECT_EQ(KillTimer(b, 1), 1);
    EXPECT_EQ(KillTimer(b, 1), 0) << "the other window's timer is untouched";
    Advance(10);
    ASSERT_EQ(fires.size(), 1u);
    EXPECT_EQ(fires[0].window, a);
    EXPECT_EQ(KillTimer(reinterpret_cast<HWND>(GetViewFromHWND(a)), 1), 0) << "a view keeps no timers";
    KillTimer(a, 1);
}

TEST_F(TimersTest, CallbacksMayKillOrReplaceTheirOwnTimer) {
    HWND top = CreateTopLevel();
    int killerFires = 0;
    int replacerFires = 0;
    handler = [&](HWND w, UINT message, WPARAM id, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_TIMER) {
            return std::nullopt;
        }
        if (id == 1) {
            ++killerFires;
            EXPECT_EQ(KillTimer(w, 1), 1);
        } else if (id == 2) {
            ++replacerFires;
            SetTimer(w, 2, 50, nullptr); // the same id with a longer interval
        }
        return 0;
    };
    SetTimer(top, 1, 10, nullptr);
    SetTimer(top, 2, 10, nullptr);
    Advance(10);
    EXPECT_EQ(killerFires, 1);
    EXPECT_EQ(replacerFires, 1);
    Advance(40); // t = 50: the replacement is due at 60
    EXPECT_EQ(killerFires, 1);
    EXPECT_EQ(replacerFires, 1);
    Advance(10);
    EXPECT_EQ(replacerFires, 2);
    EXPECT_EQ(AsOwnWindow(top)->cocoaWindow.timers.size(), 1u);
    KillTimer(top, 2);
}

TEST_F(TimersTest, TimersPauseWhileEventTrackingRuns) {
    HWND top = CreateTopLevel();
    SetTimer(top, 1, 10, RecordFire);
    for (RunLoopMode mode : {RunLoopMode::EventTracking, RunLoopMode::ModalPanel}) {
        fires.clear();
        log.clear();
        PostMessage(top, WM_USER, 0, 0);
        int passes = 0;
        RunNestedRunLoop(mode, [&] {
            if (passes++ == 0) {
                virtualNow += 25'000; // the timer falls due while the loop runs
            }
            if (passes > 4) {
                return false;
            }
            PerformOnMainRunLoop([] {}); // keeps the loop from waiting
            return true;
        });
        EXPECT_EQ(MessagesOf(top), (std::vector<UINT>{WM_USER})) << "the post runs in every mode";
        if (mode == RunLoopMode::EventTracking) {
            EXPECT_TRUE(fires.empty()) << "no timer while tracking";
            ProcessRunLoopFor(0);
            EXPECT_EQ(fires.size(), 1u) << "the late tick comes once tracking ends";
        } else {
            EXPECT_EQ(fires.size(), 1u) << "timers run in modal loops";
        }
    }
    KillTimer(top, 1);
}

TEST_F(TimersTest, WindowlessTimersAreAddressedByTheirRecord) {
    const UINT_PTR id = SetTimer(nullptr, 99, 10, RecordFire);
    EXPECT_NE(id, 99u);
    EXPECT_NE(id, 0u);
    Advance(10);
    ASSERT_EQ(fires.size(), 1u);
    EXPECT_EQ(fires[0].window, nullptr);
    EXPECT_EQ(fires[0].id, id);
    EXPECT_EQ(KillTimer(nullptr, 99), 0);
    EXPECT_EQ(KillTimer(nullptr, id), 1);
    Advance(10);
    EXPECT_EQ(fires.size(), 1u);
}

TEST_F(TimersTest, TimerKeepsADestroyedWindowUntilKilled) {
    HWND top = CreateTopLevel();
    HWND child = CreateChild(top, 1, 0, 0, 10, 10);
    SetTimer(child, 3, 10, nullptr);
    DestroyWindow(child);
    ProcessRunLoopFor(0);
    log.clear();
    Advance(10);
    EXPECT_EQ(MessagesOf(child), (std::vector<UINT>{WM_TIMER}));
    EXPECT_EQ(KillTimer(child, 3), 1); // the last reference goes with the timer
}
