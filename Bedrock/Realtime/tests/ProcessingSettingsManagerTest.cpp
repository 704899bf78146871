#include "Bedrock/Realtime/ProcessingSettingsManager.h"
#include "Bedrock/Realtime/tests/AllocationGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// Counts the live objects of one test.
struct Settings {
    explicit Settings(int v, std::atomic<int>& l) : value(v), live(l) { live.fetch_add(1); }
    ~Settings() { live.fetch_sub(1); }
    int value;
    std::atomic<int>& live;
};

using Manager = Quendra::ProcessingSettingsManager<Settings, 4>;

} // namespace

TEST(ProcessingSettingsManager, TakesTheLatestAndFreesOnlyOnTheMainThread) {
    std::atomic<int> live{0};
    {
        Manager manager(std::make_unique<Settings>(0, live));
        {
            Quendra::Testing::NoAllocationScope audio;
            EXPECT_FALSE(manager.TakeOnAudioThread());
        }
        manager.PublishFromMainThread(std::make_unique<Settings>(1, live));
        manager.PublishFromMainThread(std::make_unique<Settings>(2, live));
        EXPECT_EQ(live.load(), 2) << "a publication never taken is deleted by the next one";
        EXPECT_EQ(manager.CurrentOnAudioThread().value, 0);
        {
            Quendra::Testing::NoAllocationScope audio;
            EXPECT_TRUE(manager.TakeOnAudioThread());
            EXPECT_FALSE(manager.TakeOnAudioThread());
        }
        EXPECT_EQ(manager.CurrentOnAudioThread().value, 2);
        EXPECT_EQ(live.load(), 2) << "the replaced object waits for the main thread";
        manager.FreeQueueOnMainThread();
        EXPECT_EQ(live.load(), 1);
        manager.PublishFromMainThread(std::make_unique<Settings>(3, live));
    }
    EXPECT_EQ(live.load(), 0) << "the manager deletes what it holds";
}

// The main thread publishes while the audio thread takes block after block:
// the audio thread only ever sees newer whole objects, and every object is
// deleted once (the sanitizers see the rest).
TEST(ProcessingSettingsManager, PublishingWhileTheAudioThreadTakes) {
    std::atomic<int> live{0};
    constexpr int kPublications = 20000;
    {
        Manager manager(std::make_unique<Settings>(0, live));
        std::atomic<bool> done{false};
        std::atomic<int> backwards{0};
        std::thread audio([&] {
            int last = 0;
            while (!done.load(std::memory_order_acquire) || last != kPublications) {
                if (manager.TakeOnAudioThread()) {
                    const int value = manager.CurrentOnAudioThread().value;
                    if (value <= last) {
                        backwards.fetch_add(1);
                    }
                    last = value;
                } else {
                    std::this_thread::yield();
                }
            }
        });
        for (int i = 1; i <= kPublications; ++i) {
            manager.PublishFromMainThread(std::make_unique<Settings>(i, live));
        }
        done.store(true, std::memory_order_release);
        audio.join();
        EXPECT_EQ(backwards.load(), 0);
        EXPECT_EQ(manager.CurrentOnAudioThread().value, kPublications);
    }
    EXPECT_EQ(live.load(), 0);
}
