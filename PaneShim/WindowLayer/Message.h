#pragma once

// Messages and painting: sending and posting, the default window procedure,
// invalidation and the paint entry points, the logical mouse capture and the
// small system queries. Sending runs the procedure on the main thread (a send
// from another thread waits for it); posting works from any thread.

#include "PaneShim/WindowLayer/WindowMessages.h"

#include <cstdint>

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendDlgItemMessage(HWND window, int id, UINT message, WPARAM wParam, LPARAM lParam);
// Sends nothing and reports failure.
LRESULT SendMessageTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                           DWORD_PTR* result);
// Any thread. Each allocates one small record.
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageMainThread(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
bool RouteWMKeyDownToFocusedWnd(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefFrameProc(HWND window, HWND client, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefMDIChildProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Painting: only inside WM_PAINT of an own window.
HDC BeginPaint(HWND window, PAINTSTRUCT* ps);
BOOL EndPaint(HWND window, const PAINTSTRUCT* ps);
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL InvalidateRect(HWND window, const RECT* rect, bool erase);
BOOL RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags);
void InvalidateRectDrawNow(HWND window, const RECT* rect, BOOL erase);
void InvalidateViewsInvalidatedWhileSuspended();
void SetHWNDToDebugInvalidateCalls(HWND window);
void GetClientRect(HWND window, RECT* rect);

// While suspendUIUpdates is 1 and suspendUIUpdatesPassepartout is 0,
// invalidations are collected (each view once) instead of performed.
extern std::uint8_t suspendUIUpdates;
extern std::uint8_t suspendUIUpdatesPassepartout;

HWND GetCapture();
HWND SetCapture(HWND window);
void ReleaseCapture();

int GetSystemMetrics(int index);
bool SystemParametersInfo(UINT action, UINT param, void* pointer, UINT flags);
COLORREF GetSysColor(int index);
int GetScrollInfo(HWND window, int bar, SCROLLINFO* info);
int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, BOOL redraw);
