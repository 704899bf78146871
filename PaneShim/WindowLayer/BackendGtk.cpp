#include "PaneShim/WindowLayer/BackendGtk.h"

#include "PaneShim/WindowLayer/Message.h"
#include "PaneShim/WindowLayer/RunLoop.h"
#include "PaneShim/WindowLayer/WindowEvents.h"

#include <gtk/gtk.h>

#include <cmath>
#include <type_traits>

namespace {
// Runs a call into the window layer from a GTK signal: exceptions stop here
// and are rethrown by the layer's run loop, never unwound through GTK.
template <typename F>
void Guarded(F&& f) {
    using Body = std::remove_reference_t<F>;
    PaneShimRunLoopInternal::RunGuarded([](void* body) { (*static_cast<Body*>(body))(); }, &f);
}

class GtkPlatformWindow : public PlatformWindow {
public:
    GtkPlatformWindow(const FrameRect& frame, const PlatformWindowStyle& style)
        : PlatformWindow(frame, style) {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        g_object_ref_sink(window_);
        gtk_window_set_decorated(GTK_WINDOW(window_), style.titled || style.panel);
        gtk_window_set_resizable(GTK_WINDOW(window_), style.resizable);
        if (style.panel) {
            gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_UTILITY);
        }
        gtk_window_set_default_size(GTK_WINDOW(window_), std::max(1, int(frame.width)),
                                    std::max(1, int(frame.height)));
        gtk_window_move(GTK_WINDOW(window_), int(frame.x), int(frame.y));
        area_ = gtk_drawing_area_new();
        gtk_widget_set_can_focus(area_, TRUE);
        gtk_widget_add_events(area_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                         GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_SCROLL_MASK |
                                         GDK_SMOOTH_SCROLL_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK);
        gtk_container_add(GTK_CONTAINER(window_), area_);
        g_signal_connect(area_, "draw", G_CALLBACK(OnDraw), this);
        g_signal_connect(area_, "button-press-event", G_CALLBACK(OnButton), this);
        g_signal_connect(area_, "button-release-event", G_CALLBACK(OnButton), this);
        g_signal_connect(area_, "motion-notify-event", G_CALLBACK(OnMotion), this);
        g_signal_connect(area_, "leave-notify-event", G_CALLBACK(OnLeave), this);
        g_signal_connect(area_, "scroll-event", G_CALLBACK(OnScroll), this);
        g_signal_connect(area_, "key-press-event", G_CALLBACK(OnKey), this);
        g_signal_connect(area_, "key-release-event", G_CALLBACK(OnKey), this);
        g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
        g_signal_connect(window_, "configure-event", G_CALLBACK(OnConfigure), this);
        g_signal_connect(window_, "focus-out-event", G_CALLBACK(OnFocusOut), this);
        gtk_widget_show(area_);
    }

    ~GtkPlatformWindow() override { NativeClose(); }

    void InvalidateRect(const FrameRect& rect) override {
        if (!area_) {
            return;
        }
        const int x = static_cast<int>(std::floor(rect.x));
        const int y = static_cast<int>(std::floor(rect.y));
        gtk_widget_queue_draw_area(area_, x, y, static_cast<int>(std::ceil(rect.x + rect.width)) - x,
                                   static_cast<int>(std::ceil(rect.y + rect.height)) - y);
    }

    float BackingScale() const override { return area_ ? float(gtk_widget_get_scale_factor(area_)) : 1.0f; }

private:
    void NativeSetTitle(const std::string& title) override {
        if (window_) {
            gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
        }
    }

    void NativeSetFrame(const FrameRect& frame) override {
        if (window_) {
            gtk_window_move(GTK_WINDOW(window_), int(frame.x), int(frame.y));
            gtk_window_resize(GTK_WINDOW(window_), std::max(1, int(frame.width)),
                              std::max(1, int(frame.height)));
        }
    }

    void NativeShow(bool visible) override {
        if (!window_) {
            return;
        }
        if (visible) {
            gtk_window_present(GTK_WINDOW(window_));
        } else {
            gtk_widget_hide(window_);
        }
    }

    void NativeClose() override {
        if (!window_) {
            return;
        }
        g_signal_handlers_disconnect_by_data(window_, this);
        g_signal_handlers_disconnect_by_data(area_, this);
        gtk_widget_destroy(window_);
        g_object_unref(window_);
        window_ = nullptr;
        area_ = nullptr;
    }

    static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer self) {
        auto* window = static_cast<GtkPlatformWindow*>(self);
        double x1, y1, x2, y2;
        cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
        Guarded([&] {
            PaintViewTree(window->ContentView(), cr, FrameRect{x1, y1, x2 - x1, y2 - y1},
                          window->BackingScale());
        });
        return TRUE;
    }

    static gboolean OnButton(GtkWidget*, GdkEventButton* event, gpointer self) {
        auto* window = static_cast<GtkPlatformWindow*>(self);
        const bool left = event->button == 1;
        const bool right = event->button == 3;
        if (!left && !right) {
            return FALSE;
        }
        // GDK reports press, release, press, double-press, release: the
        // double-press only marks the coming release as the second click.
        if (event->type == GDK_2BUTTON_PRESS) {
            window->doubleClickPending_ = true;
            return TRUE;
        }
        if (event->type == GDK_3BUTTON_PRESS) {
            return TRUE;
        }
        const unsigned modifiers = (event->state & GDK_SUPER_MASK) ? kMouseControlKey : 0;
        MouseEventType type;
        int clicks = 1;
        if (event->type == GDK_BUTTON_PRESS) {
            type = left ? MouseEventType::LeftDown : MouseEventType::RightDown;
        } else {
            type = left ? MouseEventType::LeftUp : MouseEventType::RightUp;
            clicks = window->doubleClickPending_ ? 2 : 1;
            window->doubleClickPending_ = false;
        }
        Guarded([&] { RouteMouseEvent(window->ContentView(), type, event->x, event->y, clicks, modifiers); });
        return TRUE;
    }

    static gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer self) {
        Guarded([&] {
            RouteMouseEvent(static_cast<GtkPlatformWindow*>(self)->ContentView(), MouseEventType::Moved,
                            event->x, event->y, 0, 0);
        });
        return TRUE;
    }

    static gboolean OnLeave(GtkWidget*, GdkEventCrossing* event, gpointer self) {
        Guarded([&] {
            RouteMouseEvent(static_cast<GtkPlatformWindow*>(self)->ContentView(), MouseEventType::Exited,
                            event->x, event->y, 0, 0);
        });
        return FALSE;
    }

    static gboolean OnScroll(GtkWidget*, GdkEventScroll* event, gpointer self) {
        double dx = 0, dy = 0;
        bool precise = false;
        switch (event->direction) {
        case GDK_SCROLL_SMOOTH: {
            // Content follows the fingers: up is positive, as the receivers expect.
            dx = -event->delta_x;
            dy = -event->delta_y;
            GdkDevice* device = gdk_event_get_source_device(reinterpret_cast<GdkEvent*>(event));
            precise = device && gdk_device_get_source(device) == GDK_SOURCE_TOUCHPAD;
            break;
        }
        case GDK_SCROLL_UP:
            dy = 1;
            break;
        case GDK_SCROLL_DOWN:
            dy = -1;
            break;
        case GDK_SCROLL_LEFT:
            dx = 1;
            break;
        case GDK_SCROLL_RIGHT:
            dx = -1;
            break;
        }
        Guarded([&] {
            RouteScrollWheel(static_cast<GtkPlatformWindow*>(self)->ContentView(), event->x, event->y, dx, dy,
                             0, precise, event);
        });
        return TRUE;
    }

    static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer self) {
        auto* window = static_cast<GtkPlatformWindow*>(self);
        ViewBase* root = window->ContentView();
        HWND target = root ? root->GetHWND() : nullptr;
        if (!target) {
            return FALSE;
        }
        // Letters and digits carry their upper-case character code, as Win32 key codes do.
        guint key = gdk_keyval_to_upper(event->keyval);
        WPARAM vk = key < 0x80 ? key : 0;
        if (!vk) {
            return FALSE;
        }
        Guarded(
            [&] { RouteKeyMessage(target, event->type == GDK_KEY_PRESS ? WM_KEYDOWN : WM_KEYUP, vk, 0); });
        return TRUE;
    }

    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
        Guarded([&] { static_cast<GtkPlatformWindow*>(self)->PerformClose(); });
        return TRUE; // the layer closes the window itself
    }

    static gboolean OnConfigure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
        auto* window = static_cast<GtkPlatformWindow*>(self);
        FrameRect frame{double(event->x), double(event->y), double(event->width), double(event->height)};
        if (!(frame == window->Frame())) {
            Guarded([&] { window->FrameChangedByPlatform(frame); });
        }
        return FALSE;
    }

    static gboolean OnFocusOut(GtkWidget*, GdkEventFocus*, gpointer self) {
        Guarded([&] { static_cast<GtkPlatformWindow*>(self)->ResignKey(); });
        return FALSE;
    }

    GtkWidget* window_ = nullptr;
    GtkWidget* area_ = nullptr;
    bool doubleClickPending_ = false;
};

class GtkBackend : public Backend {
public:
    const char* Name() const override { return "gtk"; }

    PlatformWindow* CreateWindow(const FrameRect& frame, const PlatformWindowStyle& style) override {
        return new GtkPlatformWindow(frame, style);
    }

    std::vector<ScreenInfo> Screens() const override {
        std::vector<ScreenInfo> screens;
        GdkDisplay* display = gdk_display_get_default();
        if (!display) {
            return screens;
        }
        GdkMonitor* primary = gdk_display_get_primary_monitor(display);
        const int count = gdk_display_get_n_monitors(display);
        auto add = [&](GdkMonitor* monitor) {
            GdkRectangle geometry, workarea;
            gdk_monitor_get_geometry(monitor, &geometry);
            gdk_monitor_get_workarea(monitor, &workarea);
            screens.push_back(ScreenInfo{FrameRect{double(geometry.x), double(geometry.y),
                                                   double(geometry.width), double(geometry.height)},
                                         FrameRect{double(workarea.x), double(workarea.y),
                                                   double(workarea.width), double(workarea.height)}});
        };
        if (primary) {
            add(primary);
        }
        for (int i = 0; i < count; ++i) {
            GdkMonitor* monitor = gdk_display_get_monitor(display, i);
            if (monitor && monitor != primary) {
                add(monitor);
            }
        }
        return screens;
    }

    // What the X server shows on the main screen: the root window's pixels.
    cairo_surface_t* CaptureScreen() override {
        GdkWindow* root = gdk_get_default_root_window();
        std::vector<ScreenInfo> screens = Screens();
        if (!root || screens.empty()) {
            return nullptr;
        }
        const FrameRect& main = screens.front().frame;
        GdkPixbuf* pixels =
            gdk_pixbuf_get_from_window(root, int(main.x), int(main.y), int(main.width), int(main.height));
        if (!pixels) {
            return nullptr;
        }
        cairo_surface_t* picture = cairo_image_surface_create(
            CAIRO_FORMAT_ARGB32, gdk_pixbuf_get_width(pixels), gdk_pixbuf_get_height(pixels));
        cairo_t* cr = cairo_create(picture);
        gdk_cairo_set_source_pixbuf(cr, pixels, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        g_object_unref(pixels);
        cairo_surface_flush(picture);
        return picture;
    }
};
} // namespace

bool UseGtkBackend() {
    static GtkBackend* backend = nullptr;
    static bool failed = false;
    if (backend) {
        SetBackend(backend);
        return true;
    }
    if (failed) {
        return false;
    }
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        failed = true;
        return false;
    }
    backend = new GtkBackend();
    SetBackend(backend);
    return true;
}
