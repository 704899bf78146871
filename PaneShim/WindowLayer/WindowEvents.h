#pragma once

// Input of own windows: what a backend reports on a top-level's root view
// becomes the Win32 messages of the windows below the pointer. Main thread only.

#include "PaneShim/WindowLayer/WindowImpl.h"

enum class MouseEventType { LeftDown, LeftUp, RightDown, RightUp, Moved, Exited };

// Modifier bits of mouse events.
inline constexpr unsigned kMouseControlKey = 1;

// A mouse event at (x, y) in root-view coordinates. While a button is down the
// view that took the press receives the moves (as drags) and the release.
void RouteMouseEvent(ViewBase* root, MouseEventType type, double x, double y, int clickCount,
                     unsigned modifiers);
// A wheel or a magnify gesture over the view at (x, y).
void RouteScrollWheel(ViewBase* root, double x, double y, double dx, double dy, double dz, bool precise,
                      void* platformEvent);
void RouteMagnify(ViewBase* root, double x, double y, double zoom);
// A key message: the outside library's hook and shortcuts first, then the window.
bool RouteKeyMessage(HWND target, UINT message, WPARAM wParam, LPARAM lParam);

// The standard controls' share of a mouse event: true when a control (or a
// press that started on one) takes it. A press on an own window's view
// gives that view the keyboard focus and is left to the window.
bool RouteMouseToControl(ViewBase* root, MouseEventType type, double x, double y, int clickCount);

// The deepest visible native view under (x, y) in root coordinates, or null.
NavigatorView* HitTestView(ViewBase* root, double x, double y);

// The entry points on one view, in its own coordinates.
void ViewLeftMouseDown(NavigatorView* view, double x, double y, int clickCount, unsigned modifiers);
void ViewLeftMouseUp(NavigatorView* view, double x, double y, int clickCount);
void ViewRightMouseDown(NavigatorView* view, double x, double y);
void ViewRightMouseUp(NavigatorView* view, double x, double y);
void ViewMouseMoved(NavigatorView* view, double x, double y, bool dragging);
void ViewMouseExited(NavigatorView* view);
void ViewScrollWheel(NavigatorView* view, double x, double y, double dx, double dy, double dz, bool precise,
                     void* platformEvent);
void ViewMagnify(NavigatorView* view, double zoom);

// Sends a mouse message, redirected to the capture window (with the point
// converted into its client coordinates) while one is set.
void SendMouseMovement(HWND window, UINT message, WPARAM wParam, int x, int y);

// The platform event of the wheel event being delivered, or null.
void* GetCurrentScrollEventRef();

// Packs a point as MAKELPARAM does, sign-extended to the parameter's width.
LPARAM PackPoint(double x, double y);
