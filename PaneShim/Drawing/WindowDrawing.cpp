#include "PaneShim/Drawing/WindowDrawing.h"

#include "PaneShim/WindowLayer/Backend.h"
#include "PaneShim/WindowLayer/Message.h"
#include "PaneShim/WindowLayer/PaintDC.h"
#include "PaneShim/WindowLayer/Window.h"

#include <cairo.h>

#include <cmath>

HDC PaneShimMakePaintDC(cairo_t* cr, float scale) {
    return CreateDCForCairo(cr, scale);
}

BOOL PaneShimFreePaintDC(HDC dc) {
    ReleaseDCForCairo(dc);
    return 1;
}

namespace {
ViewBase* ViewOfHandle(WindowImpl* window) {
    return AsView(GetViewFromHWND(window));
}

PlatformWindow* HostOf(WindowImpl* window) {
    ViewBase* view = ViewOfHandle(window);
    return view ? view->RootView()->HostWindow() : nullptr;
}

bool HasView(WindowImpl* window) {
    return ViewOfHandle(window) != nullptr;
}

// Views are drawn only in drawing passes (there is no backing store to draw
// into between them), so a view's focus can be locked only while the pass is
// painting that view; anywhere else GetDC gets a context that draws nothing.
cairo_t* LockFocus(WindowImpl* window) {
    ViewBase* view = ViewOfHandle(window);
    return view && view == ViewOfHandle(CurrentPaintWindow()) ? CurrentPaintContext() : nullptr;
}

void UnlockFocus(WindowImpl*) {}

double BackingScale(WindowImpl* window) {
    PlatformWindow* host = HostOf(window);
    return host ? host->BackingScale() : 1.0;
}

// The whole top-level window the view is in, drawn afresh at its backing
// scale; without a window (a null handle, or a view in none) everything on
// the main screen.
cairo_surface_t* Capture(WindowImpl* window) {
    PlatformWindow* host = HostOf(window);
    ViewBase* root = host ? host->ContentView() : nullptr;
    if (!root) {
        return CurrentBackend().CaptureScreen();
    }
    const FrameRect& frame = root->Frame();
    const float scale = host->BackingScale();
    const int width = static_cast<int>(std::ceil(frame.width * scale));
    const int height = static_cast<int>(std::ceil(frame.height * scale));
    if (width <= 0 || height <= 0) {
        return nullptr;
    }
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(picture);
        return nullptr;
    }
    struct Context {
        cairo_t* cr;
        ~Context() { cairo_destroy(cr); }
    } context{cairo_create(picture)};
    cairo_scale(context.cr, scale, scale);
    PaintViewTree(root, context.cr, FrameRect{0, 0, frame.width, frame.height}, scale);
    cairo_surface_flush(picture);
    return picture;
}

void Invalidate(WindowImpl* window, const RECT* rect, BOOL erase) {
    InvalidateRect(window, rect, erase);
}
} // namespace

const Quendra::Gdi::WindowDrawingSeam windowCoreDrawingSeam{&HasView,      &LockFocus, &UnlockFocus,
                                                            &BackingScale, &Capture,   &Invalidate};
