#pragma once

// Services around top-level windows and views: coordinates and the mouse
// cursor, window state and enabling, tab order, child views' cursors and
// tooltips, bringing windows forward, full screen, displays and scale
// factors, shared folders, high-resolution image twins and the update's
// installer. Screen coordinates are Win32's: y grows downward from the top
// of the main screen. Main thread only.

#include "PaneShim/WindowLayer/WindowMessages.h"

#include <string>

class PlatformWindow;
class ViewBase;

struct CocoaBindings {
    PlatformWindow* window;
    HWND view;
};

struct FullscreenInfo {
    HWND parent = nullptr;
    PlatformWindow* window = nullptr;
    float frame[4] = {0, 0, 0, 0};
};

using HMONITOR = const void*;
struct MONITORINFO {
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
};
using MONITORENUMPROC = BOOL (*)(HMONITOR, HDC, RECT*, LPARAM);

struct WINDOWPLACEMENT {
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};

inline constexpr int GCLP_HCURSOR = -12;
inline constexpr DWORD AW_HIDE = 0x10000;

void SetNextTabControl(HWND window, HWND next);

// The deepest visible view under a screen point, in the topmost visible
// window there; null over no window of the process.
ViewBase* DeepestViewAtScreenPoint(double x, double y);

BOOL ClientToScreen(HWND window, POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);
// The pointer in screen coordinates; offscreen, the last point set.
BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);
int ShowCursor(BOOL show);
// The cursor a child view shows while the pointer is over it.
void SetNSWindowCursor(HWND window, HCURSOR cursor);
LONG_PTR SetClassLongPtr(HWND window, int index, LONG_PTR value);
LONG_PTR GetClassLongPtr(HWND window, int index);
// The cursor the view asks for (its own or the nearest above it), or null.
HCURSOR CursorForView(ViewBase* view);

BOOL IsIconic(HWND window);
BOOL IsZoomed(HWND window);
bool IsWindowVisible(HWND window);
BOOL GetWindowRect(HWND window, RECT* rect);
RECT GetWindowRect(HWND window);
BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement);
BOOL GetCocoaBindings(HWND window, CocoaBindings* bindings);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
void UpdateWindow(HWND window);
void SetWindowMinSize(HWND window, int width, int height);
void SetWindowCanDoFullScreen(HWND window, bool);
// No own title bar here: the desktop's stays; both answer 0.
int SetWindowTitlebarHidden(HWND window);
int PlaceTitlebarButtons(HWND window, int y);

void MacSwitchWindowTextWithAnimation(HWND window, int milliseconds, const char* text, bool fadeIn);
void AnimateWindow(HWND window, DWORD milliseconds, DWORD flags);

void SetMainWindowFullscreen(HWND window, bool on);
void FullScreenToggle(HWND window, bool on, FullscreenInfo& info);
void ShowOSFullscreenUI(bool show);

void CreateTooltipForWindow(HWND window, const char* text);
// The owner is asked for the text (WM_NOTIFY with TTN_GETDISPINFO) when it shows.
void CreateDynamicTooltipForWindow(HWND window, HWND owner);
void DeleteTooltipFromWindow(HWND window);
void MacShowTooltipAtPos(bool show, HWND window, const char* text, int x, int y);
// The tooltip text of a view, asking its owner when it has one; empty for none.
std::string TooltipForView(ViewBase* view);

void BringAppAndWindowToFront(HWND window);
HWND GetForegroundWindowTopLevel();
void BringWindowToTop(HWND window);

// DisplayIsRetina is the drawing layer's.
float DisplayScaleFactor();
bool ViewIsRetina(HWND view);
BOOL GetMonitorInfoA(HMONITOR screen, MONITORINFO* info);
BOOL EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC callback, LPARAM data);
double GetIOSSystemVersion();
void CheckBitmapForRetina(std::string& path, float* scale);
void* GetWindowForVst2x(HWND window, bool wantWindowReference);
void FixForOpenGLViewWrongScaling(HWND window);
void OpenEmojiMenu(HWND window);

bool UseGroupContainerForSandboxedApps();
std::string GetSandboxedSharedFolder(const std::string& subfolder);
// There is no disk image to mount here: always non-zero, the path unchanged
// (the updater then sends the user to the download page).
int GetQuendraInstallerFilename(std::string& path);
const char* LoadResourceStringQuendra(int id);
void* DoAutorelease(void* pool);

// Flips a top-down y within the screen of the window (the main screen when
// null) into the bottom-up form of stored positions, and back.
int DoFlipWindowRect(int top, int height, PlatformWindow* window);
RECT GetFlippedScreenRect(int screenIndex, bool visible);

// A click on a caption area: a double click does what the desktop's title
// bar does on one; otherwise the desktop moves the window with the pointer.
void CaptionClick(ViewBase* view, int clickCount, POINT screenPoint);
