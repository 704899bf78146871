// Standard controls: the Win32 messages each class answers and the
// notifications it sends its parent, driven by synthetic input.

#include "PaneShim/WindowLayer/Controls.h"
#include "PaneShim/Drawing/GdiObjects.h"
#include "PaneShim/Drawing/GdiText.h"
#include "PaneShim/Drawing/Hdc.h"
#include "PaneShim/WindowLayer/BackendOffscreen.h"
#include "PaneShim/WindowLayer/ControlGlue.h"
#include "PaneShim/WindowLayer/Dialogs.h"
#include "PaneShim/WindowLayer/Keys.h"
#include "PaneShim/WindowLayer/TestInput.h"
#include "PaneShim/WindowLayer/tests/WindowCoreTestSupport.h"

#include <cairo.h>
#include <gdk/gdkkeysyms.h>

#include <cstring>

namespace {
class ControlsTest : public WindowCoreTest {
protected:
    void SetUp() override {
        WindowCoreTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        notes.clear();
        refuseSteps = false;
        // Notification records live only during the send: note them as they come.
        handler = [this](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
            if (window != top) {
                return std::nullopt;
            }
            if (message == WM_COMMAND) {
                notes.push_back({reinterpret_cast<HWND>(lParam), {WM_COMMAND, HIWORD(wParam)}});
            } else if (message == WM_NOTIFY) {
                const auto* header = reinterpret_cast<const NMHDR*>(lParam);
                notes.push_back({header->hwndFrom, {WM_NOTIFY, header->code}});
                if (refuseSteps && header->code == UDN_DELTAPOS) {
                    return 1;
                }
            } else if (message == WM_HSCROLL || message == WM_VSCROLL) {
                notes.push_back({reinterpret_cast<HWND>(lParam), {message, LOWORD(wParam)}});
            }
            return std::nullopt;
        };
        top = CreateTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 400, 300);
        ProcessRunLoopFor(usingGtk ? 100 : 0);
    }

    HWND Make(const char* className, DWORD style, int id, int x, int y, int width, int height,
              const char* text = "") {
        return CreateWindowEx(0, className, text, style | WS_CHILD | WS_VISIBLE, x, y, width, height, top,
                              reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), nullptr, nullptr);
    }

    // The parent's notifications of one control, in order: WM_COMMAND codes,
    // WM_NOTIFY codes and scroll codes as (message, code).
    std::vector<std::pair<UINT, UINT>> Notifications(HWND control) {
        std::vector<std::pair<UINT, UINT>> result;
        for (const auto& [from, note] : notes) {
            if (from == control) {
                result.push_back(note);
            }
        }
        return result;
    }

    void ClickAt(HWND control, double x, double y, int clicks = 1) {
        ViewBase* view = AsView(control);
        view->ToRoot(x, y);
        PaneShimTestInput::Click(top, x, y, clicks);
    }

    bool WaitFor(HWND control, std::size_t count) {
        return RunUntil([&] { return Notifications(control).size() >= count; });
    }

    HWND top = nullptr;
    std::vector<std::pair<HWND, std::pair<UINT, UINT>>> notes;
    bool refuseSteps = false;
};

using Note = std::pair<UINT, UINT>;
} // namespace

TEST_F(ControlsTest, ButtonsNotifyAndKeepTheirCheckState) {
    HWND push = Make("BUTTON", BS_PUSHBUTTON, 10, 10, 10, 80, 24, "Go");
    HWND check = Make("Button", BS_AUTOCHECKBOX, 11, 10, 40, 80, 20, "Loop");
    HWND radioA = Make("Button", BS_AUTORADIOBUTTON | WS_GROUP, 12, 10, 70, 80, 20, "A");
    HWND radioB = Make("Button", BS_AUTORADIOBUTTON, 13, 10, 95, 80, 20, "B");
    HWND plainCheck = Make("Button", BS_CHECKBOX, 14, 10, 120, 80, 20, "Manual");
    notes.clear();
    ClickAt(push, 40, 12);
    ClickAt(check, 5, 10);
    ClickAt(radioA, 5, 10);
    ClickAt(radioB, 5, 10);
    ClickAt(plainCheck, 5, 10);
    ASSERT_TRUE(WaitFor(plainCheck, 1));
    for (HWND b : {push, check, radioA, radioB, plainCheck}) {
        EXPECT_EQ(Notifications(b), (std::vector<Note>{{WM_COMMAND, BN_CLICKED}})) << GetDlgCtrlID(b);
    }
    EXPECT_EQ(SendMessage(check, BM_GETCHECK, 0, 0), 1);
    EXPECT_EQ(SendMessage(radioA, BM_GETCHECK, 0, 0), 0) << "the group's other button clears";
    EXPECT_EQ(SendMessage(radioB, BM_GETCHECK, 0, 0), 1);
    EXPECT_EQ(SendMessage(plainCheck, BM_GETCHECK, 0, 0), 0)
        << "a plain check box leaves its state to the owner";

    // A press that leaves the button before the release is no click.
    notes.clear();
    ViewBase* view = AsView(push);
    double x = 40, y = 12;
    view->ToRoot(x, y);
    PaneShimTestInput::Drag(top, x, y, x + 200, y + 200);
    ProcessRunLoopFor(usingGtk ? 100 : 0);
    EXPECT_TRUE(Notifications(push).empty());
}

TEST_F(ControlsTest, ComboBoxesKeepStringsAndReportUserSelections) {
    HWND combo = Make("ComboBox", CBS_DROPDOWNLIST, 20, 10, 10, 150, 24);
    EXPECT_EQ(SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Sine")), 0);
    EXPECT_EQ(SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Square")), 1);
    EXPECT_EQ(SendMessage(combo, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("Saw")), 0);
    EXPECT_EQ(SendMessage(combo, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(SendMessage(combo, CB_SETCURSEL, 2, 0), 2);
    char text[16] = {};
    EXPECT_EQ(SendMessage(combo, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text)), 4);
    EXPECT_STREQ(text, "Sine");
    EXPECT_EQ(SendMessage(combo, CB_GETLBTEXT, 7, reinterpret_cast<LPARAM>(text)), CB_ERR);
    EXPECT_EQ(
        SendMessage(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("square")),
        2);
    SendMessage(combo, CB_SETITEMDATA, 1, 99);
    EXPECT_EQ(SendMessage(combo, CB_GETITEMDATA, 1, 0), 99);
    GetWindowText(combo, text, sizeof text);
    EXPECT_STREQ(text, "Square");
    EXPECT_EQ(SendMessage(combo, CB_DELETESTRING, 0, 0), 2);
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 1) << "the selection follows its item";
    EXPECT_TRUE(Notifications(combo).empty()) << "messages from the program notify nothing";

    notes.clear();
    SetFocus(combo);
    PaneShimTestInput::Key(top, GDK_KEY_Up);
    ASSERT_TRUE(WaitFor(combo, 1));
    EXPECT_EQ(Notifications(combo), (std::vector<Note>{{WM_COMMAND, CBN_SELCHANGE}}));
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 0);

    // A click opens the list; choosing its second row selects "Square".
    notes.clear();
    PerformOnMainRunLoop([] {
        ViewBase* list = Twinview::TwinviewGetFocus();
        double x = 20, y = 2 + 20 + 10; // the second row
        PaneShimTestInput::Click(list, x, y);
    });
    ClickAt(combo, 20, 12);
    ASSERT_TRUE(WaitFor(combo, 1));
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(GetFocus(), combo) << "the focus comes back from the list";
}

TEST_F(ControlsTest, ADropDownComboTakesTypedText) {
    HWND combo = Make("ComboBox", CBS_DROPDOWN, 25, 10, 10, 150, 24);
    SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Sine"));
    SendMessage(combo, CB_SETCURSEL, 0, 0);
    EXPECT_TRUE(IsEditControl(combo));
    notes.clear();
    SetFocus(combo);
    PaneShimTestInput::Type(top, "Tri");
    PaneShimTestInput::Key(top, GDK_KEY_BackSpace);
    ASSERT_TRUE(WaitFor(combo, 4));
    char text[16] = {};
    GetWindowText(combo, text, sizeof text);
    EXPECT_STREQ(text, "SineTr");
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), CB_ERR) << "typed text is no item";
    EXPECT_EQ(Notifications(combo), (std::vector<Note>(4, {WM_COMMAND, CBN_EDITCHANGE})));
    EXPECT_FALSE(IsEditControl(Make("ComboBox", CBS_DROPDOWNLIST, 26, 10, 40, 150, 24)));
}

TEST_F(ControlsTest, EditFieldsTakeTextAndReportChanges) {
    HWND edit = Make("EDIT", 0, 30, 10, 10, 150, 22, "Init");
    HWND numbers = Make("Edit", ES_NUMBER, 31, 10, 40, 150, 22);
    HWND readOnly = Make("Edit", ES_READONLY, 32, 10, 70, 150, 22, "Fixed");
    char text[32] = {};
    GetWindowText(edit, text, sizeof text);
    EXPECT_STREQ(text, "Init");
    EXPECT_TRUE(IsEditControl(edit));
    EXPECT_FALSE(IsEditControl(top));

    notes.clear();
    SetFocus(edit); // selects all: typing replaces it
    PaneShimTestInput::Type(top, "ab\xC3\xA9");
    PaneShimTestInput::Key(top, GDK_KEY_Left);
    PaneShimTestInput::Key(top, GDK_KEY_BackSpace);
    ASSERT_TRUE(WaitFor(edit, 4));
    GetWindowText(edit, text, sizeof text);
    EXPECT_STREQ(text, "a\xC3\xA9") << "multi-byte characters stay whole";
    EXPECT_EQ(Notifications(edit), (std::vector<Note>(4, {WM_COMMAND, EN_CHANGE})));

    SetFocus(numbers);
    PaneShimTestInput::Type(top, "4x2");
    ASSERT_TRUE(WaitFor(numbers, 2));
    SetFocus(readOnly);
    PaneShimTestInput::Type(top, "zz");
    ProcessRunLoopFor(usingGtk ? 100 : 0);
    GetWindowText(numbers, text, sizeof text);
    EXPECT_STREQ(text, "42");
    GetWindowText(readOnly, text, sizeof text);
    EXPECT_STREQ(text, "Fixed");
    EXPECT_TRUE(Notifications(readOnly).empty());

    SendMessage(edit, EM_SETSEL, 0, 1);
    SendMessage(edit, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("Z"));
    GetWindowText(edit, text, sizeof text);
    EXPECT_STREQ(text, "Z\xC3\xA9");
}

TEST_F(ControlsTest, TrackBarsAndUpDownControlsScrollTheirParent) {
    HWND track = Make("msctls_trackbar32", 0, 40, 10, 10, 108, 20);
    SendMessage(track, TBM_SETRANGE, 1, MAKELPARAM(0, 10));
    SendMessage(track, TBM_SETPOS, 1, 42);
    EXPECT_EQ(SendMessage(track, TBM_GETPOS, 0, 0), 10) << "clamped to the range";
    notes.clear();
    ClickAt(track, 54, 10); // the middle
    ASSERT_TRUE(WaitFor(track, 3));
    EXPECT_EQ(Notifications(track),
              (std::vector<Note>{
                  {WM_HSCROLL, TB_THUMBTRACK}, {WM_HSCROLL, TB_THUMBPOSITION}, {WM_HSCROLL, TB_ENDTRACK}}));
    EXPECT_EQ(SendMessage(track, TBM_GETPOS, 0, 0), 5);

    HWND buddy = Make("Edit", 0, 41, 10, 40, 40, 20);
    HWND spin = Make("msctls_updown32", UDS_AUTOBUDDY | UDS_SETBUDDYINT, 42, 50, 40, 12, 20);
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessage(spin, UDM_GETBUDDY, 0, 0)), buddy) << "the previous sibling";
    SendMessage(spin, UDM_SETRANGE32, 0, 3);
    SendMessage(spin, UDM_SETPOS32, 0, 2);
    notes.clear();
    ClickAt(spin, 6, 3); // up
    ClickAt(spin, 6, 3); // up, at the top already
    ASSERT_TRUE(WaitFor(spin, 6));
    EXPECT_EQ(SendMessage(spin, UDM_GETPOS32, 0, 0), 3);
    char text[8] = {};
    GetWindowText(buddy, text, sizeof text);
    EXPECT_STREQ(text, "3");
    const std::vector<Note> expectedStep{
        {WM_NOTIFY, UDN_DELTAPOS}, {WM_VSCROLL, TB_THUMBPOSITION}, {WM_NOTIFY, UDN_QUENDRA_RELEASED}};
    std::vector<Note> twice = expectedStep;
    twice.insert(twice.end(), expectedStep.begin(), expectedStep.end());
    EXPECT_EQ(Notifications(spin), twice);

    // A parent answering UDN_DELTAPOS with nonzero refuses the step.
    refuseSteps = true;
    ClickAt(spin, 6, 17); // down
    ProcessRunLoopFor(usingGtk ? 100 : 0);
    RunUntil([&] { return Notifications(spin).size() >= 8; });
    EXPECT_EQ(SendMessage(spin, UDM_GETPOS32, 0, 0), 3);
}

TEST_F(ControlsTest, ListViewsNotifySelectionChanges) {
    HWND list = Make("SysListView32", 0, 50, 10, 10, 200, 120);
    LVCOLUMN column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = 100;
    column.pszText = const_cast<char*>("Name");
    EXPECT_EQ(ListView_InsertColumn(list, 0, &column), 1);
    EXPECT_EQ(ListView_InsertColumn(list, 1, nullptr), 1) << "1 whatever the library answers";
    for (const char* name : {"Kick", "Snare", "Hat"}) {
        LVITEM item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = ListView_GetItemCount(list);
        item.pszText = const_cast<char*>(name);
        item.lParam = 100 + item.iItem;
        ListView_InsertItem(list, &item);
    }
    ListView_SetItemText(list, 1, 1, "-3 dB");
    char text[16] = {};
    LVITEM get{};
    get.iSubItem = 1;
    get.pszText = text;
    get.cchTextMax = sizeof text;
    SendMessage(list, LVM_GETITEMTEXTA, 1, reinterpret_cast<LPARAM>(&get));
    EXPECT_STREQ(text, "-3 dB");
    EXPECT_EQ(ListView_GetItemCount(list), 3);

    notes.clear();
    ClickAt(list, 20, 18 * 2 + 9); // the second row under the header
    ASSERT_TRUE(WaitFor(list, 2));
    EXPECT_EQ(Notifications(list), (std::vector<Note>{{WM_NOTIFY, LVN_ITEMCHANGED}, {WM_NOTIFY, NM_CLICK}}));
    EXPECT_EQ(ListView_GetItemState(list, 1, LVIS_SELECTED), LVIS_SELECTED);
    ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
    EXPECT_EQ(ListView_GetItemState(list, 1, LVIS_SELECTED), 0u);
    EXPECT_TRUE(ListView_DeleteAllItems(list));
    EXPECT_EQ(ListView_GetItemCount(list), 0);
}

TEST_F(ControlsTest, TreeViewsKeepTheirItemsAndReportSelection) {
    HWND tree = Make("SysTreeView32", 0, 60, 10, 10, 200, 150);
    TVINSERTSTRUCT insert{};
    insert.hParent = TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM;
    insert.item.pszText = const_cast<char*>("Drums");
    insert.item.lParam = 1;
    HTREEITEM drums = TreeView_InsertItem(tree, &insert);
    insert.item.pszText = const_cast<char*>("Bass");
    HTREEITEM bass = TreeView_InsertItem(tree, &insert);
    insert.hParent = drums;
    insert.item.pszText = const_cast<char*>("Kick");
    HTREEITEM kick = TreeView_InsertItem(tree, &insert);
    ASSERT_TRUE(drums && bass && kick);
    EXPECT_EQ(TreeView_GetRoot(tree), drums);
    EXPECT_EQ(TreeView_GetNextSibling(tree, drums), bass);
    EXPECT_EQ(TreeView_GetChild(tree, drums), kick);
    EXPECT_EQ(TreeView_GetNextSibling(tree, bass), nullptr);
    EXPECT_EQ(TreeView_SortChildren(tree, drums, 0), 0);

    notes.clear();
    TreeView_Expand(tree, drums, TVE_EXPAND);
    ClickAt(tree, 40, 18 + 9); // the second visible row: Kick
    ASSERT_TRUE(WaitFor(tree, 1));
    EXPECT_EQ(Notifications(tree), (std::vector<Note>{{WM_NOTIFY, TVN_SELCHANGED}}));
    EXPECT_EQ(TreeView_GetSelection(tree), kick);
    TVHITTESTINFO hit{};
    hit.pt = POINT{20, 18 * 2 + 3};
    EXPECT_EQ(TreeView_HitTest(tree, &hit), bass);
    EXPECT_TRUE(TreeView_DeleteItem(tree, drums));
    EXPECT_EQ(TreeView_GetSelection(tree), nullptr) << "the selected child went with its parent";
    char text[8] = {};
    TVITEM item{};
    item.mask = TVIF_TEXT;
    item.hItem = kick;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    EXPECT_FALSE(TreeView_GetItem(tree, &item)) << "a deleted item is not found";
    POINT scroll{0, 40};
    TreeView_SetScrollPosition(tree, &scroll);
    POINT read{};
    TreeView_GetScrollPosition(tree, &read);
    EXPECT_EQ(read.y, 40);
}

TEST_F(ControlsTest, AddressFieldsProgressBarsAndListBoxes) {
    HWND address = Make("SysIPAddress32", 0, 70, 10, 10, 150, 22);
    EXPECT_EQ(SendMessage(address, IPM_ISBLANK, 0, 0), 1);
    SendMessage(address, IPM_SETADDRESS, 0,
                static_cast<LPARAM>((192u << 24) | (168u << 16) | (1u << 8) | 20u));
    DWORD value = 0;
    EXPECT_EQ(SendMessage(address, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&value)), 4);
    EXPECT_EQ(value, (192u << 24) | (168u << 16) | (1u << 8) | 20u);
    SetWindowText(address, "10.300.0.1");
    EXPECT_EQ(SendMessage(address, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&value)), 0)
        << "300 is no byte";

    HWND progress = Make("msctls_progress32", 0, 71, 10, 40, 150, 10);
    SendMessage(progress, PBM_SETRANGE32, 0, 50);
    SendMessage(progress, PBM_SETPOS, 80, 0);
    EXPECT_EQ(SendMessage(progress, PBM_GETPOS, 0, 0), 50);

    HWND box = Make("ListBox", 0, 72, 10, 60, 150, 80);
    SendMessage(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("One"));
    SendMessage(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Two"));
    notes.clear();
    ClickAt(box, 20, 18 + 9, 2);
    ASSERT_TRUE(WaitFor(box, 2));
    EXPECT_EQ(Notifications(box), (std::vector<Note>{{WM_COMMAND, LBN_SELCHANGE}, {WM_COMMAND, LBN_DBLCLK}}));
    EXPECT_EQ(SendMessage(box, LB_GETCURSEL, 0, 0), 1);
}

TEST_F(ControlsTest, ControlsPaintInsideTheirWindow) {
    if (usingGtk) {
        return; // pixels are read from the offscreen backend
    }
    Make("msctls_progress32", 0, 80, 0, 0, 100, 20);
    HWND progress = GetDlgItem(top, 80);
    SendMessage(progress, PBM_SETPOS, 100, 0);
    cairo_surface_t* surface = RenderWindow(top);
    ASSERT_NE(surface, nullptr);
    cairo_surface_flush(surface);
    const auto* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const auto pixel = *reinterpret_cast<const std::uint32_t*>(data + 10 * stride + 50 * 4);
    EXPECT_EQ(pixel & 0xFFFFFF, 0x3D7BD9u) << "the bar is filled";
}

TEST_F(ControlsTest, FontsColoursAndFocusRings) {
    HWND edit = Make("Edit", 0, 90, 10, 10, 150, 22);
    HWND label = Make("Static", 0, 91, 10, 40, 150, 22, "Gain");
    HWND own = CreateChild(top, 92, 10, 70, 50, 20);
    HFONT font = FontImpl::Create("DejaVu Sans", -15, 400, false, false);
    log.clear();
    DoSetWindowFont(own, font);
    DoSetWindowFont(edit, font);
    DoSetWindowFont(edit, nullptr); // nothing
    EXPECT_EQ(Filtered({WM_SETFONT}).size(), 1u) << "own windows hear of the font";
    auto* field = static_cast<StandardControl*>(AsView(edit));
    EXPECT_EQ(field->fontFace, "DejaVu Sans");
    EXPECT_EQ(field->fontSize, 15);

    SetViewFontColorAndSize(edit, RGB(10, 20, 30), 18);
    SetViewFontColorAndSize(label, RGB(10, 20, 30), 18);
    EXPECT_EQ(field->textRgb, 0x0A141Eu);
    EXPECT_EQ(field->fontSize, 18);
    EXPECT_EQ(static_cast<StandardControl*>(AsView(label))->fontSize, 0) << "only text fields";
    SetEditControlSearchStyle(edit);
    EXPECT_TRUE(field->rounded);
    EditView_SetPlaceholderString(edit, "Search", 0, 12);
    EXPECT_EQ(field->placeholder, "Search");

    void* ring = nullptr;
    const RECT whole{0, 0, 150, 22};
    CocoaDrawWindowFocusRect(edit, &whole, RGB(0, 120, 255), 200, &ring, true);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(AsView(static_cast<HWND>(ring))->Superview(), AsView(GetViewFromHWND(top)));
    EXPECT_EQ(AsView(GetViewFromHWND(top))->Subviews().back(), ring) << "drawn above the field";
    CocoaDrawWindowFocusRect(edit, nullptr, 0, 200, &ring, true);
    EXPECT_EQ(ring, nullptr);
    Quendra::Gdi::DeleteObject(font);

    int* size = InitMacGDI();
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(*size, static_cast<int>(sizeof(HdcImpl)));
}
