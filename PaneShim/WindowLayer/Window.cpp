#include "PaneShim/WindowLayer/Window.h"

#include "PaneShim/WindowLayer/Backend.h"
#include "PaneShim/WindowLayer/Controls.h"
#include "PaneShim/WindowLayer/Message.h"
#include "PaneShim/WindowLayer/PaintDC.h"
#include "PaneShim/WindowLayer/Twinview.h"
#include "PaneShim/WindowLayer/WindowImpl.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

std::map<std::string, WNDCLASSContainer*>* RegisteredWindowClasses = nullptr;
std::vector<WNDCLASSContainer*>* RegisteredWindowClasses_ByAtom = nullptr;

namespace {
constexpr ATOM kMaxAtom = 0x7FFF;
constexpr DWORD kTitledMask = 0x214C0000;
constexpr DWORD kResizableMask = 0x70000;
constexpr int kMaxTextForReparent = 1040;

// The platform window whose close is being handled.
PlatformWindow* windowClosing = nullptr;

// Makes the class's windows for resource dialogs.
class PaneShimViewFactoryImpl : public PaneShimViewFactory {
public:
    explicit PaneShimViewFactoryImpl(std::string className) : className_(std::move(className)) {}
    ViewBase* CreateViewForClass(int x, int y, int width, int height, int style, int exStyle) override {
        HWND window =
            DoCreateWindowEx(static_cast<DWORD>(exStyle), className_.c_str(), "", static_cast<DWORD>(style),
                             x, y, width, height, nullptr, nullptr, nullptr, nullptr, true);
        WindowImplO* own = AsOwnWindow(window);
        return own ? own->cocoaWindow.mainView : nullptr;
    }

private:
    std::string className_;
};

LRESULT CallProc(WindowImplO* window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = WindowProcOf(window);
    return proc ? proc(window, message, wParam, lParam) : 0;
}

void SendCreateMessages(WindowImplO* window, void* createParam) {
    CREATESTRUCT cs{};
    cs.lpCreateParams = createParam;
    CallProc(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
    CallProc(window, WM_WINDOWPOSCHANGED, 0, 0);
}

void SendAndApplyMinMax(WindowImplO* window) {
    MINMAXINFO info{};
    info.ptMinTrackSize = POINT{-1, -1};
    info.ptMaxTrackSize = POINT{-1, -1};
    CallProc(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    PlatformWindow* platform = window->cocoaWindow.window;
    if (!platform) {
        return;
    }
    if (info.ptMinTrackSize.x != -1 && info.ptMinTrackSize.y != -1) {
        platform->SetMinSize(info.ptMinTrackSize);
    }
    if (info.ptMaxTrackSize.x != -1 && info.ptMaxTrackSize.y != -1) {
        platform->SetMaxSize(info.ptMaxTrackSize);
    }
}

// The platform window of a top-level: on the first screen that holds the
// frame, else inside the main screen's visible frame.
PlatformWindow* CreateCocoaWindow(FrameRect frame, WindowImplO* delegate, bool titled, bool resizable,
                                  bool panel) {
    Backend& backend = CurrentBackend();
    const std::vector<ScreenInfo> screens = backend.Screens();
    bool onScreen = false;
    for (const ScreenInfo& screen : screens) {
        if (screen.frame.Intersect(frame) == frame && !frame.IsEmpty()) {
            onScreen = true;
            break;
        }
    }
    if (!onScreen && !screens.empty()) {
        const FrameRect& visible = screens.front().visibleFrame;
        frame.x = visible.x;
        frame.y = visible.y;
        frame.width = std::min(frame.width, visible.width);
        frame.height = std::min(frame.height, visible.height);
    }
    PlatformWindowStyle style;
    style.titled = titled;
    style.resizable = resizable;
    style.panel = panel;
    PlatformWindow* window = backend.CreateWindow(frame, style);
    window->SetDelegate(delegate);
    window->OrderOut();
    return window;
}

void CreatePopupWindow(WindowImplO* window, void* createParam, const char* windowName, int x, int y,
                       int width, int height, bool titled, bool resizable) {
    const bool panel =
        (window->dwExStyle & WS_EX_TOOLWINDOW) != 0 && (window->dwExStyle & WS_EX_APPWINDOW) != 0;
    PlatformWindow* platform = CreateCocoaWindow(
        FrameRect{double(x), double(y), double(width), double(height)}, window, titled, resizable, panel);
    window->cocoaWindow.window = platform;
    window->cocoaWindow.SetWindowText(windowName ? windowName : "");
    auto* view =
        new NavigatorView(window, FrameRect{0, 0, platform->Frame().width, platform->Frame().height});
    window->cocoaWindow.mainView = view;
    platform->SetContentView(view);
    view->Release(); // the platform window holds it
    SendCreateMessages(window, createParam);
    SendAndApplyMinMax(window);
}

bool CreateChildWindow(WindowImplO* window, HWND parent, int x, int y, int width, int height,
                       void* createParam, bool forceChild, DWORD style) {
    ViewBase* parentView = AsView(GetViewFromHWND(parent));
    if (!parentView && !forceChild) {
        return false;
    }
    auto* view = new NavigatorView(window, FrameRect{double(x), double(y), double(width), double(height)});
    window->cocoaWindow.mainView = view;
    view->SetHidden((style & WS_VISIBLE) == 0);
    if (!forceChild) {
        parentView->AddSubview(view);
        view->Release(); // the parent holds it
    }
    SendCreateMessages(window, createParam);
    return true;
}

// WM_DESTROY to every descendant view, children before their parent.
void SendDestroyDepthFirst(ViewBase* view) {
    SubviewSnapshot subviews(view);
    for (ViewBase* sub : subviews.Views()) {
        SendDestroyDepthFirst(sub);
        ::SendMessage(sub, WM_DESTROY, 0, 0);
    }
}

// The class names CreateWindowEx hands to the outside library (exact case).
bool IsStandardControl(const char* name) {
    static const char* const kNames[] = {"EDIT",
                                         "BUTTON",
                                         "STATIC",
                                         "LISTBOX",
                                         "Edit",
                                         "Button",
                                         "Static",
                                         "ListBox",
                                         "ComboBox",
                                         "SysTreeView32",
                                         "SysListView32",
                                         "msctls_trackbar32",
                                         "msctls_updown32",
                                         "msctls_progress32",
                                         "SysIPAddress32",
                                         "SysAnimate32"};
    return std::any_of(std::begin(kNames), std::end(kNames),
                       [&](const char* n) { return !std::strcmp(name, n); });
}

HWND MakeStandardControl(const char* className, const char* windowName, DWORD style, int x, int y, int width,
                         int height, HWND parent, int id, DWORD exStyle) {
    HWND parentView = GetViewFromHWND(parent);
    if (strcasecmp(className, "ComboBox") == 0) {
        return Twinview::TwinviewNMakeCombo(id, x, y, width, height, style, parentView);
    }
    HWND control = Twinview::TwinviewNMakeControl(windowName, id, className, style, x, y, width, height,
                                                  exStyle, 0, parentView);
    if (control && windowName && strcasecmp(className, "EDIT") == 0) {
        Twinview::SendMessage(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(windowName));
    }
    return control;
}

ViewBase* ViewOf(HWND window) {
    return AsView(GetViewFromHWND(window));
}

// Sends the capture change for a re-parented window and clears the capture.
void ReleaseCaptureForReparent() {
    ReleaseCapture();
}
} // namespace

void DestroySubviews(ViewBase* view) {
    SubviewSnapshot subviews(view);
    for (ViewBase* sub : subviews.Views()) {
        WindowImpl* handle = sub->GetKind() == WindowImpl::Kind::NavigatorView ? sub->GetHWND() : sub;
        DestroyWindow(handle ? handle : sub);
    }
}

WNDPROC WindowProcOf(WindowImplO* window) {
    if (!window || !RegisteredWindowClasses_ByAtom ||
        window->windowClassRef >= RegisteredWindowClasses_ByAtom->size()) {
        return nullptr;
    }
    WNDCLASSContainer* container = (*RegisteredWindowClasses_ByAtom)[window->windowClassRef];
    return container ? container->wc.lpfnWndProc : nullptr;
}

WindowImplO::WindowImplO() : WindowImpl(Kind::OwnWindow) {
    cocoaWindow.hwnd = this;
    cocoaWindow.currentFont = PaneShimSystemFont();
}

WindowImplO::~WindowImplO() = default;

bool WindowImplO::WindowShouldClose() {
    return CallProc(this, WM_SYSCOMMAND, SC_CLOSE, 0) != 1;
}

void WindowImplO::WindowWillClose() {
    if (isDestroying) {
        return;
    }
    isDestroying = true;
    PlatformWindow* platform = cocoaWindow.window;
    if (platform) {
        AutoreleaseHandle(this);
        PlatformWindow* previousClosing = windowClosing;
        windowClosing = platform;
        // The capture window goes with the window it lives in.
        if (HWND capture = GetCapture(); capture == this || IsChild(this, capture)) {
            PaneShimClearCaptureSilently();
        }
        if (NavigatorView* view = cocoaWindow.mainView) {
            ScopedRetain<ViewBase> holdView(view);
            SendDestroyDepthFirst(view);
            CallProc(this, WM_DESTROY, 0, 0);
            view->QuendraWindowDestroy();
        } else {
            CallProc(this, WM_DESTROY, 0, 0);
        }
        cocoaWindow.window = nullptr;
        isDestroying = false;
        windowClosing = previousClosing;
    }
}

void WindowImplO::WindowDidResignKey() {
    CallProc(this, WM_KILLFOCUS, 0, 0);
}

ATOM RegisterClass(const WNDCLASS* wc) {
    if (!wc || !wc->lpszClassName) {
        return 0;
    }
    if (!RegisteredWindowClasses) {
        RegisteredWindowClasses = new std::map<std::string, WNDCLASSContainer*>();
        RegisteredWindowClasses_ByAtom = new std::vector<WNDCLASSContainer*>(1, nullptr);
    }
    // Names that do not fit the record's buffer are refused rather than cut,
    // so that two long names can never map to one class.
    const std::size_t nameLength = std::strlen(wc->lpszClassName);
    if (nameLength >= sizeof(WNDCLASSContainer::className)) {
        return 0;
    }
    if (RegisteredWindowClasses->count(wc->lpszClassName)) {
        return 0;
    }
    auto& byAtom = *RegisteredWindowClasses_ByAtom;
    ATOM atom = 0;
    for (std::size_t i = 1; i <= kMaxAtom; ++i) {
        if (i == byAtom.size()) {
            byAtom.push_back(nullptr);
            atom = static_cast<ATOM>(i);
            break;
        }
        if (!byAtom[i]) {
            atom = static_cast<ATOM>(i);
            break;
        }
    }
    if (!atom) {
        return 0;
    }
    auto* container = new WNDCLASSContainer{};
    container->wc = *wc;
    std::memcpy(container->className, wc->lpszClassName, nameLength + 1);
    container->wc.lpszClassName = container->className;
    container->atom = atom;
    (*RegisteredWindowClasses)[container->className] = container;
    byAtom[atom] = container;
    Twinview::PaneShimAddFactory(container->className, new PaneShimViewFactoryImpl(container->className));
    return atom;
}

ATOM UnregisterClass(const char* className, HINSTANCE) {
    if (!className || !RegisteredWindowClasses) {
        return 0;
    }
    auto it = RegisteredWindowClasses->find(className);
    if (it == RegisteredWindowClasses->end()) {
        return 0;
    }
    // The record itself is never freed: windows of the class may still hold its atom.
    static auto* unregistered = new std::vector<WNDCLASSContainer*>();
    unregistered->push_back(it->second);
    const ATOM atom = it->second->atom;
    (*RegisteredWindowClasses_ByAtom)[atom] = nullptr;
    RegisteredWindowClasses->erase(it);
    Twinview::PaneShimRemoveFactory(className);
    return atom;
}

HWND CreateWindowEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menuOrId, HINSTANCE instance,
                    void* createParam) {
    return DoCreateWindowEx(exStyle, className, windowName, style, x, y, width, height, parent, menuOrId,
                            instance, createParam, false);
}

HWND DoCreateWindowEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y,
                      int width, int height, HWND parent, HMENU menuOrId, HINSTANCE, void* createParam,
                      bool forceChild) {
    if (!className) {
        return nullptr;
    }
    const int id = static_cast<int>(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(menuOrId)));
    if (IsStandardControl(className)) {
        return MakeStandardControl(className, windowName, style, x, y, width, height, parent, id, exStyle);
    }
    if (!std::strcmp(className, "ScrollView")) {
        RegisterScrollview();
        style += 0x80000000u;
    }
    if (!RegisteredWindowClasses) {
        return nullptr;
    }
    auto it = RegisteredWindowClasses->find(className);
    if (it == RegisteredWindowClasses->end()) {
        return nullptr;
    }
    auto* window = new WindowImplO();
    window->windowClassRef = it->second->atom;
    window->isChild = (style & WS_CHILD) != 0;
    window->dwStyle = style;
    window->dwExStyle = exStyle;
    if (forceChild) {
        window->isChild = true;
    }
    if (!window->isChild) {
        CreatePopupWindow(window, createParam, windowName, x, y, width, height, (style & kTitledMask) != 0,
                          (style & kResizableMask) != 0);
        if ((style & WS_VISIBLE) && window->cocoaWindow.window) {
            window->cocoaWindow.window->MakeKeyAndOrderFront();
        }
        if (window->cocoaWindow.mainView) {
            window->cocoaWindow.mainView->SetTag(id);
        }
        return window;
    }
    if (!CreateChildWindow(window, parent, x, y, width, height, createParam, forceChild, style)) {
        window->Release();
        return nullptr;
    }
    if (window->cocoaWindow.mainView) {
        window->cocoaWindow.mainView->SetTag(id);
    }
    return window;
}

BOOL DestroyWindow(HWND handle) {
    if (!handle) {
        return 0;
    }
    if (GetCapture() == handle) {
        PaneShimClearCaptureSilently();
    }
    WindowImplO* window = AsOwnWindow(handle);
    if (!window) {
        return Twinview::DestroyWindow(handle);
    }
    NavigatorView* view = window->cocoaWindow.mainView;
    if (!view) {
        return 0;
    }
    Twinview::TwinviewForgetFocus(view);
    if (view->HostWindow() || !window->isChild) {
        PlatformWindow* platform = window->cocoaWindow.window;
        if (!platform) {
            return 0;
        }
        if (platform != windowClosing) {
            platform->Close();
        }
        return 1;
    }
    AutoreleaseHandle(window);
    ScopedRetain<ViewBase> holdView(view);
    CallProc(window, WM_DESTROY, 0, 0);
    view->QuendraWindowDestroy();
    view->RemoveFromSuperview();
    DestroySubviews(view);
    return 1;
}

HWND SetParent(HWND window, HWND newParent) {
    return DoSetParent(window, newParent, false);
}

HWND SetBorderlessParent(HWND window, HWND newParent) {
    return DoSetParent(window, newParent, newParent == nullptr);
}

HWND DoSetParent(HWND handle, HWND newParent, bool borderless) {
    WindowImplO* window = AsOwnWindow(handle);
    if (newParent && IsWindow(handle)) {
        ViewBase* parentView = ViewOf(newParent);
        char text[kMaxTextForReparent] = {};
        GetWindowText(handle, text, sizeof text);
        ViewBase* view = ViewOf(handle);
        if (!view || !parentView) {
            return nullptr;
        }
        view->Retain();
        if (window) {
            window->cocoaWindow.mainView->windowText = text;
            if (PlatformWindow* platform = window->cocoaWindow.window) {
                // The platform window gets a placeholder and goes away quietly.
                auto* placeholder = new NavigatorView(nullptr, view->Frame());
                platform->SetContentView(placeholder);
                placeholder->Release();
                platform->SetDelegate(nullptr);
                window->cocoaWindow.window = nullptr;
                platform->Close();
            }
            window->isChild = true;
        }
        parentView->AddSubview(view);
        view->Release();
        ReleaseCaptureForReparent();
        return parentView;
    }
    if (!newParent && window && !window->cocoaWindow.window && window->cocoaWindow.mainView) {
        NavigatorView* view = window->cocoaWindow.mainView;
        char text[kMaxTextForReparent] = {};
        GetWindowText(handle, text, sizeof text);
        const FrameRect screen = ViewScreenRect(view);
        view->Retain();
        view->RemoveFromSuperview();
        PlatformWindow* platform = CreateCocoaWindow(screen, window, !borderless, true, false);
        view->SetHidden(false);
        platform->SetContentView(view);
        view->Release();
        window->cocoaWindow.window = platform;
        window->cocoaWindow.SetWindowText(text);
        window->isChild = false;
        platform->MakeKeyAndOrderFront();
        SendAndApplyMinMax(window);
        return nullptr;
    }
    return GetViewFromHWND(newParent);
}

HWND GetParent(HWND handle) {
    if (WindowImplO* window = AsOwnWindow(handle)) {
        NavigatorView* view = window->cocoaWindow.mainView;
        // A top-level window has no parent here (its root view has no superview).
        return view && view->Superview() ? GetHWNDFromView(view->Superview()) : nullptr;
    }
    if (ViewBase* view = AsView(handle)) {
        ViewBase* super = view->Superview();
        if (!super) {
            return nullptr;
        }
        return super->GetKind() == WindowImpl::Kind::NavigatorView ? super->GetHWND() : super;
    }
    return nullptr;
}

bool IsChild(HWND parent, HWND child) {
    return Twinview::IsChild(GetViewFromHWND(parent), GetViewFromHWND(child));
}

bool IsWindowImmediateChildOf(HWND child, HWND parent) {
    ViewBase* childView = ViewOf(child);
    ViewBase* parentView = ViewOf(parent);
    return childView && parentView && childView->Superview() == parentView;
}

bool IsWindow(HWND handle) {
    if (!handle) {
        return false;
    }
    if (WindowImplO* window = AsOwnWindow(handle)) {
        return window->cocoaWindow.mainView != nullptr;
    }
    return true;
}

BOOL EnumChildWindows(HWND window, WNDENUMPROC callback, LPARAM param) {
    ViewBase* view = ViewOf(window);
    if (!view || !callback) {
        return 0;
    }
    SubviewSnapshot subviews(view);
    for (ViewBase* sub : subviews.Views()) {
        if (!callback(GetHWNDFromView(sub), param)) {
            return 0;
        }
    }
    return 1;
}

void EnumerateRoots(void (*callback)(HWND)) {
    if (!callback) {
        return;
    }
    const std::vector<PlatformWindow*> windows = OpenPlatformWindows();
    for (PlatformWindow* platform : windows) {
        if (ViewBase* content = platform->ContentView()) {
            callback(GetHWNDFromView(content));
        }
    }
}

LONG_PTR GetWindowLongPtr(HWND handle, int index) {
    if (WindowImplO* window = AsOwnWindow(handle)) {
        switch (index) {
        case GWLP_USERDATA:
            return window->userData;
        case GWL_STYLE:
            return static_cast<LONG_PTR>(window->dwStyle);
        case GWLP_ID:
            return window->cocoaWindow.mainView ? window->cocoaWindow.mainView->Tag() : 0;
        default:
            return 0;
        }
    }
    if (ViewBase* view = AsView(handle); view && index == GWLP_ID) {
        return view->Tag();
    }
    return 0;
}

LONG_PTR SetWindowLongPtr(HWND handle, int index, LONG_PTR value) {
    if (WindowImplO* window = AsOwnWindow(handle)) {
        LONG_PTR previous = 0;
        switch (index) {
        case GWLP_USERDATA:
            previous = window->userData;
            window->userData = value;
            return previous;
        case GWL_STYLE:
            previous = static_cast<LONG_PTR>(window->dwStyle);
            window->dwStyle = static_cast<DWORD>(value);
            return previous;
        case GWLP_ID:
            if (window->cocoaWindow.mainView) {
                window->cocoaWindow.mainView->SetTag(static_cast<int>(value));
            }
            return 0;
        default:
            return 0;
        }
    }
    if (ViewBase* view = AsView(handle); view && index == GWLP_ID) {
        view->SetTag(static_cast<int>(value));
    }
    return 0;
}

LONG GetWindowLong(HWND window, int index) {
    return static_cast<LONG>(GetWindowLongPtr(window, index));
}

LONG SetWindowLong(HWND window, int index, LONG value) {
    return static_cast<LONG>(SetWindowLongPtr(window, index, value));
}

HWND GetDlgItem(HWND window, int id) {
    ViewBase* view = ViewOf(window);
    if (!view) {
        return nullptr;
    }
    for (ViewBase* sub : view->Subviews()) {
        if (HWND found = Twinview::GetDlgItem(sub, id)) {
            return GetHWNDFromView(found);
        }
    }
    return nullptr;
}

int GetDlgCtrlID(HWND handle) {
    if (WindowImplO* window = AsOwnWindow(handle)) {
        return window->cocoaWindow.mainView ? window->cocoaWindow.mainView->Tag() : 0;
    }
    return handle ? Twinview::GetDlgCtrlID(handle) : 0;
}

int GetWindowText(HWND handle, char* buffer, int size) {
    if (WindowImplO* window = AsOwnWindow(handle)) {
        window->cocoaWindow.GetWindowText(buffer, size);
        return 1;
    }
    return handle ? Twinview::GetDlgItemText(handle, 0, buffer, size) : 0;
}

int GetClassName(HWND handle, char* buffer, int size) {
    if (!buffer || size <= 0) {
        return 0;
    }
    WindowImplO* window = AsOwnWindow(handle);
    if (NavigatorView* view = AsNavigatorView(handle)) {
        window = view->Window();
    }
    if (window) {
        if (RegisteredWindowClasses_ByAtom &&
            window->windowClassRef < RegisteredWindowClasses_ByAtom->size()) {
            if (WNDCLASSContainer* container = (*RegisteredWindowClasses_ByAtom)[window->windowClassRef]) {
                std::strncpy(buffer, container->className, static_cast<std::size_t>(size));
            }
        }
        return 0;
    }
    if (auto* foreign = dynamic_cast<ForeignView*>(AsView(handle));
        foreign && foreign->ClassName() == "Edit") {
        std::strncpy(buffer, "edit", static_cast<std::size_t>(size));
    }
    return 0;
}

HWND GetViewFromHWND(HWND handle) {
    if (!handle) {
        return nullptr;
    }
    if (WindowImplO* window = AsOwnWindow(handle)) {
        return window->cocoaWindow.mainView;
    }
    return handle;
}

HWND GetHWNDFromView(HWND view) {
    if (NavigatorView* navigator = AsNavigatorView(view)) {
        return navigator->GetHWND();
    }
    return view;
}

HWND DumpRetain(HWND window) {
    return GetViewFromHWND(window);
}

void RegisterScrollview() {
    static bool registered = false;
    if (registered) {
        return;
    }
    registered = true;
    WNDCLASS wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = ScrollviewWndProc;
    wc.lpszClassName = "ScrollView";
    RegisterClass(&wc);
}

LRESULT ScrollviewWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(window, message, wParam, lParam);
}
