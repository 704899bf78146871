#pragma once

// The main run loop: a GLib main context carrying posted messages, messages
// sent from other threads and window timers, with run-loop modes emulated by
// a mode stack. Posted and sent messages run in every mode; window timers
// wait while event tracking (a menu or a mouse-drag loop) runs.

#include "PaneShim/WindowLayer/WindowMessages.h"

#include <cstdint>
#include <functional>

typedef struct _GMainContext GMainContext;

// The run loop handed to SetMainRunLoop (exported).
extern GMainContext* mainRunLoop;

// Must run once on the main thread before the first PostMessage or SetTimer;
// posting or starting a timer earlier has no effect.
void SetMainRunLoop(GMainContext* runLoop);

// Runs the main run loop on the calling (main) thread until the given time
// has passed; messages, timers and drawing due in that time are processed.
// Zero processes whatever is ready now and returns.
void ProcessRunLoopFor(int milliseconds);

enum class RunLoopMode { Default, ModalPanel, EventTracking };

RunLoopMode CurrentRunLoopMode();

// Runs a nested loop of the main run loop in the given mode until
// keepRunning answers false (checked after every pass). Modal dialogs run in
// the modal-panel mode, menus and mouse-drag loops in event tracking.
void RunNestedRunLoop(RunLoopMode mode, const std::function<bool()>& keepRunning);

// The clock of window timers, in microseconds of a monotonic time base.
// Tests install a virtual clock; null restores the system clock.
using RunLoopClock = std::int64_t (*)();
void SetRunLoopClock(RunLoopClock clock);
std::int64_t RunLoopNow();

// Queues a call on the main thread, delivered like a posted message (any
// thread; in order with posted messages). Returns false before SetMainRunLoop.
bool PerformOnMainRunLoop(std::function<void()> work);

// Runs work on the main thread and waits for it (any thread); on the main
// thread, or before the main thread is known, it runs at once.
void PerformOnMainThreadAndWait(const std::function<void()>& work);

// Wakes the main run loop so that its sources look again (any thread).
void WakeMainRunLoop();

namespace PaneShimRunLoopInternal {
// Window-timer scheduling, used by the timer calls.
void TimersChanged();
// Handles kept alive until the end of the run-loop pass.
void AddAutoreleased(void* handle, void (*release)(void*));
void DrainAutoreleased();
// Runs a callback of the desktop (a drawing pass, an input event). An
// exception must not unwind through the toolkit: it is kept and rethrown by
// this layer's run-loop calls on the main thread.
void RunGuarded(void (*body)(void*), void* context);
} // namespace PaneShimRunLoopInternal
