#pragma once

// Objects handed to the main thread from any thread (posted messages, songs
// the audio threads are done with): any thread pushes an object, without
// allocating or locking (the stack is linked through a link each object
// keeps), and only the main thread takes the whole stack at once, so no
// object is taken twice and there is no ABA hazard. `Link` returns a
// reference to an object's link.

#include <atomic>
#include <cstddef>

namespace Quendra {

template <typename T, T*& (*Link)(T&)>
class LockFreeStack {
    static_assert(std::atomic<T*>::is_always_lock_free, "pushing must not lock");

public:
    LockFreeStack() = default;
    LockFreeStack(const LockFreeStack&) = delete;
    LockFreeStack& operator=(const LockFreeStack&) = delete;

    void PushFromAnyThread(T* item) {
        T* head = head_.load(std::memory_order_relaxed);
        do {
            Link(*item) = head;
        } while (
            !head_.compare_exchange_weak(head, item, std::memory_order_release, std::memory_order_relaxed));
        count_.fetch_add(1, std::memory_order_relaxed);
    }

    // Takes every pushed object: the last pushed first, each linked to the
    // one pushed before it; null when none was.
    T* TakeAllOnMainThread() {
        T* first = head_.exchange(nullptr, std::memory_order_acquire);
        std::size_t taken = 0;
        for (T* item = first; item != nullptr; item = Link(*item)) {
            ++taken;
        }
        count_.fetch_sub(taken, std::memory_order_relaxed);
        return first;
    }

    // Takes every pushed object and hands each to `each` (last pushed
    // first); the link is read before `each` runs, so it may delete.
    template <typename Each>
    void TakeAllOnMainThread(Each each) {
        T* item = TakeAllOnMainThread();
        while (item != nullptr) {
            T* next = Link(*item);
            each(item);
            item = next;
        }
    }

    // The number of objects waiting as some moment saw it.
    std::size_t ApproximateCount() const { return count_.load(std::memory_order_relaxed); }
    bool ApproximatelyEmpty() const { return head_.load(std::memory_order_relaxed) == nullptr; }

private:
    std::atomic<T*> head_{nullptr};
    std::atomic<std::size_t> count_{0};
};

} // namespace Quendra
