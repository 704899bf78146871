#include "PaneShim/WindowLayer/Backend.h"
#include "PaneShim/WindowLayer/BackendOffscreen.h"
#include "PaneShim/WindowLayer/PaintDC.h"
#include "PaneShim/WindowLayer/Twinview.h"
#include "PaneShim/WindowLayer/WindowEvents.h"
#include "PaneShim/WindowLayer/tests/WindowCoreTestSupport.h"

#include "PaneShim/WindowLayer/ResourceDialogs.h"

using MessagesTest = WindowCoreTest;

TEST_F(MessagesTest, WindowPosChangedBecomesSizeAndMove) {
    HWND top = CreateTopLevel();
    struct Case {
        bool nullPos;
        UINT flags;
        std::vector<UINT> expected;
    };
    const Case cases[] = {
        {true, 0, {WM_SIZE, WM_MOVE}},  {false, 0, {WM_SIZE, WM_MOVE}},       {false, SWP_NOSIZE, {WM_MOVE}},
        {false, SWP_NOMOVE, {WM_SIZE}}, {false, SWP_NOSIZE | SWP_NOMOVE, {}},
    };
    for (const Case& c : cases) {
        log.clear();
        WINDOWPOS pos{};
        pos.flags = c.flags;
        EXPECT_EQ(DefWindowProc(top, WM_WINDOWPOSCHANGED, 0, c.nullPos ? 0 : reinterpret_cast<LPARAM>(&pos)),
                  1);
        EXPECT_EQ(MessagesOf(top), c.expected) << "flags " << c.flags;
    }
}

TEST_F(MessagesTest, DefaultProcedureAnswers) {
    HWND top = CreateTopLevel();
    HWND child = CreateChild(top, 1, 0, 0, 10, 10);
    HWND grandchild = CreateChild(child, 2, 0, 0, 5, 5);
    log.clear();

    // Passed up the parents (each passes it on by default); the parent's answer is ignored.
    EXPECT_EQ(DefWindowProc(grandchild, WM_CONTEXTMENU, 3, 4), 1);
    EXPECT_EQ(DefWindowProc(grandchild, WM_MOUSEWHEEL, 5, 6), 1);
    EXPECT_EQ(
        Filtered({WM_CONTEXTMENU, WM_MOUSEWHEEL}),
        (std::vector<std::pair<HWND, UINT>>{
            {child, WM_CONTEXTMENU}, {top, WM_CONTEXTMENU}, {child, WM_MOUSEWHEEL}, {top, WM_MOUSEWHEEL}}));
    EXPECT_EQ(log[2].wParam, 5u);
    EXPECT_EQ(log[2].lParam, 6);

    // The gesture message answers with the parent's verdict.
    handler = [&](HWND w, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_QUENDRA_MOUSEXYZWHEEL && w == child) {
            return 7;
        }
        return std::nullopt;
    };
    EXPECT_EQ(DefWindowProc(grandchild, WM_QUENDRA_MOUSEXYZWHEEL, 0, 0), 1);
    EXPECT_EQ(DefWindowProc(top, WM_QUENDRA_MOUSEXYZWHEEL, 0, 0), 0) << "no parent";
    EXPECT_EQ(DefWindowProc(nullptr, WM_QUENDRA_MOUSEXYZWHEEL, 0, 0), 1);
    handler = nullptr;

    EXPECT_EQ(DefWindowProc(top, WM_CLOSE, 0, 0), 1);
    EXPECT_EQ(DefWindowProc(top, WM_KEYDOWN, 'A', 0), 1);
    EXPECT_EQ(DefWindowProc(top, WM_SYSCOMMAND, 0xF020, 0), 1);
    EXPECT_EQ(DefWindowProc(top, WM_SETTEXT, 0, 0), 1);
    EXPECT_EQ(DefWindowProc(top, WM_USER + 5, 0, 0), 0);
    EXPECT_EQ(DefWindowProc(top, WM_PAINT, 0, 0), 0);

    HFONT font = reinterpret_cast<HFONT>(0x1234);
    EXPECT_EQ(DefWindowProc(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0), 1);
    EXPECT_EQ(DefWindowProc(child, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(font));
    DefWindowProc(child, WM_SETFONT, 0, 0);
    EXPECT_EQ(DefWindowProc(child, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(PaneShimSystemFont()))
        << "back to the system font";
}

TEST_F(MessagesTest, SysCommandCloseAnswersByTheCloseResult) {
    HWND top = CreateTopLevel();
    LRESULT closeAnswer = 1;
    handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_CLOSE) {
            return closeAnswer;
        }
        return std::nullopt;
    };
    EXPECT_EQ(DefWindowProc(top, WM_SYSCOMMAND, SC_CLOSE, 0), 0);
    closeAnswer = 0;
    EXPECT_EQ(DefWindowProc(top, WM_SYSCOMMAND, SC_CLOSE | 0x10000, 0), 1)
        << "only the low word is the command";
}

TEST_F(MessagesTest, SendingToNothingCallsNothing) {
    EXPECT_EQ(SendMessage(nullptr, WM_USER, 0, 0), 0);
    EXPECT_EQ(SendDlgItemMessage(nullptr, 1, WM_USER, 0, 0), 0);
    DWORD_PTR out = 77;
    EXPECT_EQ(SendMessageTimeout(nullptr, WM_USER, 0, 0, 0, 100, &out), 0);
    EXPECT_EQ(out, 77u);

    // A window whose class was unregistered finds an empty slot.
    static int calls = 0;
    WNDCLASS wc{};
    wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        ++calls;
        return DefWindowProc(w, m, wp, lp);
    };
    wc.lpszClassName = "Doomed";
    RegisterClass(&wc);
    HWND top = CreateTopLevel();
    HWND child = CreateWindowEx(0, "Doomed", "", WS_CHILD, 0, 0, 10, 10, top, reinterpret_cast<HMENU>(4),
                                nullptr, nullptr);
    UnregisterClass("Doomed");
    calls = 0;
    EXPECT_EQ(SendMessage(child, WM_USER, 0, 0), 0);
    EXPECT_EQ(SendDlgItemMessage(top, 4, WM_USER, 0, 0), 0);
    EXPECT_EQ(calls, 0);
}

TEST_F(MessagesTest, CaptureChangesAreAnnounced) {
    HWND top = CreateTopLevel();
    HWND a = CreateChild(top, 1, 0, 0, 10, 10);
    HWND b = CreateChild(top, 2, 0, 0, 10, 10);
    log.clear();
    EXPECT_EQ(SetCapture(a), nullptr);
    EXPECT_TRUE(log.empty()) << "no previous capture window";
    EXPECT_EQ(SetCapture(a), a);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].window, a);
    EXPECT_EQ(log[0].lParam, reinterpret_cast<LPARAM>(a)) << "names itself when it keeps the capture";
    EXPECT_EQ(SetCapture(b), a);
    EXPECT_EQ(log.back().window, a);
    EXPECT_EQ(log.back().lParam, reinterpret_cast<LPARAM>(b));
    log.clear();
    ReleaseCapture();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].window, b);
    EXPECT_EQ(log[0].message, WM_CAPTURECHANGED);
    EXPECT_EQ(log[0].lParam, reinterpret_cast<LPARAM>(b));
    EXPECT_EQ(GetCapture(), nullptr);
    log.clear();
    ReleaseCapture();
    EXPECT_TRUE(log.empty());
}

TEST_F(MessagesTest, InvalidationsWhileSuspendedAreCollectedOnce) {
    if (usingGtk) {
        GTEST_SKIP() << "reads the offscreen window's pending drawing";
    }
    HWND top = CreateTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND child = CreateChild(top, 1, 10, 20, 30, 40);
    HWND doomed = CreateChild(top, 2, 0, 0, 5, 5);
    auto* platform = static_cast<OffscreenWindow*>(AsOwnWindow(top)->cocoaWindow.window);
    ProcessRunLoopFor(0);
    ASSERT_TRUE(platform->PendingDirtyRect().IsEmpty());

    suspendUIUpdates = 1;
    RECT r{1, 1, 2, 2};
    EXPECT_EQ(InvalidateRect(child, &r, FALSE), 1);
    EXPECT_EQ(InvalidateRect(child, nullptr, true), 1);
    InvalidateRect(doomed, nullptr, FALSE);
    EXPECT_TRUE(platform->PendingDirtyRect().IsEmpty()) << "nothing is marked while suspended";
    DestroyWindow(doomed);
    ProcessRunLoopFor(0); // the destroyed view is freed and leaves the set
    suspendUIUpdatesPassepartout = 1;
    InvalidateRect(top, &r, FALSE);
    EXPECT_EQ(platform->PendingDirtyRect(), (FrameRect{1, 1, 1, 1}))
        << "the pass-through flag lets it through";
    suspendUIUpdatesPassepartout = 0;
    platform->Flush();
    suspendUIUpdates = 0;
    InvalidateViewsInvalidatedWhileSuspended();
    EXPECT_EQ(platform->PendingDirtyRect(), (FrameRect{10, 20, 30, 40})) << "the whole child, once";
    EXPECT_EQ(InvalidateRect(nullptr, nullptr, FALSE), 0);
    EXPECT_EQ(RedrawWindow(nullptr, nullptr, nullptr, 0), 0);
}

TEST_F(MessagesTest, SystemQueries) {
    if (usingGtk) {
        GTEST_SKIP() << "describes its own screens";
    }
    TheOffscreenBackend().SetScreens({
        ScreenInfo{FrameRect{0, 0, 1440, 900}, FrameRect{0, 25, 1440, 875}},
        ScreenInfo{FrameRect{1440, -200, 1920, 1080}, FrameRect{1440, -200, 1920, 1080}},
    });
    EXPECT_EQ(GetSystemMetrics(0), 1440);
    EXPECT_EQ(GetSystemMetrics(1), 900);
    EXPECT_EQ(GetSystemMetrics(4), 24);
    EXPECT_EQ(GetSystemMetrics(16), 1440);
    EXPECT_EQ(GetSystemMetrics(17), 875);
    EXPECT_EQ(GetSystemMetrics(21), 10);
    EXPECT_EQ(GetSystemMetrics(76), 0);
    EXPECT_EQ(GetSystemMetrics(77), -200);
    EXPECT_EQ(GetSystemMetrics(78), 3360);
    EXPECT_EQ(GetSystemMetrics(79), 1100);
    EXPECT_EQ(GetSystemMetrics(2), 0);
    RECT work{};
    EXPECT_TRUE(SystemParametersInfo(100, 0, &work, 0));
    EXPECT_EQ(work.top, 25);
    EXPECT_EQ(work.bottom, 900);
    EXPECT_EQ(work.right, 1440);
    RECT untouched{1, 2, 3, 4};
    EXPECT_FALSE(SystemParametersInfo(101, 0, &untouched, 0));
    EXPECT_EQ(untouched.left, 1);
    for (auto [index, colour] : {std::pair{2, 0x5F5F5Fu},
                                 {4, 0x7F0000u},
                                 {9, 0x7F3C3Cu},
                                 {15, 0xCFCFCFu},
                                 {17, 0x7F7F7Fu},
                                 {27, 0x9F9F9Fu},
                                 {5, 0u}}) {
        EXPECT_EQ(GetSysColor(index), colour) << index;
    }
    TheOffscreenBackend().SetScreens({});
    EXPECT_EQ(GetSystemMetrics(0), 0);
    TheOffscreenBackend() = OffscreenBackend();
}

TEST_F(MessagesTest, KeyHookAndShortcutsComeBeforeTheWindow) {
    HWND top = CreateTopLevel();
    static UINT hookedKey = 0;
    static bool hookConsumes = false;
    Twinview::SetWindowsHookEx(
        WH_GETMESSAGE,
        [](int code, WPARAM, LPARAM message) -> LRESULT {
            if (code < 0) {
                return 0;
            }
            hookedKey = static_cast<UINT>(reinterpret_cast<MSG*>(message)->wParam);
            Twinview::SetHookMessageHandled(hookConsumes);
            return 0;
        },
        nullptr, 0);
    log.clear();
    EXPECT_FALSE(RouteKeyMessage(top, WM_KEYDOWN, 'A', 0));
    EXPECT_EQ(hookedKey, static_cast<UINT>('A'));
    EXPECT_EQ(MessagesOf(top), (std::vector<UINT>{WM_KEYDOWN}));
    hookConsumes = true;
    log.clear();
    EXPECT_TRUE(RouteKeyMessage(top, WM_KEYDOWN, 'B', 0));
    EXPECT_TRUE(log.empty());
    hookConsumes = false;
    Twinview::SetShortcutDispatchFunction([](MSG* m) { return m->wParam == 'S' ? 1 : 0; });
    EXPECT_TRUE(RouteKeyMessage(top, WM_KEYDOWN, 'S', 0));
    EXPECT_TRUE(log.empty());
    Twinview::SetShortcutDispatchFunction(nullptr);

    // The focused-window route: a zero answer means handled.
    handler = [](HWND, UINT, WPARAM, LPARAM) -> std::optional<LRESULT> { return 0; };
    EXPECT_TRUE(RouteWMKeyDownToFocusedWnd(top, WM_KEYDOWN, 'C', 0));
    EXPECT_TRUE(RouteWMKeyDownToFocusedWnd(GetViewFromHWND(top), WM_KEYDOWN, 'C', 0));
    EXPECT_FALSE(RouteWMKeyDownToFocusedWnd(nullptr, WM_KEYDOWN, 'C', 0));
    handler = nullptr;
    EXPECT_FALSE(RouteWMKeyDownToFocusedWnd(top, WM_KEYDOWN, 'C', 0)) << "the default procedure answers 1";
}

TEST_F(MessagesTest, StringsComeFromTheBoundLanguageLibrary) {
    EXPECT_STREQ(Twinview::DoLoadResourceStringQuendra(20), "");
    ASSERT_TRUE(Twinview::BindResourcesDll(TestLanguageLibrary()));
    EXPECT_STREQ(Twinview::DoLoadResourceStringQuendra(20), "Seven");
    EXPECT_STREQ(Twinview::DoLoadResourceStringQuendra(21), "") << "never null";
    Twinview::UnBindResourcesDll();
    EXPECT_STREQ(Twinview::DoLoadResourceStringQuendra(20), "");
}
