#pragma once

// Moving, sizing, ordering, showing and hiding windows; popups attached to
// their owner; coordinates between windows; the appearance settings of
// windows and views. Main thread only.

#include "PaneShim/WindowLayer/WindowMessages.h"

class PlatformWindow;

inline constexpr UINT SWP_NOZORDER = 4;
inline constexpr UINT SWP_NOACTIVATE = 0x10;
inline constexpr UINT SWP_SHOWWINDOW = 0x40;
inline constexpr UINT SWP_HIDEWINDOW = 0x80;
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));

// Own windows: the view's frame (a child, in its parent's coordinates) or
// the platform window's (a top-level, in screen coordinates) changes at
// once, with WM_WINDOWPOSCHANGED; insert-after reorders children.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL ShowWindow(HWND window, int command);
void SetMacChildWindowOrder(HWND window, HWND insertAfter);
void SetWindowFloatsOverOthers(HWND window);
void AttachPopupToWindow(HWND popup, HWND owner);
void DetachPopupFromWindow(HWND popup);
PlatformWindow* GetNSWindowFromHWND(HWND window);
bool HitTestWindow(HWND window);
bool DoGetChildRect(HWND window, RECT* rect);
bool ClientToClient(HWND from, HWND to, POINT* point);
int ScrollWindow(HWND window, int dx, int dy, const RECT* scroll, const RECT* clip);
void ScrollToBottom(HWND window, int);

// Appearance. Without a compositor, shadows and alpha are kept for the
// desktop but show nothing; corner radii clip what the layer draws.
void SetShadow(HWND window, bool on);
void SetPopupWindowFrame(HWND window, float cornerRadius, float borderWidth, COLORREF border);
void SetDefaultButtonOnEnterPressed(HWND window);

namespace Quendra::UI {
void SetTopLevelWindowIsTransparent(HWND window);
void SetTopLevelWindowAlphaValue(HWND window, float alpha);
void SetWindowIsTransparent(HWND window, bool transparent = true);
void SetViewAlphaValue(HWND window, float alpha);
void SetCornerRadius(HWND window, float radius);
void SetClipsToBounds(HWND window, bool clip);
} // namespace Quendra::UI

// The user's move of a top-level window: 0x4CA (WM_QUENDRA_WINDOW_MOVING) to
// the window at each new position, with the new left and top edges in
// wParam, from the main loop as the desktop reports it (no thread follows
// the pointer). Called by the backends.
void PlatformWindowMovedByUser(PlatformWindow* window);
