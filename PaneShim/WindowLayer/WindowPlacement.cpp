#include "PaneShim/WindowLayer/WindowPlacement.h"

#include "PaneShim/WindowLayer/Backend.h"
#include "PaneShim/WindowLayer/Message.h"
#include "PaneShim/WindowLayer/Twinview.h"
#include "PaneShim/WindowLayer/Window.h"
#include "PaneShim/WindowLayer/WindowImpl.h"

#include <algorithm>
#include <cmath>

namespace {
ViewBase* ViewOf(HWND window) {
    return AsView(GetViewFromHWND(window));
}

// The platform window an own top-level window holds.
PlatformWindow* TopLevelOf(HWND window) {
    WindowImplO* own = AsOwnWindow(window);
    if (!own) {
        if (NavigatorView* view = AsNavigatorView(window)) {
            own = view->Window();
        }
    }
    if (!own || !own->cocoaWindow.mainView) {
        return nullptr;
    }
    NavigatorView* view = own->cocoaWindow.mainView;
    return view->Superview() ? nullptr : view->HostWindow();
}

void Reorder(ViewBase* view, ViewBase* after) {
    ViewBase* parent = view->Superview();
    if (!parent) {
        return;
    }
    std::vector<ViewBase*> order = parent->Subviews();
    auto self = std::find(order.begin(), order.end(), view);
    if (after) {
        auto anchor = std::find(order.begin(), order.end(), after);
        if (anchor == order.end() || after == view) {
            return;
        }
        const auto anchorIndex = anchor - order.begin();
        order.erase(self);
        order.insert(order.begin() + std::min<long>(anchorIndex + 1, static_cast<long>(order.size())), view);
    } else {
        if (self == order.end() - 1) {
            return;
        }
        order.erase(self);
        order.push_back(view);
    }
    // The parent keeps its references; only the order changes.
    ScopedRetain<ViewBase> hold(view);
    for (ViewBase* v : order) {
        v->Retain();
        v->RemoveFromSuperview();
    }
    for (ViewBase* v : order) {
        parent->AddSubview(v);
        v->Release();
    }
    parent->SetNeedsDisplay(nullptr);
}
} // namespace

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    if (!window) {
        return 0;
    }
    ViewBase* view = ViewOf(window);
    if (!view) {
        return 0;
    }
    PlatformWindow* platform = TopLevelOf(window);
    if (!(flags & SWP_NOZORDER)) {
        if (!insertAfter) {
            SetMacChildWindowOrder(window, nullptr);
        } else if (platform && insertAfter == HWND_TOPMOST && platform->IsVisible()) {
            platform->MakeKeyAndOrderFront();
        }
    }
    if (flags & SWP_SHOWWINDOW) {
        ShowWindow(window, SW_SHOW);
    }
    if ((flags & (SWP_NOSIZE | SWP_NOMOVE)) == (SWP_NOSIZE | SWP_NOMOVE)) {
        return 1;
    }
    FrameRect frame = platform ? platform->Frame() : view->Frame();
    if (!(flags & SWP_NOMOVE)) {
        frame.x = x;
        frame.y = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        frame.width = std::max(cx, 0);
        frame.height = std::max(cy, 0);
    }
    if (platform) {
        if (!(frame == platform->Frame())) {
            platform->SetFrame(frame);
        }
    } else {
        view->SetFrame(frame);
    }
    return 1;
}

BOOL ShowWindow(HWND window, int command) {
    ViewBase* view = ViewOf(window);
    if (!window || !view) {
        return 0;
    }
    const bool show = (command & 0xFF & 5) != 0;
    if (PlatformWindow* platform = TopLevelOf(window)) {
        if (command == SW_HIDE) {
            platform->OrderOut();
        } else if (show) {
            view->SetHidden(false);
            platform->MakeKeyAndOrderFront();
        }
        return 1;
    }
    view->SetHidden(!show);
    return 1;
}

void SetMacChildWindowOrder(HWND window, HWND insertAfter) {
    ViewBase* view = ViewOf(window);
    if (!view || !view->Superview()) {
        return;
    }
    ViewBase* after = insertAfter ? ViewOf(insertAfter) : nullptr;
    if (insertAfter && (!after || after->Superview() != view->Superview())) {
        return;
    }
    Reorder(view, after);
}

void SetWindowFloatsOverOthers(HWND window) {
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
}

void AttachPopupToWindow(HWND popup, HWND owner) {
    ViewBase* popupView = ViewOf(popup);
    ViewBase* ownerView = ViewOf(owner);
    PlatformWindow* popupWindow = popupView ? popupView->RootView()->HostWindow() : nullptr;
    PlatformWindow* ownerWindow = ownerView ? ownerView->RootView()->HostWindow() : nullptr;
    if (popupWindow && ownerWindow && popupWindow != ownerWindow) {
        popupWindow->SetParentWindow(ownerWindow);
    }
}

void DetachPopupFromWindow(HWND popup) {
    ViewBase* view = ViewOf(popup);
    if (PlatformWindow* window = view ? view->RootView()->HostWindow() : nullptr) {
        window->SetParentWindow(nullptr);
    }
}

PlatformWindow* GetNSWindowFromHWND(HWND window) {
    ViewBase* view = ViewOf(window);
    return view ? view->RootView()->HostWindow() : nullptr;
}

bool DoGetChildRect(HWND window, RECT* rect) {
    ViewBase* view = ViewOf(window);
    if (!view || !rect) {
        return false;
    }
    const FrameRect& f = view->Frame();
    const auto x = static_cast<LONG>(f.x), y = static_cast<LONG>(f.y);
    *rect = RECT{x, y, static_cast<LONG>(x + f.width), static_cast<LONG>(y + f.height)};
    return true;
}

bool ClientToClient(HWND from, HWND to, POINT* point) {
    ViewBase* a = ViewOf(from);
    ViewBase* b = ViewOf(to);
    if (!a || !b || !point) {
        return false;
    }
    const FrameRect sa = ViewScreenRect(a), sb = ViewScreenRect(b);
    point->x = static_cast<LONG>(point->x + sa.x - sb.x);
    point->y = static_cast<LONG>(point->y + sa.y - sb.y);
    return true;
}

bool HitTestWindow(HWND window) {
    ViewBase* view = ViewOf(window);
    PlatformWindow* platform = view ? view->RootView()->HostWindow() : nullptr;
    if (!view || !view->Superview() || !platform) {
        return false;
    }
    // Offscreen there is no pointer: the window is never under it.
    return false;
}

int ScrollWindow(HWND window, int dx, int dy, const RECT*, const RECT*) {
    ViewBase* view = ViewOf(window);
    if (!view || (dx == 0 && dy == 0)) {
        return 0;
    }
    SubviewSnapshot subviews(view);
    for (ViewBase* sub : subviews.Views()) {
        FrameRect f = sub->Frame();
        f.x += dx;
        f.y += dy;
        sub->SetFrame(f);
    }
    view->SetNeedsDisplay(nullptr);
    return 1;
}

void ScrollToBottom(HWND, int) {}

void SetShadow(HWND, bool) {}

void SetPopupWindowFrame(HWND window, float, float, COLORREF) {
    if (NavigatorView* view = AsNavigatorView(GetViewFromHWND(window))) {
        view->SetIsTransparent(true);
    }
}

void SetDefaultButtonOnEnterPressed(HWND window) {
    // Return already answers a dialog's default push button.
}

namespace Quendra::UI {
void SetTopLevelWindowIsTransparent(HWND window) {
    if (NavigatorView* view = AsNavigatorView(GetViewFromHWND(window))) {
        view->SetIsTransparent(true);
    }
}

void SetTopLevelWindowAlphaValue(HWND window, float alpha) {
    if (PlatformWindow* platform = GetNSWindowFromHWND(window)) {
        platform->SetAlpha(alpha);
    }
}

void SetWindowIsTransparent(HWND window, bool transparent) {
    if (NavigatorView* view = AsNavigatorView(GetViewFromHWND(window))) {
        view->SetIsTransparent(transparent);
    }
}

void SetViewAlphaValue(HWND, float) {}
void SetCornerRadius(HWND, float) {}
void SetClipsToBounds(HWND, bool) {}
} // namespace Quendra::UI

void PlatformWindowMovedByUser(PlatformWindow* window) {
    if (!window || !window->ContentView()) {
        return;
    }
    HWND handle = GetHWNDFromView(window->ContentView());
    if (AsOwnWindow(handle)) {
        const FrameRect& f = window->Frame();
        SendMessage(
            handle, WM_QUENDRA_WINDOW_MOVING,
            MAKELPARAM(static_cast<WORD>(static_cast<int>(f.x)), static_cast<WORD>(static_cast<int>(f.y))),
            0);
    }
}
