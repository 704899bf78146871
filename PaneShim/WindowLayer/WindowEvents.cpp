#include "PaneShim/WindowLayer/WindowEvents.h"

#include "PaneShim/WindowLayer/Backend.h"
#include "PaneShim/WindowLayer/DragDrop.h"
#include "PaneShim/WindowLayer/Message.h"
#include "PaneShim/WindowLayer/Twinview.h"
#include "PaneShim/WindowLayer/Window.h"
#include "PaneShim/WindowLayer/WindowServices.h"

namespace {
NavigatorView* grabbedView = nullptr; // took the last button press
NavigatorView* hoveredView = nullptr; // under the pointer
void* scrollEventRef = nullptr;

void Hold(NavigatorView*& slot, NavigatorView* view) {
    if (view) {
        view->Retain();
    }
    if (slot) {
        slot->Release();
    }
    slot = view;
}

LRESULT CallWindow(NavigatorView* view, UINT message, WPARAM wParam, LPARAM lParam) {
    return view && view->Window() ? view->OnSwellMessage(message, wParam, lParam) : 0;
}

POINT ViewToScreen(const ViewBase* view, double x, double y) {
    const FrameRect screen = ViewScreenRect(view);
    return POINT{static_cast<LONG>(screen.x + x), static_cast<LONG>(screen.y + y)};
}

// WM_NCHITTEST up the parent chain: -1 hands the test to the parent.
LRESULT CaptionTest(NavigatorView* view, POINT screen) {
    HWND handle = view->Window();
    LRESULT result = HTCLIENT;
    while (WindowImplO* window = AsOwnWindow(handle)) {
        result = SendMessage(window, WM_NCHITTEST, 0, PackPoint(screen.x, screen.y));
        if (result != HTTRANSPARENT) {
            break;
        }
        handle = GetParent(window);
    }
    return result;
}
} // namespace

LPARAM PackPoint(double x, double y) {
    const auto lo = static_cast<std::uint32_t>(static_cast<std::uint16_t>(static_cast<int>(x)));
    const auto hi = static_cast<std::uint32_t>(static_cast<std::uint16_t>(static_cast<int>(y)));
    return static_cast<LPARAM>(static_cast<std::int32_t>(lo | (hi << 16)));
}

void SendMouseMovement(HWND window, UINT message, WPARAM wParam, int x, int y) {
    HWND capture = GetCapture();
    if (capture && capture != window) {
        ViewBase* from = AsView(GetViewFromHWND(window));
        ViewBase* to = AsView(GetViewFromHWND(capture));
        if (from && to) {
            const FrameRect fromScreen = ViewScreenRect(from);
            const FrameRect toScreen = ViewScreenRect(to);
            x = static_cast<int>(x + fromScreen.x - toScreen.x);
            y = static_cast<int>(y + fromScreen.y - toScreen.y);
        }
        window = capture;
    }
    SendMessage(window, message, wParam, PackPoint(x, y));
}

void ViewLeftMouseDown(NavigatorView* view, double x, double y, int clickCount, unsigned modifiers) {
    if (!view || !view->Window()) {
        return;
    }
    if (modifiers & kMouseControlKey) {
        ViewRightMouseDown(view, x, y);
        return;
    }
    if (CaptionTest(view, ViewToScreen(view, x, y)) == HTCAPTION) {
        // The view acts as a title bar: the button-down is not the window's.
        CaptionClick(view, clickCount, ViewToScreen(view, x, y));
        return;
    }
    DragSourceMouseDown(view, x, y);
    SendMouseMovement(view->Window(), WM_LBUTTONDOWN, 0, static_cast<int>(x), static_cast<int>(y));
}

void ViewLeftMouseUp(NavigatorView* view, double x, double y, int clickCount) {
    if (!view || !view->Window()) {
        return;
    }
    ScopedRetain<ViewBase> hold(view);
    DragSourceMouseUp(view, x, y);
    SendMouseMovement(view->Window(), WM_LBUTTONUP, 0, static_cast<int>(x), static_cast<int>(y));
    if (clickCount == 2 && view->Window()) {
        SendMouseMovement(view->Window(), WM_LBUTTONDBLCLK, 0, static_cast<int>(x), static_cast<int>(y));
    }
    SetDragOff();
}

void ViewRightMouseDown(NavigatorView* view, double x, double y) {
    if (!view || !view->Window()) {
        return;
    }
    ScopedRetain<ViewBase> hold(view);
    SendMouseMovement(view->Window(), WM_RBUTTONDOWN, 0, static_cast<int>(x), static_cast<int>(y));
    if (WindowImplO* window = view->Window()) {
        const POINT screen = ViewToScreen(view, static_cast<int>(x), static_cast<int>(y));
        CallWindow(view, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window), PackPoint(screen.x, screen.y));
    }
}

void ViewRightMouseUp(NavigatorView* view, double x, double y) {
    if (view && view->Window()) {
        SendMouseMovement(view->Window(), WM_RBUTTONUP, 0, static_cast<int>(x), static_cast<int>(y));
    }
}

void ViewMouseMoved(NavigatorView* view, double x, double y, bool dragging) {
    if (view && view->Window()) {
        ScopedRetain<ViewBase> hold(view);
        SendMouseMovement(view->Window(), WM_MOUSEMOVE, dragging ? 1 : 0, static_cast<int>(x),
                          static_cast<int>(y));
        if (dragging) {
            DragSourceMouseDragged(view, x, y);
        }
    }
}

void ViewMouseExited(NavigatorView* view) {
    CallWindow(view, WM_MOUSELEAVE, 0, 0);
}

void ViewScrollWheel(NavigatorView* view, double x, double y, double dx, double dy, double dz, bool precise,
                     void* platformEvent) {
    if (!view || !view->Window()) {
        return;
    }
    QuendraMouseXyzWheel wheel{};
    wheel.kind = 0;
    wheel.precise = precise ? 1 : 0;
    wheel.dx = dx;
    wheel.dy = dy;
    wheel.dz = dz;
    const POINT screen = ViewToScreen(view, static_cast<int>(x), static_cast<int>(y));
    scrollEventRef = platformEvent;
    const LRESULT result = CallWindow(view, WM_QUENDRA_MOUSEXYZWHEEL, reinterpret_cast<WPARAM>(&wheel),
                                      PackPoint(screen.x, screen.y));
    if (result != 0) {
        scrollEventRef = nullptr;
    }
}

void ViewMagnify(NavigatorView* view, double zoom) {
    QuendraMouseXyzWheel wheel{};
    wheel.kind = 1;
    wheel.zoom = zoom;
    CallWindow(view, WM_QUENDRA_MOUSEXYZWHEEL, reinterpret_cast<WPARAM>(&wheel), 0);
}

void* GetCurrentScrollEventRef() {
    return scrollEventRef;
}

NavigatorView* HitTestView(ViewBase* root, double x, double y) {
    if (!root || root->IsHidden()) {
        return nullptr;
    }
    if (!FrameRect{0, 0, root->Frame().width, root->Frame().height}.Contains(x, y)) {
        return nullptr;
    }
    const auto& subviews = root->Subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        const FrameRect& f = (*it)->Frame();
        if (NavigatorView* hit = HitTestView(*it, x - f.x, y - f.y)) {
            return hit;
        }
    }
    return AsNavigatorView(root);
}

// Tells the view under the pointer until now that the pointer left it.
void ChangeHoveredView(NavigatorView* under) {
    if (under == hoveredView) {
        return;
    }
    NavigatorView* left = hoveredView;
    ScopedRetain<ViewBase> holdLeft(left);
    Hold(hoveredView, under);
    ViewMouseExited(left);
    if (PlatformWindow* host = under ? under->RootView()->HostWindow() : nullptr) {
        // The pointer's shape and the tooltip follow the view under it.
        host->SetCursor(CursorForView(under));
        host->SetTooltipText(TooltipForView(under));
    }
}

void RouteMouseEvent(ViewBase* root, MouseEventType type, double x, double y, int clickCount,
                     unsigned modifiers) {
    if (!root) {
        return;
    }
    ScopedRetain<ViewBase> holdRoot(root);
    if (RouteMouseToControl(root, type, x, y, clickCount)) {
        return;
    }
    if (type == MouseEventType::Exited) {
        ChangeHoveredView(nullptr);
        return;
    }
    if (type == MouseEventType::Moved && !grabbedView) {
        ChangeHoveredView(HitTestView(root, x, y));
    }
    NavigatorView* target = grabbedView ? grabbedView : HitTestView(root, x, y);
    if (!target) {
        return;
    }
    ScopedRetain<ViewBase> holdTarget(target);
    target->FromRoot(x, y);
    switch (type) {
    case MouseEventType::LeftDown:
        Hold(grabbedView, target);
        ViewLeftMouseDown(target, x, y, clickCount, modifiers);
        break;
    case MouseEventType::LeftUp:
        Hold(grabbedView, nullptr);
        ViewLeftMouseUp(target, x, y, clickCount);
        break;
    case MouseEventType::RightDown:
        Hold(grabbedView, target);
        ViewRightMouseDown(target, x, y);
        break;
    case MouseEventType::RightUp:
        Hold(grabbedView, nullptr);
        ViewRightMouseUp(target, x, y);
        break;
    case MouseEventType::Moved:
        ViewMouseMoved(target, x, y, grabbedView != nullptr);
        break;
    case MouseEventType::Exited:
        break;
    }
}

void RouteScrollWheel(ViewBase* root, double x, double y, double dx, double dy, double dz, bool precise,
                      void* platformEvent) {
    if (NavigatorView* target = HitTestView(root, x, y)) {
        target->FromRoot(x, y);
        ViewScrollWheel(target, x, y, dx, dy, dz, precise, platformEvent);
    }
}

void RouteMagnify(ViewBase* root, double x, double y, double zoom) {
    ViewMagnify(HitTestView(root, x, y), zoom);
}

bool RouteKeyMessage(HWND target, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg{};
    msg.hwnd = target;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    if (Twinview::DispatchKeyThroughHook(&msg)) {
        return true;
    }
    SendMessage(target, message, wParam, lParam);
    return false;
}
