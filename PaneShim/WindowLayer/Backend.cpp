#include "PaneShim/WindowLayer/Backend.h"

#include "PaneShim/WindowLayer/BackendOffscreen.h"
#include "PaneShim/WindowLayer/PaintDC.h"
#include "PaneShim/WindowLayer/RunLoop.h"

#include <cairo.h>

#include <algorithm>

namespace {
Backend* installedBackend = nullptr;

std::vector<PlatformWindow*>& OpenWindows() {
    static std::vector<PlatformWindow*> windows;
    return windows;
}

void ForgetWindow(PlatformWindow* window) {
    auto& windows = OpenWindows();
    windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
}

// The grey behind a view whose WM_ERASEBKGND answered 0.
constexpr double kWindowGrey = 0xEC / 255.0;

void PaintView(ViewBase* view, cairo_t* cr, const FrameRect& dirty, float scale) {
    if (view->IsHidden()) {
        return;
    }
    const FrameRect bounds{0, 0, view->Frame().width, view->Frame().height};
    const FrameRect area = bounds.Intersect(dirty);
    if (area.IsEmpty()) {
        return;
    }
    view->Retain();
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, bounds.width, bounds.height);
    cairo_clip(cr);
    NavigatorView* navigator = AsNavigatorView(view);
    if (WindowImplO* window = navigator ? navigator->Window() : nullptr) {
        if (WNDPROC proc = WindowProcOf(window)) {
            window->Retain();
            navigator->lastDirtyRect = area;
            cairo_t* previous = CurrentPaintContext();
            const float previousScale = CurrentPaintScale();
            PaneShimPaintInternal::SetCurrentPaintContext(cr, scale);
            HDC dc = CreatePaintDC();
            const LRESULT erased = proc(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
            ReleasePaintDC(dc);
            if (erased == 0) {
                cairo_save(cr);
                cairo_rectangle(cr, area.x, area.y, area.width, area.height);
                cairo_set_source_rgb(cr, kWindowGrey, kWindowGrey, kWindowGrey);
                cairo_fill(cr);
                cairo_restore(cr);
            }
            cairo_save(cr);
            proc(window, WM_PAINT, 0, 0);
            cairo_restore(cr);
            PaneShimPaintInternal::SetCurrentPaintContext(previous, previousScale);
            window->Release();
        }
    }
    std::vector<ViewBase*> subviews = view->Subviews();
    for (ViewBase* sub : subviews) {
        sub->Retain();
    }
    for (ViewBase* sub : subviews) {
        if (sub->Superview() == view) {
            const FrameRect& f = sub->Frame();
            cairo_save(cr);
            cairo_translate(cr, f.x, f.y);
            PaintView(sub, cr, FrameRect{area.x - f.x, area.y - f.y, area.width, area.height}, scale);
            cairo_restore(cr);
        }
        sub->Release();
    }
    cairo_restore(cr);
    view->Release();
}
} // namespace

PlatformWindow::PlatformWindow(const FrameRect& frame, const PlatformWindowStyle& style)
    : frame_(frame), style_(style) {
    OpenWindows().push_back(this);
}

PlatformWindow::~PlatformWindow() {
    SetContentView(nullptr);
    ForgetWindow(this);
}

void PlatformWindow::SetContentView(ViewBase* view) {
    if (view) {
        view->Retain();
    }
    if (contentView_) {
        contentView_->SetHostWindow(nullptr);
        contentView_->Release();
    }
    contentView_ = view;
    if (view) {
        view->SetHostWindow(this);
        UpdateContentFrame();
        view->SetNeedsDisplay(nullptr);
    }
}

void PlatformWindow::SetTitle(const std::string& title) {
    title_ = title;
    NativeSetTitle(title);
}

void PlatformWindow::SetFrame(const FrameRect& frame) {
    frame_ = frame;
    NativeSetFrame(frame);
    UpdateContentFrame();
}

void PlatformWindow::FrameChangedByPlatform(const FrameRect& frame) {
    frame_ = frame;
    UpdateContentFrame();
}

void PlatformWindow::UpdateContentFrame() {
    if (contentView_) {
        contentView_->SetFrame(FrameRect{0, 0, frame_.width, frame_.height});
    }
}

void PlatformWindow::OrderOut() {
    visible_ = false;
    NativeShow(false);
}

void PlatformWindow::MakeKeyAndOrderFront() {
    if (closed_) {
        return;
    }
    visible_ = true;
    NativeShow(true);
}

void PlatformWindow::PerformClose() {
    if (delegate_ && !delegate_->WindowShouldClose()) {
        return;
    }
    Close();
}

void PlatformWindow::Close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    if (PlatformWindowDelegate* delegate = delegate_) {
        delegate->WindowWillClose();
    }
    delegate_ = nullptr;
    visible_ = false;
    NativeClose();
    ForgetWindow(this);
    // Freed at the end of the pass: the close may come from this window's own event.
    PaneShimRunLoopInternal::AddAutoreleased(this, [](void* w) { delete static_cast<PlatformWindow*>(w); });
}

void PlatformWindow::ResignKey() {
    if (delegate_) {
        delegate_->WindowDidResignKey();
    }
}

Backend& CurrentBackend() {
    return installedBackend ? *installedBackend : TheOffscreenBackend();
}

void SetBackend(Backend* backend) {
    installedBackend = backend;
}

const std::vector<PlatformWindow*>& OpenPlatformWindows() {
    return OpenWindows();
}

void PaintViewTree(ViewBase* root, cairo_t* cr, const FrameRect& dirty, float scale) {
    if (root && cr) {
        PaintView(root, cr, dirty, scale);
    }
}
