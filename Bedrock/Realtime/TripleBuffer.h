#pragma once

// Hands a whole settings record from the main thread to the audio thread
// without a lock: the main thread fills the back record and publishes it,
// the audio thread takes the latest published record at the start of its
// next block and reads it there until it takes a newer one. Every record the
// audio thread reads comes whole from one publication; neither side waits
// and nothing is allocated after construction. One thread publishes, one
// thread takes.

#include <array>
#include <atomic>

namespace Quendra {

template <typename T>
class TripleBuffer {
public:
    TripleBuffer() = default;
    explicit TripleBuffer(const T& initial) { records_.fill(initial); }
    TripleBuffer(const TripleBuffer&) = delete;
    TripleBuffer& operator=(const TripleBuffer&) = delete;

    // The record the main thread fills before it publishes it. It holds
    // whatever was published two publications ago (or the initial value).
    T& BackOnMainThread() { return records_[back_]; }

    // Makes the back record the latest; a record published before and not
    // yet taken is replaced by this one.
    void PublishFromMainThread() {
        back_ = latest_.exchange(back_ | kFresh, std::memory_order_acq_rel) & kIndexMask;
    }

    // Takes the latest published record when there is one the audio thread
    // has not taken yet; true when it took one.
    bool TakeOnAudioThread() {
        if ((latest_.load(std::memory_order_acquire) & kFresh) == 0) {
            return false;
        }
        front_ = latest_.exchange(front_, std::memory_order_acq_rel) & kIndexMask;
        return true;
    }

    // The record the audio thread took last (the initial value before the
    // first take).
    const T& CurrentOnAudioThread() const { return records_[front_]; }

private:
    static constexpr int kIndexMask = 3;
    static constexpr int kFresh = 4;

    std::array<T, 3> records_{};
    int back_ = 1;               // main thread only
    std::atomic<int> latest_{2}; // index, plus kFresh until taken
    int front_ = 0;              // audio thread only
};

} // namespace Quendra
