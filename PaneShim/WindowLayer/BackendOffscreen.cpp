#include "PaneShim/WindowLayer/BackendOffscreen.h"

#include "PaneShim/WindowLayer/RunLoop.h"

#include <cairo.h>
#include <glib.h>

#include <cmath>

namespace {
// Drawing passes run at the priority GTK gives its redraws.
constexpr int kRedrawPriority = G_PRIORITY_HIGH_IDLE + 20;
} // namespace

OffscreenWindow::OffscreenWindow(const FrameRect& frame, const PlatformWindowStyle& style)
    : PlatformWindow(frame, style) {}

OffscreenWindow::~OffscreenWindow() {
    NativeClose();
    if (surface_) {
        cairo_surface_destroy(surface_);
    }
}

void OffscreenWindow::InvalidateRect(const FrameRect& rect) {
    const FrameRect area = rect.Intersect(FrameRect{0, 0, Frame().width, Frame().height});
    if (area.IsEmpty() || IsClosed()) {
        return;
    }
    dirty_ = dirty_.Union(area);
    ScheduleDrawingPass();
}

void OffscreenWindow::ScheduleDrawingPass() {
    // Hidden windows keep their dirty area until they are shown.
    if (!idle_ && IsVisible() && !dirty_.IsEmpty()) {
        idle_ = g_idle_source_new();
        g_source_set_priority(idle_, kRedrawPriority);
        g_source_set_callback(idle_, reinterpret_cast<GSourceFunc>(&OffscreenWindow::OnIdle), this, nullptr);
        g_source_attach(idle_, mainRunLoop ? mainRunLoop : g_main_context_default());
    }
}

int OffscreenWindow::OnIdle(void* self) {
    auto* window = static_cast<OffscreenWindow*>(self);
    g_source_unref(window->idle_);
    window->idle_ = nullptr;
    PaneShimRunLoopInternal::RunGuarded([](void* w) { static_cast<OffscreenWindow*>(w)->Flush(); }, window);
    return G_SOURCE_REMOVE;
}

void OffscreenWindow::SetBackingScale(float scale) {
    scale_ = scale > 0 ? scale : 1.0f;
    if (surface_) {
        cairo_surface_destroy(surface_);
        surface_ = nullptr;
    }
    InvalidateRect(FrameRect{0, 0, Frame().width, Frame().height});
}

void OffscreenWindow::EnsureSurface() {
    const int width = std::max(1, static_cast<int>(std::ceil(Frame().width * scale_)));
    const int height = std::max(1, static_cast<int>(std::ceil(Frame().height * scale_)));
    if (surface_ && cairo_image_surface_get_width(surface_) == width &&
        cairo_image_surface_get_height(surface_) == height) {
        return;
    }
    if (surface_) {
        cairo_surface_destroy(surface_);
    }
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
}

bool OffscreenWindow::Flush() {
    if (dirty_.IsEmpty() || !ContentView()) {
        return false;
    }
    const FrameRect dirty = dirty_;
    dirty_ = FrameRect{};
    EnsureSurface();
    struct Context {
        cairo_t* cr;
        ~Context() { cairo_destroy(cr); }
    } context{cairo_create(surface_)};
    cairo_scale(context.cr, scale_, scale_);
    cairo_rectangle(context.cr, dirty.x, dirty.y, dirty.width, dirty.height);
    cairo_clip(context.cr);
    PaintViewTree(ContentView(), context.cr, dirty, scale_);
    cairo_surface_flush(surface_);
    return true;
}

cairo_surface_t* OffscreenWindow::Surface() {
    EnsureSurface();
    return surface_;
}

void OffscreenWindow::NativeSetFrame(const FrameRect&) {
    InvalidateRect(FrameRect{0, 0, Frame().width, Frame().height});
}

void OffscreenWindow::NativeShow(bool) {
    ScheduleDrawingPass();
}

void OffscreenWindow::NativeClose() {
    if (idle_) {
        g_source_destroy(idle_);
        g_source_unref(idle_);
        idle_ = nullptr;
    }
    dirty_ = FrameRect{};
}

OffscreenBackend::OffscreenBackend() {
    // One 1920 x 1080 screen whose top 24 points belong to a menu bar.
    screens_.push_back(ScreenInfo{FrameRect{0, 0, 1920, 1080}, FrameRect{0, 24, 1920, 1056}});
}

PlatformWindow* OffscreenBackend::CreateWindow(const FrameRect& frame, const PlatformWindowStyle& style) {
    return new OffscreenWindow(frame, style);
}

cairo_surface_t* OffscreenBackend::CaptureScreen() {
    const FrameRect screen = screens_.empty() ? FrameRect{} : screens_.front().frame;
    const int width = static_cast<int>(std::ceil(screen.width));
    const int height = static_cast<int>(std::ceil(screen.height));
    if (width <= 0 || height <= 0) {
        return nullptr;
    }
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(picture);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    for (PlatformWindow* window : OpenPlatformWindows()) {
        auto* offscreen = dynamic_cast<OffscreenWindow*>(window);
        if (!offscreen || !offscreen->IsVisible() || offscreen->IsClosed()) {
            continue;
        }
        offscreen->Flush();
        const FrameRect& frame = offscreen->Frame();
        const double scale = offscreen->BackingScale();
        cairo_save(cr);
        cairo_translate(cr, frame.x - screen.x, frame.y - screen.y);
        cairo_rectangle(cr, 0, 0, frame.width, frame.height);
        cairo_clip(cr);
        cairo_scale(cr, 1 / scale, 1 / scale);
        cairo_set_source_surface(cr, offscreen->Surface(), 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(picture);
    return picture;
}

cairo_surface_t* RenderWindow(HWND handle) {
    // An own top-level window, or any view inside an offscreen window (a dialog).
    WindowImplO* window = AsOwnWindow(handle);
    PlatformWindow* host = window ? window->cocoaWindow.window : nullptr;
    if (ViewBase* view = !host ? AsView(handle) : nullptr) {
        host = view->RootView()->HostWindow();
    }
    auto* platform = dynamic_cast<OffscreenWindow*>(host);
    if (!platform) {
        return nullptr;
    }
    platform->InvalidateRect(FrameRect{0, 0, platform->Frame().width, platform->Frame().height});
    platform->Flush();
    return platform->Surface();
}

OffscreenBackend& TheOffscreenBackend() {
    static OffscreenBackend backend;
    return backend;
}
