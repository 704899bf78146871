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

// The painter of a view's extra drawing layer (the application implements it).
class QuendraViewLayerDelegate {
public:
    virtual ~QuendraViewLayerDelegate() = default;
    virtual void OnLayerPaint(HDC dc, RECT& frame) = 0;
};

// A drawing layer over a view, painted by the painter in the view's drawing
// pass: the view's own layer under its children, further layers above by z.
// Null when the window has no view. The painter must outlive the layer.
void* CreateLayerForView(HWND window, QuendraViewLayerDelegate* painter, bool, bool flag, float z, int, int);
void SetViewLayerZOrder(HWND window, float z);
void QuendraLayerResize(void* layer, int, int, int, int);
void QuendraLayerRelease(void* layer);
void QuendraLayerInvalidate(void* layer);
// Fades run on the layer's drawing for the given seconds; the layer's own
// opacity is left as it was.
void FadeInAnimation(void* layer, double seconds);
void FadeOutAnimation(void* layer, double seconds);
void setLayerScale(void* layer, float);

// Lines along the rectangle's edges chosen by flags (8 bottom, 2 top, 4 right,
// 1 left) in light grey; the edge type is not used. Returns 1.
BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags);
// Type 4: a dark grey fill inset by 2; type 3: a triangle pointing up, down,
// left or right (state 0 to 3). Returns 0.
BOOL DrawFrameControl(HDC dc, RECT* rect, UINT type, UINT state);
