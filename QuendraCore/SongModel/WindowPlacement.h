#pragma once

// Keeps windows on a screen, brings them to the front when shown, and gives
// default rectangles centred on a parent window.

#include "Bedrock/FrameworkBase/Win32Types.h"

#include <vector>

namespace Quendra::WindowPlacement {

// The window layer's and UI services' calls used here. Until the window
// layer is registered, windows have no rectangle and nothing moves.
struct Hooks {
    // The rectangles of the displays, in screen coordinates.
    std::vector<RECT> (*displays)() = nullptr;
    BOOL (*getWindowRect)(HWND window, RECT* rect) = nullptr;
    BOOL (*setWindowPos)(HWND window, HWND after, int x, int y, int cx, int cy, UINT flags) = nullptr;
    BOOL (*showWindow)(HWND window, int command) = nullptr;
    bool (*tutorialRunning)() = nullptr;
    RECT (*getWindowScreenRect)(HWND window, bool visible) = nullptr;
    RECT (*getFullScreenRect)(bool visible) = nullptr;
};
Hooks& GetHooks();

inline constexpr UINT kNoSize = 0x1;
inline constexpr UINT kNoMove = 0x2;
inline constexpr UINT kNoZOrder = 0x4;
inline constexpr UINT kShowWindow = 0x40;
inline constexpr int kShowNormal = 1;

} // namespace Quendra::WindowPlacement

bool RectIsOutsideScreen(RECT rect, bool unused);
bool CheckWindowIsNotOutsideScreen(HWND window);
void mostrafinestra(HWND window);
RECT GetDefaultWindowRectCenterOnParent(HWND parent);
RECT GetDefaultWindowRectCenterOnMainWindow();
