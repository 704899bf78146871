#include "WidgetKit/ControlFoundation/UIDispatcher.h"

#include "Bedrock/FrameworkBase/DateTime.h"
#include "Bedrock/FrameworkBase/Platform.h"
#include "PaneShim/WindowLayer/Message.h"

namespace Quendra::ThreadUtils {

UIDispatcher* UIDispatcher::_instance = nullptr;

namespace {
// Deletes the item however the caller leaves (Run may throw).
struct DeleteWhenDone {
    Dispatch* d;
    ~DeleteWhenDone() { d->DoDelete(); }
};
} // namespace

UIDispatcher::UIDispatcher(WindowImpl* mainWindow)
    : mainWindow_(mainWindow), queues_(std::make_unique<Queues>()),
      clock_([] { return CorvaneNative::Utility::DateTime::Now().Ticks(); }) {
    Quendra::Threading::mainThreadId = pthread_self();
    for (std::size_t i = 0; i < kPoolSize; ++i) {
        queues_->freePool.PushFromAnyThread(new NoAllocFunction());
    }
}

UIDispatcher::~UIDispatcher() {
    NoAllocFunction* callable = nullptr;
    while (queues_->pending.PopFromAnyThread(callable)) {
        delete callable;
    }
    while (queues_->freePool.PopFromAnyThread(callable)) {
        delete callable;
    }
    std::function<void()>* job = nullptr;
    while (queues_->audioJobs.PopFromAnyThread(job)) {
        delete job;
    }
    FreeFinishedAudioJobs();
    for (auto& [key, info] : invokeAfterDelayList_) {
        info.dispatch->DoDelete();
    }
}

void UIDispatcher::Terminate() {
    terminated_ = true;
}

void UIDispatcher::OnDestroyMainWindow() {
    mainWindow_.store(nullptr, std::memory_order_release);
}

bool UIDispatcher::InvokeRequired() const {
    return !Quendra::Threading::IsMainThread();
}

void UIDispatcher::Invoke(Dispatch* d) {
    if (!d) {
        return;
    }
    DeleteWhenDone done{d};
    if (WindowImpl* window = MainWindow()) {
        // Runs on the main thread before returning: a send from another
        // thread waits for the main thread to handle it.
        SendMessage(window, WM_QUENDRA_DISPATCH_INVOKE, reinterpret_cast<WPARAM>(d), 0);
    }
    if (d->HasThrown()) {
        d->ReThrow();
    }
}

void UIDispatcher::Invoke(std::function<void()> fn) {
    Invoke(new VoidDelegateDispatchedValue(std::move(fn)));
}

void UIDispatcher::RunHereOr(Dispatch* d, void (UIDispatcher::*elsewhere)(Dispatch*)) {
    if (!d) {
        return;
    }
    if (Quendra::Threading::IsMainThread()) {
        DeleteWhenDone done{d};
        d->Run();
        return;
    }
    (this->*elsewhere)(d);
}

void UIDispatcher::InvokeNowOrSendIfRequired(Dispatch* d) {
    RunHereOr(d, static_cast<void (UIDispatcher::*)(Dispatch*)>(&UIDispatcher::Invoke));
}

void UIDispatcher::InvokeNow(WPARAM wParam) {
    if (auto* d = reinterpret_cast<Dispatch*>(wParam)) {
        d->Run();
    }
}

void UIDispatcher::BeginInvoke(Dispatch* d) {
    if (!d) {
        return;
    }
    WindowImpl* window = MainWindow();
    // Dropped work is still deleted: nothing would ever free it otherwise.
    if (terminated_ || !window) {
        d->DoDelete();
        return;
    }
    PostMessage(window, WM_QUENDRA_DISPATCH_BEGIN, reinterpret_cast<WPARAM>(d), 0);
}

void UIDispatcher::BeginInvoke(std::function<void()> fn) {
    if (terminated_) {
        return;
    }
    BeginInvoke(new VoidDelegateDispatchedValue(std::move(fn)));
}

void UIDispatcher::InvokeNowOrBeginIfRequired(Dispatch* d) {
    RunHereOr(d, static_cast<void (UIDispatcher::*)(Dispatch*)>(&UIDispatcher::BeginInvoke));
}

void UIDispatcher::InvokeNowOrBeginIfRequired(std::function<void()> fn) {
    if (Quendra::Threading::IsMainThread()) {
        fn();
        return;
    }
    BeginInvoke(std::move(fn));
}

void UIDispatcher::InvokeNowAsync(WPARAM wParam) {
    auto* d = reinterpret_cast<Dispatch*>(wParam);
    if (!d) {
        return;
    }
    DeleteWhenDone done{d};
    if (!terminated_) {
        d->Run();
    }
}

void UIDispatcher::BeginInvokeNoAlloc(const NoAllocFunction& fn) {
    NoAllocFunction* callable = nullptr;
    if (queues_->freePool.PopFromAnyThread(callable)) {
        *callable = fn; // copied in place: no allocation
        if (!queues_->pending.PushFromAnyThread(callable)) {
            // Cannot happen while every callable comes from the pool; keep it rather than lose it.
            *callable = nullptr;
            queues_->freePool.PushFromAnyThread(callable);
        }
        return;
    }
    // The pool is exhausted: this path allocates.
    BeginInvoke(std::function<void()>(fn));
}

void UIDispatcher::HandleNoAllocMessages() {
    NoAllocFunction* callable = nullptr;
    while (queues_->pending.PopFromAnyThread(callable)) {
        struct Recycle {
            Queues& queues;
            NoAllocFunction* callable;
            ~Recycle() {
                *callable = nullptr;
                if (!queues.freePool.PushFromAnyThread(callable)) {
                    delete callable;
                }
            }
        } recycle{*queues_, callable};
        (*callable)();
    }
    ProcessDelayedInvokes();
}

void UIDispatcher::InvokeAfterDelay(std::function<void()> fn, int milliseconds) {
    const std::int64_t due = clock_() + static_cast<std::int64_t>(milliseconds) * 10000;
    invokeAfterDelayList_.emplace(due, InvokeInfo{new VoidDelegateDispatchedValue(std::move(fn)), {}});
}

void UIDispatcher::InvokeWhenTrue(std::function<void()> fn, std::function<bool()> condition) {
    invokeAfterDelayList_.emplace(
        -1, InvokeInfo{new VoidDelegateDispatchedValue(std::move(fn)), std::move(condition)});
}

void UIDispatcher::ProcessDelayedInvokes() {
    const std::int64_t now = clock_();
    auto it = invokeAfterDelayList_.begin();
    while (it != invokeAfterDelayList_.end()) {
        if (it->first == -1) {
            // A conditional job waits while its condition holds.
            if (it->second.condition && it->second.condition()) {
                ++it;
                continue;
            }
        } else if (it->first > now) {
            break;
        }
        Dispatch* d = it->second.dispatch;
        invokeAfterDelayList_.erase(it);
        Invoke(d);
        // The job may have added or removed entries: start again, against the same now.
        it = invokeAfterDelayList_.begin();
    }
}

void UIDispatcher::BeginInvokeOnAudioThread(const std::function<void()>& fn) {
    auto* job = new std::function<void()>(fn);
    if (!queues_->audioJobs.PushFromAnyThread(job)) {
        delete job; // 1024 jobs already wait: dropped
    }
    FreeFinishedAudioJobs();
}

void UIDispatcher::FreeFinishedAudioJobs() {
    std::function<void()>* job = nullptr;
    while (queues_->finishedAudioJobs.PopFromAnyThread(job)) {
        delete job;
    }
}

void UIDispatcher::ExecuteAudioThreadJobs() {
    std::function<void()>* job = nullptr;
    while (queues_->audioJobs.PopFromAnyThread(job)) {
        // Handed back to the main thread to be freed, even when the job throws.
        struct Finish {
            Queues& queues;
            std::function<void()>* job;
            ~Finish() { queues.finishedAudioJobs.PushFromAnyThread(job); }
        } finish{*queues_, job};
        (*job)();
    }
}

} // namespace Quendra::ThreadUtils
