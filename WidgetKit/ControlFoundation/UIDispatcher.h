#pragma once

// Moves work onto the main (UI) thread, and a little onto the audio thread:
// synchronously or asynchronously through the host's main window (messages
// 1224 and 1225), through a preallocated lock-free pool that the main thread
// drains on its refresh timer (for threads that must not allocate), through
// delayed and conditional jobs, and through lock-free queues the audio
// callback drains once per buffer.
//
// Threads: any thread may call Invoke, BeginInvoke, the *IfRequired calls,
// BeginInvokeNoAlloc and InvokeRequired. The audio thread calls only
// BeginInvokeNoAlloc (which does not allocate while the pool lasts) and
// ExecuteAudioThreadJobs (which never allocates, frees, locks or waits).
// Everything else is main-thread only.

#include "Bedrock/FrameworkBase/Win32Types.h"
#include "Bedrock/Realtime/LockFreeQueue.h"
#include "WidgetKit/ControlFoundation/Dispatch.h"
#include "WidgetKit/ControlFoundation/InplaceFunction.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace Quendra::ThreadUtils {

class UIDispatcher {
public:
    using NoAllocFunction = stdext::inplace_function<void(), 64, 16>;
    static constexpr std::size_t kPoolSize = 8192;
    static constexpr std::size_t kAudioQueueSize = 1024;

    // The process's instance, made by the host with its main window.
    static UIDispatcher* _instance;

    // On the main thread: records it as the main thread and fills the pool (allocates).
    explicit UIDispatcher(WindowImpl* mainWindow);
    // Hosts never free the instance; tests may.
    ~UIDispatcher();
    UIDispatcher(const UIDispatcher&) = delete;
    UIDispatcher& operator=(const UIDispatcher&) = delete;

    void Terminate();
    void OnDestroyMainWindow();
    bool InvokeRequired() const;

    // Runs the item on the main thread and waits (allocates the message hand-over).
    void Invoke(Dispatch* d);
    void Invoke(std::function<void()> fn);
    void InvokeNowOrSendIfRequired(Dispatch* d);
    // The main window's answer to message 1224.
    void InvokeNow(WPARAM wParam);

    // Posts the item (allocates).
    void BeginInvoke(Dispatch* d);
    void BeginInvoke(std::function<void()> fn);
    void InvokeNowOrBeginIfRequired(Dispatch* d);
    void InvokeNowOrBeginIfRequired(std::function<void()> fn);
    // The main window's answer to message 1225.
    void InvokeNowAsync(WPARAM wParam);

    // No allocation while the pool lasts; then falls back to BeginInvoke.
    void BeginInvokeNoAlloc(const NoAllocFunction& fn);
    // Main thread, on every refresh tick: pooled work, then the delayed jobs.
    void HandleNoAllocMessages();

    void InvokeAfterDelay(std::function<void()> fn, int milliseconds);
    void InvokeWhenTrue(std::function<void()> fn, std::function<bool()> condition);
    void ProcessDelayedInvokes();

    // Main thread: queues a job for the audio thread (allocates) and frees finished ones.
    void BeginInvokeOnAudioThread(const std::function<void()>& fn);
    // Audio thread, once per buffer.
    void ExecuteAudioThreadJobs();

    // The clock of delayed jobs (100 ns ticks); tests install their own.
    using Clock = std::int64_t (*)();
    void SetClockForTesting(Clock clock) { clock_ = clock; }

private:
    struct InvokeInfo {
        Dispatch* dispatch;
        std::function<bool()> condition;
    };
    struct Queues {
        Quendra::LockFreeQueue<NoAllocFunction*, kPoolSize> freePool;
        Quendra::LockFreeQueue<NoAllocFunction*, kPoolSize> pending;
        Quendra::LockFreeQueue<std::function<void()>*, kAudioQueueSize> audioJobs;
        Quendra::LockFreeQueue<std::function<void()>*, kAudioQueueSize> finishedAudioJobs;
    };

    // On the main thread runs and deletes d at once; elsewhere hands it on.
    void RunHereOr(Dispatch* d, void (UIDispatcher::*elsewhere)(Dispatch*));
    WindowImpl* MainWindow() const { return mainWindow_.load(std::memory_order_acquire); }
    void FreeFinishedAudioJobs();

    std::atomic<WindowImpl*> mainWindow_;
    std::atomic<bool> terminated_{false};
    std::unique_ptr<Queues> queues_;
    std::multimap<std::int64_t, InvokeInfo> invokeAfterDelayList_;
    Clock clock_;
};

} // namespace Quendra::ThreadUtils
