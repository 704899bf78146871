#pragma once

// The clip-region records the level meter fills while a song plays. They
// belong to the mixing engine, which owns one PlaybackClipRegions per master
// channel and hands it to the channel's meter; libSignalCore declares them
// because the engine links this library, not the other way round.
//
// Threads: one audio-side thread at a time produces regions for a record
// (AddItem with lockFree true goes through a bounded lock-free queue and
// never allocates or blocks); the main thread consumes them
// (UnloadLockfreeList, Clear, iteration), which may allocate. Regions travel
// by value so that finishing one costs the audio thread no allocation.

#include "Bedrock/Realtime/LockFreeQueue.h"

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
        return queue_.PushFromAnyThread(item);
    }

    // Main thread: moves every queued item to the end of the list.
    void UnloadLockfreeList() {
        T item;
        while (queue_.PopFromAnyThread(item)) {
            items_.push_back(item);
        }
    }

    // Main thread: drops every queued and listed item.
    void Clear() {
        T item;
        while (queue_.PopFromAnyThread(item)) {
        }
        items_.clear();
    }

    std::size_t Queued() const { return queue_.ApproximateSize(); }
    const std::vector<T>& Items() const { return items_; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    LockFreeQueue<T, kCapacity> queue_;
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
