#include "PaneShim/WindowLayer/TestInput.h"

#include "PaneShim/WindowLayer/Backend.h"
#include "PaneShim/WindowLayer/Keys.h"
#include "PaneShim/WindowLayer/Window.h"
#include "PaneShim/WindowLayer/WindowEvents.h"

#include <gdk/gdk.h>

namespace {
struct Target {
    ViewBase* root = nullptr;
    PlatformWindow* window = nullptr;
    double x = 0;
    double y = 0;
};

bool Locate(HWND handle, double x, double y, Target& target) {
    ViewBase* view = AsView(GetViewFromHWND(handle));
    if (!view) {
        return false;
    }
    view->ToRoot(x, y);
    target.root = view->RootView();
    target.window = target.root->HostWindow();
    target.x = x;
    target.y = y;
    return true;
}

bool Button(const Target& t, int button, bool press, int clickCount, unsigned modifiers) {
    if (t.window && t.window->SimulateButton(t.x, t.y, button, press, modifiers)) {
        return true;
    }
    const MouseEventType type = button == 3 ? (press ? MouseEventType::RightDown : MouseEventType::RightUp)
                                            : (press ? MouseEventType::LeftDown : MouseEventType::LeftUp);
    RouteMouseEvent(t.root, type, t.x, t.y, clickCount, modifiers & kKeySuper ? kMouseControlKey : 0);
    return true;
}

bool Motion(const Target& t) {
    if (t.window && t.window->SimulateMotion(t.x, t.y, 0)) {
        return true;
    }
    RouteMouseEvent(t.root, MouseEventType::Moved, t.x, t.y, 0, 0);
    return true;
}

// Lets the desktop deliver the synthetic events sent so far.
void Settle() {
    if (GdkDisplay* display = gdk_display_get_default()) {
        gdk_display_sync(display);
        for (int i = 0; i < 100 && g_main_context_pending(nullptr); ++i) {
            g_main_context_iteration(nullptr, FALSE);
        }
    }
}

bool KeyEvent(const Target& t, unsigned keyval, bool press, unsigned modifiers) {
    if (t.window && t.window->SimulateKey(keyval, press, modifiers)) {
        return true;
    }
    // A key the desktop's layout lacks goes straight to the window, after
    // the events already on their way.
    Settle();
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    unsigned keycode = 0;
    if (GdkDisplay* display = gdk_display_get_default();
        display &&
        gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) &&
        count > 0) {
        keycode = keys[0].keycode;
    }
    g_free(keys);
    if (!keycode) {
        keycode = Quendra::Keys::XKeycodeFromPositional(
            Quendra::Keys::PositionalFromVirtualKey(Quendra::Keys::VirtualKeyFromKeyval(keyval)));
    }
    if (modifiers & kKeyShift) {
        keyval = gdk_keyval_to_upper(keyval);
    }
    std::string text;
    const gunichar c = gdk_keyval_to_unicode(keyval);
    if (press && c >= 0x20 && c != 0x7F) {
        char utf8[8];
        text.assign(utf8, static_cast<std::size_t>(g_unichar_to_utf8(c, utf8)));
    }
    RouteKeyEvent(t.root, keyval, keycode, press, false, modifiers, text);
    return true;
}
} // namespace

namespace PaneShimTestInput {
bool Click(HWND window, double x, double y, int clickCount, unsigned modifiers) {
    Target t;
    if (!Locate(window, x, y, t)) {
        return false;
    }
    ScopedRetain<ViewBase> hold(t.root);
    for (int i = 1; i <= clickCount; ++i) {
        Button(t, 1, true, i, modifiers);
        Button(t, 1, false, i, modifiers);
    }
    return true;
}

bool RightClick(HWND window, double x, double y) {
    Target t;
    if (!Locate(window, x, y, t)) {
        return false;
    }
    ScopedRetain<ViewBase> hold(t.root);
    Button(t, 3, true, 1, 0);
    Button(t, 3, false, 1, 0);
    return true;
}

bool Drag(HWND window, double fromX, double fromY, double toX, double toY, int steps) {
    Target t;
    if (!Locate(window, fromX, fromY, t)) {
        return false;
    }
    ScopedRetain<ViewBase> hold(t.root);
    Button(t, 1, true, 1, 0);
    const double dx = (toX - fromX) / steps, dy = (toY - fromY) / steps;
    for (int i = 1; i <= steps; ++i) {
        Target step = t;
        step.x += dx * i;
        step.y += dy * i;
        Motion(step);
    }
    Target end = t;
    end.x += toX - fromX;
    end.y += toY - fromY;
    Button(end, 1, false, 1, 0);
    return true;
}

bool Key(HWND window, unsigned keyval, unsigned modifiers) {
    Target t;
    if (!Locate(window, 0, 0, t)) {
        return false;
    }
    ScopedRetain<ViewBase> hold(t.root);
    KeyEvent(t, keyval, true, modifiers);
    KeyEvent(t, keyval, false, modifiers);
    return true;
}

bool Type(HWND window, const std::string& text) {
    for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
        if (!Key(window, gdk_unicode_to_keyval(g_utf8_get_char(p)))) {
            return false;
        }
    }
    return true;
}

bool Wheel(HWND window, double x, double y, double dx, double dy) {
    Target t;
    if (!Locate(window, x, y, t)) {
        return false;
    }
    RouteScrollWheel(t.root, t.x, t.y, dx, dy, 0, false, nullptr);
    return true;
}
} // namespace PaneShimTestInput
