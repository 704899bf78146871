#pragma once

// Objects that a real-time thread is done with, waiting for the main thread
// to delete them: any thread retires an object (no allocation, no lock: the
// list is linked through a link the caller keeps per object), and only the
// main thread takes the whole list at once, so no object is taken twice and
// there is no ABA hazard. `Link` returns a reference to an object's link.

#include <atomic>
#include <cstddef>

namespace Quendra {

template <typename T, T*& (*Link)(T&)>
class RetiredList {
public:
    RetiredList() = default;
    RetiredList(const RetiredList&) = delete;
    RetiredList& operator=(const RetiredList&) = delete;

    void RetireFromAnyThread(T* item) {
        T* head = head_.load(std::memory_order_relaxed);
        do {
            Link(*item) = head;
        } while (
            !head_.compare_exchange_weak(head, item, std::memory_order_release, std::memory_order_relaxed));
        count_.fetch_add(1, std::memory_order_relaxed);
    }

    // Takes every retired object and hands each to `dispose` (last retired
    // first); the link is read before dispose runs.
    template <typename Dispose>
    void TakeAllOnMainThread(Dispose dispose) {
        T* item = head_.exchange(nullptr, std::memory_order_acquire);
        while (item != nullptr) {
            T* next = Link(*item);
            count_.fetch_sub(1, std::memory_order_relaxed);
            dispose(item);
            item = next;
        }
    }

    std::size_t ApproximateCount() const { return count_.load(std::memory_order_relaxed); }

private:
    std::atomic<T*> head_{nullptr};
    std::atomic<std::size_t> count_{0};
};

} // namespace Quendra
