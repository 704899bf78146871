#include "PaneShim/WindowLayer/MultimediaTimers/MultimediaTimers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

struct Call {
    std::atomic<int> count{0};
    std::atomic<unsigned> id{0};
    std::atomic<unsigned> message{99};
    std::atomic<std::uint64_t> user{0};
    std::atomic<std::uint64_t> params{99};
    std::atomic<bool> onCaller{true};
    std::thread::id caller;
};
Call oneShot;

bool WaitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 2000 && !condition(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

TEST(MultimediaTimers, AOneShotCallsBackOnceOnTheTimerThread) {
    oneShot.count = 0;
    oneShot.caller = std::this_thread::get_id();
    const auto started = std::chrono::steady_clock::now();
    const std::int64_t handle = timeSetEvent(
        30, 10,
        [](unsigned id, unsigned message, std::uint64_t user, std::uint64_t p1, std::uint64_t p2) {
            oneShot.id = id;
            oneShot.message = message;
            oneShot.user = user;
            oneShot.params = p1 | p2;
            oneShot.onCaller = std::this_thread::get_id() == oneShot.caller;
            ++oneShot.count;
        },
        0x1234'5678'9ABCull, TIME_ONESHOT);
    ASSERT_NE(handle, 0);
    ASSERT_TRUE(WaitFor([] { return oneShot.count.load() > 0; }));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(30));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(oneShot.count.load(), 1);
    EXPECT_EQ(oneShot.id.load(), static_cast<unsigned>(handle & 0xFFFFFFFF));
    EXPECT_EQ(oneShot.message.load(), 0u);
    EXPECT_EQ(oneShot.user.load(), 0x1234'5678'9ABCull);
    EXPECT_EQ(oneShot.params.load(), 0u);
    EXPECT_FALSE(oneShot.onCaller.load());
    EXPECT_EQ(timeKillEvent(handle), 0u);
    EXPECT_EQ(timeKillEvent(handle), 0u) << "a second kill finds nothing";
    EXPECT_EQ(timeKillEvent(0), 0u);
}

std::atomic<int> periodicCalls{0};
std::atomic<std::int64_t> periodicHandle{0};

TEST(MultimediaTimers, APeriodicTimerRunsUntilItsCallbackKillsIt) {
    periodicCalls = 0;
    periodicHandle = timeSetEvent(
        5, 1,
        [](unsigned, unsigned, std::uint64_t, std::uint64_t, std::uint64_t) {
            if (++periodicCalls == 4) {
                EXPECT_EQ(timeKillEvent(periodicHandle.load()), 0u);
            }
        },
        0, TIME_PERIODIC);
    ASSERT_NE(periodicHandle.load(), 0);
    ASSERT_TRUE(WaitFor([] { return periodicCalls.load() >= 4; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(periodicCalls.load(), 4);
}

TEST(MultimediaTimers, PeriodCallsAnswerNoError) {
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    timecaps_tag caps{7, 8};
    EXPECT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
    EXPECT_EQ(caps.wPeriodMin, 7u) << "not written";
}

TEST(MultimediaTimers, SystemTimeGrowsByAThousandASecond) {
    mmtime_tag first{};
    first.wType = 42;
    EXPECT_EQ(timeGetSystemTime(&first, sizeof first), TIMERR_NOERROR);
    EXPECT_EQ(first.wType, 42u);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    mmtime_tag second{};
    timeGetSystemTime(&second, sizeof second);
    const std::uint32_t grown = second.u.ms - first.u.ms;
    EXPECT_GE(grown, 100u);
    EXPECT_LT(grown, 1000u);
}

TEST(PlatformStubs, FileAttributesFollowTheOwnersWritePermission) {
    char folder[] = "/tmp/quendra-attributes-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/take.wav";
    std::ofstream(file) << "x";
    auto ownerMayWrite = [&] {
        struct stat status {};
        stat(file.c_str(), &status);
        return (status.st_mode & S_IWUSR) != 0;
    };
    struct Step {
        unsigned attributes;
        int result;
        bool writable;
    };
    const Step steps[] = {
        {FILE_ATTRIBUTE_READONLY, 1, false},
        {FILE_ATTRIBUTE_READONLY | 0x20, 1, false}, // already so
        {0, 1, true},
        {0x80, 1, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.attributes);
        EXPECT_EQ(SetFileAttributes(file.c_str(), step.attributes), step.result);
        EXPECT_EQ(ownerMayWrite(), step.writable);
        if (geteuid() != 0) {
            EXPECT_EQ(GetFileAttributes(file.c_str()), step.writable ? 0u : FILE_ATTRIBUTE_READONLY);
        }
    }
    EXPECT_EQ(GetFileAttributes(file.c_str()), 0u);
    EXPECT_EQ(GetFileAttributes((file + ".missing").c_str()), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(SetFileAttributes((file + ".missing").c_str(), 0), 0);
    EXPECT_EQ(SetFileAttributes(nullptr, 0), 0);
    std::remove(file.c_str());
    rmdir(folder);
}

TEST(PlatformStubs, ProcessCallsDoNothing) {
    Quendra::AvThreadPriorities::SetIsAudioThread();
    EXPECT_EQ(SetPriorityClass(GetCurrentProcess(), 0x80), 0);
    EXPECT_EQ(GetCurrentProcess(), nullptr);
    EXPECT_FALSE(IsIos14_2());
}

} // namespace
