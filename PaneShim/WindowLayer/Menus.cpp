#include "PaneShim/WindowLayer/Menus.h"

#include "PaneShim/WindowLayer/Backend.h"
#include "PaneShim/WindowLayer/Controls.h"
#include "PaneShim/WindowLayer/Keys.h"
#include "PaneShim/WindowLayer/Message.h"
#include "PaneShim/WindowLayer/RunLoop.h"
#include "PaneShim/WindowLayer/Window.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

namespace {
struct Menu {
    std::vector<MenuItem> items;
};

std::set<Menu*>& LiveMenus() {
    static std::set<Menu*> menus;
    return menus;
}

Menu* AsMenu(HMENU handle) {
    auto* menu = static_cast<Menu*>(handle);
    return menu && LiveMenus().count(menu) ? menu : nullptr;
}

// The item by command id (searching submenus) or by position.
MenuItem* FindItem(HMENU handle, UINT item, bool byPosition, Menu** owner = nullptr) {
    Menu* menu = AsMenu(handle);
    if (!menu) {
        return nullptr;
    }
    if (byPosition) {
        if (item >= menu->items.size()) {
            return nullptr;
        }
        if (owner) {
            *owner = menu;
        }
        return &menu->items[item];
    }
    for (MenuItem& entry : menu->items) {
        if (!entry.separator && !entry.submenu && entry.id == item) {
            if (owner) {
                *owner = menu;
            }
            return &entry;
        }
        if (entry.submenu) {
            if (MenuItem* found = FindItem(entry.submenu, item, false, owner)) {
                return found;
            }
        }
    }
    return nullptr;
}

void FreeItem(MenuItem& item) {
    if (item.submenu) {
        DestroyMenu(item.submenu);
        item.submenu = nullptr;
    }
}

bool mainMenuEnabled = true;

constexpr double kItemHeight = 20;
constexpr double kSeparatorHeight = 7;

// The window of a popup menu while it is shown.
class MenuPopupView : public ForeignView {
public:
    MenuPopupView(std::vector<MenuItem> items, double width)
        : ForeignView("#32768", FrameRect{0, 0, width, Height(items)}), items_(std::move(items)) {}

    static double Height(const std::vector<MenuItem>& items) {
        double h = 4;
        for (const MenuItem& item : items) {
            if (!item.hidden) {
                h += item.separator ? kSeparatorHeight : kItemHeight;
            }
        }
        return h;
    }

    bool done = false;
    int chosen = 0;

    bool AcceptsFocus() const override { return true; }

    void Draw(cairo_t* cr) override {
        const double w = Frame().width;
        cairo_set_source_rgb(cr, 0.97, 0.97, 0.97);
        cairo_paint(cr);
        double y = 2;
        for (std::size_t i = 0; i < items_.size(); ++i) {
            const MenuItem& item = items_[i];
            if (item.hidden) {
                continue;
            }
            if (item.separator) {
                cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
                cairo_rectangle(cr, 4, y + 3, w - 8, 1);
                cairo_fill(cr);
                y += kSeparatorHeight;
                continue;
            }
            const bool hot = static_cast<int>(i) == hot_ && !(item.state & MF_GRAYED);
            if (hot) {
                cairo_set_source_rgb(cr, 0.24, 0.48, 0.85);
                cairo_rectangle(cr, 0, y, w, kItemHeight);
                cairo_fill(cr);
            }
            const unsigned ink = (item.state & MF_GRAYED) ? 0x909090 : hot ? 0xFFFFFF : 0x202020;
            if (item.state & MF_CHECKED) {
                DrawControlText(cr, "\u2713", 4, y, 14, kItemHeight, -1, ink);
            }
            DrawControlText(cr, item.text, 20, y, w - 80, kItemHeight, -1, ink);
            if (item.submenu) {
                DrawControlText(cr, "\u25B8", w - 18, y, 14, kItemHeight, -1, ink);
            } else if (!item.keyEquivalent.empty()) {
                DrawControlText(cr, item.keyEquivalent, w - 70, y, 62, kItemHeight, 1, ink);
            }
            y += kItemHeight;
        }
        cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
        cairo_set_line_width(cr, 1);
        cairo_rectangle(cr, 0.5, 0.5, w - 1, Frame().height - 1);
        cairo_stroke(cr);
    }

    void Mouse(UINT message, double x, double y) override {
        const int index = IndexAt(x, y);
        if (message == WM_MOUSEMOVE) {
            if (index != hot_) {
                hot_ = index;
                SetNeedsDisplay(nullptr);
            }
            return;
        }
        if (message == WM_LBUTTONUP && index >= 0) {
            Choose(index);
        } else if (message == WM_LBUTTONDOWN && index < 0 &&
                   !(x >= 0 && y >= 0 && x < Frame().width && y < Frame().height)) {
            done = true;
        }
    }

    bool Key(UINT message, WPARAM code, LPARAM) override {
        if (message != WM_KEYDOWN) {
            return message == WM_KEYUP || message == WM_CHAR;
        }
        switch (code) {
        case VK_ESCAPE:
            done = true;
            break;
        case VK_DOWN:
        case VK_UP:
            MoveHot(code == VK_DOWN ? 1 : -1);
            break;
        case VK_RETURN:
        case VK_SPACE:
            if (hot_ >= 0) {
                Choose(hot_);
            }
            break;
        default:
            break;
        }
        return true;
    }

    // Runs a popup at the screen point until it is answered.
    static int Run(const std::vector<MenuItem>& items, int x, int y, double minimumWidth);

private:
    int IndexAt(double x, double y) const {
        if (x < 0 || x >= Frame().width) {
            return -1;
        }
        double top = 2;
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (items_[i].hidden) {
                continue;
            }
            const double h = items_[i].separator ? kSeparatorHeight : kItemHeight;
            if (y >= top && y < top + h) {
                return items_[i].separator ? -1 : static_cast<int>(i);
            }
            top += h;
        }
        return -1;
    }

    double ItemTop(int index) const {
        double top = 2;
        for (int i = 0; i < index; ++i) {
            if (!items_[i].hidden) {
                top += items_[i].separator ? kSeparatorHeight : kItemHeight;
            }
        }
        return top;
    }

    void MoveHot(int step) {
        const int count = static_cast<int>(items_.size());
        int i = hot_;
        for (int n = 0; n < count; ++n) {
            i = (i + step + count) % count;
            if (!items_[i].separator && !items_[i].hidden && !(items_[i].state & MF_GRAYED)) {
                hot_ = i;
                SetNeedsDisplay(nullptr);
                return;
            }
        }
    }

    void Choose(int index) {
        const MenuItem& item = items_[index];
        if (item.state & MF_GRAYED) {
            return;
        }
        if (item.submenu) {
            const Menu* sub = AsMenu(item.submenu);
            if (!sub) {
                return;
            }
            const FrameRect screen = ViewScreenRect(this);
            const int id = Run(sub->items, static_cast<int>(screen.x + screen.width - 2),
                               static_cast<int>(screen.y + ItemTop(index)), 120);
            if (id) {
                chosen = id;
                done = true;
            }
            return;
        }
        chosen = static_cast<int>(item.id);
        done = true;
    }

    std::vector<MenuItem> items_;
    int hot_ = -1;
};

int MenuPopupView::Run(const std::vector<MenuItem>& items, int x, int y, double minimumWidth) {
    double width = minimumWidth;
    for (const MenuItem& item : items) {
        width = std::max(width, MeasureControlText(item.text) + 100);
    }
    auto* view = new MenuPopupView(items, width);
    ScopedRetain<ViewBase> hold(view);
    view->Release();
    PlatformWindow* window =
        CurrentBackend().CreateWindow(FrameRect{double(x), double(y), width, view->Frame().height}, {});
    window->SetContentView(view);
    window->MakeKeyAndOrderFront();
    ViewBase* previousFocus = Twinview::TwinviewGetFocus();
    ScopedRetain<ViewBase> holdFocus(previousFocus);
    Twinview::TwinviewSetFocus(view);
    RunNestedRunLoop(RunLoopMode::EventTracking, [&] { return !view->done && !window->IsClosed(); });
    const int chosen = view->chosen;
    Twinview::TwinviewForgetFocus(view);
    if (previousFocus && !Twinview::TwinviewGetFocus()) {
        Twinview::TwinviewSetFocus(previousFocus);
    }
    window->SetContentView(nullptr);
    window->Close();
    return chosen;
}

int ComboPopup(ViewBase* combo, const std::vector<std::string>& texts, int selected) {
    std::vector<MenuItem> items;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        MenuItem item;
        item.id = static_cast<UINT>(i + 1);
        item.text = texts[i];
        item.state = static_cast<int>(i) == selected ? MF_CHECKED : 0;
        items.push_back(item);
    }
    const FrameRect screen = ViewScreenRect(combo);
    const int id = MenuPopupView::Run(items, static_cast<int>(screen.x),
                                      static_cast<int>(screen.y + screen.height), screen.width);
    return id - 1;
}

const bool comboPopupInstalled = (SetComboPopupFunction(ComboPopup), true);
} // namespace

std::vector<MenuItem>* MenuItems(HMENU handle) {
    Menu* menu = AsMenu(handle);
    return menu ? &menu->items : nullptr;
}

HMENU CreatePopupMenu() {
    auto* menu = new Menu();
    LiveMenus().insert(menu);
    return menu;
}

HMENU CreateMenu() {
    return CreatePopupMenu();
}

BOOL DestroyMenu(HMENU handle) {
    Menu* menu = AsMenu(handle);
    if (!menu) {
        return 0;
    }
    LiveMenus().erase(menu);
    for (MenuItem& item : menu->items) {
        FreeItem(item);
    }
    delete menu;
    return 1;
}

int GetMenuItemCount(HMENU handle) {
    Menu* menu = AsMenu(handle);
    return menu ? static_cast<int>(menu->items.size()) : -1;
}

BOOL AppendMenu(HMENU handle, UINT flags, UINT_PTR idOrSubmenu, const char* text) {
    Menu* menu = AsMenu(handle);
    if (!menu) {
        return 0;
    }
    MenuItem item;
    item.separator = (flags & MF_SEPARATOR) != 0;
    item.state = flags & (MF_CHECKED | MF_GRAYED | MF_DISABLED);
    if (flags & MF_POPUP) {
        item.submenu = reinterpret_cast<HMENU>(idOrSubmenu);
    } else {
        item.id = static_cast<UINT>(idOrSubmenu);
    }
    item.text = text && !item.separator ? text : "";
    menu->items.push_back(item);
    return 1;
}

BOOL InsertMenuItem(HMENU handle, UINT position, BOOL byPosition, const MENUITEMINFO* info) {
    Menu* menu = AsMenu(handle);
    if (!menu || !info) {
        return 0;
    }
    std::size_t at = menu->items.size();
    if (byPosition) {
        at = std::min<std::size_t>(position, menu->items.size());
    } else {
        for (std::size_t i = 0; i < menu->items.size(); ++i) {
            if (menu->items[i].id == position) {
                at = i;
                break;
            }
        }
    }
    MenuItem item;
    menu->items.insert(menu->items.begin() + static_cast<long>(at), item);
    return Twinview::TwinviewSetMenuItemInfo(handle, static_cast<UINT>(at), 1, info);
}

BOOL GetMenuItemInfo(HMENU handle, UINT position, BOOL byPosition, MENUITEMINFO* info) {
    MenuItem* item = FindItem(handle, position, byPosition);
    if (!item || !info) {
        return 0;
    }
    if (info->fMask & MIIM_ID) {
        info->wID = item->id;
    }
    if (info->fMask & MIIM_STATE) {
        info->fState = item->state;
    }
    if (info->fMask & MIIM_SUBMENU) {
        info->hSubMenu = item->submenu;
    }
    if (info->fMask & MIIM_DATA) {
        info->dwItemData = item->data;
    }
    if (info->fMask & (MIIM_TYPE | MIIM_FTYPE)) {
        info->fType = item->separator ? MFT_SEPARATOR : 0;
    }
    if ((info->fMask & (MIIM_TYPE | MIIM_STRING)) && info->dwTypeData && info->cch > 0) {
        const std::size_t n = std::min<std::size_t>(item->text.size(), info->cch - 1);
        std::memcpy(info->dwTypeData, item->text.data(), n);
        info->dwTypeData[n] = 0;
        info->cch = static_cast<UINT>(n);
    }
    return 1;
}

DWORD CheckMenuItem(HMENU handle, UINT position, UINT flags) {
    MenuItem* item = FindItem(handle, position, (flags & MF_BYPOSITION) != 0);
    if (!item) {
        return static_cast<DWORD>(-1);
    }
    const DWORD previous = item->state & MF_CHECKED;
    item->state = (item->state & ~MF_CHECKED) | (flags & MF_CHECKED);
    return previous;
}

BOOL EnableMenuItem(HMENU handle, UINT position, UINT flags) {
    MenuItem* item = FindItem(handle, position, (flags & MF_BYPOSITION) != 0);
    if (!item) {
        return -1;
    }
    const BOOL previous = static_cast<BOOL>(item->state & (MF_GRAYED | MF_DISABLED));
    item->state = (item->state & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return previous;
}

UINT GetMenuItemID(HMENU handle, int position) {
    Menu* menu = AsMenu(handle);
    if (!menu || position < 0 || position >= static_cast<int>(menu->items.size()) ||
        menu->items[position].submenu) {
        return static_cast<UINT>(-1);
    }
    return menu->items[position].id;
}

BOOL RemoveMenu(HMENU handle, UINT position, UINT flags) {
    Menu* owner = nullptr;
    MenuItem* item = FindItem(handle, position, (flags & MF_BYPOSITION) != 0, &owner);
    if (!item) {
        return 0;
    }
    owner->items.erase(owner->items.begin() + (item - owner->items.data()));
    return 1;
}

void HideMenuItem(HMENU handle, UINT position, UINT flags, bool hide) {
    Menu* menu = AsMenu(handle);
    if (!menu) {
        return;
    }
    if (flags & MF_BYPOSITION) {
        if (static_cast<int>(position) < 0 || position >= menu->items.size()) {
            return;
        }
        menu->items[position].hidden = hide;
        return;
    }
    if (MenuItem* item = FindItem(handle, position, false)) {
        item->hidden = hide;
    }
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    return Twinview::TrackPopupMenu(menu, flags, x, y, owner);
}

namespace {
// The platform window of a top-level window; null for children.
PlatformWindow* TopLevelHost(HWND window) {
    ViewBase* view = IsWindow(window) ? AsView(GetViewFromHWND(window)) : nullptr;
    PlatformWindow* host = view ? view->RootView()->HostWindow() : nullptr;
    return host && host->ContentView() == view ? host : nullptr;
}
} // namespace

BOOL SetMenu(HWND window, HMENU menu) {
    PlatformWindow* host = TopLevelHost(window);
    if (!host || (menu && !MenuItems(menu))) {
        return FALSE;
    }
    host->SetMenuBar(menu, [window](UINT id) {
        if (IsWindow(window)) {
            ::SendMessage(window, WM_COMMAND, static_cast<WPARAM>(id), 0);
        }
    });
    return TRUE;
}

HMENU GetMenu(HWND window) {
    PlatformWindow* host = TopLevelHost(window);
    return host ? host->MenuBar() : nullptr;
}

BOOL DrawMenuBar(HWND window) {
    PlatformWindow* host = TopLevelHost(window);
    if (!host) {
        return FALSE;
    }
    host->UpdateMenuBar();
    return TRUE;
}

namespace Twinview {
HMENU TwinviewGetSubMenu(HMENU handle, int position) {
    Menu* menu = AsMenu(handle);
    if (!menu || position < 0 || position >= static_cast<int>(menu->items.size())) {
        return nullptr;
    }
    return menu->items[position].submenu;
}

BOOL TwinviewSetMenuItemInfo(HMENU handle, UINT position, BOOL byPosition, const MENUITEMINFO* info) {
    MenuItem* item = FindItem(handle, position, byPosition);
    if (!item || !info) {
        return 0;
    }
    if (info->fMask & MIIM_ID) {
        item->id = info->wID;
    }
    if (info->fMask & MIIM_STATE) {
        item->state = info->fState & (MF_CHECKED | MF_GRAYED | MF_DISABLED);
    }
    if (info->fMask & MIIM_SUBMENU) {
        if (item->submenu != info->hSubMenu) {
            FreeItem(*item);
        }
        item->submenu = info->hSubMenu;
    }
    if (info->fMask & MIIM_DATA) {
        item->data = info->dwItemData;
    }
    if (info->fMask & (MIIM_TYPE | MIIM_FTYPE)) {
        item->separator = (info->fType & MFT_SEPARATOR) != 0;
    }
    if ((info->fMask & (MIIM_TYPE | MIIM_STRING)) && !item->separator) {
        item->text = info->dwTypeData ? info->dwTypeData : "";
    }
    return 1;
}

BOOL TwinviewDeleteMenu(HMENU handle, UINT position, UINT flags) {
    Menu* owner = nullptr;
    MenuItem* item = FindItem(handle, position, (flags & MF_BYPOSITION) != 0, &owner);
    if (!item) {
        return 0;
    }
    FreeItem(*item);
    owner->items.erase(owner->items.begin() + (item - owner->items.data()));
    return 1;
}

void TwinviewAddMenuItem(HMENU handle, int position, const char* text, int id, UINT flags) {
    Menu* menu = AsMenu(handle);
    if (!menu) {
        return;
    }
    MenuItem item;
    item.id = static_cast<UINT>(id);
    item.text = text ? text : "";
    item.separator = (flags & MF_SEPARATOR) != 0 || !text;
    item.state = flags & (MF_CHECKED | MF_GRAYED | MF_DISABLED);
    const std::size_t at =
        position < 0 ? menu->items.size()
                     : std::min<std::size_t>(static_cast<std::size_t>(position), menu->items.size());
    menu->items.insert(menu->items.begin() + static_cast<long>(at), item);
}

void SetMenuItemModifier(HMENU menu, UINT position, UINT flags, const char* key, unsigned modifiers) {
    if (MenuItem* item = FindItem(menu, position, (flags & MF_BYPOSITION) != 0)) {
        item->keyModifiers = modifiers;
        std::string shown;
        if (modifiers & kKeyControl) {
            shown += "Ctrl+";
        }
        if (modifiers & kKeyAlt) {
            shown += "Alt+";
        }
        if (modifiers & kKeyShift) {
            shown += "Shift+";
        }
        item->keyEquivalent = key && *key ? shown + key : std::string();
    }
}

void* MacDisableMainMenu() {
    if (!mainMenuEnabled) {
        return nullptr;
    }
    mainMenuEnabled = false;
    return &mainMenuEnabled;
}

void MacEnableMainMenu(void* state) {
    if (state == &mainMenuEnabled) {
        mainMenuEnabled = true;
    }
}

bool IsMainMenuEnabled() {
    return mainMenuEnabled;
}

int TrackPopupMenu(HMENU handle, UINT flags, int x, int y, HWND owner) {
    Menu* menu = AsMenu(handle);
    if (!menu) {
        return 0;
    }
    // The items are copied: a handler may change the menu while it is shown.
    const int id = MenuPopupView::Run(menu->items, x, y, 120);
    if (id && !(flags & TPM_RETURNCMD) && owner) {
        ::SendMessage(owner, WM_COMMAND, static_cast<WPARAM>(id), 0);
    }
    return id;
}
} // namespace Twinview
