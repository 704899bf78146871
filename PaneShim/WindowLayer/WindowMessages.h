#pragma once

// Message numbers, style bits and the records that travel with window
// messages. The numbers follow Win32, except that the creation message is 0.

#include "Bedrock/FrameworkBase/Win32Types.h"

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

// Messages.
inline constexpr UINT WM_CREATE = 0;
inline constexpr UINT WM_DESTROY = 2;
inline constexpr UINT WM_MOVE = 3;
inline constexpr UINT WM_SIZE = 5;
inline constexpr UINT WM_KILLFOCUS = 8;
inline constexpr UINT WM_ENABLE = 10;
inline constexpr UINT WM_SETTEXT = 12;
inline constexpr UINT WM_GETTEXT = 13;
inline constexpr UINT WM_PAINT = 15;
inline constexpr UINT WM_CLOSE = 16;
inline constexpr UINT WM_QUIT = 18;
inline constexpr UINT WM_ERASEBKGND = 20;
inline constexpr UINT WM_GETMINMAXINFO = 36;
inline constexpr UINT WM_SETFONT = 48;
inline constexpr UINT WM_GETFONT = 49;
inline constexpr UINT WM_WINDOWPOSCHANGED = 71;
inline constexpr UINT WM_NOTIFY = 78;
inline constexpr UINT WM_CONTEXTMENU = 123;
inline constexpr UINT WM_NCHITTEST = 132;
inline constexpr UINT WM_KEYDOWN = 256;
inline constexpr UINT WM_KEYUP = 257;
inline constexpr UINT WM_CHAR = 258;
inline constexpr UINT WM_COMMAND = 273;
inline constexpr UINT WM_SYSCOMMAND = 274;
inline constexpr UINT WM_TIMER = 275;
inline constexpr UINT WM_MOUSEMOVE = 512;
inline constexpr UINT WM_LBUTTONDOWN = 513;
inline constexpr UINT WM_LBUTTONUP = 514;
inline constexpr UINT WM_LBUTTONDBLCLK = 515;
inline constexpr UINT WM_RBUTTONDOWN = 516;
inline constexpr UINT WM_RBUTTONUP = 517;
inline constexpr UINT WM_MOUSEWHEEL = 522;
inline constexpr UINT WM_CAPTURECHANGED = 533;
inline constexpr UINT WM_MOUSELEAVE = 675;
inline constexpr UINT WM_USER = 1024;
// Private messages of this system.
inline constexpr UINT WM_QUENDRA_TOUCHDRAG_START = 1041;
inline constexpr UINT WM_QUENDRA_TOUCHDRAG_END = 1042;
inline constexpr UINT WM_QUENDRA_TOUCHDRAG_MOVE = 1043;
inline constexpr UINT WM_QUENDRA_MOUSEXYZWHEEL = 0x4BE;  // 1214
inline constexpr UINT WM_QUENDRA_DISPATCH_INVOKE = 1224; // synchronous dispatcher work
inline constexpr UINT WM_QUENDRA_DISPATCH_BEGIN = 1225;  // asynchronous dispatcher work
inline constexpr UINT WM_QUENDRA_WINDOW_MOVING = 0x4CA;  // 1226

// WM_SYSCOMMAND codes and hit-test answers.
inline constexpr WPARAM SC_CLOSE = 0xF060;
inline constexpr LRESULT HTTRANSPARENT = -1;
inline constexpr LRESULT HTCLIENT = 1;
inline constexpr LRESULT HTCAPTION = 2;

// Window styles.
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_MINIMIZE = 0x20000000;
inline constexpr DWORD WS_MAXIMIZE = 0x01000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_DLGFRAME = 0x00400000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
inline constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
inline constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr DWORD WS_EX_APPWINDOW = 0x00040000;
inline constexpr UINT CS_DBLCLKS = 8;

// Window-long indexes.
inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWLP_USERDATA = -21;

// WINDOWPOS flags.
inline constexpr UINT SWP_NOSIZE = 1;
inline constexpr UINT SWP_NOMOVE = 2;

struct WNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const char* lpszMenuName;
    const char* lpszClassName;
};

// Only the create parameter is filled; the other fields stay zero.
struct CREATESTRUCT {
    void* lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    const char* lpszName;
    const char* lpszClass;
    DWORD dwExStyle;
};

struct WINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int x;
    int y;
    int cx;
    int cy;
    UINT flags;
};

struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

// The record whose address travels in wParam of WM_QUENDRA_MOUSEXYZWHEEL.
struct QuendraMouseXyzWheel {
    std::int32_t kind; // 0 scroll wheel, 1 magnify
    std::int32_t precise;
    double zoom;
    double dx;
    double dy;
    double dz;
    // Used by touch platforms only; always zero here.
    std::int32_t touchFlag;
    POINT touchPoint;
    std::int32_t pinch;
};

struct SCROLLINFO {
    UINT cbSize;
    UINT fMask;
    int nMin;
    int nMax;
    UINT nPage;
    int nPos;
    int nTrackPos;
};

// The message record handed to the key hook.
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
