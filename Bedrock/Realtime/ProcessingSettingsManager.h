#pragma once

// Hands complete settings objects from the main thread to the audio thread:
// the main thread publishes a new object with one atomic pointer exchange;
// the audio thread takes it at the start of its next block and sends the
// object it replaces back through a lock-free queue, and only the main
// thread deletes objects. The audio thread never allocates, frees, locks or
// waits. One thread publishes, one thread takes.

#include "Bedrock/Realtime/LockFreeQueue.h"

#include <atomic>
#include <cstddef>
#include <memory>

namespace Quendra {

template <typename T, std::size_t RetiredCapacity = 1024>
class ProcessingSettingsManager {
public:
    explicit ProcessingSettingsManager(std::unique_ptr<T> initial) : current_(initial.release()) {}
    ~ProcessingSettingsManager() {
        FreeQueueOnMainThread();
        delete pending_.exchange(nullptr, std::memory_order_acq_rel);
        delete current_;
    }
    ProcessingSettingsManager(const ProcessingSettingsManager&) = delete;
    ProcessingSettingsManager& operator=(const ProcessingSettingsManager&) = delete;

    // An object published before and not taken yet is deleted unseen; the
    // objects the audio thread gave back are deleted.
    void PublishFromMainThread(std::unique_ptr<T> next) {
        delete pending_.exchange(next.release(), std::memory_order_acq_rel);
        FreeQueueOnMainThread();
    }

    // Deletes the objects the audio thread gave back.
    void FreeQueueOnMainThread() {
        T* retired = nullptr;
        while (retired_.PopFromAnyThread(retired)) {
            delete retired;
        }
    }

    // Takes the published object, if any; true when the current object
    // changed. While the queue of given-back objects is full the new object
    // waits for a later block (the main thread empties the queue whenever it
    // publishes).
    bool TakeOnAudioThread() {
        if (pending_.load(std::memory_order_acquire) == nullptr ||
            retired_.ApproximateSize() >= RetiredCapacity) {
            return false;
        }
        T* taken = pending_.exchange(nullptr, std::memory_order_acq_rel);
        if (taken == nullptr) {
            return false;
        }
        retired_.PushFromAnyThread(current_);
        current_ = taken;
        return true;
    }

    // The object the audio thread works with (also readable by others while
    // the audio thread does not run).
    T& CurrentOnAudioThread() const { return *current_; }

private:
    std::atomic<T*> pending_{nullptr};
    T* current_; // audio thread
    LockFreeQueue<T*, RetiredCapacity> retired_;
};

} // namespace Quendra
