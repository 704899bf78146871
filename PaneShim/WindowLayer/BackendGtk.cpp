#include "PaneShim/WindowLayer/BackendGtk.h"

#include "PaneShim/Drawing/GdiCursor.h"
#include "PaneShim/WindowLayer/DragDrop.h"
#include "PaneShim/WindowLayer/Keys.h"
#include "PaneShim/WindowLayer/Menus.h"
#include "PaneShim/WindowLayer/Message.h"
#include "PaneShim/WindowLayer/RunLoop.h"
#include "PaneShim/WindowLayer/WindowEvents.h"
#include "PaneShim/WindowLayer/WindowPlacement.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cmath>
#include <set>
#include <string>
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
        // Toolkit widgets (web views) sit in the overlay, above the own content.
        overlay_ = gtk_overlay_new();
        gtk_container_add(GTK_CONTAINER(overlay_), area_);
        // A menu bar, when the window has one, sits above the content.
        box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_pack_end(GTK_BOX(box_), overlay_, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(window_), box_);
        gtk_widget_show(box_);
        gtk_widget_show(overlay_);
        g_signal_connect(area_, "draw", G_CALLBACK(OnDraw), this);
        g_signal_connect(area_, "button-press-event", G_CALLBACK(OnButton), this);
        g_signal_connect(area_, "button-release-event", G_CALLBACK(OnButton), this);
        g_signal_connect(area_, "motion-notify-event", G_CALLBACK(OnMotion), this);
        g_signal_connect(area_, "leave-notify-event", G_CALLBACK(OnLeave), this);
        g_signal_connect(area_, "scroll-event", G_CALLBACK(OnScroll), this);
        g_signal_connect(area_, "key-press-event", G_CALLBACK(OnKey), this);
        g_signal_connect(area_, "key-release-event", G_CALLBACK(OnKey), this);
        // Files dragged from other programs.
        gtk_drag_dest_set(area_, static_cast<GtkDestDefaults>(0), nullptr, 0,
                          static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
        gtk_drag_dest_add_uri_targets(area_);
        g_signal_connect(area_, "drag-motion", G_CALLBACK(OnDragMotion), this);
        g_signal_connect(area_, "drag-leave", G_CALLBACK(OnDragLeave), this);
        g_signal_connect(area_, "drag-drop", G_CALLBACK(OnDragDrop), this);
        g_signal_connect(area_, "drag-data-received", G_CALLBACK(OnDragData), this);
        // Keys reach the content before the window's mnemonics and the menu
        // bar's own keys: shortcuts are the content's to take.
        g_signal_connect(window_, "key-press-event", G_CALLBACK(OnWindowKey), this);
        g_signal_connect(window_, "key-release-event", G_CALLBACK(OnWindowKey), this);
        g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
        g_signal_connect(window_, "configure-event", G_CALLBACK(OnConfigure), this);
        g_signal_connect(window_, "focus-out-event", G_CALLBACK(OnFocusOut), this);
        im_ = gtk_im_multicontext_new();
        g_signal_connect(im_, "commit", G_CALLBACK(OnCommit), this);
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

    // Synthetic input goes through the X server's test extension, so that it
    // arrives as real device events do (GTK reads input through XInput 2).
    bool SimulateButton(double x, double y, int button, bool press, unsigned modifiers) override {
        GdkWindow* target = MappedTarget();
        if (!target) {
            return false;
        }
        Display* display = GDK_WINDOW_XDISPLAY(target);
        MovePointer(target, x, y);
        if (press) {
            PressModifiers(display, modifiers, true);
        }
        XTestFakeButtonEvent(display, static_cast<unsigned>(button), press ? True : False, CurrentTime);
        if (!press) {
            PressModifiers(display, modifiers, false);
        }
        XFlush(display);
        return true;
    }

    bool SimulateMotion(double x, double y, unsigned) override {
        GdkWindow* target = MappedTarget();
        if (!target) {
            return false;
        }
        MovePointer(target, x, y);
        XFlush(GDK_WINDOW_XDISPLAY(target));
        return true;
    }

    bool SimulateKey(unsigned keyval, bool press, unsigned modifiers) override {
        GdkWindow* target = MappedTarget();
        if (!target) {
            return false;
        }
        Display* display = GDK_WINDOW_XDISPLAY(target);
        const KeyCode code = XKeysymToKeycode(display, keyval);
        if (!code) {
            return false;
        }
        // Upper-case letters need Shift on the key of their lower case.
        if (gdk_keyval_is_upper(keyval) && !gdk_keyval_is_lower(keyval)) {
            modifiers |= kKeyShift;
        }
        if (press) {
            // Keys go to the window with the input focus.
            gdk_window_focus(gtk_widget_get_window(window_), GDK_CURRENT_TIME);
            gtk_widget_grab_focus(area_);
            PressModifiers(display, modifiers, true);
        }
        XTestFakeKeyEvent(display, code, press ? True : False, CurrentTime);
        if (!press) {
            PressModifiers(display, modifiers, false);
        }
        XFlush(display);
        return true;
    }

    float BackingScale() const override { return area_ ? float(gtk_widget_get_scale_factor(area_)) : 1.0f; }

private:
    void NativeSetCursor(const CursorImpl* cursor) override {
        GdkWindow* target = area_ ? gtk_widget_get_window(area_) : nullptr;
        if (!target) {
            return;
        }
        GdkCursor* shape = nullptr;
        GdkDisplay* display = gdk_window_get_display(target);
        if (cursor && cursor->image) {
            shape = gdk_cursor_new_from_surface(display, cursor->image, cursor->hotX, cursor->hotY);
        } else if (cursor && !cursor->name.empty()) {
            shape = gdk_cursor_new_from_name(display, cursor->name.c_str());
        }
        gdk_window_set_cursor(target, shape);
        if (shape) {
            g_object_unref(shape);
        }
    }

    void NativeSetTooltip(const std::string& text) override {
        if (area_) {
            gtk_widget_set_tooltip_text(area_, text.empty() ? nullptr : text.c_str());
        }
    }

    void NativeSetAlpha(double alpha) override {
        if (window_) {
            gtk_widget_set_opacity(window_, alpha);
        }
    }

    void NativeSetZoomed(bool zoomed) override {
        if (window_) {
            zoomed ? gtk_window_maximize(GTK_WINDOW(window_)) : gtk_window_unmaximize(GTK_WINDOW(window_));
        }
    }

    void NativeSetMinimized(bool minimized) override {
        if (window_) {
            minimized ? gtk_window_iconify(GTK_WINDOW(window_)) : gtk_window_deiconify(GTK_WINDOW(window_));
        }
    }

    void NativeSetParent(PlatformWindow* owner) override {
        if (!window_) {
            return;
        }
        auto* parent = static_cast<GtkPlatformWindow*>(owner);
        gtk_window_set_transient_for(GTK_WINDOW(window_),
                                     parent && parent->window_ ? GTK_WINDOW(parent->window_) : nullptr);
    }

    void SetShapeMask(cairo_surface_t* mask) override {
        if (!window_) {
            return;
        }
        cairo_region_t* region = mask ? gdk_cairo_region_create_from_surface(mask) : nullptr;
        gtk_widget_shape_combine_region(window_, region);
        if (region) {
            cairo_region_destroy(region);
        }
    }

    bool AddNativeChild(void* widget, const FrameRect& frame) override {
        if (!overlay_ || !widget) {
            return false;
        }
        GtkWidget* child = GTK_WIDGET(widget);
        gtk_widget_set_halign(child, GTK_ALIGN_START);
        gtk_widget_set_valign(child, GTK_ALIGN_START);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), child);
        MoveNativeChild(widget, frame);
        gtk_widget_show(child);
        return true;
    }

    void MoveNativeChild(void* widget, const FrameRect& frame) override {
        GtkWidget* child = GTK_WIDGET(widget);
        gtk_widget_set_margin_start(child, std::max(0, int(frame.x)));
        gtk_widget_set_margin_top(child, std::max(0, int(frame.y)));
        gtk_widget_set_size_request(child, std::max(1, int(frame.width)), std::max(1, int(frame.height)));
    }

    void RemoveNativeChild(void* widget) override {
        if (overlay_ && widget && gtk_widget_get_parent(GTK_WIDGET(widget)) == overlay_) {
            gtk_container_remove(GTK_CONTAINER(overlay_), GTK_WIDGET(widget));
        }
    }

    void BeginUserMove(int button, double rootX, double rootY) override {
        if (window_) {
            gtk_window_begin_move_drag(GTK_WINDOW(window_), button, int(rootX), int(rootY), GDK_CURRENT_TIME);
        }
    }

    void NativeSetTitle(const std::string& title) override {
        if (window_) {
            gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
        }
    }

    void NativeSetFrame(const FrameRect& frame) override {
        if (window_) {
            // The frame is the content's: the menu bar lies above it.
            gtk_window_move(GTK_WINDOW(window_), int(frame.x), int(frame.y) - barHeight_);
            gtk_window_resize(GTK_WINDOW(window_), std::max(1, int(frame.width)),
                              std::max(1, int(frame.height)) + barHeight_);
        }
    }

    int MenuBarHeight() const override { return barHeight_; }

    void NativeSetMenuBar(HMENU menu) override {
        if (!window_) {
            return;
        }
        if (!bar_) {
            bar_ = gtk_menu_bar_new();
            gtk_box_pack_start(GTK_BOX(box_), bar_, FALSE, FALSE, 0);
            g_signal_connect(bar_, "button-release-event", G_CALLBACK(OnBarRelease), nullptr);
        }
        gtk_container_foreach(
            GTK_CONTAINER(bar_), [](GtkWidget* item, gpointer) { gtk_widget_destroy(item); }, nullptr);
        const std::vector<MenuItem>* items = MenuItems(menu);
        if (items) {
            for (std::size_t i = 0; i < items->size(); ++i) {
                const MenuItem& item = (*items)[i];
                if (item.separator || item.hidden) {
                    continue;
                }
                GtkWidget* widget = gtk_menu_item_new_with_mnemonic(GtkMnemonic(item.text).c_str());
                g_object_set_data(G_OBJECT(widget), "quendra-position", GUINT_TO_POINTER(i));
                if (item.submenu) {
                    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), gtk_menu_new());
                    // The menu's items are read when it opens.
                    g_signal_connect(widget, "select", G_CALLBACK(OnBarMenuSelect), this);
                } else {
                    g_object_set_data(G_OBJECT(widget), "quendra-command", GUINT_TO_POINTER(item.id));
                    g_signal_connect(widget, "activate", G_CALLBACK(OnMenuCommand), this);
                }
                gtk_widget_set_sensitive(widget, !(item.state & MF_GRAYED));
                gtk_widget_show(widget);
                gtk_menu_shell_append(GTK_MENU_SHELL(bar_), widget);
            }
        }
        const FrameRect content = Frame();
        if (items) {
            gtk_widget_show(bar_);
            int natural = 0;
            gtk_widget_get_preferred_height(bar_, nullptr, &natural);
            barHeight_ = natural;
        } else {
            gtk_widget_hide(bar_);
            barHeight_ = 0;
        }
        NativeSetFrame(content);
    }

    // "&File" becomes "_File", "&&" a plain "&", and "_" stays itself.
    static std::string GtkMnemonic(const std::string& text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '&') {
                if (i + 1 < text.size() && text[i + 1] == '&') {
                    out += '&';
                    ++i;
                } else {
                    out += '_';
                }
            } else if (text[i] == '_') {
                out += "__";
            } else {
                out += text[i];
            }
        }
        return out;
    }

    // Fills a menu of the bar from the items of a menu handle.
    void FillMenu(GtkWidget* menu, HMENU source) {
        gtk_container_foreach(
            GTK_CONTAINER(menu), [](GtkWidget* item, gpointer) { gtk_widget_destroy(item); }, nullptr);
        const std::vector<MenuItem>* items = MenuItems(source);
        if (!items) {
            return;
        }
        const bool enabled = Twinview::IsMainMenuEnabled();
        for (const MenuItem& item : *items) {
            if (item.hidden) {
                continue;
            }
            GtkWidget* widget = nullptr;
            if (item.separator) {
                widget = gtk_separator_menu_item_new();
            } else if (item.state & MF_CHECKED) {
                widget = gtk_check_menu_item_new_with_mnemonic(GtkMnemonic(item.text).c_str());
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), TRUE);
            } else {
                widget = gtk_menu_item_new_with_mnemonic(GtkMnemonic(item.text).c_str());
            }
            if (!item.separator) {
                if (item.submenu) {
                    GtkWidget* submenu = gtk_menu_new();
                    FillMenu(submenu, item.submenu);
                    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
                } else {
                    g_object_set_data(G_OBJECT(widget), "quendra-command", GUINT_TO_POINTER(item.id));
                    g_signal_connect(widget, "activate", G_CALLBACK(OnMenuCommand), this);
                }
                gtk_widget_set_sensitive(widget, enabled && !(item.state & MF_GRAYED));
            }
            gtk_widget_show(widget);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
        }
    }

    static void OnBarMenuSelect(GtkMenuItem* widget, gpointer self) {
        auto* window = static_cast<GtkPlatformWindow*>(self);
        const auto position = static_cast<std::size_t>(
            GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(widget), "quendra-position")));
        const std::vector<MenuItem>* items = MenuItems(window->MenuBar());
        GtkWidget* menu = gtk_menu_item_get_submenu(widget);
        if (menu && items && position < items->size()) {
            Guarded([&] { window->FillMenu(menu, (*items)[position].submenu); });
        }
    }

    // A click on a command of the bar itself chooses it at once (the bar
    // would otherwise only open on a quick click, as it does for menus).
    static gboolean OnBarRelease(GtkWidget* bar, GdkEventButton*, gpointer) {
        GtkWidget* item = gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(bar));
        if (!item || gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)) || !gtk_widget_is_sensitive(item)) {
            return FALSE;
        }
        gtk_menu_shell_activate_item(GTK_MENU_SHELL(bar), item, TRUE);
        return TRUE;
    }

    static void OnMenuCommand(GtkMenuItem* widget, gpointer self) {
        const UINT id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(widget), "quendra-command"));
        // The bar is off while a modal run holds the main menu.
        if (Twinview::IsMainMenuEnabled()) {
            Guarded([&] { static_cast<GtkPlatformWindow*>(self)->MenuBarCommand(id); });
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
        if (leaveIdle_) {
            g_source_remove(leaveIdle_);
            leaveIdle_ = 0;
        }
        if (im_) {
            g_signal_handlers_disconnect_by_data(im_, this);
            gtk_im_context_set_client_window(im_, nullptr);
            g_object_unref(im_);
            im_ = nullptr;
        }
        g_signal_handlers_disconnect_by_data(window_, this);
        g_signal_handlers_disconnect_by_data(area_, this);
        if (bar_) {
            gtk_widget_destroy(bar_);
        }
        gtk_widget_destroy(window_);
        g_object_unref(window_);
        window_ = nullptr;
        area_ = nullptr;
        overlay_ = nullptr;
        box_ = nullptr;
        bar_ = nullptr;
        barHeight_ = 0;
    }

    static GdkModifierType GdkState(unsigned modifiers) {
        unsigned state = 0;
        if (modifiers & kKeyShift) {
            state |= GDK_SHIFT_MASK;
        }
        if (modifiers & kKeyControl) {
            state |= GDK_CONTROL_MASK;
        }
        if (modifiers & kKeyAlt) {
            state |= GDK_MOD1_MASK;
        }
        if (modifiers & kKeySuper) {
            state |= GDK_SUPER_MASK;
        }
        return static_cast<GdkModifierType>(state);
    }

    void MovePointer(GdkWindow* target, double x, double y) {
        int originX = 0, originY = 0;
        gdk_window_get_origin(target, &originX, &originY);
        XTestFakeMotionEvent(GDK_WINDOW_XDISPLAY(target), -1, originX + int(x), originY + int(y),
                             CurrentTime);
    }

    static void PressModifiers(Display* display, unsigned modifiers, bool press) {
        const std::pair<unsigned, KeySym> keys[] = {{kKeyShift, XK_Shift_L},
                                                    {kKeyControl, XK_Control_L},
                                                    {kKeyAlt, XK_Alt_L},
                                                    {kKeySuper, XK_Super_L}};
        for (const auto& [bit, sym] : keys) {
            if (modifiers & bit) {
                XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), press ? True : False, CurrentTime);
            }
        }
    }

    // The drawing area's window once it is on screen (waits up to two seconds).
    GdkWindow* MappedTarget() {
        if (!area_) {
            return nullptr;
        }
        const gint64 deadline = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
        while (!gtk_widget_get_mapped(area_) && g_get_monotonic_time() < deadline) {
            g_main_context_iteration(nullptr, FALSE);
        }
        return gtk_widget_get_mapped(area_) ? gtk_widget_get_window(area_) : nullptr;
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

    static gboolean OnWindowKey(GtkWidget*, GdkEventKey* event, gpointer self) {
        auto* window = static_cast<GtkPlatformWindow*>(self);
        // Every key passes here first: what an earlier one left is gone.
        window->routedKey_ = nullptr;
        if (gtk_window_get_focus(GTK_WINDOW(window->window_)) != window->area_) {
            return FALSE; // a toolkit widget (a web view) has the keys
        }
        if (OnKey(window->area_, event, self)) {
            return TRUE;
        }
        // Not taken: the window goes on with it, without a second routing.
        window->routedKey_ = event;
        return FALSE;
    }

    static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer self) {
        auto* window = static_cast<GtkPlatformWindow*>(self);
        if (window->routedKey_ == event) {
            window->routedKey_ = nullptr;
            return FALSE;
        }
        ViewBase* root = window->ContentView();
        if (!root) {
            return FALSE;
        }
        // The input method turns key presses into text (compose sequences, dead keys).
        window->committed_.clear();
        if (window->im_ && !window->imAttached_) {
            gtk_im_context_set_client_window(window->im_, gtk_widget_get_window(window->area_));
            window->imAttached_ = true;
        }
        if (window->im_ && event->type == GDK_KEY_PRESS) {
            gtk_im_context_filter_keypress(window->im_, event);
        }
        unsigned modifiers = 0;
        if (event->state & GDK_SHIFT_MASK) {
            modifiers |= kKeyShift;
        }
        if (event->state & GDK_CONTROL_MASK) {
            modifiers |= kKeyControl;
        }
        if (event->state & GDK_MOD1_MASK) {
            modifiers |= kKeyAlt;
        }
        if (event->state & GDK_SUPER_MASK) {
            modifiers |= kKeySuper;
        }
        const bool press = event->type == GDK_KEY_PRESS;
        const bool repeat = press && window->keysDown_.count(event->hardware_keycode) != 0;
        if (press) {
            window->keysDown_.insert(event->hardware_keycode);
        } else {
            window->keysDown_.erase(event->hardware_keycode);
        }
        bool taken = false;
        Guarded([&] {
            taken = RouteKeyEvent(root, event->keyval, event->hardware_keycode, press, repeat, modifiers,
                                  window->committed_);
        });
        return taken ? TRUE : FALSE;
    }

    static void OnCommit(GtkIMContext*, const char* text, gpointer self) {
        static_cast<GtkPlatformWindow*>(self)->committed_ += text ? text : "";
    }

    // GTK hands the data over asynchronously: each motion asks for it and
    // the answer reaches the layer; the drop asks once more and finishes.
    static gboolean OnDragMotion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                 gpointer self) {
        auto* window = static_cast<GtkPlatformWindow*>(self);
        window->leavePending_ = false;
        GdkAtom target = gtk_drag_dest_find_target(widget, context, nullptr);
        if (target == GDK_NONE) {
            gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
            return TRUE;
        }
        gtk_drag_get_data(widget, context, target, time);
        return TRUE;
    }

    static void OnDragLeave(GtkWidget*, GdkDragContext*, guint, gpointer self) {
        // GTK leaves before it drops: the leave counts only when no drop follows.
        auto* window = static_cast<GtkPlatformWindow*>(self);
        window->leavePending_ = true;
        if (window->leaveIdle_) {
            return;
        }
        window->leaveIdle_ = g_idle_add(
            [](gpointer data) -> gboolean {
                auto* w = static_cast<GtkPlatformWindow*>(data);
                w->leaveIdle_ = 0;
                if (w->leavePending_ && !w->dropping_) {
                    w->leavePending_ = false;
                    Guarded([] { ExternalDragLeave(); });
                }
                return G_SOURCE_REMOVE;
            },
            window);
    }

    static gboolean OnDragDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                               gpointer self) {
        auto* window = static_cast<GtkPlatformWindow*>(self);
        window->dropping_ = true;
        GdkAtom target = gtk_drag_dest_find_target(widget, context, nullptr);
        if (target == GDK_NONE) {
            window->dropping_ = false;
            gtk_drag_finish(context, FALSE, FALSE, time);
            return TRUE;
        }
        gtk_drag_get_data(widget, context, target, time);
        return TRUE;
    }

    static void OnDragData(GtkWidget*, GdkDragContext* context, gint x, gint y, GtkSelectionData* selection,
                           guint, guint time, gpointer self) {
        auto* window = static_cast<GtkPlatformWindow*>(self);
        std::vector<std::string> uris;
        if (gchar** list = gtk_selection_data_get_uris(selection)) {
            for (gchar** u = list; *u; ++u) {
                uris.emplace_back(*u);
            }
            g_strfreev(list);
        }
        const Pasteboard pasteboard = PasteboardFromUris(uris);
        ViewBase* root = window->ContentView();
        if (window->dropping_) {
            window->dropping_ = false;
            window->leavePending_ = false;
            bool taken = false;
            Guarded([&] { taken = ExternalDrop(root, x, y, pasteboard); });
            gtk_drag_finish(context, taken, FALSE, time);
            return;
        }
        bool accepted = false;
        Guarded([&] { accepted = ExternalDragOver(root, x, y, pasteboard); });
        gdk_drag_status(context, accepted ? GDK_ACTION_COPY : static_cast<GdkDragAction>(0), time);
    }

    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
        Guarded([&] { static_cast<GtkPlatformWindow*>(self)->PerformClose(); });
        return TRUE; // the layer closes the window itself
    }

    static gboolean OnConfigure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
        auto* window = static_cast<GtkPlatformWindow*>(self);
        const int bar = window->barHeight_;
        FrameRect frame{double(event->x), double(event->y + bar), double(event->width),
                        double(std::max(0, event->height - bar))};
        if (!(frame == window->Frame())) {
            const bool moved = frame.x != window->Frame().x || frame.y != window->Frame().y;
            const bool sameSize =
                frame.width == window->Frame().width && frame.height == window->Frame().height;
            Guarded([&] {
                window->FrameChangedByPlatform(frame);
                if (moved && sameSize) {
                    PlatformWindowMovedByUser(window);
                }
            });
        }
        return FALSE;
    }

    static gboolean OnFocusOut(GtkWidget*, GdkEventFocus*, gpointer self) {
        Guarded([&] { static_cast<GtkPlatformWindow*>(self)->ResignKey(); });
        return FALSE;
    }

    GtkWidget* window_ = nullptr;
    GtkWidget* area_ = nullptr;
    GtkWidget* overlay_ = nullptr;
    GtkWidget* box_ = nullptr;
    GtkWidget* bar_ = nullptr;
    int barHeight_ = 0;
    const GdkEventKey* routedKey_ = nullptr;
    GtkIMContext* im_ = nullptr;
    std::string committed_;
    bool imAttached_ = false;
    bool dropping_ = false;
    bool leavePending_ = false;
    guint leaveIdle_ = 0;
    std::set<unsigned> keysDown_;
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
