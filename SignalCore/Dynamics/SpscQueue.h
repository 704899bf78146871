#pragma once

// A bounded single-producer single-consumer queue over a fixed ring: Push
// and Pop never allocate or block, and a push into a full queue fails.

#include <array>
#include <atomic>
#include <cstddef>

namespace Quendra {

template <typename T, std::size_t Capacity>
class SpscQueue {
public:
    bool Push(const T& item) {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) >= Capacity) {
            return false;
        }
        ring_[tail % Capacity] = item;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    bool Pop(T& item) {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) {
            return false;
        }
        item = ring_[head % Capacity];
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    std::size_t Size() const {
        return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire);
    }
    bool Full() const { return Size() >= Capacity; }

private:
    std::array<T, Capacity> ring_{};
    std::atomic<std::size_t> head_{0};
    std::atomic<std::size_t> tail_{0};
};

} // namespace Quendra
