#pragma once

// Synthetic input for tests and demos: clicks, drags, keys, typed text and
// the wheel at a point of a window, delivered through the path real events
// take (on GTK: events sent to the window through the X server; offscreen:
// the same routing the backends call). Events on GTK arrive when the run
// loop next runs; offscreen they are handled before the call returns.

#include "PaneShim/WindowLayer/WindowImpl.h"

#include <string>

namespace PaneShimTestInput {
// A point of the window's client area (any handle: own window, view, control).
bool Click(HWND window, double x, double y, int clickCount = 1, unsigned modifiers = 0);
bool RightClick(HWND window, double x, double y);
bool Drag(HWND window, double fromX, double fromY, double toX, double toY, int steps = 4);
// A key by GDK key value, pressed and released.
bool Key(HWND window, unsigned keyval, unsigned modifiers = 0);
// Each character of the text as a key press.
bool Type(HWND window, const std::string& text);
bool Wheel(HWND window, double x, double y, double dx, double dy);
} // namespace PaneShimTestInput
