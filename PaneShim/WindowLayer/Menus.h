#pragma once

// Menus of the outside controls library: opaque menu handles holding items
// (command id, text, Win32 state flags, a submenu), the Win32 menu calls on
// them, and popup menus shown at a screen point. A popup menu runs a nested
// event-tracking loop until an item is chosen or the menu is dismissed.
// Main thread only.

#include "PaneShim/WindowLayer/ControlMessages.h"

#include <string>
#include <vector>

inline constexpr UINT MF_BYCOMMAND = 0;
inline constexpr UINT MF_GRAYED = 1;
inline constexpr UINT MF_DISABLED = 2;
inline constexpr UINT MF_CHECKED = 8;
inline constexpr UINT MF_POPUP = 0x10;
inline constexpr UINT MF_SEPARATOR = 0x800;
inline constexpr UINT MF_BYPOSITION = 0x400;
inline constexpr UINT MF_UNCHECKED = 0;
inline constexpr UINT MF_ENABLED = 0;
inline constexpr UINT MF_STRING = 0;

inline constexpr UINT MIIM_STATE = 1;
inline constexpr UINT MIIM_ID = 2;
inline constexpr UINT MIIM_SUBMENU = 4;
inline constexpr UINT MIIM_TYPE = 0x10;
inline constexpr UINT MIIM_DATA = 0x20;
inline constexpr UINT MIIM_STRING = 0x40;
inline constexpr UINT MIIM_FTYPE = 0x100;
inline constexpr UINT MFT_SEPARATOR = 0x800;
inline constexpr UINT MFS_CHECKED = 8;
inline constexpr UINT MFS_GRAYED = 3;

inline constexpr UINT TPM_RIGHTBUTTON = 2;
inline constexpr UINT TPM_NONOTIFY = 0x80;
inline constexpr UINT TPM_RETURNCMD = 0x100;

struct MENUITEMINFO {
    UINT cbSize;
    UINT fMask;
    UINT fType;
    UINT fState;
    UINT wID;
    HMENU hSubMenu;
    void* hbmpChecked;
    void* hbmpUnchecked;
    std::uintptr_t dwItemData;
    char* dwTypeData;
    UINT cch;
    void* hbmpItem;
};

struct TPMPARAMS {
    UINT cbSize;
    RECT rcExclude;
};

// One item of a menu.
struct MenuItem {
    UINT id = 0;
    std::string text;
    UINT state = 0; // MF_CHECKED, MF_GRAYED
    bool separator = false;
    bool hidden = false;
    HMENU submenu = nullptr; // owned
    std::uintptr_t data = 0;
    std::string keyEquivalent; // shown beside the text
    unsigned keyModifiers = 0;
};

// The items of a menu handle, or null for a handle that is not a live menu.
std::vector<MenuItem>* MenuItems(HMENU menu);

HMENU CreatePopupMenu();
HMENU CreateMenu();
// Frees the menu with its submenus.
BOOL DestroyMenu(HMENU menu);
int GetMenuItemCount(HMENU menu);
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR idOrSubmenu, const char* text);
BOOL InsertMenuItem(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFO* info);
BOOL GetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFO* info);
// The previous state of the item's check mark, or -1 when there is no such item.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
// The previous enabled state (MF_GRAYED or 0), or -1 when there is no such item.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags);
UINT GetMenuItemID(HMENU menu, int position);
BOOL RemoveMenu(HMENU menu, UINT item, UINT flags);

// The menu bar of a top-level window, shown above its client area (which
// keeps its size and place on the screen). Its commands reach the window as
// WM_COMMAND (id, 0), except while a modal run holds the main menu. The menu
// stays the caller's; null removes the bar. FALSE for a child window or a
// handle that is not a live menu.
BOOL SetMenu(HWND window, HMENU menu);
HMENU GetMenu(HWND window);
// Shows the bar's top items again after the menu changed.
BOOL DrawMenuBar(HWND window);

namespace Twinview {
HMENU TwinviewGetSubMenu(HMENU menu, int position);
BOOL TwinviewSetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFO* info);
// Removes the item and frees its submenu.
BOOL TwinviewDeleteMenu(HMENU menu, UINT item, UINT flags);
// Inserts a text item at the position (-1 appends); flags are MF_ flags.
void TwinviewAddMenuItem(HMENU menu, int position, const char* text, int id, UINT flags);
// The key shown beside an item and its modifiers (kKeyShift and friends).
void SetMenuItemModifier(HMENU menu, UINT item, UINT flags, const char* key, unsigned modifiers);

// The menu bar of the application, made from the bound language library's
// main menu; null when no library is bound. Owned by the library.
HMENU MainMenu();
// Turns the main menu off for a modal run; the answer goes to MacEnableMainMenu.
void* MacDisableMainMenu();
void MacEnableMainMenu(void* state);
bool IsMainMenuEnabled();

// Shows a popup menu at the screen point and answers the chosen command id
// (0 when dismissed). With TPM_RETURNCMD the id is returned only; otherwise
// the owner also receives WM_COMMAND with it.
int TrackPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner);
} // namespace Twinview

// Win32's call: the command id chosen (with TPM_RETURNCMD) or whether one was.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);

// Hides or shows a menu item by command id or, with MF_BYPOSITION, by position.
void HideMenuItem(HMENU menu, UINT item, UINT flags, bool hide);
