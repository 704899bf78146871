#pragma once

// Plain values and request flags that pass between the main thread and the
// audio thread one whole word at a time, never a lock.

#include <atomic>
#include <cstdint>

namespace Quendra {

// A value read and written whole from two threads (relaxed order): meter
// levels, settings the audio thread picks up at its next block. Copying
// copies the value.
template <typename T>
class Relaxed {
    static_assert(std::atomic<T>::is_always_lock_free, "a relaxed value must not lock");

public:
    Relaxed(T value = T()) : value_(value) {}
    Relaxed(const Relaxed& other) : value_(other.Get()) {}
    Relaxed& operator=(const Relaxed& other) { return *this = other.Get(); }
    Relaxed& operator=(T value) {
        value_.store(value, std::memory_order_relaxed);
        return *this;
    }
    operator T() const { return Get(); }
    T Get() const { return value_.load(std::memory_order_relaxed); }

private:
    std::atomic<T> value_;
};

// Request bits in one atomic word: any thread raises requests, the audio
// thread takes every raised request at once at the start of its next block,
// so none is lost and none is handled twice.
class RequestBits {
public:
    explicit RequestBits(std::uint32_t initial = 0) : bits_(initial) {}
    RequestBits(const RequestBits&) = delete;
    RequestBits& operator=(const RequestBits&) = delete;

    void RaiseFromAnyThread(std::uint32_t bits) { bits_.fetch_or(bits, std::memory_order_acq_rel); }
    // The raised requests, cleared.
    std::uint32_t TakeOnAudioThread() { return bits_.exchange(0, std::memory_order_acq_rel); }
    // Drops every raised request (while preparing from scratch).
    void ClearFromAnyThread() { bits_.store(0, std::memory_order_release); }
    // The raised requests, left raised.
    std::uint32_t PeekFromAnyThread() const { return bits_.load(std::memory_order_acquire); }

private:
    std::atomic<std::uint32_t> bits_;
};

} // namespace Quendra
