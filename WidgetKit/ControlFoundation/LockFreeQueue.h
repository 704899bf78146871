#pragma once

// A bounded multi-producer, multi-consumer queue that never allocates after
// construction and never locks or waits: each slot carries a sequence number
// that tells producers and consumers whose turn it is. Push fails when the
// queue is full, pop when it is empty. The capacity is a power of two.

#include <atomic>
#include <cstddef>
#include <memory>

namespace Quendra::ThreadUtils {

template <typename T>
class LockFreeQueue {
public:
    // Allocates the slots (may allocate; construct off the real-time threads).
    explicit LockFreeQueue(std::size_t capacity) : mask_(capacity - 1), slots_(new Slot[capacity]) {
        for (std::size_t i = 0; i < capacity; ++i) {
            slots_[i].sequence.store(i, std::memory_order_relaxed);
        }
    }
    LockFreeQueue(const LockFreeQueue&) = delete;
    LockFreeQueue& operator=(const LockFreeQueue&) = delete;

    std::size_t Capacity() const { return mask_ + 1; }

    bool Push(const T& value) {
        std::size_t pos = tail_.load(std::memory_order_relaxed);
        for (;;) {
            Slot& slot = slots_[pos & mask_];
            const std::size_t seq = slot.sequence.load(std::memory_order_acquire);
            const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
            if (diff == 0) {
                if (tail_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    slot.value = value;
                    slot.sequence.store(pos + 1, std::memory_order_release);
                    return true;
                }
            } else if (diff < 0) {
                return false; // full
            } else {
                pos = tail_.load(std::memory_order_relaxed);
            }
        }
    }

    bool Pop(T& value) {
        std::size_t pos = head_.load(std::memory_order_relaxed);
        for (;;) {
            Slot& slot = slots_[pos & mask_];
            const std::size_t seq = slot.sequence.load(std::memory_order_acquire);
            const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos + 1);
            if (diff == 0) {
                if (head_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    value = slot.value;
                    slot.sequence.store(pos + mask_ + 1, std::memory_order_release);
                    return true;
                }
            } else if (diff < 0) {
                return false; // empty
            } else {
                pos = head_.load(std::memory_order_relaxed);
            }
        }
    }

private:
    static_assert(std::atomic<std::size_t>::is_always_lock_free, "the queue must not lock");

    struct Slot {
        std::atomic<std::size_t> sequence;
        T value{};
    };

    const std::size_t mask_;
    std::unique_ptr<Slot[]> slots_;
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
};

} // namespace Quendra::ThreadUtils
