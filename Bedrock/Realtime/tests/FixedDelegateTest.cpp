#include "Bedrock/Realtime/FixedDelegate.h"
#include "Bedrock/Realtime/tests/AllocationGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

using Quendra::FixedDelegate;

TEST(FixedDelegate, InvokesInPlaceWithBoundedSlots) {
    FixedDelegate<int> event;
    int sum = 0;
    std::uint64_t tokens[FixedDelegate<int>::kSlots];
    for (auto& token : tokens) {
        token = event.AddFromMainThread([&sum](int v) { sum += v; });
        EXPECT_NE(token, 0u);
    }
    EXPECT_THROW(event.AddFromMainThread([](int) {}), std::length_error);
    {
        Quendra::Testing::NoAllocationScope audio;
        event.InvokeOnAudioThread(2);
    }
    EXPECT_EQ(sum, 16);
    event.RemoveFromMainThread(tokens[3]);
    event.RemoveFromMainThread(tokens[3]); // a second removal is ignored
    event.RemoveFromMainThread(12345);
    event.InvokeOnAudioThread(1);
    EXPECT_EQ(sum, 23);
    // The freed slot takes a new handler with a token never given before.
    const std::uint64_t again = event.AddFromMainThread([&sum](int v) { sum += 100 * v; });
    for (std::uint64_t token : tokens) {
        EXPECT_NE(again, token);
    }
    event.InvokeOnAudioThread(1);
    EXPECT_EQ(sum, 130);
}

// Handlers join while the audio thread fires the delegate: each one is seen
// whole (never an empty handler) from the first invocation that sees it.
TEST(FixedDelegate, HandlersAddedWhileFiring) {
    FixedDelegate<> event;
    std::atomic<int> calls[FixedDelegate<>::kSlots] = {};
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop.load(std::memory_order_acquire)) {
            event.InvokeOnAudioThread();
        }
    });
    for (std::size_t i = 0; i < FixedDelegate<>::kSlots; ++i) {
        event.AddFromMainThread([&calls, i] { calls[i].fetch_add(1, std::memory_order_relaxed); });
        while (calls[i].load() == 0) {
            std::this_thread::yield();
        }
    }
    stop.store(true, std::memory_order_release);
    audio.join();
    for (auto& count : calls) {
        EXPECT_GT(count.load(), 0);
    }
}
