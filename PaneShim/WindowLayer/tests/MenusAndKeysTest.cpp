// Menus, popup menus answered by synthetic clicks and keys, and the key
// tables: virtual keys, positional codes and the key messages' lParam.

#include "PaneShim/WindowLayer/Backend.h"
#include "PaneShim/WindowLayer/Controls.h"
#include "PaneShim/WindowLayer/Dialogs.h"
#include "PaneShim/WindowLayer/Keys.h"
#include "PaneShim/WindowLayer/Menus.h"
#include "PaneShim/WindowLayer/TestInput.h"
#include "PaneShim/WindowLayer/Twinview.h"
#include "PaneShim/WindowLayer/WindowPlacement.h"
#include "PaneShim/WindowLayer/WindowServices.h"
#include "PaneShim/WindowLayer/tests/WindowCoreTestSupport.h"

#include <gdk/gdkkeysyms.h>

namespace {
class MenusTest : public WindowCoreTest {
protected:
    void TearDown() override {
        if (menu) {
            DestroyMenu(menu);
        }
        WindowCoreTest::TearDown();
    }

    // File-like menu: Open, a separator, Recent (a submenu with two items), a greyed Close.
    HMENU BuildMenu() {
        menu = CreatePopupMenu();
        AppendMenu(menu, MF_STRING, 1, "Open");
        AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
        HMENU recent = CreatePopupMenu();
        AppendMenu(recent, MF_STRING, 21, "Song A");
        AppendMenu(recent, MF_STRING | MF_CHECKED, 22, "Song B");
        AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(recent), "Recent");
        AppendMenu(menu, MF_STRING | MF_GRAYED, 3, "Close");
        return menu;
    }

    static std::vector<WPARAM> Commands() {
        std::vector<WPARAM> ids;
        for (const LoggedMessage& m : log) {
            if (m.message == WM_COMMAND) {
                ids.push_back(m.wParam);
            }
        }
        return ids;
    }

    // The open popup (the focused view while a menu runs).
    static ViewBase* OpenPopup() { return Twinview::TwinviewGetFocus(); }

    HMENU menu = nullptr;
};

using KeysTest = ::testing::Test;

// Modifier keys are keys too: a real keyboard reports them first.
bool IsModifier(WPARAM vk) {
    return vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU;
}
} // namespace

TEST_F(MenusTest, ItemsAreFoundByCommandOrPosition) {
    BuildMenu();
    EXPECT_EQ(GetMenuItemCount(menu), 4);
    EXPECT_EQ(CheckMenuItem(menu, 21, MF_CHECKED), 0u) << "found inside the submenu";
    EXPECT_EQ(CheckMenuItem(menu, 21, MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));
    EXPECT_EQ(CheckMenuItem(menu, 99, MF_CHECKED), static_cast<DWORD>(-1));
    EXPECT_EQ(EnableMenuItem(menu, 3, MF_ENABLED), static_cast<BOOL>(MF_GRAYED));
    EXPECT_EQ(EnableMenuItem(menu, 0, MF_BYPOSITION | MF_GRAYED), 0);

    // Hiding by position checks the position; by command finds the item.
    HideMenuItem(menu, 4, MF_BYPOSITION, true);
    HideMenuItem(menu, static_cast<UINT>(-1), MF_BYPOSITION, true);
    for (const MenuItem& item : *MenuItems(menu)) {
        EXPECT_FALSE(item.hidden);
    }
    HideMenuItem(menu, 3, MF_BYCOMMAND, true);
    EXPECT_TRUE((*MenuItems(menu))[3].hidden);
    HideMenuItem(nullptr, 3, 0, true);

    Twinview::TwinviewAddMenuItem(menu, 1, "Save", 5, MF_CHECKED);
    EXPECT_EQ(GetMenuItemID(menu, 1), 5u);
    Twinview::TwinviewAddMenuItem(menu, -1, "Last", 6, 0);
    EXPECT_EQ(GetMenuItemID(menu, GetMenuItemCount(menu) - 1), 6u);
    MENUITEMINFO info{};
    info.fMask = MIIM_STRING | MIIM_STATE;
    char text[16] = {};
    info.dwTypeData = text;
    info.cch = sizeof text;
    ASSERT_TRUE(GetMenuItemInfo(menu, 5, 0, &info));
    EXPECT_STREQ(text, "Save");
    EXPECT_EQ(info.fState, MF_CHECKED);
    EXPECT_TRUE(Twinview::TwinviewDeleteMenu(menu, 3, MF_BYPOSITION))
        << "the Recent submenu goes with its item";
    EXPECT_EQ(Twinview::TwinviewGetSubMenu(menu, 3), nullptr);
    Twinview::SetMenuItemModifier(menu, 1, 0, "O", kKeyControl | kKeyShift);
    EXPECT_EQ((*MenuItems(menu))[0].keyEquivalent, "Ctrl+Shift+O");
}

TEST_F(MenusTest, PopupMenusAnswerTheChosenCommand) {
    HWND top = CreateTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    BuildMenu();
    struct Case {
        const char* what;
        std::function<void()> answer;
        int expected;
    };
    const Case cases[] = {
        {"a click on Open", [] { PaneShimTestInput::Click(OpenPopup(), 30, 2 + 10); }, 1},
        {"keys down and return",
         [] {
             PaneShimTestInput::Key(OpenPopup(), GDK_KEY_Down);
             PaneShimTestInput::Key(OpenPopup(), GDK_KEY_Return);
         },
         1},
        {"escape", [] { PaneShimTestInput::Key(OpenPopup(), GDK_KEY_Escape); }, 0},
        {"a click on the greyed item, then escape",
         [] {
             PaneShimTestInput::Click(OpenPopup(), 30, 2 + 20 + 7 + 20 + 10);
             PaneShimTestInput::Key(OpenPopup(), GDK_KEY_Escape);
         },
         0},
        {"into the submenu",
         [] {
             PerformOnMainRunLoop([] { PaneShimTestInput::Click(OpenPopup(), 30, 2 + 20 + 10); });
             PaneShimTestInput::Click(OpenPopup(), 30, 2 + 20 + 7 + 10);
         },
         22},
    };
    for (const Case& c : cases) {
        log.clear();
        PerformOnMainRunLoop(c.answer);
        EXPECT_EQ(Twinview::TrackPopupMenu(menu, TPM_RETURNCMD, 300, 200, top), c.expected) << c.what;
        EXPECT_TRUE(Filtered({WM_COMMAND}).empty()) << "TPM_RETURNCMD only returns the id";
    }
    log.clear();
    PerformOnMainRunLoop([] { PaneShimTestInput::Click(OpenPopup(), 30, 2 + 10); });
    EXPECT_TRUE(TrackPopupMenu(menu, 0, 300, 200, 0, top, nullptr));
    ASSERT_EQ(Filtered({WM_COMMAND}).size(), 1u);
    EXPECT_EQ(log.back().wParam, 1u);
    EXPECT_EQ(Twinview::TrackPopupMenu(nullptr, 0, 0, 0, top), 0);
}

TEST_F(MenusTest, AMenuBarSitsAboveTheClientAreaAndSendsItsCommands) {
    HWND top = CreateTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 200);
    SetWindowPos(top, nullptr, 200, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    HWND child = CreateChild(top, 1, 10, 10, 50, 50);
    ProcessRunLoopFor(usingGtk ? 100 : 0);
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenu(file, MF_STRING, 8, "Open");
    AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
    AppendMenu(bar, MF_STRING, 7, "&Play");
    EXPECT_FALSE(SetMenu(child, bar)) << "child windows have no menu bar";
    EXPECT_FALSE(SetMenu(top, reinterpret_cast<HMENU>(&bar))) << "not a menu";
    EXPECT_EQ(GetMenu(top), nullptr);
    ASSERT_TRUE(SetMenu(top, bar));
    EXPECT_EQ(GetMenu(top), bar);
    ProcessRunLoopFor(usingGtk ? 200 : 0);

    // The client area keeps its size and its place on the screen.
    auto expectClientUnmoved = [&](const char* when) {
        RECT client{};
        GetClientRect(top, &client);
        EXPECT_EQ(client.right, 300) << when;
        EXPECT_EQ(client.bottom, 200) << when;
        POINT origin{0, 0};
        ClientToScreen(top, &origin);
        EXPECT_EQ(origin.x, 200) << when;
        EXPECT_EQ(origin.y, 150) << when;
    };
    expectClientUnmoved("with the bar");
    if (usingGtk) {
        const int height = GetNSWindowFromHWND(top)->MenuBarHeight();
        ASSERT_GT(height, 0);
        // A click on File above the client area opens its menu; down and
        // return choose Open. The menu's items are read as it opens.
        auto chooseFirst = [&] {
            PaneShimTestInput::Click(top, 12, -height / 2.0);
            ProcessRunLoopFor(200);
            PaneShimTestInput::Key(top, GDK_KEY_Down);
            PaneShimTestInput::Key(top, GDK_KEY_Return);
        };
        log.clear();
        CheckMenuItem(file, 8, MF_CHECKED);
        chooseFirst();
        ASSERT_TRUE(RunUntil([&] { return !Commands().empty(); }));
        EXPECT_EQ(Commands(), std::vector<WPARAM>{8});
        EXPECT_TRUE(Filtered({WM_LBUTTONDOWN}).empty()) << "the click is not the client's";
        // While a modal run holds the main menu the bar sends nothing.
        void* state = Twinview::MacDisableMainMenu();
        log.clear();
        chooseFirst();
        PaneShimTestInput::Key(top, GDK_KEY_Escape);
        ProcessRunLoopFor(300);
        EXPECT_TRUE(Commands().empty());
        Twinview::MacEnableMainMenu(state);

        // Keys stay the window's (its shortcuts): the bar takes none of them.
        log.clear();
        PaneShimTestInput::Key(top, GDK_KEY_F10);
        PaneShimTestInput::Key(top, GDK_KEY_f, kKeyAlt);
        ASSERT_TRUE(RunUntil([&] { return Filtered({WM_KEYUP, WM_SYSKEYUP}).size() >= 3u; }));
        std::vector<WPARAM> downs;
        for (const LoggedMessage& m : log) {
            if ((m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) && !IsModifier(m.wParam)) {
                downs.push_back(m.wParam);
            }
        }
        EXPECT_EQ(downs, (std::vector<WPARAM>{VK_F1 + 9, 'F'}));
        EXPECT_TRUE(Commands().empty());

        // A command on the bar itself answers a single click.
        HMENU commands = CreateMenu();
        AppendMenu(commands, MF_STRING, 7, "&Play");
        ASSERT_TRUE(SetMenu(top, commands));
        ProcessRunLoopFor(200);
        log.clear();
        PaneShimTestInput::Click(top, 12, -height / 2.0);
        ASSERT_TRUE(RunUntil([&] { return !Commands().empty(); }));
        EXPECT_EQ(Commands(), std::vector<WPARAM>{7});
        ProcessRunLoopFor(100);
        EXPECT_EQ(Commands(), std::vector<WPARAM>{7}) << "once";
        ASSERT_TRUE(SetMenu(top, nullptr));
        DestroyMenu(commands);
    }
    EXPECT_TRUE(SetMenu(top, nullptr));
    EXPECT_EQ(GetMenu(top), nullptr);
    ProcessRunLoopFor(usingGtk ? 200 : 0);
    expectClientUnmoved("without the bar");
    DestroyMenu(bar);
}

TEST_F(MenusTest, MainMenuDisablingPairsWithEnabling) {
    void* state = Twinview::MacDisableMainMenu();
    EXPECT_NE(state, nullptr);
    EXPECT_EQ(Twinview::MacDisableMainMenu(), nullptr) << "already off: nothing to give back";
    Twinview::MacEnableMainMenu(nullptr);
    EXPECT_FALSE(Twinview::IsMainMenuEnabled());
    Twinview::MacEnableMainMenu(state);
    EXPECT_TRUE(Twinview::IsMainMenuEnabled());
}

TEST_F(MenusTest, KeysReachTheFocusedWindowWithWin32Parameters) {
    HWND top = CreateTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND child = CreateChild(top, 1, 10, 10, 50, 50);
    ProcessRunLoopFor(usingGtk ? 100 : 0);
    PaneShimTestInput::Click(top, 20, 20);
    ASSERT_TRUE(RunUntil([&] { return !Filtered({WM_LBUTTONUP}).empty(); }));
    EXPECT_EQ(GetFocus(), child) << "a click focuses the window";
    log.clear();
    PaneShimTestInput::Key(top, GDK_KEY_Up);
    PaneShimTestInput::Key(top, GDK_KEY_a, kKeyShift);
    ASSERT_TRUE(RunUntil([&] { return Filtered({WM_KEYUP}).size() >= (usingGtk ? 3u : 2u); }));
    std::vector<LoggedMessage> keys;
    for (const LoggedMessage& m : log) {
        if ((m.message == WM_KEYDOWN || m.message == WM_KEYUP || m.message == WM_CHAR) &&
            !IsModifier(m.wParam)) {
            keys.push_back(m);
        }
    }
    ASSERT_GE(keys.size(), 5u);
    EXPECT_EQ(keys[0].window, child);
    EXPECT_EQ(keys[0].message, WM_KEYDOWN);
    EXPECT_EQ(keys[0].wParam, VK_UP);
    const auto up = static_cast<std::uint32_t>(keys[0].lParam);
    EXPECT_EQ(up & 0xFFFF, 1u) << "repeat count";
    EXPECT_EQ((up >> 16) & 0xFF, 103u) << "the scan code of the up arrow";
    EXPECT_EQ((up >> 24) & 1, 1u) << "an extended key";
    EXPECT_EQ((up >> 30) & 1, 0u) << "not down before";
    EXPECT_EQ(keys[1].message, WM_KEYUP);
    EXPECT_EQ((static_cast<std::uint32_t>(keys[1].lParam) >> 31) & 1, 1u);
    EXPECT_EQ(keys[2].wParam, static_cast<WPARAM>('A')) << "letters carry the upper-case code";
    EXPECT_EQ(keys[3].message, WM_CHAR);
    EXPECT_EQ(keys[3].wParam, static_cast<WPARAM>('A')) << "the typed character";
}

TEST_F(MenusTest, TheKeyHookConsumesKeysBeforeTheWindow) {
    HWND top = CreateTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ProcessRunLoopFor(usingGtk ? 100 : 0);
    Twinview::TwinviewSetFocus(AsView(GetViewFromHWND(top)));
    static std::vector<WPARAM> shortcuts;
    shortcuts.clear();
    Twinview::SetShortcutDispatchFunction([](MSG* msg) -> int {
        if (msg->message == WM_KEYDOWN && msg->wParam == 'S') {
            shortcuts.push_back(msg->wParam);
            return 1;
        }
        return 0;
    });
    log.clear();
    PaneShimTestInput::Key(top, GDK_KEY_s, kKeyControl);
    PaneShimTestInput::Key(top, GDK_KEY_d, kKeyControl);
    ASSERT_TRUE(RunUntil([&] { return Filtered({WM_KEYUP}).size() >= (usingGtk ? 3u : 2u); }));
    Twinview::SetShortcutDispatchFunction(nullptr);
    EXPECT_EQ(shortcuts, (std::vector<WPARAM>{'S'}));
    std::vector<WPARAM> downs;
    for (const LoggedMessage& m : log) {
        if (m.message == WM_KEYDOWN && !IsModifier(m.wParam)) {
            downs.push_back(m.wParam);
        }
        EXPECT_NE(m.message, WM_CHAR) << "no character with Control held";
    }
    EXPECT_EQ(downs, (std::vector<WPARAM>{'D'}));
}

TEST(KeysTest, OneTableJoinsVirtualKeysXKeycodesAndPositions) {
    struct Case {
        int positional;
        unsigned xKeycode;
        WPARAM vk;
        const char* character;
    };
    const Case cases[] = {
        {0, 38, 'A', "A"},     {1, 39, 'S', "S"},       {6, 52, 'Z', "Z"},       {12, 24, 'Q', "Q"},
        {29, 19, '0', "0"},    {36, 36, VK_RETURN, ""}, {49, 65, VK_SPACE, " "}, {43, 59, VK_OEM_COMMA, ","},
        {126, 111, VK_UP, ""}, {53, 9, VK_ESCAPE, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Quendra::Keys::XKeycodeFromPositional(c.positional), c.xKeycode) << c.positional;
        EXPECT_EQ(Quendra::Keys::PositionalFromXKeycode(c.xKeycode), c.positional) << c.positional;
        EXPECT_EQ(Quendra::Keys::VirtualKeyFromPositional(c.positional), c.vk) << c.positional;
        EXPECT_EQ(Quendra::Keys::createStringForKey(c.positional), c.character) << c.positional;
    }
    // Positional codes are not virtual keys: A sits at 0, VK_A is 0x41.
    EXPECT_NE(Quendra::Keys::VirtualKeyFromPositional(0), WPARAM{0});
    EXPECT_EQ(Quendra::Keys::XKeycodeFromPositional(10), 0u) << "a code without a key";
    EXPECT_EQ(Quendra::Keys::PositionalFromXKeycode(0), -1);
    EXPECT_EQ(Quendra::Keys::createStringForKey(-5), "");
}

TEST(KeysTest, KeyvalsMapToVirtualKeys) {
    struct Case {
        unsigned keyval;
        WPARAM vk;
    };
    const Case cases[] = {
        {GDK_KEY_a, 'A'},
        {GDK_KEY_Z, 'Z'},
        {GDK_KEY_7, '7'},
        {GDK_KEY_F1, VK_F1},
        {GDK_KEY_F12, VK_F1 + 11},
        {GDK_KEY_Page_Up, VK_PRIOR},
        {GDK_KEY_KP_3, VK_NUMPAD0 + 3},
        {GDK_KEY_BackSpace, VK_BACK},
        {GDK_KEY_minus, VK_OEM_MINUS},
        {GDK_KEY_eacute, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Quendra::Keys::VirtualKeyFromKeyval(c.keyval), c.vk) << c.keyval;
    }
}

TEST(KeysTest, LParamCarriesRepeatScanCodeAltAndPreviousState) {
    const auto value =
        static_cast<std::uint32_t>(Quendra::Keys::KeyMessageLParam(38, 3, true, true, false, false));
    EXPECT_EQ(value & 0xFFFF, 3u);
    EXPECT_EQ((value >> 16) & 0xFF, 30u);
    EXPECT_EQ((value >> 29) & 1, 1u);
    EXPECT_EQ((value >> 30) & 1, 1u);
    EXPECT_EQ((value >> 31) & 1, 0u);
    EXPECT_EQ(Quendra::Keys::KeyMessageLParam(0, 1, false, false, false, false), 1) << "no scan code";
}
