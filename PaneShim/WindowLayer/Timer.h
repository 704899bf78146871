#pragma once

// Window timers: repeating timers of the main run loop on a fixed schedule
// (missed ticks are skipped, never bunched) that deliver WM_TIMER, or call
// the given callback. They pause while event tracking runs. Main thread only.

#include "PaneShim/WindowLayer/WindowMessages.h"

#include <memory>

// Starts or replaces the timer (window, id). Without a window the returned
// id is the timer record's address, which KillTimer then takes.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds, TIMERPROC callback);
UINT_PTR SetTimer(HWND window, UINT id, UINT milliseconds, TIMERPROC callback);
UINT_PTR SetTimer(HWND window, int id, UINT milliseconds, TIMERPROC callback);
// 1 when a timer was stopped, else 0.
BOOL KillTimer(HWND window, UINT_PTR id);

// One running window timer.
struct WindowTimerRecord {
    UINT_PTR timerId = 0;
    TIMERPROC lpTimerFunc = nullptr;
    HWND hwnd = nullptr;             // retained while the timer exists
    std::int64_t intervalMicros = 0; // at least 1000
    std::int64_t nextDue = 0;        // run-loop clock, microseconds
    std::uint64_t sequence = 0;      // orders timers due at the same time
    bool scheduled = false;
    bool firing = false;
};
