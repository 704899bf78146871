#include "Bedrock/Realtime/RelaxedValue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(RequestBits, TakingClearsEveryRaisedRequestOnce) {
    Quendra::RequestBits requests(1);
    requests.RaiseFromAnyThread(4);
    requests.RaiseFromAnyThread(4);
    EXPECT_EQ(requests.PeekFromAnyThread(), 5u);
    EXPECT_EQ(requests.TakeOnAudioThread(), 5u);
    EXPECT_EQ(requests.TakeOnAudioThread(), 0u);
    EXPECT_EQ(requests.PeekFromAnyThread(), 0u);
}

// Each thread raises its own bit again only once the audio side took it: a
// lost request would leave that thread waiting forever.
TEST(RequestBits, NoRequestIsLostBetweenThreads) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    Quendra::RequestBits requests;
    std::atomic<int> taken[kThreads] = {};
    std::atomic<int> finished{0};
    std::vector<std::thread> raisers;
    for (int t = 0; t < kThreads; ++t) {
        raisers.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                requests.RaiseFromAnyThread(1u << t);
                while (taken[t].load(std::memory_order_acquire) <= round) {
                    std::this_thread::yield();
                }
            }
            finished.fetch_add(1);
        });
    }
    while (finished.load() != kThreads) {
        const std::uint32_t bits = requests.TakeOnAudioThread();
        for (int t = 0; t < kThreads; ++t) {
            if (bits & (1u << t)) {
                taken[t].fetch_add(1, std::memory_order_release);
            }
        }
        std::this_thread::yield();
    }
    for (auto& thread : raisers) {
        thread.join();
    }
    for (auto& count : taken) {
        EXPECT_EQ(count.load(), kRounds);
    }
}
