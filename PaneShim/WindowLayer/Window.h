#pragma once

// Window handles and window classes: registering classes, creating,
// destroying, re-parenting and enumerating windows, the per-window values,
// child lookup by control id, window text and class names. Main thread only.
// A handle is an own window (a registered class) or a foreign handle of the
// outside controls library; calls on foreign handles go to that library.

#include "PaneShim/WindowLayer/WindowMessages.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One registered class, never freed: a copy of the caller's WNDCLASS whose
// class name points into the record's own buffer, and the class atom.
struct WNDCLASSContainer {
    WNDCLASS wc;
    char className[256];
    ATOM atom;
};

// Exported class tables: by name (case-sensitive) and by atom (slot 0 empty).
extern std::map<std::string, WNDCLASSContainer*>* RegisteredWindowClasses;
extern std::vector<WNDCLASSContainer*>* RegisteredWindowClasses_ByAtom;

ATOM RegisterClass(const WNDCLASS* wc);
ATOM UnregisterClass(const char* className, HINSTANCE instance = nullptr);

HWND CreateWindowEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menuOrId, HINSTANCE instance,
                    void* createParam);
HWND DoCreateWindowEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y,
                      int width, int height, HWND parent, HMENU menuOrId, HINSTANCE instance,
                      void* createParam, bool forceChild);
BOOL DestroyWindow(HWND window);

// Re-parenting; each returns the new parent's view as a handle (null when detaching).
HWND SetParent(HWND window, HWND newParent);
HWND SetBorderlessParent(HWND window, HWND newParent);
HWND DoSetParent(HWND window, HWND newParent, bool borderless);

HWND GetParent(HWND window);
bool IsChild(HWND parent, HWND child);
bool IsWindowImmediateChildOf(HWND child, HWND parent);
// A live own window (not destroyed), or any foreign handle.
bool IsWindow(HWND window);

using WNDENUMPROC = int (*)(HWND, LPARAM);
BOOL EnumChildWindows(HWND window, WNDENUMPROC callback, LPARAM param);
void EnumerateRoots(void (*callback)(HWND));

LONG_PTR GetWindowLongPtr(HWND window, int index);
LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value);
LONG GetWindowLong(HWND window, int index);
LONG SetWindowLong(HWND window, int index, LONG value);

HWND GetDlgItem(HWND window, int id);
int GetDlgCtrlID(HWND window);
int GetWindowText(HWND window, char* buffer, int size);
int GetClassName(HWND window, char* buffer, int size);

// Handle and view conversions. A view is itself a handle.
HWND GetViewFromHWND(HWND window);
HWND GetHWNDFromView(HWND view);
HWND DumpRetain(HWND window);

void RegisterScrollview();
LRESULT ScrollviewWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
