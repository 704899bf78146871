#include "PaneShim/WindowLayer/WindowImpl.h"

#include "PaneShim/WindowLayer/Backend.h"
#include "PaneShim/WindowLayer/Message.h"
#include "PaneShim/WindowLayer/PaintDC.h"
#include "PaneShim/WindowLayer/RunLoop.h"
#include "PaneShim/WindowLayer/Window.h"

#include <algorithm>
#include <cmath>
#include <cstring>

FrameRect FrameRect::Intersect(const FrameRect& o) const {
    const double left = std::max(x, o.x);
    const double top = std::max(y, o.y);
    const double right = std::min(x + width, o.x + o.width);
    const double bottom = std::min(y + height, o.y + o.height);
    if (right <= left || bottom <= top) {
        return FrameRect{};
    }
    return FrameRect{left, top, right - left, bottom - top};
}

FrameRect FrameRect::Union(const FrameRect& o) const {
    if (IsEmpty()) {
        return o;
    }
    if (o.IsEmpty()) {
        return *this;
    }
    const double left = std::min(x, o.x);
    const double top = std::min(y, o.y);
    const double right = std::max(x + width, o.x + o.width);
    const double bottom = std::max(y + height, o.y + o.height);
    return FrameRect{left, top, right - left, bottom - top};
}

void WindowImpl::Release() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete this;
    }
}

// ---- ViewBase ----

ViewBase::~ViewBase() {
    PaneShimForgetSuspendedView(this);
    for (ViewBase* view : subviews_) {
        view->superview_ = nullptr;
        view->Release();
    }
}

void ViewBase::AddSubview(ViewBase* view) {
    if (!view || view == this) {
        return;
    }
    view->Retain();
    if (view->superview_) {
        view->RemoveFromSuperview();
    }
    view->superview_ = this;
    subviews_.push_back(view);
    view->SetNeedsDisplay(nullptr);
}

void ViewBase::RemoveFromSuperview() {
    ViewBase* parent = superview_;
    if (!parent) {
        return;
    }
    SetNeedsDisplay(nullptr);
    auto it = std::find(parent->subviews_.begin(), parent->subviews_.end(), this);
    if (it != parent->subviews_.end()) {
        parent->subviews_.erase(it);
    }
    superview_ = nullptr;
    Release();
}

void ViewBase::SetHidden(bool hidden) {
    if (hidden_ == hidden) {
        return;
    }
    if (hidden) {
        SetNeedsDisplay(nullptr);
    }
    hidden_ = hidden;
    if (!hidden) {
        SetNeedsDisplay(nullptr);
    }
}

bool ViewBase::IsHiddenOrHasHiddenAncestor() const {
    for (const ViewBase* v = this; v; v = v->superview_) {
        if (v->hidden_) {
            return true;
        }
    }
    return false;
}

ViewBase* ViewBase::RootView() {
    ViewBase* v = this;
    while (v->superview_) {
        v = v->superview_;
    }
    return v;
}

void ViewBase::ToRoot(double& x, double& y) const {
    for (const ViewBase* v = this; v->superview_; v = v->superview_) {
        x += v->frame_.x;
        y += v->frame_.y;
    }
}

void ViewBase::FromRoot(double& x, double& y) const {
    double ox = 0, oy = 0;
    ToRoot(ox, oy);
    x -= ox;
    y -= oy;
}

void ViewBase::SetNeedsDisplay(const FrameRect* rect) {
    FrameRect area{0, 0, frame_.width, frame_.height};
    if (rect) {
        area = area.Intersect(*rect);
    }
    if (area.IsEmpty()) {
        return;
    }
    // Clip to every ancestor's bounds on the way up to the root.
    const ViewBase* v = this;
    while (v->superview_) {
        area.x += v->frame_.x;
        area.y += v->frame_.y;
        v = v->superview_;
        area = area.Intersect(FrameRect{0, 0, v->frame_.width, v->frame_.height});
        if (area.IsEmpty()) {
            return;
        }
    }
    if (v->hostWindow_ && !v->hostWindow_->IsClosed()) {
        v->hostWindow_->InvalidateRect(area);
    }
}

// ---- NavigatorView ----

NavigatorView::NavigatorView(WindowImplO* window, const FrameRect& frame)
    : ViewBase(Kind::NavigatorView), hwnd_(window) {
    ViewBase::SetFrame(frame);
}

NavigatorView::~NavigatorView() {
    QuendraWindowDestroy();
}

WindowImpl* NavigatorView::GetHWND() {
    return hwnd_;
}

void NavigatorView::SetFrame(const FrameRect& frame) {
    const FrameRect oldFrame = Frame();
    if (oldFrame == frame) {
        return;
    }
    SetNeedsDisplay(nullptr);
    ViewBase::SetFrame(frame);
    SetNeedsDisplay(nullptr);
    if (bypassMessages_) {
        return;
    }
    CallWindowPosChanged(oldFrame, frame);
}

void NavigatorView::SetFrameSize(double width, double height) {
    SetFrame(FrameRect{Frame().x, Frame().y, width, height});
}

void NavigatorView::SetFrameOrigin(double x, double y) {
    SetFrame(FrameRect{x, y, Frame().width, Frame().height});
}

void NavigatorView::CallWindowPosChanged(const FrameRect& oldFrame, const FrameRect& newFrame) {
    if (oldFrame == newFrame || !hwnd_) {
        return;
    }
    WNDPROC proc = WindowProcOf(hwnd_);
    if (!proc) {
        return;
    }
    const bool moved = oldFrame.x != newFrame.x || oldFrame.y != newFrame.y;
    const bool sized = oldFrame.width != newFrame.width || oldFrame.height != newFrame.height;
    WINDOWPOS pos{};
    pos.hwnd = hwnd_;
    pos.x = static_cast<int>(newFrame.x);
    pos.y = static_cast<int>(newFrame.y);
    pos.cx = static_cast<int>(newFrame.width);
    pos.cy = static_cast<int>(newFrame.height);
    pos.flags = moved && sized ? 0 : (moved ? SWP_NOSIZE : SWP_NOMOVE);
    ScopedRetain<WindowImplO> hold(hwnd_);
    proc(hwnd_, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
}

LRESULT NavigatorView::OnSwellMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!hwnd_) {
        return 0;
    }
    WindowImplO* window = hwnd_;
    WNDPROC proc = WindowProcOf(window);
    ScopedRetain<WindowImplO> hold(window);
    const LRESULT result = proc ? proc(window, message, wParam, lParam) : 0;
    if (message == WM_DESTROY) {
        SetWindowLongPtr(window, GWLP_USERDATA, 0);
    }
    return result;
}

void NavigatorView::OnSwellSetText(const char* text) {
    OnSwellMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

const char* NavigatorView::OnSwellGetText() {
    // Cleared first, so that a procedure that does not answer yields "" rather than stale text.
    static char buffer[500];
    buffer[0] = 0;
    OnSwellMessage(WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer));
    buffer[sizeof buffer - 1] = 0;
    return buffer;
}

void NavigatorView::QuendraWindowDestroy() {
    if (!hwnd_) {
        return;
    }
    WindowImplO* window = hwnd_;
    hwnd_ = nullptr;
    window->userData = 0;
    if (window->cocoaWindow.mainView == this) {
        window->cocoaWindow.mainView = nullptr;
    }
    window->Release();
}

void NavigatorView::SetEnabled(bool enabled) {
    isEnabled_ = enabled;
    if (hwnd_) {
        if (WNDPROC proc = WindowProcOf(hwnd_)) {
            proc(hwnd_, WM_ENABLE, enabled ? 1 : 0, 0);
        }
    }
}

// ---- QuendraCocoaWindow ----

bool QuendraCocoaWindow::SetWindowText(const char* text) {
    if (window) {
        window->SetTitle(text ? text : "");
        return true;
    }
    if (hwnd && hwnd->isChild) {
        if (mainView) {
            mainView->windowText = text ? text : "";
        }
        return true;
    }
    return false;
}

void QuendraCocoaWindow::GetWindowText(char* buffer, int size) const {
    if (!buffer || size <= 0) {
        return;
    }
    const std::string* text = nullptr;
    if (window) {
        text = &window->Title();
    } else if (mainView) {
        text = &mainView->windowText;
    }
    const std::size_t n = text ? std::min<std::size_t>(text->size(), static_cast<std::size_t>(size - 1)) : 0;
    if (n) {
        std::memcpy(buffer, text->data(), n);
    }
    buffer[n] = 0;
}

// ---- Screen geometry ----

FrameRect ViewScreenRect(const ViewBase* view) {
    if (!view) {
        return FrameRect{};
    }
    double x = 0, y = 0;
    view->ToRoot(x, y);
    const ViewBase* root = view;
    while (root->Superview()) {
        root = root->Superview();
    }
    if (root->HostWindow()) {
        x += root->HostWindow()->Frame().x;
        y += root->HostWindow()->Frame().y;
    } else if (root == view) {
        x = view->Frame().x;
        y = view->Frame().y;
    }
    return FrameRect{x, y, view->Frame().width, view->Frame().height};
}

// ---- Handles kept until the end of the pass ----

void AutoreleaseHandle(WindowImpl* handle) {
    if (!handle) {
        return;
    }
    handle->Retain();
    PaneShimRunLoopInternal::AddAutoreleased(handle, [](void* h) { static_cast<WindowImpl*>(h)->Release(); });
}
