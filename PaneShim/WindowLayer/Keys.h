#pragma once

// Keys: Win32 virtual-key codes, the one table that joins them with X key
// codes (evdev + 8) and the positional key codes of the stored keyboard maps
// (A 0, S 1, D 2, …: the codes the shortcut and keyboard-map files keep),
// the Win32 lParam of key messages, and key-to-character lookup.
//
// Virtual-key codes name what a key means (VK_A is A on any layout); the
// positional codes name where a key sits. Window procedures receive
// virtual-key codes; the keyboard maps and createStringForKey take
// positional codes. Code converting between the two must go through this
// table, never compare one with the other.

#include "PaneShim/WindowLayer/WindowImpl.h"

#include <string>

inline constexpr WPARAM VK_BACK = 0x08;
inline constexpr WPARAM VK_TAB = 0x09;
inline constexpr WPARAM VK_RETURN = 0x0D;
inline constexpr WPARAM VK_SHIFT = 0x10;
inline constexpr WPARAM VK_CONTROL = 0x11;
inline constexpr WPARAM VK_MENU = 0x12;
inline constexpr WPARAM VK_CAPITAL = 0x14;
inline constexpr WPARAM VK_ESCAPE = 0x1B;
inline constexpr WPARAM VK_SPACE = 0x20;
inline constexpr WPARAM VK_PRIOR = 0x21;
inline constexpr WPARAM VK_NEXT = 0x22;
inline constexpr WPARAM VK_END = 0x23;
inline constexpr WPARAM VK_HOME = 0x24;
inline constexpr WPARAM VK_LEFT = 0x25;
inline constexpr WPARAM VK_UP = 0x26;
inline constexpr WPARAM VK_RIGHT = 0x27;
inline constexpr WPARAM VK_DOWN = 0x28;
inline constexpr WPARAM VK_INSERT = 0x2D;
inline constexpr WPARAM VK_DELETE = 0x2E;
inline constexpr WPARAM VK_LWIN = 0x5B;
inline constexpr WPARAM VK_NUMPAD0 = 0x60;
inline constexpr WPARAM VK_MULTIPLY = 0x6A;
inline constexpr WPARAM VK_ADD = 0x6B;
inline constexpr WPARAM VK_SUBTRACT = 0x6D;
inline constexpr WPARAM VK_DECIMAL = 0x6E;
inline constexpr WPARAM VK_DIVIDE = 0x6F;
inline constexpr WPARAM VK_F1 = 0x70;
inline constexpr WPARAM VK_OEM_1 = 0xBA;      // ;:
inline constexpr WPARAM VK_OEM_PLUS = 0xBB;   // =+
inline constexpr WPARAM VK_OEM_COMMA = 0xBC;  // ,<
inline constexpr WPARAM VK_OEM_MINUS = 0xBD;  // -_
inline constexpr WPARAM VK_OEM_PERIOD = 0xBE; // .>
inline constexpr WPARAM VK_OEM_2 = 0xBF;      // /?
inline constexpr WPARAM VK_OEM_3 = 0xC0;      // `~
inline constexpr WPARAM VK_OEM_4 = 0xDB;      // [{
inline constexpr WPARAM VK_OEM_5 = 0xDC;      // backslash |
inline constexpr WPARAM VK_OEM_6 = 0xDD;      // ]}
inline constexpr WPARAM VK_OEM_7 = 0xDE;      // '"

// Modifier state of a key event.
inline constexpr unsigned kKeyShift = 1;
inline constexpr unsigned kKeyControl = 2;
inline constexpr unsigned kKeyAlt = 4;
inline constexpr unsigned kKeySuper = 8;

namespace Quendra::Keys {

// The virtual-key code of a GDK key value (letters and digits by their
// upper-case character, keypad, function, navigation and punctuation keys
// by their VK_ codes); 0 for a key value without one.
WPARAM VirtualKeyFromKeyval(unsigned keyval);
// The X key code (evdev code + 8) of a positional code, or 0 when unknown.
unsigned XKeycodeFromPositional(int positional);
// The positional code of an X key code, or -1 when unknown.
int PositionalFromXKeycode(unsigned xKeycode);
// The positional code of the key with the virtual key on a US layout, or -1.
int PositionalFromVirtualKey(WPARAM vk);
// The virtual-key code of the key at a positional code on a US layout, or 0.
WPARAM VirtualKeyFromPositional(int positional);

// The Win32 lParam of a key message: repeat count (bits 0-15), scan code
// (16-23; the X key code less 8), extended key (24), Alt held (29), the key
// was down before (30), released (31).
LPARAM KeyMessageLParam(unsigned xKeycode, unsigned repeatCount, bool altDown, bool wasDown, bool released,
                        bool extended);

// The character a positional key gives on the active layout without
// modifiers, in upper case (the US layout when no desktop answers); empty
// for a key without one.
std::string createStringForKey(int positional);

} // namespace Quendra::Keys

// Delivers a key event of a top-level window's root view: the key message
// (WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN with Alt) to the focused view, through
// the outside library's hook, and WM_CHAR for the text the key typed (text
// empty when the key types nothing). Returns whether the key was taken.
bool RouteKeyEvent(ViewBase* root, unsigned keyval, unsigned xKeycode, bool press, bool autoRepeat,
                   unsigned modifiers, const std::string& text);
