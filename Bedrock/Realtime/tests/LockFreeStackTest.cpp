#include "Bedrock/Realtime/LockFreeStack.h"
#include "Bedrock/Realtime/tests/AllocationGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {
struct Item {
    int id = 0;
    Item* next = nullptr;
};
Item*& LinkOf(Item& item) {
    return item.next;
}
using Stack = Quendra::LockFreeStack<Item, &LinkOf>;
} // namespace

TEST(LockFreeStack, PushingAllocatesNothingAndTakingEmptiesTheStack) {
    Stack list;
    Item items[3] = {{1}, {2}, {3}};
    {
        Quendra::Testing::NoAllocationScope audio;
        for (Item& item : items) {
            list.PushFromAnyThread(&item);
        }
    }
    EXPECT_EQ(list.ApproximateCount(), 3u);
    std::vector<int> taken;
    list.TakeAllOnMainThread([&taken](Item* item) { taken.push_back(item->id); });
    EXPECT_EQ(taken, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(list.ApproximateCount(), 0u);
    list.TakeAllOnMainThread([&taken](Item*) { taken.push_back(-1); });
    EXPECT_EQ(taken.size(), 3u);
}

// Threads push while the main thread keeps taking and deleting: every
// object is deleted exactly once (the sanitizers see a double delete or a
// use of a deleted object).
TEST(LockFreeStack, ConcurrentPushAndTakeDeletesEachOnce) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 5000;
    Stack list;
    std::atomic<int> deleted{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&list, &finished, t] {
            for (int i = 0; i < kPerThread; ++i) {
                list.PushFromAnyThread(new Item{t * kPerThread + i});
            }
            finished.fetch_add(1);
        });
    }
    std::vector<char> seen(kThreads * kPerThread, 0);
    auto dispose = [&](Item* item) {
        ++seen[static_cast<std::size_t>(item->id)];
        deleted.fetch_add(1);
        delete item;
    };
    while (finished.load() != kThreads) {
        list.TakeAllOnMainThread(dispose);
        std::this_thread::yield();
    }
    for (auto& thread : threads) {
        thread.join();
    }
    list.TakeAllOnMainThread(dispose);
    EXPECT_EQ(deleted.load(), kThreads * kPerThread);
    int wrong = 0;
    for (char count : seen) {
        wrong += count != 1;
    }
    EXPECT_EQ(wrong, 0);
}
