#pragma once

// The thread multimedia timers fire on. One thread serves every timer of
// the process: a queue of absolute deadlines on one clock (CLOCK_MONOTONIC
// unless a test hands in its own), woken early when a timer is set or
// killed. Periodic timers keep a fixed schedule (due + n * period); ticks
// missed behind a slow callback are skipped, never bunched.
//
// Records are shared between the caller and the thread, and a timer is
// armed or disarmed only under the thread's lock, so that a kill from any
// thread, from the timer's own callback, or racing its firing is safe: once
// Kill returns no new callback of that timer starts, and a callback already
// running keeps its record alive until it returns.
//
// The thread runs under SCHED_FIFO when the process may ask for it, else at
// normal priority without complaint.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace Quendra::MultimediaTimers {

// Win32 TIMECALLBACK: (identifier, message, user, 0, 0).
using TimerCallback = void (*)(unsigned id, unsigned message, std::uint64_t user, std::uint64_t,
                               std::uint64_t);

// The clock deadlines are kept on, in nanoseconds.
class TimerClock {
public:
    virtual ~TimerClock() = default;
    virtual std::int64_t Now() = 0;
    // Waits on the condition until the deadline (or for ever, given
    // INT64_MAX) or until it is notified. Called with the lock held.
    virtual void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                           std::int64_t deadline) = 0;
};

// CLOCK_MONOTONIC.
class MonotonicClock final : public TimerClock {
public:
    std::int64_t Now() override;
    void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                   std::int64_t deadline) override;
};

class TimerThread {
public:
    // Without a clock the thread runs on CLOCK_MONOTONIC. The clock must
    // outlive the thread.
    explicit TimerThread(TimerClock* clock = nullptr);
    ~TimerThread();
    TimerThread(const TimerThread&) = delete;
    TimerThread& operator=(const TimerThread&) = delete;

    // Starts the thread when it is not running and waits (about a second at
    // most) until it serves timers. True when it does.
    bool Start();
    bool Running() const;
    // True when the thread got the real-time class.
    bool RealTime() const;

    // A timer firing first after delayMilliseconds (0 counts as 1), then
    // every period when periodic. Starts the thread when needed. Returns its
    // handle, or 0 when the thread could not be started.
    std::uint64_t Set(unsigned delayMilliseconds, TimerCallback callback, std::uint64_t user, bool periodic);
    // Stops the timer and forgets its handle; false for an unknown handle.
    bool Kill(std::uint64_t handle);
    // How many timers exist (set and not yet killed).
    std::size_t Count() const;

    // For tests on their own clock: wakes the thread and waits until it has
    // fired everything due by the clock's now and waits again.
    void Settle();

private:
    struct Record {
        unsigned id = 0;
        std::uint64_t user = 0;
        TimerCallback callback = nullptr;
        bool periodic = false;
        std::int64_t interval = 0;
        bool armed = true; // false once killed, or after a one-shot fired
    };
    struct Entry {
        std::int64_t due;
        std::uint64_t sequence;
        std::shared_ptr<Record> record;
        bool operator>(const Entry& other) const {
            return due != other.due ? due > other.due : sequence > other.sequence;
        }
    };

    void Run();
    void Schedule(std::shared_ptr<Record> record, std::int64_t due);
    bool IdleLocked();

    TimerClock* clock;
    MonotonicClock monotonic;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable changed;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    std::map<std::uint64_t, std::shared_ptr<Record>> timers; // by handle
    std::uint64_t nextSequence = 0;
    bool running = false;
    bool waiting = false;
    bool firing = false;
    bool realTime = false;
    bool stopping = false;
    std::thread thread;
};

} // namespace Quendra::MultimediaTimers
