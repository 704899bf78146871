#include "PaneShim/WindowLayer/Message.h"

#include "Bedrock/FrameworkBase/Platform.h"
#include "PaneShim/WindowLayer/Backend.h"
#include "PaneShim/WindowLayer/PaintDC.h"
#include "PaneShim/WindowLayer/RunLoop.h"
#include "PaneShim/WindowLayer/Twinview.h"
#include "PaneShim/WindowLayer/Window.h"
#include "PaneShim/WindowLayer/WindowImpl.h"

#include <set>

std::uint8_t suspendUIUpdates = 0;
std::uint8_t suspendUIUpdatesPassepartout = 0;

namespace {
HWND hwndCaptureWindow = nullptr;

// Views invalidated while updates are suspended; a view leaves the set when it is freed.
std::set<ViewBase*>& ViewsInvalidatedWhileSuspended() {
    static std::set<ViewBase*> views;
    return views;
}

LRESULT SendOnMainThread(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    if (WindowImplO* window = AsOwnWindow(handle)) {
        // A window whose class was unregistered finds an empty slot: nothing is called.
        WNDPROC proc = WindowProcOf(window);
        return proc ? proc(window, message, wParam, lParam) : 0;
    }
    return Twinview::SendMessage(handle, message, wParam, lParam);
}

FrameRect ToFrame(const RECT& r) {
    return FrameRect{double(r.left), double(r.top), double(r.right - r.left), double(r.bottom - r.top)};
}
} // namespace

void PaneShimForgetSuspendedView(ViewBase* view) {
    ViewsInvalidatedWhileSuspended().erase(view);
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!window) {
        return 0;
    }
    if (Quendra::Threading::mainThreadId != 0 && !Quendra::Threading::IsMainThread()) {
        // Window procedures run on the main thread only: the caller waits for it.
        LRESULT result = 0;
        PerformOnMainThreadAndWait([&] { result = SendOnMainThread(window, message, wParam, lParam); });
        return result;
    }
    return SendOnMainThread(window, message, wParam, lParam);
}

LRESULT SendDlgItemMessage(HWND window, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!window) {
        return 0;
    }
    return SendMessage(GetDlgItem(window, id), message, wParam, lParam);
}

LRESULT SendMessageTimeout(HWND, UINT, WPARAM, LPARAM, UINT, UINT, DWORD_PTR*) {
    return 0;
}

bool RouteWMKeyDownToFocusedWnd(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowImplO* window = AsOwnWindow(handle);
    if (NavigatorView* view = AsNavigatorView(handle)) {
        window = view->Window();
    }
    if (!window) {
        return false;
    }
    return SendMessage(window, message, wParam, lParam) == 0;
}

LRESULT DefWindowProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowImplO* window = AsOwnWindow(handle);
    switch (message) {
    case WM_SIZE:
        InvalidateRect(handle, nullptr, FALSE);
        return 1;
    case WM_SETTEXT:
        if (!lParam) {
            return 1;
        }
        return window ? window->cocoaWindow.SetWindowText(reinterpret_cast<const char*>(lParam)) : 0;
    case WM_CLOSE:
        return 1;
    case WM_SETFONT:
        if (window) {
            window->cocoaWindow.currentFont = wParam ? reinterpret_cast<HFONT>(wParam) : PaneShimSystemFont();
        }
        return 1;
    case WM_GETFONT:
        return window ? reinterpret_cast<LRESULT>(window->cocoaWindow.currentFont) : 0;
    case WM_WINDOWPOSCHANGED: {
        const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (!pos || !(pos->flags & SWP_NOSIZE)) {
            SendMessage(handle, WM_SIZE, 0, 0);
        }
        if (!pos || !(pos->flags & SWP_NOMOVE)) {
            SendMessage(handle, WM_MOVE, 0, 0);
        }
        return 1;
    }
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL:
        if (HWND parent = GetParent(handle)) {
            SendMessage(parent, message, wParam, lParam);
        }
        return 1;
    case WM_KEYDOWN:
        return 1;
    case WM_SYSCOMMAND:
        if (LOWORD(wParam) == SC_CLOSE) {
            return SendMessage(handle, WM_CLOSE, 0, 0) == 0 ? 1 : 0;
        }
        return 1;
    case WM_QUENDRA_MOUSEXYZWHEEL: {
        if (!handle) {
            return 1;
        }
        HWND parent = GetParent(handle);
        if (!parent) {
            return 0;
        }
        return SendMessage(parent, message, wParam, lParam) != 0 ? 1 : 0;
    }
    default:
        return 0;
    }
}

LRESULT DefFrameProc(HWND window, HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(window, message, wParam, lParam);
}

LRESULT DefMDIChildProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(window, message, wParam, lParam);
}

HDC BeginPaint(HWND handle, PAINTSTRUCT* ps) {
    WindowImplO* window = AsOwnWindow(handle);
    if (!window || !ps) {
        return nullptr;
    }
    *ps = PAINTSTRUCT{};
    ps->hdc = CreatePaintDC();
    if (NavigatorView* view = window->cocoaWindow.mainView) {
        const FrameRect& r = view->lastDirtyRect;
        ps->rcPaint = RECT{static_cast<LONG>(r.x), static_cast<LONG>(r.y), static_cast<LONG>(r.x + r.width),
                           static_cast<LONG>(r.y + r.height)};
    }
    return ps->hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* ps) {
    return ps ? ReleasePaintDC(ps->hdc) : 0;
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL) {
    if (!window) {
        return 0;
    }
    ViewBase* view = AsView(GetViewFromHWND(window));
    if (!view) {
        return 1;
    }
    if (suspendUIUpdates == 1 && suspendUIUpdatesPassepartout == 0) {
        ViewsInvalidatedWhileSuspended().insert(view);
        return 1;
    }
    if (rect) {
        const FrameRect area = ToFrame(*rect);
        view->SetNeedsDisplay(&area);
    } else {
        view->SetNeedsDisplay(nullptr);
    }
    return 1;
}

BOOL InvalidateRect(HWND window, const RECT* rect, bool erase) {
    return InvalidateRect(window, rect, static_cast<BOOL>(erase));
}

BOOL RedrawWindow(HWND window, const RECT* rect, HRGN, UINT) {
    return window ? InvalidateRect(window, rect, FALSE) : 0;
}

void InvalidateRectDrawNow(HWND window, const RECT*, BOOL) {
    if (ViewBase* view = AsView(GetViewFromHWND(window))) {
        view->SetNeedsDisplay(nullptr);
    }
}

void InvalidateViewsInvalidatedWhileSuspended() {
    std::set<ViewBase*> views;
    views.swap(ViewsInvalidatedWhileSuspended());
    for (ViewBase* view : views) {
        view->SetNeedsDisplay(nullptr);
    }
}

void SetHWNDToDebugInvalidateCalls(HWND) {}

void GetClientRect(HWND handle, RECT* rect) {
    if (!rect) {
        return;
    }
    if (WindowImplO* window = AsOwnWindow(handle)) {
        *rect = RECT{0, 0, 0, 0};
        if (NavigatorView* view = window->cocoaWindow.mainView) {
            rect->right = static_cast<LONG>(view->Frame().width);
            rect->bottom = static_cast<LONG>(view->Frame().height);
        }
        return;
    }
    Twinview::GetClientRect(handle, rect);
}

HWND GetCapture() {
    return hwndCaptureWindow;
}

HWND SetCapture(HWND window) {
    HWND previous = hwndCaptureWindow;
    SendMessage(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
    hwndCaptureWindow = window;
    return previous;
}

void ReleaseCapture() {
    if (HWND capture = hwndCaptureWindow) {
        SendMessage(capture, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(capture));
        hwndCaptureWindow = nullptr;
    }
}

void PaneShimClearCaptureSilently() {
    hwndCaptureWindow = nullptr;
}

int GetSystemMetrics(int index) {
    const std::vector<ScreenInfo> screens = CurrentBackend().Screens();
    if (screens.empty()) {
        return 0;
    }
    const ScreenInfo& main = screens.front();
    FrameRect all;
    for (const ScreenInfo& screen : screens) {
        all = all.Union(screen.frame);
    }
    switch (index) {
    case 0:
        return static_cast<int>(main.frame.width);
    case 1:
        return static_cast<int>(main.frame.height);
    case 4:
        return 24;
    case 16:
        return static_cast<int>(main.visibleFrame.width);
    case 17:
        return static_cast<int>(main.visibleFrame.height);
    case 21:
        return 10;
    case 76:
        return static_cast<int>(all.x);
    case 77:
        return static_cast<int>(all.y);
    case 78:
        return static_cast<int>(all.width);
    case 79:
        return static_cast<int>(all.height);
    default:
        return 0;
    }
}

bool SystemParametersInfo(UINT action, UINT, void* pointer, UINT) {
    constexpr UINT kGetWorkArea = 100;
    if (action != kGetWorkArea || !pointer) {
        return false;
    }
    const std::vector<ScreenInfo> screens = CurrentBackend().Screens();
    if (screens.empty()) {
        return false;
    }
    const FrameRect& v = screens.front().visibleFrame;
    *static_cast<RECT*>(pointer) = RECT{static_cast<LONG>(v.x), static_cast<LONG>(v.y),
                                        static_cast<LONG>(v.x + v.width), static_cast<LONG>(v.y + v.height)};
    return true;
}

COLORREF GetSysColor(int index) {
    switch (index) {
    case 2:
        return 0x5F5F5F;
    case 4:
        return 0x7F0000;
    case 9:
        return 0x7F3C3C;
    case 15:
        return 0xCFCFCF;
    case 17:
        return 0x7F7F7F;
    case 27:
        return 0x9F9F9F;
    default:
        return 0;
    }
}

int GetScrollInfo(HWND, int, SCROLLINFO*) {
    return 0;
}

int SetScrollInfo(HWND, int, const SCROLLINFO*, BOOL) {
    return 0;
}
