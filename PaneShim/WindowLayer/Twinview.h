#pragma once

// The outside controls library: standard controls, resource dialogs, the key
// hook and the bound language library. The window layer hands it every call
// on a handle that is not an own window. This is the part the window core
// needs: the per-class view factories, the key hook, the string binding and
// plain foreign views standing in for the standard controls (they keep a
// class, a tag and a text, and answer WM_SETTEXT/WM_GETTEXT).

#include "PaneShim/WindowLayer/WindowImpl.h"

#include <string>

// A view of the outside library (a standard control or a dialog item).
class ForeignView : public ViewBase {
public:
    ForeignView(const std::string& className, const FrameRect& frame);
    const std::string& ClassName() const { return className_; }
    std::string text;

protected:
    ~ForeignView() override = default;

private:
    std::string className_;
};

// Made by the window layer, one per registered class, so that dialogs built
// from resources can create controls of registered classes.
class PaneShimViewFactory {
public:
    virtual ~PaneShimViewFactory() = default;
    // A retained view, or null.
    virtual ViewBase* CreateViewForClass(int x, int y, int width, int height, int style, int exStyle) = 0;
};

// The language library bound for dialogs, menus and strings.
class ResourceLibrary {
public:
    virtual ~ResourceLibrary() = default;
    // The string of the id, or null when the library has none.
    virtual const char* String(int id) const = 0;
};

using HOOKPROC = LRESULT (*)(int code, WPARAM flag, LPARAM message);
using ShortcutDispatchFunction = int (*)(MSG* message);
inline constexpr int WH_GETMESSAGE = 3;

namespace Twinview {
// Same-named calls for foreign handles; results pass back unchanged.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL DestroyWindow(HWND window);
void GetClientRect(HWND window, RECT* rect);
bool IsChild(HWND parentView, HWND childView);
HWND GetDlgItem(HWND view, int id);
int GetDlgCtrlID(HWND window);
int GetDlgItemText(HWND window, int item, char* buffer, int size);

HWND TwinviewNMakeControl(const char* text, int id, const char* className, DWORD style, int x, int y,
                          int width, int height, DWORD exStyle, int flags, HWND parentView);
HWND TwinviewNMakeCombo(int id, int x, int y, int width, int height, DWORD style, HWND parentView);

void PaneShimAddFactory(const char* className, PaneShimViewFactory* factory);
void PaneShimRemoveFactory(const char* className);
PaneShimViewFactory* PaneShimFindFactory(const char* className);

// Language binding. The library stays owned by its caller.
void BindResourcesDll(const ResourceLibrary* library);
void UnBindResourcesDll();
// Never null: "" when nothing is bound or the id is unknown.
const char* DoLoadResourceStringQuendra(int id);

// The key hook: one hook of kind WH_GETMESSAGE, installed once.
void* SetWindowsHookEx(int kind, HOOKPROC proc, HINSTANCE instance, DWORD threadId);
void SetShortcutDispatchFunction(ShortcutDispatchFunction function);
void SetHookMessageHandled(bool handled);
bool GetHookMessageHandled();
// Runs a key message through the hook, then the shortcut dispatch; true
// when one of them consumed it (the window then does not receive it).
bool DispatchKeyThroughHook(MSG* message);
} // namespace Twinview

// The controls library's skin-path lookup: the full path of a skin graphics
// file by name. Set by the native-controls library when a host registers;
// null before.
extern std::string (*TwinviewGetGraphicsItemPath)(std::string name);
