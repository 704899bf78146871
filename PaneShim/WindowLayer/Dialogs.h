#pragma once

// The Win32 calls on dialogs and standard controls: message boxes, dialogs
// from the language library's templates, dialog items and window text, the
// list-view, tree-view and edit-view macros, the colour and font pickers,
// modal runs of a window, quitting and the keyboard focus. Calls on own
// windows are answered here; the others go to the outside controls library.
// Main thread only, except MessageBox.

#include "PaneShim/Drawing/GdiText.h"
#include "PaneShim/WindowLayer/ControlMessages.h"

#include <cstdint>

inline constexpr UINT MB_OK = 0;
inline constexpr UINT MB_OKCANCEL = 1;
inline constexpr UINT MB_ABORTRETRYIGNORE = 2;
inline constexpr UINT MB_YESNOCANCEL = 3;
inline constexpr UINT MB_YESNO = 4;
inline constexpr UINT MB_RETRYCANCEL = 5;

inline const char* MAKEINTRESOURCE(int id) {
    return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(static_cast<WORD>(id)));
}

// The outside library's form of a handle: an own window's view, any other handle unchanged.
HWND GetTheHWND(HWND window);

// Any thread: blocks until the box on the main thread is answered.
int MessageBox(HWND window, const char* text, const char* caption, UINT flags);

HWND CreateDialogParam(HINSTANCE module, const char* templateName, HWND parent, DLGPROC proc, LPARAM param);
HWND CreateDialog(HINSTANCE module, const char* templateName, HWND parent, DLGPROC proc);
INT_PTR DialogBoxParam(HINSTANCE module, const char* templateName, HWND parent, DLGPROC proc, LPARAM param);
INT_PTR DialogBox(HINSTANCE module, const char* templateName, HWND parent, DLGPROC proc);
void EndDialog(HWND dialog, INT_PTR result);
void DoDialogColorUpdates(HWND window, DLGPROC proc, bool flag);

void SetDlgItemText(HWND dialog, int id, const char* text);
int GetDlgItemText(HWND dialog, int id, char* buffer, int size);
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
std::int8_t SetWindowText(HWND window, const char* text);
int Edit_GetText(HWND window, char* buffer, int size);
int Edit_SetText(HWND window, const char* text);
void SetControlTextColor(HWND window, COLORREF colour);

int ListView_GetItemCount(HWND window);
UINT ListView_GetItemState(HWND window, int item, UINT mask);
void ListView_SetItemState(HWND window, int item, UINT state, UINT mask);
BOOL ListView_DeleteColumn(HWND window, int column);
BOOL ListView_DeleteAllItems(HWND window);
int ListView_InsertItem(HWND window, const LVITEM* item);
void ListView_SetItemText(HWND window, int item, int subItem, const char* text);
BOOL ListView_EnsureVisible(HWND window, int item, BOOL partial);
int ListView_InsertColumn(HWND window, int index, const LVCOLUMN* column);
void ListView_SetBkColor(HWND window, COLORREF colour);
void ListView_SetTextBkColor(HWND window, COLORREF colour);
void ListView_SetTextColor(HWND window, COLORREF colour);

HTREEITEM TreeView_InsertItem(HWND window, const TVINSERTSTRUCT* insert);
BOOL TreeView_Expand(HWND window, HTREEITEM item, UINT action);
HTREEITEM TreeView_GetSelection(HWND window);
BOOL TreeView_DeleteItem(HWND window, HTREEITEM item);
BOOL TreeView_SelectItem(HWND window, HTREEITEM item);
BOOL TreeView_Select(HWND window, HTREEITEM item, UINT code);
BOOL TreeView_GetItem(HWND window, TVITEM* item);
BOOL TreeView_SetItem(HWND window, const TVITEM* item);
HTREEITEM TreeView_HitTest(HWND window, TVHITTESTINFO* info);
HTREEITEM TreeView_GetChild(HWND window, HTREEITEM item);
HTREEITEM TreeView_GetNextSibling(HWND window, HTREEITEM item);
HTREEITEM TreeView_GetRoot(HWND window);
BOOL TreeView_DeleteAllItems(HWND window);
UINT TreeView_GetItemState(HWND window, HTREEITEM item, UINT mask);
BOOL TreeView_SortChildren(HWND window, HTREEITEM item, BOOL recurse);
void TreeView_GetScrollPosition(HWND window, POINT* position);
void TreeView_SetScrollPosition(HWND window, const POINT* position);
void TreeView_SetBkColor(HWND window, COLORREF colour);
void TreeView_SetTextColor(HWND window, COLORREF colour);

// The colour picker: 0x200 in Flags returns at once and leaves the picker open.
struct CHOOSECOLOR {
    DWORD lStructSize;
    HWND hwndOwner;
    HWND hInstance;
    COLORREF rgbResult;
    COLORREF* lpCustColors;
    DWORD Flags;
    LPARAM lCustData;
    UINT_PTR (*lpfnHook)(HWND, UINT, WPARAM, LPARAM);
    const char* lpTemplateName;
};
inline constexpr DWORD CC_QUENDRA_NOWAIT = 0x200;
// The colour picker reports each change to its hook with this message.
inline constexpr UINT WM_QUENDRA_COLOR_CHANGED = 1124;

BOOL ChooseColor(CHOOSECOLOR* cc);
BOOL ChooseFont(LOGFONTA* font);

// The pickers' panels, for the test-input helper and the demo: the open
// colour panel (null when none) and the open font panel.
HWND ColorPanelWindow();
HWND FontPanelWindow();

void MacRunModalWindow(HWND window);
void MacRunModalWindowContinuesMainLoop(HWND window);
void MacRunModalWindowStop(HWND window);

void PostQuitMessage(int code);
bool IsApplicationBeingTerminated();

HWND GetFocus();
HWND SetFocus(HWND window);
HWND WindowFromPoint(POINT screenPoint);
struct TRACKMOUSEEVENT {
    DWORD cbSize;
    DWORD dwFlags;
    HWND hwndTrack;
    DWORD dwHoverTime;
};
BOOL TrackMouseEvent(TRACKMOUSEEVENT* track);
bool IsEditControl(HWND window);
bool IsWebView(HWND window);
