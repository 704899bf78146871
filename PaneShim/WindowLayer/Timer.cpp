#include "PaneShim/WindowLayer/Timer.h"

#include "PaneShim/WindowLayer/Message.h"
#include "PaneShim/WindowLayer/RunLoop.h"
#include "PaneShim/WindowLayer/WindowImpl.h"

#include <map>
#include <utility>

namespace {
using TimerPtr = std::shared_ptr<WindowTimerRecord>;

// Main-thread state: the schedule ordered by due time (ties by the order of
// scheduling), and the timers without a window by their record address.
std::map<std::pair<std::int64_t, std::uint64_t>, TimerPtr> schedule;
std::map<UINT_PTR, TimerPtr> windowlessTimers;
std::uint64_t nextSequence = 0;

void Schedule(const TimerPtr& timer) {
    timer->sequence = ++nextSequence;
    timer->scheduled = true;
    schedule.emplace(std::make_pair(timer->nextDue, timer->sequence), timer);
}

void Unschedule(const TimerPtr& timer) {
    if (timer->scheduled) {
        schedule.erase(std::make_pair(timer->nextDue, timer->sequence));
        timer->scheduled = false;
    }
}

struct FiringGuard {
    WindowTimerRecord* timer;
    HWND window;
    ~FiringGuard() {
        timer->firing = false;
        if (window) {
            window->Release();
        }
    }
};
} // namespace

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds, TIMERPROC callback) {
    // Before the run loop is handed over a timer has no effect.
    if (!mainRunLoop) {
        return window ? id : 0;
    }
    KillTimer(window, id);
    auto timer = std::make_shared<WindowTimerRecord>();
    timer->timerId = id;
    timer->lpTimerFunc = callback;
    timer->hwnd = window;
    if (window) {
        window->Retain();
    }
    timer->intervalMicros = static_cast<std::int64_t>(milliseconds == 0 ? 1 : milliseconds) * 1000;
    timer->nextDue = RunLoopNow() + timer->intervalMicros;
    if (window) {
        // A foreign window keeps no record: its timer runs until the process ends.
        if (WindowImplO* own = AsOwnWindow(window)) {
            own->cocoaWindow.timers[static_cast<std::uint32_t>(id)] = timer;
        }
    } else {
        timer->timerId = reinterpret_cast<UINT_PTR>(timer.get());
        windowlessTimers[timer->timerId] = timer;
    }
    Schedule(timer);
    PaneShimRunLoopInternal::TimersChanged();
    return timer->timerId;
}

UINT_PTR SetTimer(HWND window, UINT id, UINT milliseconds, TIMERPROC callback) {
    return SetTimer(window, static_cast<UINT_PTR>(id), milliseconds, callback);
}

UINT_PTR SetTimer(HWND window, int id, UINT milliseconds, TIMERPROC callback) {
    return SetTimer(window, static_cast<UINT_PTR>(static_cast<UINT>(id)), milliseconds, callback);
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    TimerPtr timer;
    if (window) {
        WindowImplO* own = AsOwnWindow(window);
        if (!own) {
            return 0;
        }
        auto it = own->cocoaWindow.timers.find(static_cast<std::uint32_t>(id));
        if (it == own->cocoaWindow.timers.end()) {
            return 0;
        }
        timer = std::move(it->second);
        own->cocoaWindow.timers.erase(it);
    } else {
        auto it = windowlessTimers.find(id);
        if (it == windowlessTimers.end()) {
            return 0;
        }
        timer = std::move(it->second);
        windowlessTimers.erase(it);
    }
    Unschedule(timer);
    if (HWND held = timer->hwnd) {
        timer->hwnd = nullptr;
        held->Release();
    }
    return 1;
}

namespace PaneShimTimersInternal {
bool NextDue(std::int64_t* due) {
    if (schedule.empty()) {
        return false;
    }
    *due = schedule.begin()->first.first;
    return true;
}

void FireDue(std::int64_t now) {
    while (!schedule.empty()) {
        auto first = schedule.begin();
        if (first->first.first > now) {
            break;
        }
        TimerPtr timer = first->second;
        schedule.erase(first);
        timer->scheduled = false;
        // Fixed schedule: the next tick is the first slot after now; missed ones are skipped.
        const std::int64_t missed = (now - timer->nextDue) / timer->intervalMicros;
        timer->nextDue += (missed + 1) * timer->intervalMicros;
        Schedule(timer);
        if (timer->firing) {
            continue; // its callback runs a nested loop: no re-entry
        }
        timer->firing = true;
        HWND window = timer->hwnd;
        if (window) {
            window->Retain();
        }
        FiringGuard guard{timer.get(), window};
        if (timer->lpTimerFunc) {
            timer->lpTimerFunc(window, WM_TIMER, timer->timerId, 0);
        } else {
            SendMessage(window, WM_TIMER, timer->timerId, 0);
        }
    }
}
} // namespace PaneShimTimersInternal
