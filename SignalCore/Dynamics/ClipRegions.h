#pragma once

// The clip-region records the level meter fills while a song plays. They
// belong to the mixing engine, which owns one PlaybackClipRegions per master
// channel and hands it to the channel's meter; libSignalCore declares them
// because the engine links this library, not the other way round.
//
// Threads: one audio-side thread at a time produces regions for a record
// (AddItem with lockFree true goes through a bounded single-producer ring and
// never allocates or blocks); the main thread consumes them
// (UnloadLockfreeList, Clear, iteration), which may allocate. Regions travel
// by value so that finishing one costs the audio thread no allocation.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace Quendra {

template <typename T>
class LockfreeList {
public:
    static constexpr std::size_t kCapacity = 1024;

    // With lockFree, pushes into the bounded queue (the item is dropped and
    // false returned when 1024 items wait); otherwise appends to the list,
    // which may allocate (offline rendering only).
    bool AddItem(const T& item, bool lockFree) {
        if (!lockFree) {
            items_.push_back(item);
            return true;
        }
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t head = head_.load(std::memory_order_acquire);
        if (tail - head >= kCapacity) {
            return false;
        }
        ring_[tail % kCapacity] = item;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Main thread: moves every queued item to the end of the list.
    void UnloadLockfreeList() {
        std::size_t head = head_.load(std::memory_order_relaxed);
        const std::size_t tail = tail_.load(std::memory_order_acquire);
        for (; head != tail; ++head) {
            items_.push_back(ring_[head % kCapacity]);
        }
        head_.store(head, std::memory_order_release);
    }

    // Main thread: drops every queued and listed item.
    void Clear() {
        head_.store(tail_.load(std::memory_order_acquire), std::memory_order_release);
        items_.clear();
    }

    std::size_t Queued() const {
        return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire);
    }
    const std::vector<T>& Items() const { return items_; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::array<T, kCapacity> ring_{};
    std::atomic<std::size_t> head_{0};
    std::atomic<std::size_t> tail_{0};
    std::vector<T> items_;
};

namespace Mixing {

// One stretch in which a channel exceeded full scale, in song samples.
struct PlaybackClipRegion {
    std::int64_t start = 0; // first clipping frame
    std::int64_t end = 0;   // first frame after the region
    float peak = 0.0f;
    std::int32_t channel = 0;
};

// One channel's clip-region record. The meter writes the open-region fields,
// appends finished regions and fires `changed`; the engine sets
// base_position before each buffer and may clear `clipping`.
struct PlaybackClipRegions {
    bool clipping[2] = {false, false};
    std::int64_t region_start[2] = {0, 0};
    float region_peak[2] = {0.0f, 0.0f};
    std::int32_t stripe_index = 0;
    std::int64_t base_position = 0;
    LockfreeList<PlaybackClipRegion> list;
    // Bound by the clip-region controller to its SetHasChanged; runs on the
    // producing thread and must not allocate or block.
    std::function<void()> changed;
};

} // namespace Mixing
} // namespace Quendra
