#pragma once

// The program's bounded lock-free queue: any number of threads push and pop
// (the audio thread included). The slots live inside the queue, so pushing
// and popping never allocate, lock or wait; a push into a full queue fails
// and the caller keeps the item, a pop from an empty queue fails. Each slot
// carries a sequence number that tells producers and consumers whose turn
// it is. The capacity is a power of two fixed at compile time.
//
// A queue of 1024 pointers is 16 KiB: embed it in an object made off the
// real-time threads.

#include <array>
#include <atomic>
#include <cstddef>

namespace Quendra {

template <typename T, std::size_t Capacity>
class LockFreeQueue {
    static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "the capacity is a power of two");
    static_assert(std::atomic<std::size_t>::is_always_lock_free, "the queue must not lock");

public:
    static constexpr std::size_t kCapacity = Capacity;

    LockFreeQueue() {
        for (std::size_t i = 0; i < Capacity; ++i) {
            slots_[i].sequence.store(i, std::memory_order_relaxed);
        }
    }
    LockFreeQueue(const LockFreeQueue&) = delete;
    LockFreeQueue& operator=(const LockFreeQueue&) = delete;

    // False when the queue is full; the item is then not taken.
    bool PushFromAnyThread(const T& value) {
        std::size_t pos = tail_.load(std::memory_order_relaxed);
        for (;;) {
            Slot& slot = slots_[pos & kMask];
            const std::size_t seq = slot.sequence.load(std::memory_order_acquire);
            const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
            if (diff == 0) {
                if (tail_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    slot.value = value;
                    slot.sequence.store(pos + 1, std::memory_order_release);
                    return true;
                }
            } else if (diff < 0) {
                return false;
            } else {
                pos = tail_.load(std::memory_order_relaxed);
            }
        }
    }

    // False when the queue is empty.
    bool PopFromAnyThread(T& value) {
        std::size_t pos = head_.load(std::memory_order_relaxed);
        for (;;) {
            Slot& slot = slots_[pos & kMask];
            const std::size_t seq = slot.sequence.load(std::memory_order_acquire);
            const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos + 1);
            if (diff == 0) {
                if (head_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    value = slot.value;
                    slot.sequence.store(pos + Capacity, std::memory_order_release);
                    return true;
                }
            } else if (diff < 0) {
                return false;
            } else {
                pos = head_.load(std::memory_order_relaxed);
            }
        }
    }

    // The number of queued items as some moment saw it. Exact for a thread
    // that is the only producer (it can only be more) or the only consumer
    // (it can only be fewer).
    std::size_t ApproximateSize() const {
        const std::size_t head = head_.load(std::memory_order_acquire);
        const std::size_t tail = tail_.load(std::memory_order_acquire);
        return tail > head ? tail - head : 0;
    }

private:
    static constexpr std::size_t kMask = Capacity - 1;

    struct Slot {
        std::atomic<std::size_t> sequence{0};
        T value{};
    };

    std::array<Slot, Capacity> slots_;
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
};

} // namespace Quendra
