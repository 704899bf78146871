#include "QuendraCore/AudioFiles/Sync.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Quendra::Sync;

TEST(SyncTest, CriticalSectionIsRecursiveAndExcludesOtherThreads) {
    CCritSec lock;
    int counter = 0;
    {
        CAutoLock outer(lock);
        CAutoLock inner(lock); // the same thread enters again
        std::thread other([&] { EXPECT_FALSE(lock.TryLock()); });
        other.join();
        ++counter;
    }
    std::thread other([&] {
        ASSERT_TRUE(lock.TryLock());
        lock.Unlock();
    });
    other.join();
    EXPECT_EQ(counter, 1);
}

TEST(SyncTest, EventsResetManuallyOrAutomatically) {
    MacEvent<false> manual;
    manual.Init(false);
    EXPECT_TRUE(manual.IsInitialized());
    EXPECT_FALSE(manual.MyWaitOnConditionFunction(10));
    std::thread setter([&] { manual.Set(); });
    EXPECT_TRUE(manual.MyWaitOnConditionFunction(-1));
    setter.join();
    EXPECT_TRUE(manual.MyWaitOnConditionFunction(0)); // stays set
    manual.Reset();
    EXPECT_FALSE(manual.MyWaitOnConditionFunction(0));

    MacEvent<true> automatic;
    automatic.Init(true);
    EXPECT_TRUE(automatic.Wait(0));
    EXPECT_FALSE(automatic.Wait(5)); // a successful wait cleared it
    automatic.Close();
    EXPECT_FALSE(automatic.IsInitialized());
}
