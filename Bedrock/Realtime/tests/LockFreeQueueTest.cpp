#include "Bedrock/Realtime/LockFreeQueue.h"
#include "Bedrock/Realtime/tests/AllocationGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

using Quendra::LockFreeQueue;

TEST(LockFreeQueue, KeepsOrderRefusesWhenFullAndWrapsAround) {
    LockFreeQueue<int, 4> queue;
    int value = -1;
    EXPECT_FALSE(queue.PopFromAnyThread(value));
    // Many rounds move the indexes far past the capacity.
    for (int round = 0; round < 100; ++round) {
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(queue.PushFromAnyThread(round * 10 + i));
        }
        EXPECT_FALSE(queue.PushFromAnyThread(-7)) << "a full queue takes nothing";
        EXPECT_EQ(queue.ApproximateSize(), 4u);
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(queue.PopFromAnyThread(value));
            EXPECT_EQ(value, round * 10 + i);
        }
        EXPECT_FALSE(queue.PopFromAnyThread(value));
        EXPECT_EQ(queue.ApproximateSize(), 0u);
    }
}

TEST(LockFreeQueue, PushAndPopAllocateNothing) {
    auto queue = std::make_unique<LockFreeQueue<void*, 1024>>();
    void* item = nullptr;
    Quendra::Testing::NoAllocationScope audio;
    for (int i = 0; i < 2000; ++i) {
        queue->PushFromAnyThread(&item);
        queue->PopFromAnyThread(item);
    }
}

// Several producers and consumers at once: every item arrives exactly once,
// and the items of one producer arrive in the order it pushed them to any
// one consumer.
TEST(LockFreeQueue, ManyProducersAndConsumersLoseAndRepeatNothing) {
    constexpr int kProducers = 3;
    constexpr int kConsumers = 2;
    constexpr std::uint32_t kPerProducer = 20000;
    auto queue = std::make_unique<LockFreeQueue<std::uint32_t, 64>>();
    std::vector<std::atomic<int>> seen(kProducers * kPerProducer);
    std::atomic<int> producersDone{0};
    std::atomic<int> outOfOrder{0};

    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p) {
        threads.emplace_back([&, p] {
            for (std::uint32_t i = 0; i < kPerProducer; ++i) {
                const std::uint32_t item = static_cast<std::uint32_t>(p) * kPerProducer + i;
                while (!queue->PushFromAnyThread(item)) {
                    std::this_thread::yield();
                }
            }
            producersDone.fetch_add(1);
        });
    }
    for (int c = 0; c < kConsumers; ++c) {
        threads.emplace_back([&] {
            std::vector<std::int64_t> last(kProducers, -1);
            std::uint32_t item = 0;
            for (;;) {
                if (queue->PopFromAnyThread(item)) {
                    const int producer = static_cast<int>(item / kPerProducer);
                    const std::int64_t index = item % kPerProducer;
                    if (index <= last[producer]) {
                        outOfOrder.fetch_add(1);
                    }
                    last[producer] = index;
                    seen[item].fetch_add(1);
                } else if (producersDone.load() == kProducers && queue->ApproximateSize() == 0) {
                    break;
                } else {
                    std::this_thread::yield();
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(outOfOrder.load(), 0);
    int missing = 0, repeated = 0;
    for (auto& count : seen) {
        missing += count.load() == 0;
        repeated += count.load() > 1;
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(repeated, 0);
}
