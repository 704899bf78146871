#pragma once

// The outside controls library: standard controls, resource dialogs, the key
// hook and the bound language library. The window layer hands it every call
// on a handle that is not an own window. This is the part the window core
// needs: the per-class view factories, the key hook, the string binding and
// plain foreign views standing in for the standard controls (they keep a
// class, a tag and a text, and answer WM_SETTEXT/WM_GETTEXT).

#include "PaneShim/WindowLayer/WindowImpl.h"

#include <string>

typedef struct _cairo cairo_t;

// A view of the outside library (a standard control or a dialog item). The
// standard controls derive from it and answer their messages, paint
// themselves and take the mouse and keys; a plain one keeps a text only.
class ForeignView : public ViewBase {
public:
    ForeignView(const std::string& className, const FrameRect& frame);
    const std::string& ClassName() const { return className_; }
    std::string text;

    // A message sent to the view; the default answers WM_SETTEXT and WM_GETTEXT.
    virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // Paints the view in its own coordinates (the context is clipped to it).
    virtual void Draw(cairo_t* cr) {}
    // Mouse input in the view's coordinates: 513, 514, 515 (after the second
    // 514), 512 (wParam 1 while dragging), 516, 517.
    virtual void Mouse(UINT message, double x, double y) {}
    // A key (WM_KEYDOWN/WM_KEYUP with the virtual-key code) or a typed
    // character (WM_CHAR with the code point); true when taken.
    virtual bool Key(UINT message, WPARAM code, LPARAM lParam) { return false; }
    // Whether the view takes keyboard focus when clicked.
    virtual bool AcceptsFocus() const { return false; }
    virtual void FocusChanged(bool focused) {}
    // The view acts as a text object (an edit field or text view).
    virtual bool IsTextObject() const { return false; }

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
