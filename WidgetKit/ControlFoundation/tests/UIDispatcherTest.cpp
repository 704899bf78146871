#include "WidgetKit/ControlFoundation/UIDispatcher.h"

#include "Bedrock/FrameworkBase/Platform.h"
#include "PaneShim/WindowLayer/Message.h"
#include "PaneShim/WindowLayer/RunLoop.h"
#include "PaneShim/WindowLayer/Window.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <thread>

// Every allocation and free of a thread that asks for it is counted, so a
// test can prove that a path does neither.
namespace {
thread_local bool countAllocations = false;
thread_local int allocationEvents = 0;
} // namespace

void* operator new(std::size_t size) {
    if (countAllocations) {
        ++allocationEvents;
    }
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    if (p && countAllocations) {
        ++allocationEvents;
    }
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

using namespace Quendra::ThreadUtils;

namespace {
std::int64_t virtualTicks = 0;

LRESULT HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_QUENDRA_DISPATCH_INVOKE:
        UIDispatcher::_instance->InvokeNow(wParam);
        return 0;
    case WM_QUENDRA_DISPATCH_BEGIN:
        UIDispatcher::_instance->InvokeNowAsync(wParam);
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

// Counts its runs and deletions; can fail the way a capturing item does.
struct CountingDispatch : Dispatch {
    int runs = 0;
    int deletes = 0;
    bool fail = false;
    std::exception_ptr error;
    void Run() override {
        ++runs;
        if (fail) {
            error = std::make_exception_ptr(std::runtime_error("captured"));
        }
    }
    bool HasThrown() override { return error != nullptr; }
    void ReThrow() override { std::rethrow_exception(error); }
    void DoDelete() override { ++deletes; }
};

class UIDispatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMainRunLoop(g_main_context_default());
        WNDCLASS wc{};
        wc.lpfnWndProc = HostProc;
        wc.lpszClassName = "DispatcherHost";
        RegisterClass(&wc);
        mainWindow = CreateWindowEx(0, "DispatcherHost", "Host", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                                    nullptr);
        UIDispatcher::_instance = new UIDispatcher(mainWindow);
        dispatcher = UIDispatcher::_instance;
        virtualTicks = 133'000'000'000'000'000;
        dispatcher->SetClockForTesting([] { return virtualTicks; });
    }

    void TearDown() override {
        ProcessRunLoopFor(0);
        delete UIDispatcher::_instance;
        UIDispatcher::_instance = nullptr;
        DestroyWindow(mainWindow);
        ProcessRunLoopFor(0);
        UnregisterClass("DispatcherHost");
    }

    // Pumps the main run loop until the condition holds (bounded).
    static bool PumpUntil(const std::function<bool()>& condition) {
        for (int i = 0; i < 400 && !condition(); ++i) {
            ProcessRunLoopFor(5);
        }
        return condition();
    }

    HWND mainWindow = nullptr;
    UIDispatcher* dispatcher = nullptr;
};
} // namespace

TEST_F(UIDispatcherTest, InvokeRunsOnTheMainThreadAndWaits) {
    EXPECT_FALSE(dispatcher->InvokeRequired());
    bool ran = false;
    dispatcher->Invoke([&] { ran = true; });
    EXPECT_TRUE(ran) << "on the main thread it runs at once";

    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> returned{false};
    std::atomic<bool> requiredOffMain{false};
    std::thread worker([&] {
        requiredOffMain = dispatcher->InvokeRequired();
        dispatcher->Invoke([&] { ranOnMain = Quendra::Threading::IsMainThread(); });
        returned = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(requiredOffMain);
    EXPECT_TRUE(ranOnMain);
}

TEST_F(UIDispatcherTest, InvokeCarriesCapturedExceptionsBackToTheCaller) {
    CountingDispatch item;
    item.fail = true;
    std::atomic<bool> caught{false};
    std::thread worker([&] {
        try {
            dispatcher->Invoke(&item);
        } catch (const std::runtime_error& e) {
            caught = std::string(e.what()) == "captured";
        }
    });
    ASSERT_TRUE(PumpUntil([&] { return caught.load(); }));
    worker.join();
    EXPECT_EQ(item.runs, 1);
    EXPECT_EQ(item.deletes, 1);

    EXPECT_THROW(dispatcher->Invoke(std::function<void()>()), std::bad_function_call);
    EXPECT_THROW(dispatcher->InvokeNowOrBeginIfRequired(std::function<void()>()), std::bad_function_call);
}

TEST_F(UIDispatcherTest, BeginInvokeRunsLaterAndTerminateDropsWork) {
    std::vector<int> order;
    dispatcher->BeginInvoke([&] { order.push_back(1); });
    CountingDispatch item;
    dispatcher->BeginInvoke(&item);
    dispatcher->InvokeNowOrBeginIfRequired([&] { order.push_back(0); });
    EXPECT_EQ(order, (std::vector<int>{0})) << "the main-thread form runs before returning";
    ProcessRunLoopFor(0);
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    EXPECT_EQ(item.runs, 1);
    EXPECT_EQ(item.deletes, 1);

    // Posted before Terminate, delivered after: deleted without running.
    CountingDispatch late;
    dispatcher->BeginInvoke(&late);
    std::thread worker([&] { dispatcher->BeginInvoke([&] { order.push_back(2); }); });
    worker.join();
    dispatcher->Terminate();
    CountingDispatch dropped;
    dispatcher->BeginInvoke(&dropped);
    dispatcher->BeginInvoke([&] { order.push_back(3); });
    ProcessRunLoopFor(0);
    EXPECT_EQ(late.runs, 0);
    EXPECT_EQ(late.deletes, 1);
    EXPECT_EQ(dropped.runs, 0);
    EXPECT_EQ(dropped.deletes, 1);
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    bool invoked = false;
    dispatcher->Invoke([&] { invoked = true; });
    EXPECT_TRUE(invoked) << "synchronous work still runs after Terminate";
}

TEST_F(UIDispatcherTest, WithoutAMainWindowNothingRunsButItemsAreDeleted) {
    dispatcher->OnDestroyMainWindow();
    CountingDispatch sent, posted;
    dispatcher->Invoke(&sent);
    dispatcher->BeginInvoke(&posted);
    ProcessRunLoopFor(0);
    EXPECT_EQ(sent.runs, 0);
    EXPECT_EQ(sent.deletes, 1);
    EXPECT_EQ(posted.runs, 0);
    EXPECT_EQ(posted.deletes, 1);
    CountingDispatch direct;
    dispatcher->InvokeNowOrSendIfRequired(&direct);
    EXPECT_EQ(direct.runs, 1) << "on the main thread it needs no window";
    EXPECT_EQ(direct.deletes, 1);
}

TEST_F(UIDispatcherTest, PoolTakes8192CallsThenFallsBackToAPost) {
    int ran = 0;
    std::thread producer([&] {
        for (std::size_t i = 0; i < UIDispatcher::kPoolSize + 1; ++i) {
            dispatcher->BeginInvokeNoAlloc([&ran] { ++ran; });
        }
    });
    producer.join();
    ProcessRunLoopFor(0);
    EXPECT_EQ(ran, 1) << "only the overflow went through a posted message";
    dispatcher->HandleNoAllocMessages();
    EXPECT_EQ(ran, static_cast<int>(UIDispatcher::kPoolSize) + 1);
    // Every callable went back to the pool.
    for (std::size_t i = 0; i < UIDispatcher::kPoolSize; ++i) {
        dispatcher->BeginInvokeNoAlloc([&ran] { ++ran; });
    }
    ProcessRunLoopFor(0);
    dispatcher->HandleNoAllocMessages();
    EXPECT_EQ(ran, 2 * static_cast<int>(UIDispatcher::kPoolSize) + 1);
}

TEST_F(UIDispatcherTest, TheAudioThreadNeverAllocatesOrFrees) {
    std::atomic<int> audioRuns{0};
    for (int i = 0; i < 10; ++i) {
        dispatcher->BeginInvokeOnAudioThread([&audioRuns] { ++audioRuns; });
    }
    int mainRuns = 0;
    int audioThreadEvents = -1;
    std::thread audio([&] {
        countAllocations = true;
        allocationEvents = 0;
        struct Payload {
            double values[6];
        } payload{{1, 2, 3, 4, 5, 6}};
        for (int i = 0; i < 100; ++i) {
            dispatcher->BeginInvokeNoAlloc(
                [&mainRuns, payload] { mainRuns += payload.values[0] > 0 ? 1 : 0; });
        }
        dispatcher->ExecuteAudioThreadJobs();
        dispatcher->ExecuteAudioThreadJobs(); // nothing left: still nothing allocated
        audioThreadEvents = allocationEvents;
        countAllocations = false;
    });
    audio.join();
    EXPECT_EQ(audioThreadEvents, 0);
    EXPECT_EQ(audioRuns, 10);
    dispatcher->HandleNoAllocMessages();
    EXPECT_EQ(mainRuns, 100);
    // The finished jobs are freed by the main thread at its next hand-over.
    dispatcher->BeginInvokeOnAudioThread([] {});
    dispatcher->ExecuteAudioThreadJobs();
}

TEST_F(UIDispatcherTest, AFullAudioQueueDropsTheJob) {
    int runs = 0;
    for (std::size_t i = 0; i < UIDispatcher::kAudioQueueSize + 1; ++i) {
        dispatcher->BeginInvokeOnAudioThread([&runs] { ++runs; });
    }
    dispatcher->ExecuteAudioThreadJobs();
    EXPECT_EQ(runs, static_cast<int>(UIDispatcher::kAudioQueueSize));
}

TEST_F(UIDispatcherTest, DelayedJobsRunInDueOrderOnTheRefreshTick) {
    std::vector<int> order;
    dispatcher->InvokeAfterDelay([&] { order.push_back(1); }, 0);
    EXPECT_TRUE(order.empty()) << "not at once";
    dispatcher->InvokeAfterDelay([&] { order.push_back(3); }, 20);
    dispatcher->InvokeAfterDelay([&] { order.push_back(2); }, 0);
    dispatcher->HandleNoAllocMessages();
    EXPECT_EQ(order, (std::vector<int>{1, 2})) << "equal due times keep their order";
    virtualTicks += 19 * 10000;
    dispatcher->HandleNoAllocMessages();
    EXPECT_EQ(order.size(), 2u);
    virtualTicks += 10000;
    dispatcher->HandleNoAllocMessages();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(UIDispatcherTest, JobsAddedByAJobRunInThePassOnlyWhenAlreadyDue) {
    std::vector<std::string> ran;
    dispatcher->InvokeAfterDelay(
        [&] {
            ran.push_back("outer");
            dispatcher->InvokeAfterDelay([&] { ran.push_back("same tick"); }, 0);
        },
        0);
    dispatcher->HandleNoAllocMessages();
    EXPECT_EQ(ran, (std::vector<std::string>{"outer", "same tick"})) << "its due time equals the pass's now";

    ran.clear();
    dispatcher->InvokeAfterDelay(
        [&] {
            ran.push_back("outer");
            virtualTicks += 1; // the clock moved while the job ran
            dispatcher->InvokeAfterDelay([&] { ran.push_back("next tick"); }, 0);
        },
        0);
    dispatcher->HandleNoAllocMessages();
    EXPECT_EQ(ran, (std::vector<std::string>{"outer"}));
    dispatcher->HandleNoAllocMessages();
    EXPECT_EQ(ran, (std::vector<std::string>{"outer", "next tick"}));
}

TEST_F(UIDispatcherTest, ConditionalJobsWaitWithoutBlockingTimedOnes) {
    bool waiting = true;
    int conditional = 0, timed = 0, forever = 0;
    dispatcher->InvokeWhenTrue([&] { ++forever; }, [] { return true; });
    dispatcher->InvokeWhenTrue([&] { ++conditional; }, [&] { return waiting; });
    dispatcher->InvokeAfterDelay([&] { ++timed; }, 0);
    dispatcher->HandleNoAllocMessages();
    EXPECT_EQ(timed, 1);
    EXPECT_EQ(conditional, 0);
    waiting = false;
    dispatcher->HandleNoAllocMessages();
    dispatcher->HandleNoAllocMessages();
    EXPECT_EQ(conditional, 1) << "runs once, on the first pass its condition is false";
    EXPECT_EQ(forever, 0);
}
