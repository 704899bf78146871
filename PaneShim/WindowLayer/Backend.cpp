#include "PaneShim/WindowLayer/Backend.h"

#include "PaneShim/Drawing/GdiNative.h"
#include "PaneShim/WindowLayer/BackendOffscreen.h"
#include "PaneShim/WindowLayer/PaintDC.h"
#include "PaneShim/WindowLayer/RunLoop.h"
#include "PaneShim/WindowLayer/Twinview.h"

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

struct CairoSaved {
    cairo_t* cr;
    explicit CairoSaved(cairo_t* context) : cr(context) { cairo_save(cr); }
    ~CairoSaved() { cairo_restore(cr); }
};

// Makes the view's context current for BeginPaint, the device-context hook
// and the drawing layer (a Graphics made in WM_PAINT draws into the view),
// and puts the previous ones back however the handlers leave.
struct CurrentPaint {
    cairo_t* previous = CurrentPaintContext();
    float previousScale = CurrentPaintScale();
    HWND previousWindow = CurrentPaintWindow();
    std::size_t drawingDepth = Quendra::Gdi::CurrentContextDepth();
    CurrentPaint(cairo_t* cr, float scale, HWND window) {
        PaneShimPaintInternal::SetCurrentPaintContext(cr, scale, window);
        Quendra::Gdi::PushCurrentContext(cr);
    }
    ~CurrentPaint() {
        Quendra::Gdi::TruncateCurrentContexts(drawingDepth);
        PaneShimPaintInternal::SetCurrentPaintContext(previous, previousScale, previousWindow);
    }
};

struct PaintDCHolder {
    HDC dc = CreatePaintDC();
    ~PaintDCHolder() { ReleasePaintDC(dc); }
};

void EraseAndPaint(NavigatorView* navigator, WindowImplO* window, WNDPROC proc, cairo_t* cr,
                   const FrameRect& area, float scale) {
    ScopedRetain<WindowImplO> hold(window);
    navigator->lastDirtyRect = area;
    CurrentPaint current(cr, scale, window);
    LRESULT erased;
    {
        PaintDCHolder dc;
        erased = proc(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc.dc), 0);
    }
    if (erased == 0) {
        CairoSaved saved(cr);
        cairo_rectangle(cr, area.x, area.y, area.width, area.height);
        cairo_set_source_rgb(cr, kWindowGrey, kWindowGrey, kWindowGrey);
        cairo_fill(cr);
    }
    CairoSaved saved(cr);
    proc(window, WM_PAINT, 0, 0);
}

void PaintView(ViewBase* view, cairo_t* cr, const FrameRect& dirty, float scale) {
    if (view->IsHidden()) {
        return;
    }
    const FrameRect bounds{0, 0, view->Frame().width, view->Frame().height};
    const FrameRect area = bounds.Intersect(dirty);
    if (area.IsEmpty()) {
        return;
    }
    ScopedRetain<ViewBase> hold(view);
    CairoSaved saved(cr);
    cairo_rectangle(cr, 0, 0, bounds.width, bounds.height);
    cairo_clip(cr);
    NavigatorView* navigator = AsNavigatorView(view);
    if (WindowImplO* window = navigator ? navigator->Window() : nullptr) {
        if (WNDPROC proc = WindowProcOf(window)) {
            EraseAndPaint(navigator, window, proc, cr, area, scale);
        }
    } else if (view->GetKind() == WindowImpl::Kind::ForeignView) {
        CairoSaved drawing(cr);
        static_cast<ForeignView*>(view)->Draw(cr);
    }
    SubviewSnapshot subviews(view);
    for (ViewBase* sub : subviews.Views()) {
        if (sub->Superview() == view) {
            const FrameRect& f = sub->Frame();
            CairoSaved translated(cr);
            cairo_translate(cr, f.x, f.y);
            PaintView(sub, cr, FrameRect{area.x - f.x, area.y - f.y, area.width, area.height}, scale);
        }
    }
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
