#include "PaneShim/WindowLayer/MultimediaTimers/TimerThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <set>

using namespace Quendra::MultimediaTimers;

namespace {

constexpr std::int64_t kMs = 1'000'000;

// A clock that moves only when the test says so.
class ManualClock final : public TimerClock {
public:
    std::int64_t Now() override { return now.load(); }
    void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                   std::int64_t) override {
        condition.wait(lock);
    }
    std::atomic<std::int64_t> now{1'000'000 * kMs};
};

struct Firing {
    unsigned id;
    unsigned message;
    std::uint64_t user;
    std::uint64_t param1;
    std::uint64_t param2;
    std::int64_t at;
    std::thread::id thread;
};

class TimerThreadTest : public ::testing::Test {
protected:
    void SetUp() override { current = this; }
    void TearDown() override { current = nullptr; }

    static void Record(unsigned id, unsigned message, std::uint64_t user, std::uint64_t p1,
                       std::uint64_t p2) {
        std::lock_guard lock(current->mutex);
        current->firings.push_back(
            Firing{id, message, user, p1, p2, current->clock.Now(), std::this_thread::get_id()});
    }
    // Moves the clock on in steps of step ms, letting the thread fire what falls due.
    void Advance(std::int64_t milliseconds, std::int64_t step = 1) {
        for (std::int64_t done = 0; done < milliseconds; done += step) {
            clock.now += std::min(step, milliseconds - done) * kMs;
            timers.Settle();
        }
    }
    std::vector<std::int64_t> FiringTimes(std::uint64_t user) {
        std::lock_guard lock(mutex);
        std::vector<std::int64_t> times;
        for (const Firing& firing : firings) {
            if (firing.user == user) {
                times.push_back((firing.at - start) / kMs);
            }
        }
        return times;
    }

    static TimerThreadTest* current;
    ManualClock clock;
    std::int64_t start = clock.Now();
    std::mutex mutex;
    std::vector<Firing> firings;
    TimerThread timers{&clock};
};

TimerThreadTest* TimerThreadTest::current = nullptr;

TEST_F(TimerThreadTest, AOneShotFiresOnceAtItsDelayOnTheTimerThread) {
    EXPECT_FALSE(timers.Running());
    const std::uint64_t handle = timers.Set(300, Record, 77, false);
    ASSERT_NE(handle, 0u);
    EXPECT_TRUE(timers.Running()) << "the first timer starts the thread and waits for it";
    Advance(299, 13);
    EXPECT_TRUE(FiringTimes(77).empty());
    Advance(1);
    Advance(1000, 50);
    ASSERT_EQ(FiringTimes(77), (std::vector<std::int64_t>{300}));
    const Firing firing = firings.front();
    EXPECT_EQ(firing.id, static_cast<unsigned>(handle & 0xFFFFFFFF));
    EXPECT_EQ(firing.message, 0u);
    EXPECT_EQ(firing.param1, 0u);
    EXPECT_EQ(firing.param2, 0u);
    EXPECT_NE(firing.thread, std::this_thread::get_id());
    EXPECT_EQ(timers.Count(), 1u) << "a fired one-shot stays until it is killed";
    EXPECT_TRUE(timers.Kill(handle));
    EXPECT_EQ(timers.Count(), 0u);
    EXPECT_FALSE(timers.Kill(handle));
}

TEST_F(TimerThreadTest, PeriodicTimersKeepAFixedScheduleAndSkipMissedTicks) {
    struct Case {
        unsigned period;
        std::vector<std::int64_t> steps; // ms the clock moves at once, in turn
        std::vector<std::int64_t> expected;
    };
    const Case cases[] = {
        {80, {80, 80, 80, 80}, {80, 160, 240, 320}},
        {80, {79, 2, 78, 1}, {81, 160}},
        // A stall of 250 ms gives one late tick, then the schedule goes on.
        {80, {330, 70}, {330, 400}},
        {0, {1, 1, 1}, {1, 2, 3}}, // no period is 1 ms
        {1, {1, 1, 5, 1}, {1, 2, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        {
            std::lock_guard lock(mutex);
            firings.clear();
        }
        start = clock.Now();
        const std::uint64_t handle = timers.Set(c.period, Record, 5, true);
        for (std::int64_t step : c.steps) {
            Advance(step, step);
        }
        timers.Kill(handle);
        Advance(500, 100);
        EXPECT_EQ(FiringTimes(5), c.expected);
    }
}

TEST_F(TimerThreadTest, TimersShareOneThreadInFiringOrder) {
    timers.Set(10, Record, 1, false);
    timers.Set(5, Record, 2, true);
    timers.Set(10, Record, 3, false);
    Advance(10, 10);
    std::vector<std::uint64_t> order;
    std::set<std::thread::id> threads;
    for (const Firing& firing : firings) {
        order.push_back(firing.user);
        threads.insert(firing.thread);
    }
    EXPECT_EQ(order, (std::vector<std::uint64_t>{2, 1, 3})) << "the periodic one's missed tick is skipped";
    EXPECT_EQ(threads.size(), 1u);
}

std::atomic<std::uint64_t> selfKillHandle{0};
std::atomic<int> selfKillCalls{0};
TimerThread* selfKillThread = nullptr;

TEST_F(TimerThreadTest, APeriodicTimerMayKillItselfFromItsCallback) {
    selfKillCalls = 0;
    selfKillThread = &timers;
    selfKillHandle = timers.Set(
        10,
        [](unsigned, unsigned, std::uint64_t, std::uint64_t, std::uint64_t) {
            if (++selfKillCalls == 3) {
                EXPECT_TRUE(selfKillThread->Kill(selfKillHandle.load()));
            }
        },
        0, true);
    Advance(100, 10);
    EXPECT_EQ(selfKillCalls.load(), 3);
    EXPECT_EQ(timers.Count(), 0u);
}

// Real clock from here on.

std::atomic<int> racingCalls{0};

TEST(TimerThreadRealClock, KillsRacingFiringsStopNewCallbacks) {
    TimerThread timers;
    for (int round = 0; round < 20; ++round) {
        racingCalls = 0;
        std::vector<std::uint64_t> handles;
        for (int i = 0; i < 8; ++i) {
            handles.push_back(timers.Set(
                1, [](unsigned, unsigned, std::uint64_t, std::uint64_t, std::uint64_t) { ++racingCalls; }, 0,
                true));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        std::thread killer([&] {
            for (std::size_t i = 0; i < handles.size(); i += 2) {
                timers.Kill(handles[i]);
            }
        });
        for (std::size_t i = 1; i < handles.size(); i += 2) {
            timers.Kill(handles[i]);
        }
        killer.join();
        const int afterKill = racingCalls.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // At most the callbacks already begun when the kills returned.
        EXPECT_LE(racingCalls.load(), afterKill + 1);
        EXPECT_EQ(timers.Count(), 0u);
    }
}

TEST(TimerThreadRealClock, AnEightyMillisecondTimerIsNeverEarly) {
    MonotonicClock clock;
    TimerThread timers(&clock);
    static std::vector<std::int64_t> times;
    static std::mutex timesMutex;
    times.clear();
    const std::int64_t start = clock.Now();
    const std::uint64_t handle = timers.Set(
        80,
        [](unsigned, unsigned, std::uint64_t, std::uint64_t, std::uint64_t) {
            MonotonicClock now;
            std::lock_guard lock(timesMutex);
            times.push_back(now.Now());
        },
        0, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(80 * 5 + 40));
    timers.Kill(handle);
    std::lock_guard lock(timesMutex);
    ASSERT_GE(times.size(), 3u);
    std::int64_t latest = 0;
    for (std::size_t k = 0; k < times.size(); ++k) {
        const std::int64_t due = start + static_cast<std::int64_t>(k + 1) * 80 * kMs;
        EXPECT_GE(times[k], due) << "tick " << k << " came early";
        latest = std::max(latest, times[k] - due);
    }
    // How late is left to the benchmarks and the machine; shown, not judged.
    RecordProperty("max_lateness_us", static_cast<int>(latest / 1000));
    std::printf("80 ms timer: %zu ticks, latest %lld us late, real-time class %s\n", times.size(),
                static_cast<long long>(latest / 1000), timers.RealTime() ? "yes" : "no");
}

} // namespace
