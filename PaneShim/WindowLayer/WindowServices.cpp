#include "PaneShim/WindowLayer/WindowServices.h"

#include "PaneShim/Drawing/Graphics.h"
#include "PaneShim/WindowLayer/Backend.h"
#include "PaneShim/WindowLayer/ControlMessages.h"
#include "PaneShim/WindowLayer/Controls.h"
#include "PaneShim/WindowLayer/Message.h"
#include "PaneShim/WindowLayer/ResourceDialogs.h"
#include "PaneShim/WindowLayer/Twinview.h"
#include "PaneShim/WindowLayer/Window.h"
#include "PaneShim/WindowLayer/WindowPlacement.h"

#include <gtk/gtk.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {
ViewBase* ViewOf(HWND window) {
    return AsView(GetViewFromHWND(window));
}

PlatformWindow* HostOf(HWND window) {
    ViewBase* view = ViewOf(window);
    return view ? view->RootView()->HostWindow() : nullptr;
}

POINT offscreenPointer{0, 0};
int cursorHides = 0;

// The main screen's frame; an empty one without screens.
FrameRect MainScreen(bool visible) {
    const std::vector<ScreenInfo> screens = CurrentBackend().Screens();
    if (screens.empty()) {
        return FrameRect{};
    }
    return visible ? screens.front().visibleFrame : screens.front().frame;
}

bool FileExists(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f) {
        std::fclose(f);
    }
    return f != nullptr;
}

struct TooltipRecord {
    NMHDR hdr;
    char* lpszText;
    char szText[80];
    HINSTANCE hinst;
    int uFlags;
    LPARAM lParam;
};
constexpr UINT TTN_GETDISPINFO = static_cast<UINT>(-520);
} // namespace

void SetNextTabControl(HWND window, HWND next) {
    // Tab order is the order of the dialog's items; nothing to keep here.
}

ViewBase* DeepestViewAtScreenPoint(double px, double py) {
    const std::vector<PlatformWindow*> windows = OpenPlatformWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        PlatformWindow* platform = *it;
        if (!platform->IsVisible() || !platform->ContentView() || !platform->Frame().Contains(px, py)) {
            continue;
        }
        ViewBase* view = platform->ContentView();
        double x = px - platform->Frame().x, y = py - platform->Frame().y;
        for (bool descended = true; descended;) {
            descended = false;
            const auto& subviews = view->Subviews();
            for (auto sub = subviews.rbegin(); sub != subviews.rend(); ++sub) {
                const FrameRect& f = (*sub)->Frame();
                if (!(*sub)->IsHidden() && f.Contains(x, y)) {
                    view = *sub;
                    x -= f.x;
                    y -= f.y;
                    descended = true;
                    break;
                }
            }
        }
        return view;
    }
    return nullptr;
}

BOOL ClientToScreen(HWND window, POINT* point) {
    ViewBase* view = ViewOf(window);
    if (!view || !point || !view->RootView()->HostWindow()) {
        return 0;
    }
    const FrameRect screen = ViewScreenRect(view);
    point->x = static_cast<LONG>(point->x + screen.x);
    point->y = static_cast<LONG>(point->y + screen.y);
    return 1;
}

BOOL ScreenToClient(HWND window, POINT* point) {
    ViewBase* view = ViewOf(window);
    if (!view || !point || !view->RootView()->HostWindow()) {
        return 0;
    }
    const FrameRect screen = ViewScreenRect(view);
    point->x = static_cast<LONG>(point->x - screen.x);
    point->y = static_cast<LONG>(point->y - screen.y);
    return 1;
}

BOOL GetCursorPos(POINT* point) {
    if (!point) {
        return 0;
    }
    if (std::strcmp(CurrentBackend().Name(), "gtk") == 0) {
        GdkDisplay* display = gdk_display_get_default();
        GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
        if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
            int x = 0, y = 0;
            gdk_device_get_position(pointer, nullptr, &x, &y);
            *point = POINT{x, y};
            return 1;
        }
    }
    *point = offscreenPointer;
    return 1;
}

BOOL SetCursorPos(int x, int y) {
    offscreenPointer = POINT{x, y};
    if (std::strcmp(CurrentBackend().Name(), "gtk") == 0) {
        GdkDisplay* display = gdk_display_get_default();
        GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
        if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
            gdk_device_warp(pointer, gdk_display_get_default_screen(display), x, y);
        }
    }
    return 1;
}

int ShowCursor(BOOL show) {
    cursorHides += show ? -1 : 1;
    return 1;
}

void SetNSWindowCursor(HWND window, HCURSOR cursor) {
    NavigatorView* view = AsNavigatorView(GetViewFromHWND(window));
    if (!cursor || !view) {
        return;
    }
    if (view->userCursorIsSet && view->userCursor == cursor) {
        return;
    }
    view->userCursorIsSet = true;
    view->userCursor = cursor;
    if (PlatformWindow* host = view->RootView()->HostWindow()) {
        host->SetCursor(cursor);
    }
}

LONG_PTR SetClassLongPtr(HWND window, int index, LONG_PTR value) {
    if (index == GCLP_HCURSOR) {
        SetNSWindowCursor(window, reinterpret_cast<HCURSOR>(value));
    }
    return 0;
}

LONG_PTR GetClassLongPtr(HWND, int) {
    return 0;
}

HCURSOR CursorForView(ViewBase* view) {
    for (ViewBase* v = view; v; v = v->Superview()) {
        if (NavigatorView* nav = AsNavigatorView(v); nav && nav->userCursor) {
            return nav->userCursor;
        }
    }
    return nullptr;
}

BOOL IsIconic(HWND window) {
    PlatformWindow* host = HostOf(window);
    return host && host->IsMinimized() ? 1 : 0;
}

BOOL IsZoomed(HWND window) {
    PlatformWindow* host = HostOf(window);
    return host && host->IsZoomed() ? 1 : 0;
}

bool IsWindowVisible(HWND window) {
    ViewBase* view = ViewOf(window);
    return view && !view->IsHiddenOrHasHiddenAncestor();
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    if (!rect) {
        return 0;
    }
    *rect = RECT{0, 0, 0, 0};
    ViewBase* view = ViewOf(window);
    if (!view) {
        return 0;
    }
    const FrameRect f = ViewScreenRect(view);
    *rect = RECT{static_cast<LONG>(f.x), static_cast<LONG>(f.y), static_cast<LONG>(f.x + f.width),
                 static_cast<LONG>(f.y + f.height)};
    return 1;
}

RECT GetWindowRect(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) {
    if (!window || !placement) {
        return 0;
    }
    GetWindowRect(window, &placement->rcNormalPosition);
    return 1;
}

BOOL GetCocoaBindings(HWND window, CocoaBindings* bindings) {
    if (!bindings) {
        return 0;
    }
    *bindings = CocoaBindings{nullptr, nullptr};
    if (!window) {
        return 0;
    }
    ViewBase* view = ViewOf(window);
    bindings->view = view;
    if (view) {
        bindings->window = view->RootView()->HostWindow();
    } else if (WindowImplO* own = AsOwnWindow(window)) {
        bindings->window = own->cocoaWindow.window;
    }
    return 1;
}

BOOL EnableWindow(HWND window, BOOL enable) {
    ViewBase* view = ViewOf(window);
    if (!view) {
        return 0;
    }
    if (NavigatorView* nav = AsNavigatorView(view)) {
        const bool was = nav->IsEnabled();
        nav->SetEnabled(enable != 0);
        return was ? 0 : 1;
    }
    const BOOL was = IsWindowEnabled(window);
    Twinview::SendMessage(view, WM_ENABLE, enable ? 1 : 0, 0);
    return was ? 0 : 1;
}

BOOL IsWindowEnabled(HWND window) {
    ViewBase* view = ViewOf(window);
    if (!view) {
        return 0;
    }
    if (NavigatorView* nav = AsNavigatorView(view)) {
        return nav->IsEnabled() ? 1 : 0;
    }
    if (auto* control = dynamic_cast<StandardControl*>(view)) {
        return control->IsEnabledControl() ? 1 : 0;
    }
    return 0;
}

void UpdateWindow(HWND) {}

void SetWindowMinSize(HWND window, int width, int height) {
    if (PlatformWindow* host = HostOf(window)) {
        host->SetMinSize(POINT{width, height});
    }
}

void SetWindowCanDoFullScreen(HWND, bool) {}

int SetWindowTitlebarHidden(HWND) {
    return 0;
}

int PlaceTitlebarButtons(HWND, int) {
    return 0;
}

void MacSwitchWindowTextWithAnimation(HWND window, int, const char* text, bool) {
    // No view animations here: the text changes at once and the view shows.
    if (ViewBase* view = ViewOf(window)) {
        view->SetHidden(false);
        if (view->GetKind() == WindowImpl::Kind::ForeignView) {
            Twinview::SendMessage(view, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : ""));
        }
    }
}

void AnimateWindow(HWND window, DWORD, DWORD flags) {
    ViewBase* view = ViewOf(window);
    if (!view) {
        return;
    }
    PlatformWindow* host = view->RootView() == view ? view->HostWindow() : nullptr;
    if (flags & AW_HIDE) {
        if (host) {
            host->OrderOut();
        } else {
            view->SetHidden(true);
        }
        return;
    }
    if (host) {
        host->MakeKeyAndOrderFront();
    }
    view->SetHidden(false);
}

void SetMainWindowFullscreen(HWND window, bool) {
    if (PlatformWindow* host = HostOf(window)) {
        host->SetZoomed(!host->IsZoomed());
    }
}

void FullScreenToggle(HWND window, bool on, FullscreenInfo& info) {
    ViewBase* view = ViewOf(window);
    if (!view) {
        return;
    }
    if (on) {
        if (info.window || !view->Superview()) {
            return;
        }
        info.parent = view->Superview();
        const FrameRect f = view->Frame();
        info.frame[0] = static_cast<float>(f.x);
        info.frame[1] = static_cast<float>(f.y);
        info.frame[2] = static_cast<float>(f.width);
        info.frame[3] = static_cast<float>(f.height);
        const FrameRect screen = MainScreen(false);
        PlatformWindow* full = CurrentBackend().CreateWindow(screen, PlatformWindowStyle{});
        auto* holder = new ForeignView("FullScreen", FrameRect{0, 0, screen.width, screen.height});
        full->SetContentView(holder);
        holder->Release();
        ScopedRetain<ViewBase> hold(view);
        view->RemoveFromSuperview();
        holder->AddSubview(view);
        view->SetFrame(FrameRect{0, 0, screen.width, screen.height});
        full->MakeKeyAndOrderFront();
        Twinview::TwinviewSetFocus(view);
        info.window = full;
        return;
    }
    if (!info.parent || !info.window) {
        return;
    }
    ViewBase* parent = AsView(info.parent);
    ScopedRetain<ViewBase> hold(view);
    view->RemoveFromSuperview();
    view->SetFrame(FrameRect{info.frame[0], info.frame[1], info.frame[2], info.frame[3]});
    parent->AddSubview(view);
    info.window->SetContentView(nullptr);
    info.window->Close();
    info.window = nullptr;
    info.parent = nullptr;
}

void ShowOSFullscreenUI(bool) {}

void CreateTooltipForWindow(HWND window, const char* text) {
    if (NavigatorView* view = AsNavigatorView(GetViewFromHWND(window))) {
        view->tooltipText = text ? text : "";
        view->tooltipHwnd = nullptr;
        view->hasDynamicTooltip = false;
    }
}

void CreateDynamicTooltipForWindow(HWND window, HWND owner) {
    if (NavigatorView* view = AsNavigatorView(GetViewFromHWND(window))) {
        view->tooltipText.clear();
        view->tooltipHwnd = owner;
        view->hasDynamicTooltip = true;
    }
}

void DeleteTooltipFromWindow(HWND window) {
    if (NavigatorView* view = AsNavigatorView(GetViewFromHWND(window))) {
        view->tooltipText.clear();
        view->tooltipHwnd = nullptr;
        view->hasDynamicTooltip = false;
    }
}

void MacShowTooltipAtPos(bool, HWND, const char*, int, int) {}

std::string TooltipForView(ViewBase* under) {
    NavigatorView* view = AsNavigatorView(under);
    if (!view) {
        return {};
    }
    if (!view->tooltipHwnd || !view->Window()) {
        return view->tooltipText;
    }
    TooltipRecord record{};
    record.hdr.hwndFrom = view->Window();
    record.hdr.idFrom = reinterpret_cast<UINT_PTR>(view->Window());
    record.hdr.code = TTN_GETDISPINFO;
    record.hinst = reinterpret_cast<HINSTANCE>(1);
    SendMessage(view->tooltipHwnd, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&record));
    if (record.hinst) {
        // The text pointer names a string of the language library.
        return Twinview::DoLoadResourceStringQuendra(
            static_cast<int>(reinterpret_cast<std::intptr_t>(record.lpszText)));
    }
    if (record.lpszText) {
        return record.lpszText;
    }
    return std::string(record.szText, strnlen(record.szText, sizeof record.szText));
}

void BringAppAndWindowToFront(HWND) {}

HWND GetForegroundWindowTopLevel() {
    const std::vector<PlatformWindow*>& windows = OpenPlatformWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if ((*it)->IsVisible() && (*it)->ContentView()) {
            return GetHWNDFromView((*it)->ContentView());
        }
    }
    return nullptr;
}

void BringWindowToTop(HWND window) {
    if (PlatformWindow* host = HostOf(window)) {
        host->MakeKeyAndOrderFront();
    }
}

float DisplayScaleFactor() {
    if (std::strcmp(CurrentBackend().Name(), "gtk") == 0) {
        if (GdkDisplay* display = gdk_display_get_default()) {
            if (GdkMonitor* monitor = gdk_display_get_primary_monitor(display)
                                          ? gdk_display_get_primary_monitor(display)
                                          : gdk_display_get_monitor(display, 0)) {
                return static_cast<float>(gdk_monitor_get_scale_factor(monitor));
            }
        }
    }
    return 1.0f;
}

bool ViewIsRetina(HWND window) {
    PlatformWindow* host = HostOf(window);
    return host && host->BackingScale() > 1.0f;
}

BOOL GetMonitorInfoA(HMONITOR screen, MONITORINFO* info) {
    if (!info) {
        return 1;
    }
    info->rcMonitor = RECT{0, 0, 0, 0};
    const auto index = reinterpret_cast<std::uintptr_t>(screen);
    const std::vector<ScreenInfo> screens = CurrentBackend().Screens();
    if (index >= 1 && index <= screens.size()) {
        // Stored screen positions are bottom-up: the top edge comes negated.
        const FrameRect& f = screens[index - 1].frame;
        info->rcMonitor = RECT{static_cast<LONG>(f.x), static_cast<LONG>(-f.y),
                               static_cast<LONG>(f.x + f.width), static_cast<LONG>(f.height - f.y)};
    }
    return 1;
}

BOOL EnumDisplayMonitors(HDC, const RECT*, MONITORENUMPROC callback, LPARAM data) {
    if (!callback) {
        return 1;
    }
    const std::vector<ScreenInfo> screens = CurrentBackend().Screens();
    for (std::size_t i = 0; i < screens.size(); ++i) {
        RECT work = GetFlippedScreenRect(static_cast<int>(i), true);
        if (!callback(reinterpret_cast<HMONITOR>(i + 1), nullptr, &work, data)) {
            break;
        }
    }
    return 1;
}

double GetIOSSystemVersion() {
    return -1.0;
}

void CheckBitmapForRetina(std::string& path, float* scale) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string twin = hasExtension ? path.substr(0, dot) + "@2x" + path.substr(dot) : path + "@2x";
    if (!FileExists(twin)) {
        return;
    }
    if (DisplayIsRetina()) {
        path = twin;
        if (scale) {
            *scale = 2.0f;
        }
    } else if (!FileExists(path)) {
        path = twin;
    }
}

void* GetWindowForVst2x(HWND window, bool wantWindowReference) {
    if (wantWindowReference) {
        return HostOf(window);
    }
    return ViewOf(window);
}

void FixForOpenGLViewWrongScaling(HWND) {}

void OpenEmojiMenu(HWND) {}

bool UseGroupContainerForSandboxedApps() {
    return false;
}

std::string GetSandboxedSharedFolder(const std::string& subfolder) {
    const char* home = std::getenv("HOME");
    std::string music = std::string(home ? home : "");
    music += music.empty() || music.back() == '/' ? "Music" : "/Music";
    if (subfolder.empty()) {
        return music;
    }
    return music + (subfolder.front() == '/' ? "" : "/") + subfolder;
}

int GetQuendraInstallerFilename(std::string&) {
    return 1;
}

const char* LoadResourceStringQuendra(int id) {
    return Twinview::DoLoadResourceStringQuendra(id);
}

void* DoAutorelease(void* pool) {
    return pool ? nullptr : reinterpret_cast<void*>(1);
}

int DoFlipWindowRect(int top, int height, PlatformWindow*) {
    const FrameRect screen = MainScreen(false);
    if (screen.IsEmpty()) {
        return 0;
    }
    return static_cast<int>(screen.height - top - height);
}

RECT GetFlippedScreenRect(int screenIndex, bool visible) {
    const std::vector<ScreenInfo> screens = CurrentBackend().Screens();
    if (screenIndex < 0 || screenIndex >= static_cast<int>(screens.size())) {
        return RECT{0, 0, 0, 0};
    }
    const FrameRect& f = visible ? screens[screenIndex].visibleFrame : screens[screenIndex].frame;
    return RECT{static_cast<LONG>(f.x), static_cast<LONG>(f.y), static_cast<LONG>(f.x + f.width),
                static_cast<LONG>(f.y + f.height)};
}

void CaptionClick(ViewBase* view, int clickCount, POINT screenPoint) {
    PlatformWindow* host = view ? view->RootView()->HostWindow() : nullptr;
    if (!host) {
        return;
    }
    if (clickCount != 2) {
        host->BeginUserMove(1, screenPoint.x, screenPoint.y);
        return;
    }
    // The desktop's own title-bar setting decides what a double click does.
    std::string action = "toggle-maximize";
    if (GtkSettings* settings = gdk_display_get_default() ? gtk_settings_get_default() : nullptr) {
        gchar* value = nullptr;
        g_object_get(settings, "gtk-titlebar-double-click", &value, nullptr);
        if (value) {
            action = value;
            g_free(value);
        }
    }
    if (action == "minimize") {
        host->SetMinimized(true);
    } else if (action == "toggle-maximize") {
        host->SetZoomed(!host->IsZoomed());
    }
}
