#pragma once

// Calls between the window layer and the standard controls that concern a
// control's look and its focus highlight: fonts, text colour and size, the
// edit-view settings, search-field style, focus rings, and the start-up
// calls of the outside library. Main thread only.

#include "PaneShim/WindowLayer/WindowMessages.h"

namespace Twinview {
// The device-context record's size, told to the outside library at launch.
extern int SizeofQuendraHDC;
// Draws a focus highlight over the view (rect in its coordinates), or
// removes it with a null rect; the highlight is kept in the caller's slot.
void TwinviewNDrawFocusRect(HWND view, const RECT* rect, COLORREF colour, int thickness, void** slot,
                            bool flag);
void TwinviewCreateNSApplication();
// The menu bar at launch: the bound language library's main menu.
HMENU SwellProcessNibMenu();
void CreateMenuForModalDialogs();
} // namespace Twinview

int* InitMacGDI();
void CocoaDrawWindowFocusRect(HWND window, const RECT* rect, COLORREF colour, int thickness, void** slot,
                              bool flag);
// A font for a window: standard controls take its face and size; own
// windows receive WM_SETFONT.
void DoSetWindowFont(HWND window, HFONT font);
// Text fields only: the font's size and the text colour.
void SetViewFontColorAndSize(HWND window, COLORREF colour, int size);
void SetEditControlSearchStyle(HWND window);

void EditView_SetBkColor(HWND window, COLORREF colour);
void EditView_SetTextAlignment(HWND window, int alignment);
void EditView_SetTextColor(HWND window, COLORREF colour);
void EditView_SetFont(HWND window, HFONT font);
void EditView_SetPlaceholderString(HWND window, const char* text, COLORREF colour, int size);
