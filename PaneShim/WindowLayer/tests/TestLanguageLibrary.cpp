// A small language library for the dialog tests: a string table, three
// dialog templates and a main menu, registered with the facade it is given,
// as the studio's language libraries do.

#include "PaneShim/WindowLayer/ControlMessages.h"
#include "PaneShim/WindowLayer/Menus.h"
#include "PaneShim/WindowLayer/ResourcesFacade.h"

#include <cmath>

namespace {
ResourcesFacade* facade = nullptr;

void Begin(HWND window) {
    // Dialog units become pixels at the facade's width factor and scale.
    const auto scale = static_cast<float>(facade->GetDialogScale() * facade->GetDialogWidthFactor());
    facade->SetControlCreationParams(window, false, false, scale, scale, 0, 0);
}

void SettingsControls(HWND window, int) {
    Begin(window);
    facade->CreateLabel(-1, "Name", -1, 7, 7, 40, 9, 0);
    facade->CreateEditField(1001, 50, 6, 100, 12, WS_TABSTOP);
    facade->CreateButton(0, "Loop", 1002, 7, 24, 60, 10, BS_AUTOCHECKBOX | WS_TABSTOP);
    facade->CreateComboBox(1003, 80, 24, 70, 60, CBS_DROPDOWNLIST | WS_TABSTOP);
    facade->CreateControl("", 1004, "msctls_trackbar32", WS_TABSTOP, 7, 42, 100, 12, 0);
    facade->CreateEditField(1005, 7, 60, 30, 12, ES_NUMBER);
    facade->CreateControl("", 1006, "msctls_updown32", UDS_AUTOBUDDY | UDS_SETBUDDYINT, 38, 60, 8, 12, 0);
    facade->CreateControl("", 1007, "DialogTestPad", 0, 110, 42, 40, 30, 0);
    facade->CreateGroupBox("Output", -1, 4, 76, 150, 20, 0);
    facade->CreateButton(1, "OK", IDOK, 60, 100, 45, 14, WS_TABSTOP);
    facade->CreateButton(0, "Cancel", IDCANCEL, 110, 100, 45, 14, WS_TABSTOP);
}

void ListsControls(HWND window, int) {
    Begin(window);
    facade->CreateListBox(2001, 4, 4, 80, 60, 0);
    facade->CreateControl("", 2002, "SysListView32", 0, 90, 4, 100, 60, 0);
    facade->CreateControl("", 2003, "SysTreeView32", 4, 70, 80, 60, 0, 0);
    facade->CreateControl("", 2004, "SysIPAddress32", 0, 90, 70, 80, 12, 0);
    facade->CreateControl("", 2005, "msctls_progress32", 0, 90, 90, 80, 8, 0);
}

void ChildControls(HWND window, int) {
    Begin(window);
    facade->CreateButton(0, "Apply", 3001, 2, 2, 40, 12, 0);
}

struct Template {
    int id;
    const char* title;
    int flags;
    void (*cf)(HWND, int);
    int width;
    int height;
};

constexpr Template kTemplates[] = {
    {100, "Settings", static_cast<int>(WS_CAPTION | WS_SYSMENU), SettingsControls, 160, 120},
    {101, "Lists", static_cast<int>(WS_CAPTION), ListsControls, 200, 140},
    {102, "", static_cast<int>(WS_CHILD | WS_VISIBLE), ChildControls, 50, 20},
};

DialogResourceRecord records[3];
MenuResourceRecord menuRecord;

void MainMenu(void* menu) {
    HMENU file = facade->NewPopupMenu();
    facade->AppendMenuItem(file, "Open", 201, 0);
    facade->AppendMenuItem(file, nullptr, -1, 0);
    facade->AppendMenuItem(file, "Quit", 202, 0);
    MENUITEMINFO info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_SUBMENU | MIIM_STRING;
    info.hSubMenu = file;
    info.dwTypeData = const_cast<char*>("File");
    facade->InsertMenuItemInfo(static_cast<HMENU>(menu), facade->CountMenuItems(static_cast<HMENU>(menu)), 1,
                               &info);
}
} // namespace

extern "C" __attribute__((visibility("default"))) void SetResourcesFacade(ResourcesFacade* given) {
    facade = given;
    for (int i = 0; i < 3; ++i) {
        const Template& t = kTemplates[i];
        const double scale = facade->GetDialogScale() * facade->GetDialogWidthFactor();
        records[i] = DialogResourceRecord{t.id,
                                          t.title,
                                          t.flags,
                                          t.cf,
                                          static_cast<int>(std::lround(t.width * scale)),
                                          static_cast<int>(std::lround(t.height * scale)),
                                          facade->GetDialogResourceChain()};
        facade->RegisterDialogResource(&records[i]);
    }
    menuRecord = MenuResourceRecord{116, MainMenu, facade->GetMenuResourceChain()};
    facade->RegisterMenuResource(&menuRecord);
}

extern "C" __attribute__((visibility("default"))) const char* LocalizedLoadResourceStringQuendra(int id) {
    switch (id) {
    case 1:
        return "&File";
    case 2:
        return "a&&b";
    case 3:
        return "&&&&";
    case 4:
        return "Save & Exit";
    case 5:
        return "End&";
    case 6:
        return "abcdef";
    case 7:
        return "&&&x";
    case 8:
        return "R&&&D";
    case 20:
        return "Seven";
    default:
        return "";
    }
}
