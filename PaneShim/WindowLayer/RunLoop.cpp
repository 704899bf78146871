#include "PaneShim/WindowLayer/RunLoop.h"

#include "Bedrock/FrameworkBase/DebugOutput.h"
#include "Bedrock/FrameworkBase/Platform.h"
#include "Bedrock/Realtime/LockFreeStack.h"
#include "PaneShim/WindowLayer/Message.h"
#include "PaneShim/WindowLayer/WindowImpl.h"

#include <glib.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

GMainContext* mainRunLoop = nullptr;

namespace PaneShimTimersInternal {
bool NextDue(std::int64_t* due);
void FireDue(std::int64_t now);
} // namespace PaneShimTimersInternal

namespace {
// Posts run at the priority of drawing passes, after input events, so that a
// stream of posts neither starves drawing nor is starved by it.
constexpr int kSourcePriority = G_PRIORITY_HIGH_IDLE + 20;

// One posted message or queued call, allocated by the poster and freed
// after delivery.
struct PostedItem {
    HWND window = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::function<void()> work;
    PostedItem* next = nullptr;
    // The place in the main thread's delivery order, given when taken.
    std::uint64_t order = 0;
};

// Posts from any thread meet in a lock-free stack: a poster links its item
// in front and never waits for the main thread or for other posters. The
// main thread takes the whole stack at once and appends it, reversed into
// posting order, to its own list of items waiting for delivery.
PostedItem*& PostedLink(PostedItem& item) {
    return item.next;
}
Quendra::LockFreeStack<PostedItem, &PostedLink> postedStack;

void PushPosted(PostedItem* item) {
    postedStack.PushFromAnyThread(item);
}

// Main-thread state: the items taken from the stack, oldest first, and the
// order given to the last one taken.
PostedItem* waitingFirst = nullptr;
PostedItem* waitingLast = nullptr;
std::uint64_t lastOrder = 0;

// Moves what was posted so far, in posting order, to the end of the waiting
// list. Main thread.
void TakePosted() {
    PostedItem* newestFirst = postedStack.TakeAllOnMainThread();
    PostedItem* oldestFirst = nullptr;
    PostedItem* const last = newestFirst;
    while (newestFirst) {
        PostedItem* next = newestFirst->next;
        newestFirst->next = oldestFirst;
        oldestFirst = newestFirst;
        newestFirst = next;
    }
    for (PostedItem* item = oldestFirst; item; item = item->next) {
        item->order = ++lastOrder;
    }
    if (!oldestFirst) {
        return;
    }
    if (waitingLast) {
        waitingLast->next = oldestFirst;
    } else {
        waitingFirst = oldestFirst;
    }
    waitingLast = last;
}

struct CrossThreadCall {
    const std::function<void()>* work;
    std::exception_ptr error;
    bool done = false;
};

// Calls that wait for the main thread; the caller blocks anyway, so these
// go through a lock.
std::mutex queueMutex;
std::condition_variable callDone;
std::deque<CrossThreadCall*> crossThreadCalls;

// Main-thread state.
std::vector<std::pair<void*, void (*)(void*)>> autoreleased;
std::vector<RunLoopMode> modeStack;
std::exception_ptr pendingException;
RunLoopClock runLoopClock = nullptr;
GSource* postSource = nullptr;
GSource* timerSource = nullptr;

bool HasQueuedWork() {
    if (waitingFirst || !postedStack.ApproximatelyEmpty()) {
        return true;
    }
    std::lock_guard<std::mutex> lock(queueMutex);
    return !crossThreadCalls.empty();
}

void KeepFirstException() {
    if (!pendingException) {
        pendingException = std::current_exception();
    } else {
        Quendra::Debug::OutputDebugString("run loop: a second exception was dropped\n");
    }
}

void RunCrossThreadCalls() {
    for (;;) {
        CrossThreadCall* call = nullptr;
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            if (crossThreadCalls.empty()) {
                return;
            }
            call = crossThreadCalls.front();
            crossThreadCalls.pop_front();
        }
        try {
            (*call->work)();
        } catch (...) {
            call->error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            call->done = true;
        }
        callDone.notify_all();
    }
}

void Deliver(const PostedItem& item) {
    if (item.work) {
        item.work();
        return;
    }
    // The record held the window: a window destroyed meanwhile still receives it.
    struct Releaser {
        HWND window;
        ~Releaser() {
            if (window) {
                window->Release();
            }
        }
    } releaser{item.window};
    SendMessage(item.window, item.message, item.wParam, item.lParam);
}

gboolean PostPrepare(GSource*, gint* timeout) {
    *timeout = -1;
    return HasQueuedWork() || !autoreleased.empty();
}

gboolean PostCheck(GSource*) {
    return HasQueuedWork() || !autoreleased.empty();
}

gboolean PostDispatch(GSource*, GSourceFunc, gpointer) {
    RunCrossThreadCalls();
    // Only the batch queued before this pass, so that posts made by the
    // handlers wait for the next pass and drawing gets its turn. A nested
    // loop run by a handler delivers the rest of the batch first, in order.
    TakePosted();
    const std::uint64_t batchEnd = lastOrder;
    while (waitingFirst && waitingFirst->order <= batchEnd) {
        std::unique_ptr<PostedItem> item(waitingFirst);
        waitingFirst = item->next;
        if (!waitingFirst) {
            waitingLast = nullptr;
        }
        try {
            Deliver(*item);
        } catch (...) {
            KeepFirstException();
            break;
        }
    }
    PaneShimRunLoopInternal::DrainAutoreleased();
    return G_SOURCE_CONTINUE;
}

bool TimerReady(std::int64_t* waitMicros) {
    std::int64_t due = 0;
    if (CurrentRunLoopMode() == RunLoopMode::EventTracking || !PaneShimTimersInternal::NextDue(&due)) {
        *waitMicros = -1;
        return false;
    }
    const std::int64_t now = RunLoopNow();
    *waitMicros = due > now ? due - now : 0;
    return due <= now;
}

gboolean TimerPrepare(GSource*, gint* timeout) {
    std::int64_t wait = 0;
    const bool ready = TimerReady(&wait);
    *timeout = wait < 0 ? -1 : static_cast<gint>(std::min<std::int64_t>((wait + 999) / 1000, G_MAXINT));
    return ready;
}

gboolean TimerCheck(GSource*) {
    std::int64_t wait = 0;
    return TimerReady(&wait);
}

gboolean TimerDispatch(GSource*, GSourceFunc, gpointer) {
    try {
        PaneShimTimersInternal::FireDue(RunLoopNow());
    } catch (...) {
        KeepFirstException();
    }
    PaneShimRunLoopInternal::DrainAutoreleased();
    return G_SOURCE_CONTINUE;
}

GSourceFuncs postFuncs = {PostPrepare, PostCheck, PostDispatch, nullptr, nullptr, nullptr};
GSourceFuncs timerFuncs = {TimerPrepare, TimerCheck, TimerDispatch, nullptr, nullptr, nullptr};

GSource* MakeSource(GSourceFuncs* funcs, const char* name, GMainContext* context) {
    GSource* source = g_source_new(funcs, sizeof(GSource));
    g_source_set_priority(source, kSourcePriority);
    // Modal loops run from inside handlers must keep delivering.
    g_source_set_can_recurse(source, TRUE);
    g_source_set_name(source, name);
    g_source_attach(source, context);
    return source;
}

GMainContext* LoopContext() {
    return mainRunLoop ? mainRunLoop : g_main_context_default();
}

void RethrowPending() {
    // The kept exception belongs to the main thread.
    if (Quendra::Threading::mainThreadId != 0 && !Quendra::Threading::IsMainThread()) {
        return;
    }
    if (pendingException) {
        std::exception_ptr e = pendingException;
        pendingException = nullptr;
        std::rethrow_exception(e);
    }
}

void PushMode(RunLoopMode mode) {
    modeStack.push_back(mode);
    WakeMainRunLoop();
}

void PopMode() {
    if (!modeStack.empty()) {
        modeStack.pop_back();
    }
    // Timers paused by event tracking look at their schedule again.
    WakeMainRunLoop();
}
} // namespace

void SetMainRunLoop(GMainContext* runLoop) {
    if (!runLoop || runLoop == mainRunLoop) {
        return;
    }
    if (Quendra::Threading::mainThreadId == 0) {
        Quendra::Threading::mainThreadId = pthread_self();
    }
    for (GSource** source : {&postSource, &timerSource}) {
        if (*source) {
            g_source_destroy(*source);
            g_source_unref(*source);
            *source = nullptr;
        }
    }
    mainRunLoop = runLoop;
    postSource = MakeSource(&postFuncs, "PaneShim posted messages", runLoop);
    timerSource = MakeSource(&timerFuncs, "PaneShim window timers", runLoop);
}

void ProcessRunLoopFor(int milliseconds) {
    // Another thread has a run loop of its own, empty of this layer's work.
    struct ThreadContext {
        GMainContext* context = nullptr;
        ~ThreadContext() {
            if (context) {
                g_main_context_unref(context);
            }
        }
    };
    thread_local ThreadContext threadContext;
    const bool otherThread = Quendra::Threading::mainThreadId != 0 && !Quendra::Threading::IsMainThread();
    if (otherThread && !threadContext.context) {
        threadContext.context = g_main_context_new();
    }
    GMainContext* context = otherThread ? threadContext.context : LoopContext();
    if (milliseconds <= 0) {
        // Whatever is ready now; bounded so that a 1 ms timer cannot hold us here.
        for (int i = 0; i < 1000 && g_main_context_iteration(context, FALSE); ++i) {
            RethrowPending();
        }
        RethrowPending();
        return;
    }
    bool expired = false;
    GSource* deadline = g_timeout_source_new(static_cast<guint>(milliseconds));
    g_source_set_callback(
        deadline,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &expired, nullptr);
    g_source_attach(deadline, context);
    struct Cleanup {
        GSource* source;
        ~Cleanup() {
            g_source_destroy(source);
            g_source_unref(source);
        }
    } cleanup{deadline};
    while (!expired) {
        g_main_context_iteration(context, TRUE);
        RethrowPending();
    }
}

RunLoopMode CurrentRunLoopMode() {
    return modeStack.empty() ? RunLoopMode::Default : modeStack.back();
}

void RunNestedRunLoop(RunLoopMode mode, const std::function<bool()>& keepRunning) {
    PushMode(mode);
    struct Pop {
        ~Pop() { PopMode(); }
    } pop;
    GMainContext* context = LoopContext();
    while (keepRunning()) {
        g_main_context_iteration(context, TRUE);
        RethrowPending();
    }
}

void SetRunLoopClock(RunLoopClock clock) {
    runLoopClock = clock;
    WakeMainRunLoop();
}

std::int64_t RunLoopNow() {
    return runLoopClock ? runLoopClock() : g_get_monotonic_time();
}

void WakeMainRunLoop() {
    g_main_context_wakeup(LoopContext());
}

bool PerformOnMainRunLoop(std::function<void()> work) {
    if (!mainRunLoop || !work) {
        return false;
    }
    auto* item = new PostedItem;
    item->work = std::move(work);
    PushPosted(item);
    g_main_context_wakeup(mainRunLoop);
    return true;
}

void PerformOnMainThreadAndWait(const std::function<void()>& work) {
    // Without a main thread or its run loop nothing could serve the call: run it here.
    if (Quendra::Threading::mainThreadId == 0 || Quendra::Threading::IsMainThread() || !mainRunLoop) {
        work();
        return;
    }
    CrossThreadCall call{&work, nullptr, false};
    std::unique_lock<std::mutex> lock(queueMutex);
    crossThreadCalls.push_back(&call);
    g_main_context_wakeup(mainRunLoop);
    callDone.wait(lock, [&] { return call.done; });
    lock.unlock();
    if (call.error) {
        std::rethrow_exception(call.error);
    }
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Before the run loop is handed over a post has no effect.
    if (!mainRunLoop) {
        return 1;
    }
    if (window) {
        window->Retain();
    }
    auto* item = new PostedItem;
    item->window = window;
    item->message = message;
    item->wParam = wParam;
    item->lParam = lParam;
    // No lock: the stack is lock-free and waking the run loop only signals it.
    PushPosted(item);
    g_main_context_wakeup(mainRunLoop);
    return 1;
}

BOOL PostMessageMainThread(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Every mode of this run loop is a "common" mode: the same queue serves both.
    return PostMessage(window, message, wParam, lParam);
}

namespace PaneShimRunLoopInternal {
void TimersChanged() {
    if (mainRunLoop) {
        g_main_context_wakeup(mainRunLoop);
    }
}

void AddAutoreleased(void* handle, void (*release)(void*)) {
    autoreleased.emplace_back(handle, release);
}

void RunGuarded(void (*body)(void*), void* context) {
    try {
        body(context);
    } catch (...) {
        KeepFirstException();
    }
}

void DrainAutoreleased() {
    while (!autoreleased.empty()) {
        std::vector<std::pair<void*, void (*)(void*)>> batch;
        batch.swap(autoreleased);
        for (auto& [handle, release] : batch) {
            release(handle);
        }
    }
}
} // namespace PaneShimRunLoopInternal
