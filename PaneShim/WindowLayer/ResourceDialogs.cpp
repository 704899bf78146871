#include "PaneShim/WindowLayer/ResourceDialogs.h"

#include "PaneShim/WindowLayer/Backend.h"
#include "PaneShim/WindowLayer/Controls.h"
#include "PaneShim/WindowLayer/Menus.h"
#include "PaneShim/WindowLayer/Message.h"
#include "PaneShim/WindowLayer/RunLoop.h"
#include "PaneShim/WindowLayer/Window.h"

#include <cairo.h>
#include <dlfcn.h>
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Twinview {
bool terminateCalled = false;
}

namespace {
using SetFacadeFunction = void (*)(ResourcesFacade*);
using StringFunction = const char* (*)(int);

StringFunction boundStrings = nullptr;
double dialogScale = 1.0;
double dialogWidthFactor = 1.7;
bool overrideStyleOn = false;
int overrideStyle = 0;
bool modalWantsHook = false;
bool cancelOnClickOutside = false;

// Where the facade's control calls put controls, and how they scale.
struct CreationParams {
    ViewBase* parent = nullptr;
    bool sizeToFit = false;
    double xScale = 1;
    double yScale = 1;
    double xOffset = 0;
    double yOffset = 0;
};

FrameRect Scaled(const CreationParams& p, int x, int y, int width, int height) {
    return FrameRect{std::round(x * p.xScale + p.xOffset), std::round(y * p.yScale + p.yOffset),
                     std::round(width * p.xScale), std::round(height * p.yScale)};
}

// Puts a new item into the parent: a retained view is handed over.
HWND AddItem(ViewBase* parent, ViewBase* view, int id, DWORD style, const char* text) {
    if (!view) {
        return nullptr;
    }
    view->SetTag(id);
    view->SetHidden(false);
    if (parent) {
        parent->AddSubview(view);
        view->Release();
    }
    if (text && *text) {
        SendMessage(GetHWNDFromView(view), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    }
    if (auto* foreign =
            view->GetKind() == WindowImpl::Kind::ForeignView ? static_cast<ForeignView*>(view) : nullptr) {
        AttachUpDownBuddy(foreign);
    }
    return GetHWNDFromView(view);
}

class Facade final : public ResourcesFacade {
public:
    void SetControlCreationParams(HWND parent, bool, bool sizeToFit, float xScale, float yScale,
                                  float xOffset, float yOffset) override {
        params_.parent = AsView(GetViewFromHWND(parent));
        params_.sizeToFit = sizeToFit;
        params_.xScale = xScale;
        params_.yScale = yScale;
        params_.xOffset = xOffset;
        params_.yOffset = yOffset;
    }

    HWND CreateButton(int isDefault, const char* text, int id, int x, int y, int width, int height,
                      int style) override {
        DWORD s = static_cast<DWORD>(style);
        if (isDefault && (s & BS_TYPEMASK) == BS_PUSHBUTTON) {
            s |= BS_DEFPUSHBUTTON;
        }
        return Make("Button", text, id, s, x, y, width, height);
    }
    HWND CreateEditField(int id, int x, int y, int width, int height, int style) override {
        return Make("Edit", nullptr, id, static_cast<DWORD>(style), x, y, width, height);
    }
    HWND CreateLabel(int alignment, const char* text, int id, int x, int y, int width, int height,
                     int style) override {
        const DWORD align = alignment < 0 ? SS_LEFT : alignment > 0 ? SS_RIGHT : SS_CENTER;
        return Make("Static", text, id, (static_cast<DWORD>(style) & ~3u) | align, x, y, width, height);
    }
    HWND CreateControl(const char* text, int id, const char* className, int style, int x, int y, int width,
                       int height, int exStyle) override {
        if (!className) {
            return nullptr;
        }
        if (!IsStandardControlClass(className)) {
            if (PaneShimViewFactory* factory = Twinview::PaneShimFindFactory(className)) {
                const FrameRect f = Scaled(params_, x, y, width, height);
                ViewBase* view = factory->CreateViewForClass(int(f.x), int(f.y), int(f.width), int(f.height),
                                                             style | int(WS_CHILD), exStyle);
                return AddItem(params_.parent, view, id, static_cast<DWORD>(style), text);
            }
        }
        return Make(className, text, id, static_cast<DWORD>(style), x, y, width, height);
    }
    HWND CreateComboBox(int id, int x, int y, int width, int height, int style) override {
        // A combo box's template height includes its list; the field is one row.
        const int rowHeight = std::min(height, 14);
        return Make("ComboBox", nullptr, id, static_cast<DWORD>(style), x, y, width, rowHeight);
    }
    HWND CreateGroupBox(const char* text, int id, int x, int y, int width, int height, int style) override {
        return Make("Button", text, id, (static_cast<DWORD>(style) & ~BS_TYPEMASK) | BS_GROUPBOX, x, y, width,
                    height);
    }
    HWND CreateListBox(int id, int x, int y, int width, int height, int style) override {
        return Make("ListBox", nullptr, id, static_cast<DWORD>(style), x, y, width, height);
    }
    void AppendMenuItem(HMENU menu, const char* text, int commandId, int stateFlags) override {
        Twinview::TwinviewAddMenuItem(menu, -1, text, commandId,
                                      static_cast<UINT>(stateFlags) | (text ? 0 : MF_SEPARATOR));
    }
    MenuResourceRecord* GetMenuResourceChain() override { return menus_; }
    void RegisterMenuResource(MenuResourceRecord* record) override { menus_ = record; }
    DialogResourceRecord* GetDialogResourceChain() override { return dialogs_; }
    int RegisterDialogResource(DialogResourceRecord* record) override {
        dialogs_ = record;
        return 1;
    }
    void InsertMenuItemInfo(HMENU parent, int position, int byPosition, MENUITEMINFO* info) override {
        ::InsertMenuItem(parent, static_cast<UINT>(position), byPosition, info);
    }
    int CountMenuItems(HMENU menu) override { return std::max(0, GetMenuItemCount(menu)); }
    HMENU NewPopupMenu() override { return CreatePopupMenu(); }
    double GetDialogScale() override { return dialogScale; }
    double GetDialogWidthFactor() override { return dialogWidthFactor; }

    void Forget() {
        dialogs_ = nullptr;
        menus_ = nullptr;
        params_ = CreationParams{};
    }

private:
    HWND Make(const char* className, const char* text, int id, DWORD style, int x, int y, int width,
              int height) {
        ForeignView* view = NewStandardControl(className, style | WS_CHILD | WS_VISIBLE,
                                               Scaled(params_, x, y, width, height));
        if (params_.sizeToFit && view && text && !std::strcmp(className, "Static")) {
            FrameRect f = view->Frame();
            f.width = std::max(f.width, std::ceil(MeasureControlText(text)) + 2);
            view->SetFrame(f);
        }
        return AddItem(params_.parent, view, id, style, text);
    }

    CreationParams params_;
    DialogResourceRecord* dialogs_ = nullptr;
    MenuResourceRecord* menus_ = nullptr;
};

Facade& TheFacade() {
    static Facade facade;
    return facade;
}

// The main menu made from the bound library's menu record.
HMENU mainMenu = nullptr;

void BuildMainMenu() {
    if (mainMenu) {
        DestroyMenu(mainMenu);
        mainMenu = nullptr;
    }
    if (MenuResourceRecord* record = TheFacade().GetMenuResourceChain(); record && record->cf) {
        mainMenu = CreateMenu();
        record->cf(mainMenu);
    }
}

int TemplateId(const char* name) {
    const auto value = reinterpret_cast<std::uintptr_t>(name);
    if (value < 0x10000) {
        return static_cast<int>(value);
    }
    return std::atoi(name[0] == '#' ? name + 1 : name);
}

// The top-level window of a dialog; the dialog is its delegate.
class DialogWindowDelegate : public PlatformWindowDelegate {
public:
    explicit DialogWindowDelegate(DialogView* dialog) : dialog_(dialog) {}
    bool WindowShouldClose() override {
        ScopedRetain<ViewBase> hold(dialog_);
        dialog_->HandleMessage(WM_CLOSE, 0, 0);
        return false; // the dialog procedure closes it through EndDialog or DestroyWindow
    }
    void WindowWillClose() override {}
    void WindowDidResignKey() override {}

private:
    DialogView* dialog_;
};

// Makes a dialog of a template: its view inside the parent view (a child
// dialog) or in a new top-level window.
DialogView* MakeDialog(int id, ViewBase* parent, DLGPROC proc, LPARAM param, bool forceTopLevel,
                       PlatformWindow** windowOut) {
    const DialogResourceRecord* record = Twinview::FindDialogResource(id);
    if (!record) {
        return nullptr;
    }
    DWORD style = static_cast<DWORD>(record->flags);
    if (overrideStyleOn) {
        style = overrideStyle == 2 ? (style & ~WS_CHILD) : style;
    }
    const bool child = (style & WS_CHILD) && parent && !forceTopLevel;
    auto* dialog =
        new DialogView(FrameRect{0, 0, double(record->width), double(record->height)}, proc, param);
    dialog->text = record->title ? record->title : "";
    PlatformWindow* window = nullptr;
    if (child) {
        parent->AddSubview(dialog);
        dialog->Release();
        dialog->SetHidden((style & WS_VISIBLE) == 0);
    } else {
        // Centred over the parent's window, or on the main screen.
        FrameRect area{0, 0, 800, 600};
        if (parent) {
            area = ViewScreenRect(parent->RootView());
        } else if (auto screens = CurrentBackend().Screens(); !screens.empty()) {
            area = screens.front().visibleFrame;
        }
        const FrameRect frame{std::round(area.x + (area.width - record->width) / 2),
                              std::round(area.y + (area.height - record->height) / 2), double(record->width),
                              double(record->height)};
        PlatformWindowStyle windowStyle;
        windowStyle.titled = (style & WS_CAPTION) != 0 || !(style & WS_CHILD);
        windowStyle.resizable = (style & WS_THICKFRAME) != 0;
        window = CurrentBackend().CreateWindow(frame, windowStyle);
        window->SetTitle(dialog->text);
        window->SetContentView(dialog);
        window->SetDelegate(new DialogWindowDelegate(dialog));
        dialog->Release(); // the window holds it
    }
    if (record->cf) {
        record->cf(dialog, 0);
    }
    {
        ScopedRetain<ViewBase> hold(dialog);
        ViewBase* firstFocus = nullptr;
        for (ViewBase* sub : dialog->Subviews()) {
            auto* foreign =
                sub->GetKind() == WindowImpl::Kind::ForeignView ? static_cast<ForeignView*>(sub) : nullptr;
            if ((foreign && foreign->AcceptsFocus()) || AsNavigatorView(sub)) {
                firstFocus = sub;
                break;
            }
        }
        if (dialog->HandleMessage(WM_INITDIALOG, reinterpret_cast<WPARAM>(firstFocus), param) && firstFocus &&
            !dialog->Ended()) {
            if (!window || true) {
                Twinview::TwinviewSetFocus(firstFocus);
            }
        }
    }
    if (window && (style & WS_VISIBLE)) {
        window->MakeKeyAndOrderFront();
    }
    if (windowOut) {
        *windowOut = window;
    }
    return dialog;
}

void CloseDialogWindow(PlatformWindow* window) {
    if (!window || window->IsClosed()) {
        return;
    }
    PlatformWindowDelegate* delegate = window->Delegate();
    window->SetDelegate(nullptr);
    window->SetContentView(nullptr);
    window->Close();
    delete delegate;
}

std::string ValidText(const char* text) {
    if (!text) {
        return "";
    }
    return g_utf8_validate(text, -1, nullptr) ? text : "Error";
}

// A message box is a dialog made here, without a template.
std::vector<DialogView*> openMessageBoxes;
struct MessageBoxRun {
    int result = 0;
    bool done = false;
};

INT_PTR CALLBACK_MessageBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message != WM_COMMAND) {
        return 0;
    }
    Twinview::EndDialog(dialog, static_cast<INT_PTR>(LOWORD(wParam)));
    return 1;
}

int ShowMessageBox(const char* text, const char* caption, UINT flags) {
    struct Button {
        const char* label;
        int result;
    };
    std::vector<Button> buttons;
    switch (flags & 0xF) {
    case 0:
        buttons = {{"OK", IDOK}};
        break;
    case 1:
        buttons = {{"OK", IDOK}, {"Cancel", IDCANCEL}};
        break;
    case 3:
        buttons = {{"Yes", IDYES}, {"Cancel", IDCANCEL}, {"No", IDNO}};
        break;
    case 4:
        buttons = {{"Yes", IDYES}, {"No", IDNO}};
        break;
    default:
        buttons = {{"OK", IDOK}}; // the platform's single default button
        break;
    }
    const std::string message = ValidText(text);
    const double textWidth = std::clamp(MeasureControlText(message) + 40, 260.0, 520.0);
    const double width = std::max(textWidth, 40 + 90.0 * double(buttons.size()));
    const double height = 110;
    FrameRect area{0, 0, 800, 600};
    if (auto screens = CurrentBackend().Screens(); !screens.empty()) {
        area = screens.front().visibleFrame;
    }
    auto* dialog = new DialogView(FrameRect{0, 0, width, height}, CALLBACK_MessageBoxProc, 0);
    PlatformWindowStyle style;
    style.titled = true;
    PlatformWindow* window = CurrentBackend().CreateWindow(
        FrameRect{std::round(area.x + (area.width - width) / 2),
                  std::round(area.y + (area.height - height) / 3), width, height},
        style);
    window->SetTitle(ValidText(caption));
    window->SetContentView(dialog);
    window->SetDelegate(new DialogWindowDelegate(dialog));
    dialog->Release();
    ScopedRetain<ViewBase> hold(dialog);
    ForeignView* label =
        NewStandardControl("Static", WS_CHILD | WS_VISIBLE, FrameRect{20, 16, width - 40, 40});
    label->text = message; // shown as it is, never taken as a format
    AddItem(dialog, label, -1, 0, nullptr);
    double x = width - 20 - 90.0 * double(buttons.size());
    for (std::size_t i = 0; i < buttons.size(); ++i, x += 90) {
        const DWORD type = i == 0 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
        ForeignView* button =
            NewStandardControl("Button", WS_CHILD | WS_VISIBLE | WS_TABSTOP | type, FrameRect{x, 66, 80, 24});
        AddItem(dialog, button, buttons[i].result, 0, buttons[i].label);
        if (i == 0) {
            Twinview::TwinviewSetFocus(button);
        }
    }
    window->MakeKeyAndOrderFront();
    openMessageBoxes.push_back(dialog);
    RunNestedRunLoop(RunLoopMode::ModalPanel, [&] { return !dialog->Ended() && !window->IsClosed(); });
    openMessageBoxes.erase(std::remove(openMessageBoxes.begin(), openMessageBoxes.end(), dialog),
                           openMessageBoxes.end());
    const int result = static_cast<int>(dialog->Result());
    Twinview::TwinviewForgetFocus(dialog);
    CloseDialogWindow(window);
    // A box closed without an answer (Escape, the close box) counts as its cancel button.
    if (result == IDCANCEL &&
        std::none_of(buttons.begin(), buttons.end(), [](const Button& b) { return b.result == IDCANCEL; })) {
        return buttons.back().result == IDNO && buttons.size() == 2 ? IDNO : buttons.front().result;
    }
    return result;
}
} // namespace

// ---- Dialog views ----

DialogView::DialogView(const FrameRect& frame, DLGPROC proc, LPARAM param)
    : ForeignView("#32770", frame), proc_(proc), param_(param) {}

LRESULT DialogView::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    ScopedRetain<ViewBase> hold(this);
    const INT_PTR answered = proc_ ? proc_(this, message, wParam, lParam) : 0;
    if (answered) {
        return answered;
    }
    switch (message) {
    case WM_CLOSE:
        return proc_ ? proc_(this, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0) : 0;
    case WM_SETTEXT:
    case WM_GETTEXT: {
        const LRESULT r = ForeignView::HandleMessage(message, wParam, lParam);
        if (message == WM_SETTEXT && RootView() == this && HostWindow()) {
            HostWindow()->SetTitle(text);
        }
        return r;
    }
    default:
        return 0;
    }
}

void DialogView::Draw(cairo_t* cr) {
    cairo_set_source_rgb(cr, 0xEC / 255.0, 0xEC / 255.0, 0xEC / 255.0);
    cairo_paint(cr);
}

void DialogView::End(INT_PTR result) {
    result_ = result;
    ended_ = true;
}

ViewBase* DialogView::DefaultButton() const {
    for (ViewBase* sub : Subviews()) {
        auto* control = dynamic_cast<StandardControl*>(sub);
        if (control && control->ClassName() == "Button" &&
            (control->Style() & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
            return sub;
        }
    }
    return nullptr;
}

namespace Twinview {
void* LoadLibrary(const char* path) {
    return path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
}

bool BindResourcesDll(void* libraryHandle) {
    if (!libraryHandle) {
        return false;
    }
    auto setFacade = reinterpret_cast<SetFacadeFunction>(dlsym(libraryHandle, "SetResourcesFacade"));
    auto strings =
        reinterpret_cast<StringFunction>(dlsym(libraryHandle, "LocalizedLoadResourceStringQuendra"));
    if (!setFacade || !strings) {
        return false;
    }
    TheFacade().Forget();
    boundStrings = strings;
    setFacade(&TheFacade());
    BuildMainMenu();
    return true;
}

void UnBindResourcesDll() {
    boundStrings = nullptr;
    TheFacade().Forget();
    if (mainMenu) {
        DestroyMenu(mainMenu);
        mainMenu = nullptr;
    }
}

const char* DoLoadResourceStringQuendra(int id) {
    const char* text = boundStrings ? boundStrings(id) : nullptr;
    return text ? text : "";
}

HMENU MainMenu() {
    return mainMenu;
}

void SetTwinviewDialogsScaleFactor(double scale, double, void*, void*) {
    if (scale > 0) {
        dialogScale = scale;
    }
}

void InitDialogBoxCoordinates(double factor, HWND) {
    if (factor > 0) {
        dialogWidthFactor = factor;
    }
}

double DialogScale() {
    return dialogScale;
}

double DialogWidthFactor() {
    return dialogWidthFactor;
}

ResourcesFacade* TheResourcesFacade() {
    return &TheFacade();
}

const DialogResourceRecord* FindDialogResource(int id) {
    for (const DialogResourceRecord* r = TheFacade().GetDialogResourceChain(); r; r = r->next) {
        if (r->id == id) {
            return r;
        }
    }
    return nullptr;
}

HWND DoCreateDialogParam(HINSTANCE, const char* templateName, HWND parentView, DLGPROC proc, LPARAM param) {
    ViewBase* parent = AsView(GetViewFromHWND(parentView));
    return MakeDialog(TemplateId(templateName), parent, proc, param, false, nullptr);
}

INT_PTR DoDialogBoxParam(HINSTANCE, const char* templateName, HWND parent, DLGPROC proc, LPARAM param) {
    PlatformWindow* window = nullptr;
    ViewBase* parentView = AsView(GetViewFromHWND(parent));
    DialogView* dialog = MakeDialog(TemplateId(templateName), parentView, proc, param, true, &window);
    if (!dialog) {
        return -1;
    }
    ScopedRetain<ViewBase> hold(dialog);
    if (window) {
        window->MakeKeyAndOrderFront();
    }
    void* menuState = MacDisableMainMenu();
    RunNestedRunLoop(RunLoopMode::ModalPanel,
                     [&] { return !dialog->Ended() && !(window && window->IsClosed()); });
    MacEnableMainMenu(menuState);
    const INT_PTR result = dialog->Result();
    TwinviewForgetFocus(dialog);
    ::SendMessage(dialog, WM_DESTROY, 0, 0);
    DestroySubviews(dialog);
    CloseDialogWindow(window);
    return result;
}

BOOL EndDialog(HWND handle, INT_PTR result) {
    DialogView* dialog = DialogOf(AsView(handle));
    if (!dialog) {
        return 0;
    }
    dialog->End(result);
    // A modeless dialog goes away at once; a modal run ends at its next pass.
    WakeMainRunLoop();
    return 1;
}

DialogView* DialogOf(ViewBase* view) {
    for (ViewBase* v = view; v; v = v->Superview()) {
        if (auto* dialog = dynamic_cast<DialogView*>(v)) {
            return dialog;
        }
    }
    return nullptr;
}

BOOL SetDlgItemText(HWND dialog, int id, const char* text) {
    HWND item = id == 0 ? dialog : ::GetDlgItem(dialog, id);
    if (!item) {
        return 0;
    }
    ::SendMessage(item, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : ""));
    return 1;
}

UINT GetDlgItemInt(HWND dialog, int id, std::uint8_t* translated, bool isSigned) {
    char buffer[64] = {};
    const int n = Twinview::GetDlgItemText(dialog, id, buffer, sizeof buffer);
    char* end = nullptr;
    errno = 0;
    const long long value = n > 0 ? std::strtoll(buffer, &end, 10) : 0;
    const bool ok = n > 0 && end && *end == 0 && errno == 0 &&
                    (isSigned ? value >= INT32_MIN && value <= INT32_MAX : value >= 0 && value <= UINT32_MAX);
    if (translated) {
        *translated = ok ? 1 : 0;
    }
    return ok ? static_cast<UINT>(value) : 0;
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, bool isSigned) {
    const std::string text = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
    return SetDlgItemText(dialog, id, text.c_str());
}

void TwinviewNDoDialogColorUpdates(HWND, DLGPROC, bool) {}

void SetOverrideWindowStyle(bool on, int style) {
    overrideStyleOn = on;
    overrideStyle = style;
}

void CocoaSetModalEscapeWindowSendIdCancelOnClickOutside(bool on) {
    cancelOnClickOutside = on;
}

namespace {
std::vector<PlatformWindow*>& StoppedModalWindows() {
    static std::vector<PlatformWindow*> windows;
    return windows;
}
} // namespace

void ModalWindowRun(PlatformWindow* window, const std::function<void()>& onStart,
                    const std::function<void()>& idle, const std::function<void()>& onEnd) {
    if (!window) {
        return;
    }
    auto& stopped = StoppedModalWindows();
    stopped.erase(std::remove(stopped.begin(), stopped.end(), window), stopped.end());
    if (onStart) {
        onStart();
    }
    RunNestedRunLoop(RunLoopMode::ModalPanel, [&] {
        if (idle) {
            idle();
        }
        return std::find(stopped.begin(), stopped.end(), window) == stopped.end() && !window->IsClosed();
    });
    stopped.erase(std::remove(stopped.begin(), stopped.end(), window), stopped.end());
    if (onEnd) {
        onEnd();
    }
}

void ModalWindowStop(PlatformWindow* window) {
    if (window) {
        StoppedModalWindows().push_back(window);
        WakeMainRunLoop();
    }
}

void SetModalWindowWantsHook(bool wants) {
    modalWantsHook = wants;
}

bool ModalWindowWantsHook() {
    return modalWantsHook;
}
} // namespace Twinview

int RunMessageBox(HWND, const char* text, const char* caption, UINT flags) {
    int result = 0;
    PerformOnMainThreadAndWait([&] { result = ShowMessageBox(text, caption, flags); });
    return result;
}

HWND MessageBoxWindow() {
    return openMessageBoxes.empty() ? nullptr : openMessageBoxes.back();
}
