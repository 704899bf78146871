#pragma once

// The interface between a language library (libLingora.<code>) and the
// outside controls library. The language library's dialog and menu builders
// describe themselves to a ResourcesFacade once the library is bound; the
// facade later makes real dialogs and menus from those descriptions. The
// slot order is fixed: the builders call the operations as virtual calls.
//
// A language library exports, under plain symbol names:
//   void SetResourcesFacade(ResourcesFacade* facade);
//   const char* LocalizedLoadResourceStringQuendra(int id);

#include "Bedrock/FrameworkBase/Win32Types.h"

struct MENUITEMINFO;

// A dialog as its builder registers it.
struct DialogResourceRecord {
    int id;
    const char* title; // never null
    int flags;         // the dialog's window styles
    void (*cf)(HWND window, int unused);
    int width;  // facade pixels
    int height; // facade pixels
    DialogResourceRecord* next;
};

// The main menu as its builder registers it.
struct MenuResourceRecord {
    int id;
    void (*cf)(void* menu);
    MenuResourceRecord* next;
};

class ResourcesFacade {
public:
    virtual void Reserved0() {}
    virtual void Reserved1() {}
    virtual void SetControlCreationParams(HWND parent, bool flag, bool sizeToFit, float xScale, float yScale,
                                          float xOffset, float yOffset) = 0;
    virtual HWND CreateButton(int isDefault, const char* text, int id, int x, int y, int width, int height,
                              int style) = 0;
    virtual HWND CreateEditField(int id, int x, int y, int width, int height, int style) = 0;
    virtual HWND CreateLabel(int alignment, const char* text, int id, int x, int y, int width, int height,
                             int style) = 0;
    virtual HWND CreateControl(const char* text, int id, const char* className, int style, int x, int y,
                               int width, int height, int exStyle) = 0;
    virtual HWND CreateComboBox(int id, int x, int y, int width, int height, int style) = 0;
    virtual HWND CreateGroupBox(const char* text, int id, int x, int y, int width, int height, int style) = 0;
    virtual void Reserved2() {}
    virtual HWND CreateListBox(int id, int x, int y, int width, int height, int style) = 0;
    virtual void AppendMenuItem(HMENU menu, const char* text, int commandId, int stateFlags) = 0;
    virtual void Reserved3() {}
    virtual void Reserved4() {}
    virtual MenuResourceRecord* GetMenuResourceChain() = 0;
    virtual void RegisterMenuResource(MenuResourceRecord* record) = 0;
    virtual DialogResourceRecord* GetDialogResourceChain() = 0;
    virtual int RegisterDialogResource(DialogResourceRecord* record) = 0;
    virtual void InsertMenuItemInfo(HMENU parent, int position, int byPosition, MENUITEMINFO* info) = 0;
    virtual int CountMenuItems(HMENU menu) = 0;
    virtual HMENU NewPopupMenu() = 0;
    virtual double GetDialogScale() = 0;
    virtual double GetDialogWidthFactor() = 0;

protected:
    ~ResourcesFacade() = default;
};
