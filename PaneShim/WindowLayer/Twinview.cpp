#include "PaneShim/WindowLayer/Twinview.h"

#include "PaneShim/WindowLayer/Backend.h"
#include "PaneShim/WindowLayer/Controls.h"
#include "PaneShim/WindowLayer/Message.h"
#include "PaneShim/WindowLayer/Window.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace {
std::map<std::string, std::unique_ptr<PaneShimViewFactory>>& Factories() {
    static std::map<std::string, std::unique_ptr<PaneShimViewFactory>> factories;
    return factories;
}

HOOKPROC keyHook = nullptr;
ShortcutDispatchFunction shortcutDispatch = nullptr;
bool hookMessageHandled = false;

void CopyText(const std::string& text, char* buffer, int size) {
    if (!buffer || size <= 0) {
        return;
    }
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

ViewBase* FindByTag(ViewBase* view, int id) {
    if (view->Tag() == id) {
        return view;
    }
    for (ViewBase* sub : view->Subviews()) {
        if (ViewBase* found = FindByTag(sub, id)) {
            return found;
        }
    }
    return nullptr;
}

HWND MakeForeign(const char* className, const char* text, int id, int x, int y, int width, int height,
                 DWORD style, HWND parentView) {
    ViewBase* parent = AsView(parentView);
    ForeignView* view =
        NewStandardControl(className, style, FrameRect{double(x), double(y), double(width), double(height)});
    view->SetTag(id);
    view->SetHidden((style & WS_VISIBLE) == 0);
    if (text) {
        view->text = text;
    }
    if (parent) {
        parent->AddSubview(view);
        view->Release();
    }
    AttachUpDownBuddy(view);
    return view;
}
} // namespace

ForeignView::ForeignView(const std::string& className, const FrameRect& frame)
    : ViewBase(Kind::ForeignView), className_(className) {
    SetFrame(frame);
}

LRESULT ForeignView::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SETTEXT:
        text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        SetNeedsDisplay(nullptr);
        return 1;
    case WM_GETTEXT:
        CopyText(text, reinterpret_cast<char*>(lParam), static_cast<int>(wParam));
        return static_cast<LRESULT>(std::min<std::size_t>(text.size(), wParam ? wParam - 1 : 0));
    default:
        return 0;
    }
}

namespace Twinview {
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ViewBase* view = AsView(window);
    if (!view) {
        return 0;
    }
    if (view->GetKind() == WindowImpl::Kind::NavigatorView) {
        return view->OnSwellMessage(message, wParam, lParam);
    }
    ScopedRetain<ViewBase> hold(view);
    return static_cast<ForeignView*>(view)->HandleMessage(message, wParam, lParam);
}

BOOL DestroyWindow(HWND window) {
    ViewBase* view = AsView(window);
    if (!view) {
        return 0;
    }
    ScopedRetain<ViewBase> hold(view);
    TwinviewForgetFocus(view);
    ::SendMessage(view, WM_DESTROY, 0, 0);
    view->RemoveFromSuperview();
    DestroySubviews(view);
    if (PlatformWindow* window = view->HostWindow()) {
        // A top-level dialog: its window goes with it.
        PlatformWindowDelegate* delegate = window->Delegate();
        window->SetDelegate(nullptr);
        window->SetContentView(nullptr);
        window->Close();
        delete delegate;
    }
    return 1;
}

void GetClientRect(HWND window, RECT* rect) {
    if (!rect) {
        return;
    }
    *rect = RECT{0, 0, 0, 0};
    if (ViewBase* view = AsView(window)) {
        rect->right = static_cast<LONG>(view->Frame().width);
        rect->bottom = static_cast<LONG>(view->Frame().height);
    }
}

bool IsChild(HWND parentView, HWND childView) {
    ViewBase* parent = AsView(parentView);
    ViewBase* child = AsView(childView);
    if (!parent || !child) {
        return false;
    }
    for (ViewBase* v = child->Superview(); v; v = v->Superview()) {
        if (v == parent) {
            return true;
        }
    }
    return false;
}

HWND GetDlgItem(HWND view, int id) {
    ViewBase* v = AsView(view);
    return v ? FindByTag(v, id) : nullptr;
}

int GetDlgCtrlID(HWND window) {
    ViewBase* view = AsView(window);
    return view ? view->Tag() : 0;
}

int GetDlgItemText(HWND window, int item, char* buffer, int size) {
    ViewBase* view = AsView(window);
    if (view && item != 0) {
        view = FindByTag(view, item);
    }
    if (!view || !buffer || size <= 0) {
        return 0;
    }
    if (view->GetKind() == WindowImpl::Kind::NavigatorView) {
        CopyText(static_cast<NavigatorView*>(view)->OnSwellGetText(), buffer, size);
    } else {
        CopyText(static_cast<ForeignView*>(view)->text, buffer, size);
    }
    return static_cast<int>(std::strlen(buffer));
}

HWND TwinviewNMakeControl(const char* text, int id, const char* className, DWORD style, int x, int y,
                          int width, int height, DWORD, int, HWND parentView) {
    return MakeForeign(className ? className : "", text, id, x, y, width, height, style, parentView);
}

HWND TwinviewNMakeCombo(int id, int x, int y, int width, int height, DWORD style, HWND parentView) {
    return MakeForeign("ComboBox", nullptr, id, x, y, width, height, style, parentView);
}

void PaneShimAddFactory(const char* className, PaneShimViewFactory* factory) {
    if (className && factory) {
        Factories()[className].reset(factory);
    } else {
        delete factory;
    }
}

void PaneShimRemoveFactory(const char* className) {
    if (className) {
        Factories().erase(className);
    }
}

PaneShimViewFactory* PaneShimFindFactory(const char* className) {
    if (!className) {
        return nullptr;
    }
    auto it = Factories().find(className);
    return it == Factories().end() ? nullptr : it->second.get();
}

void* SetWindowsHookEx(int kind, HOOKPROC proc, HINSTANCE, DWORD) {
    if (kind != WH_GETMESSAGE || !proc || keyHook) {
        return nullptr;
    }
    keyHook = proc;
    return reinterpret_cast<void*>(proc);
}

void SetShortcutDispatchFunction(ShortcutDispatchFunction function) {
    shortcutDispatch = function;
}

void SetHookMessageHandled(bool handled) {
    hookMessageHandled = handled;
}

bool GetHookMessageHandled() {
    return hookMessageHandled;
}

bool DispatchKeyThroughHook(MSG* message) {
    if (!message) {
        return false;
    }
    if (keyHook) {
        hookMessageHandled = false;
        keyHook(0, 1, reinterpret_cast<LPARAM>(message));
        if (hookMessageHandled) {
            hookMessageHandled = false;
            return true;
        }
    }
    return shortcutDispatch && shortcutDispatch(message) != 0;
}
} // namespace Twinview

std::string (*TwinviewGetGraphicsItemPath)(std::string name) = nullptr;
