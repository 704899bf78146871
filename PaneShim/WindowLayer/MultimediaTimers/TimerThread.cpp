#include "PaneShim/WindowLayer/MultimediaTimers/TimerThread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <time.h>

#include <chrono>
#include <limits>

namespace Quendra::MultimediaTimers {

namespace {
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMillisecond = 1'000'000;
// Below the audio threads (which ask for 70 and more), above everything else.
constexpr int kRealTimePriority = 60;

// The real-time class when the process may have it; otherwise the thread
// stays as it is. Timer slack off either way: deadlines are meant exactly.
bool RaiseToRealTime() {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    sched_param param{};
    param.sched_priority = kRealTimePriority;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}
} // namespace

std::int64_t MonotonicClock::Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void MonotonicClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                               std::int64_t deadline) {
    if (deadline == kNever) {
        condition.wait(lock);
        return;
    }
    // steady_clock is CLOCK_MONOTONIC: the wait ends at the absolute deadline.
    condition.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline)));
}

TimerThread::TimerThread(TimerClock* clockToUse) : clock(clockToUse ? clockToUse : &monotonic) {}

TimerThread::~TimerThread() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
}

bool TimerThread::Start() {
    std::unique_lock lock(mutex);
    if (!thread.joinable()) {
        try {
            thread = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            return false;
        }
    }
    changed.wait_for(lock, std::chrono::seconds(1), [&] { return running; });
    return running;
}

bool TimerThread::Running() const {
    std::lock_guard lock(mutex);
    return running;
}

bool TimerThread::RealTime() const {
    std::lock_guard lock(mutex);
    return realTime;
}

std::uint64_t TimerThread::Set(unsigned delayMilliseconds, TimerCallback callback, std::uint64_t user,
                               bool periodic) {
    if (!Start()) {
        return 0;
    }
    auto record = std::make_shared<Record>();
    const auto handle = reinterpret_cast<std::uintptr_t>(record.get());
    record->id = static_cast<unsigned>(handle & 0xFFFFFFFFu);
    record->user = user;
    record->callback = callback;
    record->periodic = periodic;
    record->interval =
        static_cast<std::int64_t>(delayMilliseconds == 0 ? 1 : delayMilliseconds) * kMillisecond;
    {
        std::lock_guard lock(mutex);
        timers[handle] = record;
        Schedule(record, clock->Now() + record->interval);
    }
    wake.notify_all();
    return handle;
}

bool TimerThread::Kill(std::uint64_t handle) {
    {
        std::lock_guard lock(mutex);
        auto found = timers.find(handle);
        if (found == timers.end()) {
            return false;
        }
        // Its queue entry stays until due and is then passed over; a
        // callback running now holds the record itself.
        found->second->armed = false;
        timers.erase(found);
    }
    wake.notify_all();
    return true;
}

std::size_t TimerThread::Count() const {
    std::lock_guard lock(mutex);
    return timers.size();
}

void TimerThread::Schedule(std::shared_ptr<Record> record, std::int64_t due) {
    queue.push(Entry{due, nextSequence++, std::move(record)});
}

bool TimerThread::IdleLocked() {
    return waiting && !firing && (queue.empty() || queue.top().due > clock->Now());
}

void TimerThread::Settle() {
    std::unique_lock lock(mutex);
    wake.notify_all();
    changed.wait(lock, [&] { return !running || IdleLocked(); });
}

void TimerThread::Run() {
    pthread_setname_np(pthread_self(), "Multimedia tmr");
    const bool raised = RaiseToRealTime();
    std::unique_lock lock(mutex);
    realTime = raised;
    running = true;
    changed.notify_all();
    while (!stopping) {
        const std::int64_t now = clock->Now();
        if (queue.empty() || queue.top().due > now) {
            waiting = true;
            changed.notify_all();
            clock->WaitUntil(lock, wake, queue.empty() ? kNever : queue.top().due);
            waiting = false;
            continue;
        }
        Entry entry = queue.top();
        queue.pop();
        Record& record = *entry.record;
        if (!record.armed) {
            continue;
        }
        if (record.periodic) {
            // A fixed schedule: the next tick after now, missed ones skipped.
            std::int64_t next = entry.due + record.interval;
            if (next <= now) {
                next += ((now - next) / record.interval + 1) * record.interval;
            }
            Schedule(entry.record, next);
        } else {
            record.armed = false;
        }
        firing = true;
        lock.unlock();
        if (record.callback) {
            record.callback(record.id, 0, record.user, 0, 0);
        }
        entry.record.reset();
        lock.lock();
        firing = false;
    }
    running = false;
    changed.notify_all();
}

} // namespace Quendra::MultimediaTimers
