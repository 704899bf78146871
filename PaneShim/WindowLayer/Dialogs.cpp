#include "PaneShim/WindowLayer/Dialogs.h"

#include "PaneShim/WindowLayer/Backend.h"
#include "PaneShim/WindowLayer/Controls.h"
#include "PaneShim/WindowLayer/Menus.h"
#include "PaneShim/WindowLayer/Message.h"
#include "PaneShim/WindowLayer/ResourceDialogs.h"
#include "PaneShim/WindowLayer/RunLoop.h"
#include "PaneShim/WindowLayer/Window.h"
#include "PaneShim/WindowLayer/WindowServices.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {
bool isApplicationBeingTerminated = false;

LRESULT Forward(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return window ? Twinview::SendMessage(window, message, wParam, lParam) : 0;
}

ForeignView* AsForeign(ViewBase* view) {
    return view && view->GetKind() == WindowImpl::Kind::ForeignView ? static_cast<ForeignView*>(view)
                                                                    : nullptr;
}

// ---- Picker panels: small dialogs made here ----

struct PickerPanel {
    PlatformWindow* window = nullptr;
    DialogView* dialog = nullptr;
    bool closed = true;
};

PickerPanel colorPanel;
PickerPanel fontPanel;
UINT_PTR (*colorHook)(HWND, UINT, WPARAM, LPARAM) = nullptr;
COLORREF panelColour = 0;
bool fontChosen = false;

void ClosePanel(PickerPanel& panel) {
    panel.closed = true;
    if (!panel.window) {
        return;
    }
    PlatformWindow* window = panel.window;
    DialogView* dialog = panel.dialog;
    panel.window = nullptr;
    panel.dialog = nullptr;
    Twinview::TwinviewForgetFocus(dialog);
    PlatformWindowDelegate* delegate = window->Delegate();
    window->SetDelegate(nullptr);
    window->SetContentView(nullptr);
    window->Close();
    delete delegate;
}

class PanelDelegate : public PlatformWindowDelegate {
public:
    explicit PanelDelegate(PickerPanel* panel) : panel_(panel) {}
    bool WindowShouldClose() override {
        PerformOnMainRunLoop([panel = panel_] { ClosePanel(*panel); });
        panel_->closed = true;
        return false;
    }
    void WindowWillClose() override {}
    void WindowDidResignKey() override {}

private:
    PickerPanel* panel_;
};

DialogView* OpenPanel(PickerPanel& panel, const char* title, double width, double height, DLGPROC proc) {
    if (panel.window) {
        panel.closed = false;
        panel.window->MakeKeyAndOrderFront();
        return panel.dialog;
    }
    panel.dialog = new DialogView(FrameRect{0, 0, width, height}, proc, 0);
    PlatformWindowStyle style;
    style.titled = true;
    style.panel = true;
    FrameRect area{0, 0, 800, 600};
    if (auto screens = CurrentBackend().Screens(); !screens.empty()) {
        area = screens.front().visibleFrame;
    }
    panel.window = CurrentBackend().CreateWindow(
        FrameRect{area.x + area.width - width - 40, area.y + 80, width, height}, style);
    panel.window->SetTitle(title);
    panel.window->SetContentView(panel.dialog);
    panel.window->SetDelegate(new PanelDelegate(&panel));
    panel.dialog->Release();
    panel.closed = false;
    return panel.dialog;
}

ForeignView* AddControl(DialogView* dialog, const char* className, DWORD style, int id, FrameRect frame,
                        const char* text = nullptr) {
    ForeignView* control = NewStandardControl(className, style | WS_CHILD | WS_VISIBLE, frame);
    control->SetTag(id);
    dialog->AddSubview(control);
    control->Release();
    if (text) {
        control->HandleMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    }
    return control;
}

constexpr int kRed = 10, kGreen = 11, kBlue = 12, kDone = IDOK;

INT_PTR ColorPanelProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_HSCROLL) {
        const auto channel = [&](int id) {
            return static_cast<BYTE>(SendMessage(GetDlgItem(dialog, id), TBM_GETPOS, 0, 0));
        };
        const COLORREF colour = RGB(channel(kRed), channel(kGreen), channel(kBlue));
        if (colour != panelColour) {
            panelColour = colour;
            if (colorHook) {
                colorHook(nullptr, WM_QUENDRA_COLOR_CHANGED, 0, static_cast<LPARAM>(colour));
            }
        }
        return 1;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == kDone || LOWORD(wParam) == IDCANCEL)) {
        colorPanel.closed = true;
        PerformOnMainRunLoop([] { ClosePanel(colorPanel); });
        return 1;
    }
    return 0;
}

void SetPanelChannels(DialogView* dialog, COLORREF colour) {
    const BYTE values[] = {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
    for (int i = 0; i < 3; ++i) {
        SendMessage(GetDlgItem(dialog, kRed + i), TBM_SETPOS, 1, values[i]);
    }
}

constexpr int kFamily = 20, kSize = 21;
std::string fontFace;
int fontSize = 0;

INT_PTR FontPanelProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        fontChosen = LOWORD(wParam) == IDOK;
        if (fontChosen) {
            char face[256] = {};
            GetDlgItemText(dialog, kFamily, face, sizeof face);
            fontFace = face;
            BOOL ok = 0;
            const UINT size = GetDlgItemInt(dialog, kSize, &ok, 0);
            if (ok && size > 0) {
                fontSize = static_cast<int>(size);
            }
        }
        fontPanel.closed = true;
        return 1;
    }
    return 0;
}

std::vector<std::string> FontFamilies() {
    std::vector<std::string> names;
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoFontFamily** families = nullptr;
    int count = 0;
    pango_font_map_list_families(map, &families, &count);
    for (int i = 0; i < count; ++i) {
        names.push_back(pango_font_family_get_name(families[i]));
    }
    g_free(families);
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

HWND GetTheHWND(HWND window) {
    if (WindowImplO* own = AsOwnWindow(window)) {
        return own->cocoaWindow.mainView;
    }
    return window;
}

int MessageBox(HWND window, const char* text, const char* caption, UINT flags) {
    return RunMessageBox(window, text, caption, flags);
}

HWND CreateDialogParam(HINSTANCE, const char* templateName, HWND parent, DLGPROC proc, LPARAM param) {
    return Twinview::DoCreateDialogParam(nullptr, templateName, GetTheHWND(parent), proc, param);
}

HWND CreateDialog(HINSTANCE module, const char* templateName, HWND parent, DLGPROC proc) {
    return CreateDialogParam(module, templateName, parent, proc, 0);
}

INT_PTR DialogBoxParam(HINSTANCE module, const char* templateName, HWND parent, DLGPROC proc, LPARAM param) {
    return Twinview::DoDialogBoxParam(module, templateName, parent, proc, param);
}

INT_PTR DialogBox(HINSTANCE module, const char* templateName, HWND parent, DLGPROC proc) {
    return DialogBoxParam(module, templateName, parent, proc, 0);
}

void EndDialog(HWND dialog, INT_PTR result) {
    if (!dialog || AsOwnWindow(dialog)) {
        return;
    }
    Twinview::EndDialog(dialog, result);
}

void DoDialogColorUpdates(HWND window, DLGPROC proc, bool flag) {
    Twinview::TwinviewNDoDialogColorUpdates(GetTheHWND(window), proc, flag);
}

void SetDlgItemText(HWND dialog, int id, const char* text) {
    if (!dialog) {
        return;
    }
    if (AsOwnWindow(dialog)) {
        SetWindowText(GetDlgItem(dialog, id), text);
        return;
    }
    Twinview::SetDlgItemText(dialog, id, text);
}

int GetDlgItemText(HWND dialog, int id, char* buffer, int size) {
    if (!dialog || AsOwnWindow(dialog)) {
        return 0;
    }
    return Twinview::GetDlgItemText(dialog, id, buffer, size);
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    if (!dialog || AsOwnWindow(dialog)) {
        return 0;
    }
    std::uint8_t ok = 0;
    const UINT value = Twinview::GetDlgItemInt(dialog, id, &ok, isSigned != 0);
    if (translated) {
        *translated = ok;
    }
    return value;
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    if (dialog && !AsOwnWindow(dialog)) {
        Twinview::SetDlgItemInt(dialog, id, value, isSigned != 0);
    }
    return 0;
}

std::int8_t SetWindowText(HWND window, const char* text) {
    if (!window) {
        return 0;
    }
    if (AsOwnWindow(window)) {
        return static_cast<std::int8_t>(SendMessage(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
    }
    return static_cast<std::int8_t>(Twinview::SetDlgItemText(window, 0, text));
}

int Edit_GetText(HWND window, char* buffer, int size) {
    return GetWindowText(window, buffer, size);
}

int Edit_SetText(HWND window, const char* text) {
    SetWindowText(window, text);
    return 1;
}

void SetControlTextColor(HWND window, COLORREF colour) {
    if (auto* control = dynamic_cast<StandardControl*>(AsView(GetViewFromHWND(window)))) {
        control->textRgb = (static_cast<unsigned>(GetRValue(colour)) << 16) |
                           (static_cast<unsigned>(GetGValue(colour)) << 8) | GetBValue(colour);
        control->SetNeedsDisplay(nullptr);
    }
}

int ListView_GetItemCount(HWND w) {
    return static_cast<int>(Forward(w, LVM_GETITEMCOUNT, 0, 0));
}
UINT ListView_GetItemState(HWND w, int item, UINT mask) {
    return static_cast<UINT>(
        Forward(w, LVM_GETITEMSTATE, static_cast<WPARAM>(item), static_cast<LPARAM>(mask)));
}
void ListView_SetItemState(HWND w, int item, UINT state, UINT mask) {
    LVITEM lv{};
    lv.state = state;
    lv.stateMask = mask;
    Forward(w, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lv));
}
BOOL ListView_DeleteColumn(HWND w, int column) {
    return static_cast<BOOL>(Forward(w, LVM_DELETECOLUMN, static_cast<WPARAM>(column), 0));
}
BOOL ListView_DeleteAllItems(HWND w) {
    return static_cast<BOOL>(Forward(w, LVM_DELETEALLITEMS, 0, 0));
}
int ListView_InsertItem(HWND w, const LVITEM* item) {
    return static_cast<int>(Forward(w, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(item)));
}
void ListView_SetItemText(HWND w, int item, int subItem, const char* text) {
    LVITEM lv{};
    lv.iSubItem = subItem;
    lv.pszText = const_cast<char*>(text);
    Forward(w, LVM_SETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lv));
}
BOOL ListView_EnsureVisible(HWND w, int item, BOOL partial) {
    return static_cast<BOOL>(
        Forward(w, LVM_ENSUREVISIBLE, static_cast<WPARAM>(item), static_cast<std::int8_t>(partial)));
}
int ListView_InsertColumn(HWND w, int index, const LVCOLUMN* column) {
    Forward(w, LVM_INSERTCOLUMNA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(column));
    return 1;
}
void ListView_SetBkColor(HWND, COLORREF) {}
void ListView_SetTextBkColor(HWND, COLORREF) {}
void ListView_SetTextColor(HWND, COLORREF) {}

HTREEITEM TreeView_InsertItem(HWND w, const TVINSERTSTRUCT* insert) {
    return reinterpret_cast<HTREEITEM>(Forward(w, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(insert)));
}
BOOL TreeView_Expand(HWND w, HTREEITEM item, UINT action) {
    return static_cast<BOOL>(Forward(w, TVM_EXPAND, action, reinterpret_cast<LPARAM>(item)));
}
HTREEITEM TreeView_GetSelection(HWND w) {
    return reinterpret_cast<HTREEITEM>(Forward(w, TVM_GETNEXTITEM, TVGN_CARET, 0));
}
BOOL TreeView_DeleteItem(HWND w, HTREEITEM item) {
    return static_cast<BOOL>(Forward(w, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item)));
}
BOOL TreeView_SelectItem(HWND w, HTREEITEM item) {
    return TreeView_Select(w, item, TVGN_CARET);
}
BOOL TreeView_Select(HWND w, HTREEITEM item, UINT code) {
    return static_cast<BOOL>(Forward(w, TVM_SELECTITEM, code, reinterpret_cast<LPARAM>(item)));
}
BOOL TreeView_GetItem(HWND w, TVITEM* item) {
    return static_cast<BOOL>(Forward(w, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(item)));
}
BOOL TreeView_SetItem(HWND w, const TVITEM* item) {
    return static_cast<BOOL>(Forward(w, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(item)));
}
HTREEITEM TreeView_HitTest(HWND w, TVHITTESTINFO* info) {
    return reinterpret_cast<HTREEITEM>(Forward(w, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(info)));
}
HTREEITEM TreeView_GetChild(HWND w, HTREEITEM item) {
    return reinterpret_cast<HTREEITEM>(
        Forward(w, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
}
HTREEITEM TreeView_GetNextSibling(HWND w, HTREEITEM item) {
    return reinterpret_cast<HTREEITEM>(
        Forward(w, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)));
}
HTREEITEM TreeView_GetRoot(HWND w) {
    return reinterpret_cast<HTREEITEM>(Forward(w, TVM_GETNEXTITEM, TVGN_ROOT, 0));
}
BOOL TreeView_DeleteAllItems(HWND w) {
    return static_cast<BOOL>(Forward(w, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT)));
}
UINT TreeView_GetItemState(HWND w, HTREEITEM item, UINT mask) {
    return static_cast<UINT>(Forward(w, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), mask));
}
BOOL TreeView_SortChildren(HWND, HTREEITEM, BOOL) {
    return 0;
}
void TreeView_GetScrollPosition(HWND w, POINT* position) {
    Forward(w, TVM_QUENDRA_GETSCROLLPOS, 0, reinterpret_cast<LPARAM>(position));
}
void TreeView_SetScrollPosition(HWND w, const POINT* position) {
    Forward(w, TVM_QUENDRA_SETSCROLLPOS, 0, reinterpret_cast<LPARAM>(position));
}
void TreeView_SetBkColor(HWND w, COLORREF colour) {
    Forward(w, TVM_SETBKCOLOR, 0, static_cast<LPARAM>(colour));
}
void TreeView_SetTextColor(HWND w, COLORREF colour) {
    Forward(w, TVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(colour));
}

BOOL ChooseColor(CHOOSECOLOR* cc) {
    if (!cc) {
        return 0;
    }
    DialogView* dialog = OpenPanel(colorPanel, "Colours", 260, 150, ColorPanelProc);
    ScopedRetain<ViewBase> hold(dialog);
    if (dialog->Subviews().empty()) {
        const char* names[] = {"Red", "Green", "Blue"};
        for (int i = 0; i < 3; ++i) {
            AddControl(dialog, "Static", 0, -1, FrameRect{12, 12.0 + 30 * i, 50, 20}, names[i]);
            ForeignView* bar = AddControl(dialog, "msctls_trackbar32", WS_TABSTOP, kRed + i,
                                          FrameRect{64, 12.0 + 30 * i, 180, 20});
            bar->HandleMessage(TBM_SETRANGE, 1, MAKELPARAM(0, 255));
        }
        AddControl(dialog, "Button", BS_DEFPUSHBUTTON | WS_TABSTOP, kDone, FrameRect{170, 110, 76, 24},
                   "Done");
    }
    colorHook = cc->lpfnHook;
    panelColour = cc->rgbResult & 0xFFFFFF;
    SetPanelChannels(dialog, panelColour);
    colorPanel.window->MakeKeyAndOrderFront();
    if (!(cc->Flags & CC_QUENDRA_NOWAIT)) {
        RunNestedRunLoop(RunLoopMode::ModalPanel, [] { return !colorPanel.closed; });
    }
    cc->rgbResult = panelColour;
    return 1;
}

BOOL ChooseFont(LOGFONTA* font) {
    if (!font) {
        return 0;
    }
    DialogView* dialog = OpenPanel(fontPanel, "Fonts", 300, 110, FontPanelProc);
    ScopedRetain<ViewBase> hold(dialog);
    const std::vector<std::string> families = FontFamilies();
    if (dialog->Subviews().empty()) {
        ForeignView* combo = AddControl(dialog, "ComboBox", CBS_DROPDOWNLIST | WS_TABSTOP, kFamily,
                                        FrameRect{12, 12, 200, 22});
        for (const std::string& name : families) {
            combo->HandleMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        }
        AddControl(dialog, "Edit", ES_NUMBER | WS_TABSTOP, kSize, FrameRect{220, 12, 68, 22});
        AddControl(dialog, "Button", WS_TABSTOP, IDCANCEL, FrameRect{130, 72, 76, 24}, "Cancel");
        AddControl(dialog, "Button", BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, FrameRect{212, 72, 76, 24}, "OK");
    }
    // The start font: the face asked for, or Arial at the same size.
    std::string face(font->lfFaceName, strnlen(font->lfFaceName, sizeof font->lfFaceName));
    HWND combo = GetDlgItem(dialog, kFamily);
    LRESULT index = SendMessage(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                reinterpret_cast<LPARAM>(face.c_str()));
    if (index == CB_ERR) {
        index = SendMessage(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                            reinterpret_cast<LPARAM>("Arial"));
    }
    SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    fontFace = index == CB_ERR ? "Arial" : face;
    fontSize = static_cast<int>(font->lfHeight < 0 ? -font->lfHeight : font->lfHeight);
    SetDlgItemInt(dialog, kSize, static_cast<UINT>(fontSize), 0);
    fontChosen = false;
    fontPanel.window->MakeKeyAndOrderFront();
    RunNestedRunLoop(RunLoopMode::ModalPanel, [] { return !fontPanel.closed; });
    ClosePanel(fontPanel);
    if (!fontChosen || fontFace.empty()) {
        return 0;
    }
    std::memset(font->lfFaceName, 0, sizeof font->lfFaceName);
    std::memcpy(font->lfFaceName, fontFace.data(), std::min<std::size_t>(fontFace.size(), 31));
    font->lfHeight = fontSize;
    return 1;
}

HWND ColorPanelWindow() {
    return colorPanel.dialog;
}

HWND FontPanelWindow() {
    return fontPanel.dialog;
}

namespace {
// Runs the window's platform window modally with the main menu off; the
// full form also shows, focuses and finally hides the window.
void RunModal(HWND window, bool full) {
    ViewBase* view = AsView(GetViewFromHWND(window));
    PlatformWindow* platform = view ? view->RootView()->HostWindow() : nullptr;
    if (!platform) {
        return;
    }
    void* menuState = nullptr;
    Twinview::ModalWindowRun(
        platform,
        [&] {
            menuState = Twinview::MacDisableMainMenu();
            if (full) {
                platform->MakeKeyAndOrderFront();
                Twinview::TwinviewSetFocus(view);
            }
        },
        nullptr,
        [&] {
            if (full) {
                platform->OrderOut();
            }
            if (menuState) {
                Twinview::MacEnableMainMenu(menuState);
            }
            if (full) {
                Twinview::SetModalWindowWantsHook(false);
            }
        });
}
} // namespace

void MacRunModalWindow(HWND window) {
    RunModal(window, true);
}

void MacRunModalWindowContinuesMainLoop(HWND window) {
    RunModal(window, false);
}

void MacRunModalWindowStop(HWND window) {
    ViewBase* view = AsView(GetViewFromHWND(window));
    if (PlatformWindow* platform = view ? view->RootView()->HostWindow() : nullptr) {
        Twinview::ModalWindowStop(platform);
    }
}

void PostQuitMessage(int) {
    if (Twinview::terminateCalled) {
        return;
    }
    isApplicationBeingTerminated = true;
    PostMessage(nullptr, WM_QUIT, 0, 0);
}

bool IsApplicationBeingTerminated() {
    return isApplicationBeingTerminated;
}

HWND GetFocus() {
    ViewBase* focus = Twinview::TwinviewGetFocus();
    if (NavigatorView* view = AsNavigatorView(focus)) {
        return view->GetHWND();
    }
    return focus;
}

HWND SetFocus(HWND window) {
    ViewBase* view = AsView(GetViewFromHWND(window));
    if (!view || !view->RootView()->HostWindow()) {
        return nullptr;
    }
    view->RootView()->HostWindow()->MakeKeyAndOrderFront();
    Twinview::TwinviewSetFocus(view);
    return Twinview::TwinviewGetFocus() == view ? window : nullptr;
}

HWND WindowFromPoint(POINT point) {
    ViewBase* view = DeepestViewAtScreenPoint(point.x, point.y);
    return view ? GetHWNDFromView(view) : nullptr;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT*) {
    return 1;
}

bool IsEditControl(HWND window) {
    ForeignView* view = AsForeign(AsView(GetViewFromHWND(window)));
    return view && view->IsTextObject();
}

bool IsWebView(HWND window) {
    for (ViewBase* view = AsView(GetViewFromHWND(window)); view; view = view->Superview()) {
        if (ForeignView* foreign = AsForeign(view); foreign && foreign->ClassName() == "WebHTMLView") {
            return true;
        }
    }
    return false;
}
