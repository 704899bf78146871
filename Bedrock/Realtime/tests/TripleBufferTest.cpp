#include "Bedrock/Realtime/TripleBuffer.h"
#include "Bedrock/Realtime/tests/AllocationGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

using Quendra::TripleBuffer;

TEST(TripleBuffer, AudioThreadTakesOnlyTheLatestPublication) {
    TripleBuffer<int> buffer(7);
    // Nothing published: the initial record stays.
    EXPECT_FALSE(buffer.TakeOnAudioThread());
    EXPECT_EQ(buffer.CurrentOnAudioThread(), 7);

    buffer.BackOnMainThread() = 1;
    buffer.PublishFromMainThread();
    buffer.BackOnMainThread() = 2;
    buffer.PublishFromMainThread();
    EXPECT_EQ(buffer.CurrentOnAudioThread(), 7) << "publishing alone changes nothing the audio thread reads";
    ASSERT_TRUE(buffer.TakeOnAudioThread());
    EXPECT_EQ(buffer.CurrentOnAudioThread(), 2) << "a publication replaced before the take is skipped";
    // Taken once: the next block keeps reading it.
    EXPECT_FALSE(buffer.TakeOnAudioThread());
    EXPECT_EQ(buffer.CurrentOnAudioThread(), 2);

    // Filling the back record never touches what the audio thread reads.
    for (int i = 3; i < 10; ++i) {
        buffer.BackOnMainThread() = -1;
        EXPECT_EQ(buffer.CurrentOnAudioThread(), i - 1);
        buffer.BackOnMainThread() = i;
        buffer.PublishFromMainThread();
        ASSERT_TRUE(buffer.TakeOnAudioThread());
        EXPECT_EQ(buffer.CurrentOnAudioThread(), i);
    }
}

TEST(TripleBuffer, TakingAllocatesNothing) {
    TripleBuffer<double> buffer;
    buffer.BackOnMainThread() = 1.0;
    buffer.PublishFromMainThread();
    Quendra::Testing::NoAllocationScope audio;
    EXPECT_TRUE(buffer.TakeOnAudioThread());
    EXPECT_FALSE(buffer.TakeOnAudioThread());
}

namespace {
// A record whose fields must always come from one publication.
struct Settings {
    std::int64_t generation = 0;
    std::int64_t fields[15] = {};
};
} // namespace

TEST(TripleBuffer, EveryTakenRecordIsWholeAndNewer) {
    TripleBuffer<Settings> buffer;
    constexpr std::int64_t kPublications = 50000;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> backwards{0};
    std::atomic<std::int64_t> lastSeen{0};

    std::thread audio([&] {
        std::int64_t last = 0;
        while (!done.load(std::memory_order_acquire) || last != kPublications) {
            if (buffer.TakeOnAudioThread()) {
                const Settings& s = buffer.CurrentOnAudioThread();
                for (std::int64_t field : s.fields) {
                    if (field != s.generation * 3) {
                        torn.fetch_add(1);
                    }
                }
                if (s.generation <= last) {
                    backwards.fetch_add(1);
                }
                last = s.generation;
                lastSeen.store(last);
            } else {
                std::this_thread::yield();
            }
        }
    });
    for (std::int64_t generation = 1; generation <= kPublications; ++generation) {
        Settings& back = buffer.BackOnMainThread();
        back.generation = generation;
        for (std::int64_t& field : back.fields) {
            field = generation * 3;
        }
        buffer.PublishFromMainThread();
    }
    done.store(true, std::memory_order_release);
    audio.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(backwards.load(), 0);
    EXPECT_EQ(lastSeen.load(), kPublications);
}
