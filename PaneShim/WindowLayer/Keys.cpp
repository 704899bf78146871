#include "PaneShim/WindowLayer/Keys.h"

#include "PaneShim/WindowLayer/Backend.h"
#include "PaneShim/WindowLayer/ControlMessages.h"
#include "PaneShim/WindowLayer/Controls.h"
#include "PaneShim/WindowLayer/Message.h"
#include "PaneShim/WindowLayer/ResourceDialogs.h"
#include "PaneShim/WindowLayer/Twinview.h"
#include "PaneShim/WindowLayer/WindowEvents.h"

#include <gdk/gdk.h>
#include <gdk/gdkkeysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <cctype>

namespace {
// One row per key: its positional code, its evdev code and the virtual key
// it has on a US layout.
struct KeyRow {
    int positional;
    unsigned evdev;
    WPARAM vk;
};

constexpr KeyRow kKeyTable[] = {
    {0, 30, 'A'},
    {1, 31, 'S'},
    {2, 32, 'D'},
    {3, 33, 'F'},
    {4, 35, 'H'},
    {5, 34, 'G'},
    {6, 44, 'Z'},
    {7, 45, 'X'},
    {8, 46, 'C'},
    {9, 47, 'V'},
    {11, 48, 'B'},
    {12, 16, 'Q'},
    {13, 17, 'W'},
    {14, 18, 'E'},
    {15, 19, 'R'},
    {16, 21, 'Y'},
    {17, 20, 'T'},
    {18, 2, '1'},
    {19, 3, '2'},
    {20, 4, '3'},
    {21, 5, '4'},
    {22, 7, '6'},
    {23, 6, '5'},
    {24, 13, VK_OEM_PLUS},
    {25, 10, '9'},
    {26, 8, '7'},
    {27, 12, VK_OEM_MINUS},
    {28, 9, '8'},
    {29, 11, '0'},
    {30, 27, VK_OEM_6},
    {31, 24, 'O'},
    {32, 22, 'U'},
    {33, 26, VK_OEM_4},
    {34, 23, 'I'},
    {35, 25, 'P'},
    {36, 28, VK_RETURN},
    {37, 38, 'L'},
    {38, 36, 'J'},
    {39, 40, VK_OEM_7},
    {40, 37, 'K'},
    {41, 39, VK_OEM_1},
    {42, 43, VK_OEM_5},
    {43, 51, VK_OEM_COMMA},
    {44, 53, VK_OEM_2},
    {45, 49, 'N'},
    {46, 50, 'M'},
    {47, 52, VK_OEM_PERIOD},
    {48, 15, VK_TAB},
    {49, 57, VK_SPACE},
    {50, 41, VK_OEM_3},
    {51, 14, VK_BACK},
    {53, 1, VK_ESCAPE},
    {115, 102, VK_HOME},
    {116, 104, VK_PRIOR},
    {117, 111, VK_DELETE},
    {119, 107, VK_END},
    {121, 109, VK_NEXT},
    {123, 105, VK_LEFT},
    {124, 106, VK_RIGHT},
    {125, 108, VK_DOWN},
    {126, 103, VK_UP},
    {122, 59, VK_F1},
    {120, 60, VK_F1 + 1},
    {99, 61, VK_F1 + 2},
    {118, 62, VK_F1 + 3},
    {96, 63, VK_F1 + 4},
    {97, 64, VK_F1 + 5},
    {98, 65, VK_F1 + 6},
    {100, 66, VK_F1 + 7},
    {101, 67, VK_F1 + 8},
    {109, 68, VK_F1 + 9},
    {103, 87, VK_F1 + 10},
    {111, 88, VK_F1 + 11},
};

struct KeyvalRow {
    unsigned keyval;
    WPARAM vk;
};

constexpr KeyvalRow kKeyvals[] = {
    {GDK_KEY_BackSpace, VK_BACK},
    {GDK_KEY_Tab, VK_TAB},
    {GDK_KEY_ISO_Left_Tab, VK_TAB},
    {GDK_KEY_Return, VK_RETURN},
    {GDK_KEY_KP_Enter, VK_RETURN},
    {GDK_KEY_Shift_L, VK_SHIFT},
    {GDK_KEY_Shift_R, VK_SHIFT},
    {GDK_KEY_Control_L, VK_CONTROL},
    {GDK_KEY_Control_R, VK_CONTROL},
    {GDK_KEY_Alt_L, VK_MENU},
    {GDK_KEY_Alt_R, VK_MENU},
    {GDK_KEY_Caps_Lock, VK_CAPITAL},
    {GDK_KEY_Escape, VK_ESCAPE},
    {GDK_KEY_space, VK_SPACE},
    {GDK_KEY_Page_Up, VK_PRIOR},
    {GDK_KEY_Page_Down, VK_NEXT},
    {GDK_KEY_End, VK_END},
    {GDK_KEY_Home, VK_HOME},
    {GDK_KEY_Left, VK_LEFT},
    {GDK_KEY_Up, VK_UP},
    {GDK_KEY_Right, VK_RIGHT},
    {GDK_KEY_Down, VK_DOWN},
    {GDK_KEY_Insert, VK_INSERT},
    {GDK_KEY_Delete, VK_DELETE},
    {GDK_KEY_Super_L, VK_LWIN},
    {GDK_KEY_KP_Multiply, VK_MULTIPLY},
    {GDK_KEY_KP_Add, VK_ADD},
    {GDK_KEY_KP_Subtract, VK_SUBTRACT},
    {GDK_KEY_KP_Decimal, VK_DECIMAL},
    {GDK_KEY_KP_Divide, VK_DIVIDE},
    {GDK_KEY_semicolon, VK_OEM_1},
    {GDK_KEY_colon, VK_OEM_1},
    {GDK_KEY_equal, VK_OEM_PLUS},
    {GDK_KEY_plus, VK_OEM_PLUS},
    {GDK_KEY_comma, VK_OEM_COMMA},
    {GDK_KEY_less, VK_OEM_COMMA},
    {GDK_KEY_minus, VK_OEM_MINUS},
    {GDK_KEY_underscore, VK_OEM_MINUS},
    {GDK_KEY_period, VK_OEM_PERIOD},
    {GDK_KEY_greater, VK_OEM_PERIOD},
    {GDK_KEY_slash, VK_OEM_2},
    {GDK_KEY_question, VK_OEM_2},
    {GDK_KEY_grave, VK_OEM_3},
    {GDK_KEY_asciitilde, VK_OEM_3},
    {GDK_KEY_bracketleft, VK_OEM_4},
    {GDK_KEY_braceleft, VK_OEM_4},
    {GDK_KEY_backslash, VK_OEM_5},
    {GDK_KEY_bar, VK_OEM_5},
    {GDK_KEY_bracketright, VK_OEM_6},
    {GDK_KEY_braceright, VK_OEM_6},
    {GDK_KEY_apostrophe, VK_OEM_7},
    {GDK_KEY_quotedbl, VK_OEM_7},
};

bool IsExtendedKey(WPARAM vk) {
    return (vk >= VK_PRIOR && vk <= VK_DOWN) || vk == VK_INSERT || vk == VK_DELETE || vk == VK_DIVIDE;
}

// The view keys go to in this root: the focus when it is inside, else the root.
ViewBase* KeyTarget(ViewBase* root) {
    ViewBase* focus = Twinview::TwinviewGetFocus();
    for (ViewBase* v = focus; v; v = v->Superview()) {
        if (v == root) {
            return focus;
        }
    }
    return root;
}

ForeignView* AsForeign(ViewBase* view) {
    return view && view->GetKind() == WindowImpl::Kind::ForeignView ? static_cast<ForeignView*>(view)
                                                                    : nullptr;
}

// Tab moves the focus to the next control of the dialog that takes it.
void MoveDialogFocus(DialogView* dialog, ViewBase* from, bool backwards) {
    std::vector<ViewBase*> order;
    for (ViewBase* sub : dialog->Subviews()) {
        ForeignView* foreign = AsForeign(sub);
        if (!sub->IsHidden() && ((foreign && foreign->AcceptsFocus()) || AsNavigatorView(sub))) {
            order.push_back(sub);
        }
    }
    if (order.empty()) {
        return;
    }
    auto it = std::find(order.begin(), order.end(), from);
    std::size_t index = it == order.end() ? 0 : static_cast<std::size_t>(it - order.begin());
    index = it == order.end() ? 0 : (index + (backwards ? order.size() - 1 : 1)) % order.size();
    Twinview::TwinviewSetFocus(order[index]);
}

// Return and Escape in a dialog: its default button, or IDOK; IDCANCEL.
bool DialogKey(ViewBase* target, WPARAM vk, unsigned modifiers) {
    DialogView* dialog = Twinview::DialogOf(target);
    if (!dialog) {
        return false;
    }
    ScopedRetain<ViewBase> hold(dialog);
    if (vk == VK_TAB) {
        MoveDialogFocus(dialog, target, (modifiers & kKeyShift) != 0);
        return true;
    }
    if (vk == VK_ESCAPE) {
        dialog->HandleMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return true;
    }
    if (vk == VK_RETURN) {
        ViewBase* button = dialog->DefaultButton();
        const int id = button ? button->Tag() : IDOK;
        dialog->HandleMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                              reinterpret_cast<LPARAM>(button));
        return true;
    }
    return false;
}
} // namespace

namespace Quendra::Keys {

WPARAM VirtualKeyFromKeyval(unsigned keyval) {
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) {
        return VK_F1 + (keyval - GDK_KEY_F1);
    }
    if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) {
        return VK_NUMPAD0 + (keyval - GDK_KEY_KP_0);
    }
    const unsigned upper = gdk_keyval_to_upper(keyval);
    if ((upper >= 'A' && upper <= 'Z') || (upper >= '0' && upper <= '9')) {
        return upper;
    }
    for (const KeyvalRow& row : kKeyvals) {
        if (row.keyval == keyval) {
            return row.vk;
        }
    }
    return 0;
}

unsigned XKeycodeFromPositional(int positional) {
    for (const KeyRow& row : kKeyTable) {
        if (row.positional == positional) {
            return row.evdev + 8;
        }
    }
    return 0;
}

int PositionalFromXKeycode(unsigned xKeycode) {
    for (const KeyRow& row : kKeyTable) {
        if (row.evdev + 8 == xKeycode) {
            return row.positional;
        }
    }
    return -1;
}

int PositionalFromVirtualKey(WPARAM vk) {
    for (const KeyRow& row : kKeyTable) {
        if (vk && row.vk == vk) {
            return row.positional;
        }
    }
    return -1;
}

WPARAM VirtualKeyFromPositional(int positional) {
    for (const KeyRow& row : kKeyTable) {
        if (row.positional == positional) {
            return row.vk;
        }
    }
    return 0;
}

LPARAM KeyMessageLParam(unsigned xKeycode, unsigned repeatCount, bool altDown, bool wasDown, bool released,
                        bool extended) {
    const unsigned scan = xKeycode >= 8 ? (xKeycode - 8) & 0xFF : 0;
    std::uint32_t value = (repeatCount & 0xFFFF) | (scan << 16);
    if (extended) {
        value |= 1u << 24;
    }
    if (altDown) {
        value |= 1u << 29;
    }
    if (wasDown) {
        value |= 1u << 30;
    }
    if (released) {
        value |= 1u << 31;
    }
    return static_cast<LPARAM>(value);
}

std::string createStringForKey(int positional) {
    const unsigned keycode = XKeycodeFromPositional(positional);
    if (!keycode) {
        return {};
    }
    if (GdkDisplay* display = gdk_display_get_default()) {
        guint keyval = 0;
        if (gdk_keymap_translate_keyboard_state(gdk_keymap_get_for_display(display), keycode,
                                                static_cast<GdkModifierType>(0), 0, &keyval, nullptr, nullptr,
                                                nullptr)) {
            const gunichar c = gdk_keyval_to_unicode(gdk_keyval_to_upper(keyval));
            if (c >= 0x20 && c != 0x7F) {
                char utf8[8];
                return std::string(utf8, static_cast<std::size_t>(g_unichar_to_utf8(c, utf8)));
            }
            return {};
        }
    }
    // No desktop: xkbcommon's US layout answers.
    static xkb_keymap* usKeymap = [] {
        xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        if (!context) {
            return static_cast<xkb_keymap*>(nullptr);
        }
        const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
        xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        xkb_context_unref(context);
        return keymap;
    }();
    if (!usKeymap) {
        return {};
    }
    xkb_state* state = xkb_state_new(usKeymap);
    const std::uint32_t c =
        xkb_keysym_to_utf32(xkb_keysym_to_upper(xkb_state_key_get_one_sym(state, keycode)));
    xkb_state_unref(state);
    if (c < 0x20 || c == 0x7F) {
        return {};
    }
    char utf8[8];
    return std::string(utf8, static_cast<std::size_t>(g_unichar_to_utf8(c, utf8)));
}

} // namespace Quendra::Keys

bool RouteKeyEvent(ViewBase* root, unsigned keyval, unsigned xKeycode, bool press, bool autoRepeat,
                   unsigned modifiers, const std::string& text) {
    if (!root) {
        return false;
    }
    ScopedRetain<ViewBase> holdRoot(root);
    const WPARAM vk = Quendra::Keys::VirtualKeyFromKeyval(keyval);
    ViewBase* target = KeyTarget(root);
    ScopedRetain<ViewBase> holdTarget(target);
    const bool alt = (modifiers & kKeyAlt) != 0;
    const UINT message = press ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
    const LPARAM lParam = Quendra::Keys::KeyMessageLParam(xKeycode, 1, alt, press ? autoRepeat : true, !press,
                                                          IsExtendedKey(vk));
    bool taken = false;
    if (ForeignView* control = AsForeign(target)) {
        MSG msg{};
        msg.hwnd = control;
        msg.message = message;
        msg.wParam = vk;
        msg.lParam = lParam;
        if (vk && Twinview::DispatchKeyThroughHook(&msg)) {
            return true;
        }
        taken = vk && control->Key(message, vk, lParam);
        if (press && !taken && !text.empty() && !(modifiers & (kKeyControl | kKeySuper))) {
            const char* p = text.c_str();
            while (*p) {
                taken = control->Key(WM_CHAR, g_utf8_get_char(p), lParam) || taken;
                p = g_utf8_next_char(p);
            }
        }
        if (press && !taken) {
            taken = DialogKey(target, vk, modifiers);
        }
        return taken;
    }
    HWND window = target->GetHWND();
    if (!window || !vk) {
        return false;
    }
    taken = RouteKeyMessage(window, message, vk, lParam);
    if (press && !taken && !text.empty() && !(modifiers & (kKeyControl | kKeySuper))) {
        const char* p = text.c_str();
        while (*p) {
            SendMessage(window, WM_CHAR, g_utf8_get_char(p), lParam);
            p = g_utf8_next_char(p);
        }
    }
    if (press && !taken && (vk == VK_TAB || vk == VK_ESCAPE || vk == VK_RETURN)) {
        DialogKey(target, vk, modifiers);
    }
    return true;
}
