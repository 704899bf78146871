// Resource dialogs of the bound language library, message boxes, pickers and
// modal runs, driven by synthetic input on both backends.

#include "PaneShim/WindowLayer/Dialogs.h"
#include "PaneShim/WindowLayer/Backend.h"
#include "PaneShim/WindowLayer/Controls.h"
#include "PaneShim/WindowLayer/Keys.h"
#include "PaneShim/WindowLayer/Menus.h"
#include "PaneShim/WindowLayer/ResourceDialogs.h"
#include "PaneShim/WindowLayer/TestInput.h"
#include "PaneShim/WindowLayer/tests/WindowCoreTestSupport.h"

#include <gdk/gdkkeysyms.h>
#include <glib.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

namespace {
struct DialogMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class DialogsTest : public WindowCoreTest {
protected:
    void SetUp() override {
        WindowCoreTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        dialogLog.clear();
        dialogAnswer = nullptr;
        WNDCLASS wc{};
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = "DialogTestPad";
        ASSERT_NE(RegisterClass(&wc), 0);
        ASSERT_TRUE(Twinview::BindResourcesDll(TestLanguageLibrary()));
    }
    void TearDown() override {
        if (!IsSkipped()) {
            Twinview::SetTwinviewDialogsScaleFactor(1.0, 1.0, nullptr, nullptr);
            Twinview::UnBindResourcesDll();
        }
        WindowCoreTest::TearDown();
        UnregisterClass("DialogTestPad");
    }

    static INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
        dialogLog.push_back(DialogMessage{message, wParam, lParam});
        if (dialogAnswer) {
            if (std::optional<INT_PTR> answer = dialogAnswer(dialog, message, wParam, lParam)) {
                return *answer;
            }
        }
        if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
            EndDialog(dialog, LOWORD(wParam));
            return 1;
        }
        return 0;
    }

    static std::vector<UINT> CommandCodes(int id) {
        std::vector<UINT> codes;
        for (const DialogMessage& m : dialogLog) {
            if (m.message == WM_COMMAND && LOWORD(m.wParam) == id) {
                codes.push_back(HIWORD(m.wParam));
            }
        }
        return codes;
    }

    // A modeless dialog of a template, shown and drawn once.
    HWND OpenModeless(int id, LPARAM param = 0) {
        HWND dialog = CreateDialogParam(nullptr, MAKEINTRESOURCE(id), nullptr, DialogProc, param);
        if (dialog) {
            ShowDialog(dialog);
        }
        return dialog;
    }

    void ShowDialog(HWND dialog) {
        ViewBase* view = AsView(dialog);
        view->RootView()->HostWindow()->MakeKeyAndOrderFront();
        ProcessRunLoopFor(usingGtk ? 100 : 0);
    }

    // The centre of a dialog item in the dialog's coordinates.
    static POINT Centre(HWND dialog, int id) {
        ViewBase* item = AsView(GetViewFromHWND(GetDlgItem(dialog, id)));
        double x = item->Frame().width / 2, y = item->Frame().height / 2;
        item->ToRoot(x, y);
        return POINT{static_cast<LONG>(x), static_cast<LONG>(y)};
    }

    void ClickItem(HWND dialog, int id) {
        const POINT p = Centre(dialog, id);
        PaneShimTestInput::Click(dialog, p.x, p.y);
    }

    void ShowWindowForTest(HWND top) {
        AsView(GetViewFromHWND(top))->HostWindow()->MakeKeyAndOrderFront();
        ProcessRunLoopFor(usingGtk ? 100 : 0);
    }

    // Presses the button of the open message box with the label; reports
    // the box's text and its number of buttons.
    static void PressMessageBoxButton(const char* label, std::string* text, int* buttons) {
        HWND box = MessageBoxWindow();
        ASSERT_NE(box, nullptr);
        int count = 0;
        HWND pressed = nullptr;
        for (ViewBase* item : AsView(box)->Subviews()) {
            auto* control = static_cast<ForeignView*>(item);
            if (control->ClassName() == "Static" && text) {
                *text = control->text;
            } else if (control->ClassName() == "Button") {
                ++count;
                if (control->text == label) {
                    pressed = control;
                }
            }
        }
        if (buttons) {
            *buttons = count;
        }
        ASSERT_NE(pressed, nullptr) << label;
        ViewBase* view = AsView(pressed);
        double x = view->Frame().width / 2, y = view->Frame().height / 2;
        view->ToRoot(x, y);
        PaneShimTestInput::Click(box, x, y);
    }

    std::string typed;
    LRESULT checked = -1;
    static std::vector<DialogMessage> dialogLog;
    static std::function<std::optional<INT_PTR>(HWND, UINT, WPARAM, LPARAM)> dialogAnswer;
};

std::vector<DialogMessage> DialogsTest::dialogLog;
std::function<std::optional<INT_PTR>(HWND, UINT, WPARAM, LPARAM)> DialogsTest::dialogAnswer;
} // namespace

TEST_F(DialogsTest, BindingRegistersTheLibrarysDialogsMenuAndStrings) {
    ASSERT_NE(Twinview::FindDialogResource(100), nullptr);
    EXPECT_STREQ(Twinview::FindDialogResource(100)->title, "Settings");
    EXPECT_EQ(Twinview::FindDialogResource(100)->width, std::lround(160 * 1.7));
    EXPECT_EQ(Twinview::FindDialogResource(555), nullptr);
    EXPECT_STREQ(Twinview::DoLoadResourceStringQuendra(20), "Seven");

    HMENU bar = Twinview::MainMenu();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(GetMenuItemCount(bar), 1);
    HMENU file = Twinview::TwinviewGetSubMenu(bar, 0);
    ASSERT_EQ(GetMenuItemCount(file), 3);
    EXPECT_EQ(GetMenuItemID(file, 0), 201u);
    EXPECT_TRUE((*MenuItems(file))[1].separator);

    Twinview::UnBindResourcesDll();
    EXPECT_EQ(Twinview::FindDialogResource(100), nullptr);
    EXPECT_EQ(Twinview::MainMenu(), nullptr);
    EXPECT_FALSE(Twinview::BindResourcesDll(nullptr));
    void* self = Twinview::LoadLibrary(nullptr);
    EXPECT_EQ(self, nullptr);
}

TEST_F(DialogsTest, ControlsSitAtDialogUnitsTimesTheWidthFactorAndScale) {
    for (double scale : {1.0, 1.5}) {
        Twinview::SetTwinviewDialogsScaleFactor(scale, 1.0, nullptr, nullptr);
        ASSERT_TRUE(Twinview::BindResourcesDll(TestLanguageLibrary())) << "a rebind takes the new scale";
        HWND dialog = OpenModeless(100, 77);
        ASSERT_NE(dialog, nullptr);
        const double f = 1.7 * scale;
        const FrameRect edit = AsView(GetDlgItem(dialog, 1001))->Frame();
        EXPECT_EQ(edit,
                  (FrameRect{std::round(50 * f), std::round(6 * f), std::round(100 * f), std::round(12 * f)}))
            << scale;
        RECT client{};
        GetClientRect(dialog, &client);
        EXPECT_EQ(client.right, std::lround(160 * f));
        DestroyWindow(dialog);
        Twinview::UnBindResourcesDll();
    }
}

TEST_F(DialogsTest, ADialogInitialisesWithItsParameterAndMakesRegisteredClassesThroughTheirFactories) {
    HWND dialog = OpenModeless(100, 77);
    ASSERT_NE(dialog, nullptr);
    ASSERT_FALSE(dialogLog.empty());
    EXPECT_EQ(dialogLog.front().message, WM_INITDIALOG) << "the procedure's first message";
    EXPECT_EQ(dialogLog.front().lParam, 77);

    HWND pad = GetDlgItem(dialog, 1007);
    ASSERT_NE(AsOwnWindow(pad), nullptr) << "an own window of the registered class";
    EXPECT_EQ(MessagesOf(pad).front(), WM_CREATE);
    EXPECT_EQ(GetDlgCtrlID(pad), 1007);
    char name[32] = {};
    GetClassName(pad, name, sizeof name);
    EXPECT_STREQ(name, "DialogTestPad");

    // Standard controls answer the class names of the template.
    char text[32] = "untouched";
    EXPECT_EQ(GetDlgItemText(dialog, 1001, text, sizeof text), 0);
    SetDlgItemText(dialog, 1001, "Bass");
    EXPECT_EQ(GetDlgItemText(dialog, 1001, text, sizeof text), 4);
    EXPECT_STREQ(text, "Bass");
    SetDlgItemInt(dialog, 1005, static_cast<UINT>(-12), 1);
    BOOL ok = 0;
    EXPECT_EQ(static_cast<int>(GetDlgItemInt(dialog, 1005, &ok, 1)), -12);
    EXPECT_TRUE(ok);
    SetDlgItemText(dialog, 1005, "12x");
    EXPECT_EQ(GetDlgItemInt(dialog, 1005, &ok, 1), 0u);
    EXPECT_FALSE(ok);
    DestroyWindow(dialog);
    EXPECT_EQ(MessagesOf(pad).back(), WM_DESTROY) << "items go with their dialog";
}

TEST_F(DialogsTest, OwnWindowsAnswerDialogItemCallsThemselves) {
    HWND top = CreateTopLevel();
    HWND child = CreateChild(top, 5, 0, 0, 20, 20);
    char buffer[16] = "left";
    EXPECT_EQ(GetDlgItemText(top, 5, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "left") << "the buffer is left alone";
    BOOL ok = 1;
    EXPECT_EQ(GetDlgItemInt(top, 5, &ok, 0), 0u);
    log.clear();
    SetDlgItemText(top, 5, "Gain");
    EXPECT_EQ(Filtered({WM_SETTEXT}), (std::vector<std::pair<HWND, UINT>>{{child, WM_SETTEXT}}));
    EndDialog(top, 3); // nothing for an own window
    EXPECT_TRUE(IsWindow(top));
    EXPECT_EQ(SetWindowText(nullptr, "x"), 0);
    EXPECT_EQ(GetTheHWND(top), GetViewFromHWND(top));
    EXPECT_EQ(GetTheHWND(child), GetViewFromHWND(child));
}

TEST_F(DialogsTest, AModalDialogIsDrivenByClicksAndKeys) {
    // Typed text reaches the focused field, a click toggles the check box, OK ends the run.
    dialogAnswer = [this](HWND dialog, UINT message, WPARAM, LPARAM) -> std::optional<INT_PTR> {
        if (message == WM_INITDIALOG) {
            PerformOnMainRunLoop([this, dialog] {
                ClickItem(dialog, 1001);
                PaneShimTestInput::Type(dialog, "Kick");
                PaneShimTestInput::Key(dialog, GDK_KEY_BackSpace);
                ClickItem(dialog, 1002);
                PerformOnMainRunLoop([this, dialog] {
                    char text[16] = {};
                    GetDlgItemText(dialog, 1001, text, sizeof text);
                    typed = text;
                    checked = SendMessage(GetDlgItem(dialog, 1002), BM_GETCHECK, 0, 0);
                    ClickItem(dialog, IDOK);
                });
            });
        }
        return std::nullopt;
    };
    const INT_PTR result = DialogBoxParam(nullptr, MAKEINTRESOURCE(100), nullptr, DialogProc, 5);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(typed, "Kic");
    EXPECT_EQ(checked, BST_CHECKED);
    const std::vector<UINT> editCodes = CommandCodes(1001);
    EXPECT_EQ(std::count(editCodes.begin(), editCodes.end(), EN_CHANGE), 5) << "four letters and a deletion";
    EXPECT_EQ(CommandCodes(1002), (std::vector<UINT>{BN_CLICKED}));
    EXPECT_EQ(Twinview::FindDialogResource(100) != nullptr, true);
    EXPECT_TRUE(Twinview::IsMainMenuEnabled()) << "the main menu comes back after the run";
}

TEST_F(DialogsTest, ReturnAndEscapeAnswerTheDefaultButtonAndCancel) {
    struct Case {
        unsigned keyval;
        INT_PTR result;
    };
    for (const Case c : {Case{GDK_KEY_Return, IDOK}, Case{GDK_KEY_Escape, IDCANCEL}}) {
        dialogAnswer = [c](HWND dialog, UINT message, WPARAM, LPARAM) -> std::optional<INT_PTR> {
            if (message == WM_INITDIALOG) {
                PerformOnMainRunLoop([dialog, c] { PaneShimTestInput::Key(dialog, c.keyval); });
            }
            return std::nullopt;
        };
        EXPECT_EQ(DialogBoxParam(nullptr, MAKEINTRESOURCE(100), nullptr, DialogProc, 0), c.result)
            << c.keyval;
    }
    EXPECT_EQ(DialogBoxParam(nullptr, MAKEINTRESOURCE(999), nullptr, DialogProc, 0), -1)
        << "no such template";
}

TEST_F(DialogsTest, ReturnInAFieldReportsItBeforeTheDefaultButton) {
    dialogAnswer = [](HWND dialog, UINT message, WPARAM, LPARAM) -> std::optional<INT_PTR> {
        if (message == WM_INITDIALOG) {
            PerformOnMainRunLoop([dialog] {
                SetFocus(GetDlgItem(dialog, 1001));
                PaneShimTestInput::Key(dialog, GDK_KEY_Return);
            });
        }
        return std::nullopt;
    };
    EXPECT_EQ(DialogBoxParam(nullptr, MAKEINTRESOURCE(100), nullptr, DialogProc, 0), IDOK);
    EXPECT_EQ(CommandCodes(1001), (std::vector<UINT>{EN_QUENDRA_RETURN, EN_KILLFOCUS}));
}

TEST_F(DialogsTest, AChildDialogSitsInsideItsParentWindow) {
    HWND top = CreateTopLevel();
    HWND dialog = CreateDialog(nullptr, MAKEINTRESOURCE(102), top, DialogProc);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(IsChild(top, dialog));
    HWND apply = GetDlgItem(dialog, 3001);
    ASSERT_NE(apply, nullptr);
    log.clear();
    ShowWindowForTest(top);
    ClickItem(dialog, 3001);
    EXPECT_TRUE(RunUntil([&] { return !CommandCodes(3001).empty(); }));
    EXPECT_EQ(CommandCodes(3001), (std::vector<UINT>{BN_CLICKED}));
}

TEST_F(DialogsTest, MessageBoxButtonsAndResults) {
    // type, the button pressed (by its label), the result
    struct Case {
        UINT type;
        const char* button;
        int result;
    };
    const Case cases[] = {
        {MB_OK, "OK", IDOK},
        {MB_OKCANCEL, "OK", IDOK},
        {MB_OKCANCEL, "Cancel", IDCANCEL},
        {MB_YESNOCANCEL, "Yes", IDYES},
        {MB_YESNOCANCEL, "Cancel", IDCANCEL},
        {MB_YESNOCANCEL, "No", IDNO},
        {MB_YESNO, "Yes", IDYES},
        {MB_YESNO, "No", IDNO},
        {MB_RETRYCANCEL, "OK", IDOK},
        {MB_ABORTRETRYIGNORE | 0x30, "OK", IDOK},
    };
    for (const Case& c : cases) {
        std::string seenText;
        int buttons = 0;
        PerformOnMainRunLoop([&] { PressMessageBoxButton(c.button, &seenText, &buttons); });
        EXPECT_EQ(MessageBox(nullptr, "Save 100% of it?", "Quendra", c.type), c.result) << c.type << c.button;
        EXPECT_EQ(seenText, "Save 100% of it?") << "shown as it is";
        if (c.type == MB_RETRYCANCEL) {
            EXPECT_EQ(buttons, 1) << "one platform button";
        }
    }
}

TEST_F(DialogsTest, MessageBoxFromAWorkerWaitsForTheAnswer) {
    struct State {
        std::atomic<int> answer{0};
        std::atomic<bool> returned{false};
        bool returnedWhileOpen = false;
        std::string seenText;
    } state;
    // Answers the box once it is open, from the main loop the box runs.
    g_timeout_add(
        10,
        [](gpointer data) -> gboolean {
            auto* s = static_cast<State*>(data);
            if (!MessageBoxWindow()) {
                return G_SOURCE_CONTINUE;
            }
            s->returnedWhileOpen = s->returned;
            PressMessageBoxButton("No", &s->seenText, nullptr);
            return G_SOURCE_REMOVE;
        },
        &state);
    std::thread worker([&] {
        state.answer = MessageBox(nullptr, "\xFF\xFE", "Worker", MB_YESNO);
        state.returned = true;
    });
    const bool finished = RunUntil([&] { return state.returned.load(); });
    worker.join();
    ASSERT_TRUE(finished);
    EXPECT_FALSE(state.returnedWhileOpen) << "the worker waits";
    EXPECT_EQ(state.answer, IDNO);
    EXPECT_EQ(state.seenText, "Error") << "text that is not UTF-8";
}

TEST_F(DialogsTest, ColourPickerReportsChangesThroughTheHook) {
    static std::vector<COLORREF> reported;
    reported.clear();
    CHOOSECOLOR cc{};
    cc.rgbResult = RGB(10, 20, 30);
    cc.Flags = CC_QUENDRA_NOWAIT;
    cc.lpfnHook = [](HWND, UINT message, WPARAM, LPARAM colour) -> UINT_PTR {
        if (message == WM_QUENDRA_COLOR_CHANGED) {
            reported.push_back(static_cast<COLORREF>(colour));
        }
        return 0;
    };
    EXPECT_EQ(ChooseColor(&cc), 1) << "returns at once";
    EXPECT_EQ(cc.rgbResult, RGB(10, 20, 30));
    HWND panel = ColorPanelWindow();
    ASSERT_NE(panel, nullptr);
    ShowDialog(panel);
    ViewBase* bar = AsView(GetDlgItem(panel, 10));
    double x = bar->Frame().width - 2, y = bar->Frame().height / 2;
    bar->ToRoot(x, y);
    PaneShimTestInput::Click(panel, x, y);
    ASSERT_TRUE(RunUntil([&] { return !reported.empty(); }));
    EXPECT_EQ(reported.back(), RGB(255, 20, 30));

    // Waiting: the run ends when the panel is closed; the green bar's far left gives 0.
    cc.Flags = 0;
    PerformOnMainRunLoop([] {
        HWND panel = ColorPanelWindow();
        ViewBase* green = AsView(GetDlgItem(panel, 11));
        double x = 1, y = green->Frame().height / 2;
        green->ToRoot(x, y);
        PaneShimTestInput::Click(panel, x, y);
        PerformOnMainRunLoop([] { PaneShimTestInput::Key(ColorPanelWindow(), GDK_KEY_Return); });
    });
    cc.rgbResult = RGB(255, 20, 30);
    EXPECT_EQ(ChooseColor(&cc), 1);
    EXPECT_EQ(cc.rgbResult, RGB(255, 0, 30));
    EXPECT_EQ(reported.back(), RGB(255, 0, 30));
}

TEST_F(DialogsTest, FontPickerKeepsThirtyOneCharactersOfTheFace) {
    LOGFONTA font{};
    std::strcpy(font.lfFaceName, "DejaVu Sans");
    font.lfHeight = 14;
    PerformOnMainRunLoop([] { PaneShimTestInput::Key(FontPanelWindow(), GDK_KEY_Escape); });
    EXPECT_EQ(ChooseFont(&font), 0) << "cancelled";
    EXPECT_STREQ(font.lfFaceName, "DejaVu Sans") << "unchanged";

    PerformOnMainRunLoop([] {
        HWND panel = FontPanelWindow();
        SetDlgItemText(panel, 21, "18");
        // A face name longer than the record holds.
        SendMessage(GetDlgItem(panel, 20), CB_ADDSTRING, 0,
                    reinterpret_cast<LPARAM>("An Extremely Long Font Family Name Of Forty"));
        SendMessage(GetDlgItem(panel, 20), CB_SETCURSEL,
                    static_cast<WPARAM>(SendMessage(GetDlgItem(panel, 20), CB_GETCOUNT, 0, 0) - 1), 0);
        PaneShimTestInput::Key(panel, GDK_KEY_Return);
    });
    EXPECT_EQ(ChooseFont(&font), 1);
    EXPECT_EQ(std::strlen(font.lfFaceName), 31u);
    EXPECT_EQ(std::string(font.lfFaceName),
              std::string("An Extremely Long Font Family Name Of Forty").substr(0, 31));
    EXPECT_EQ(font.lfHeight, 18);
}

TEST_F(DialogsTest, AModalRunOfAWindowEndsOnStopAndRestoresTheMenu) {
    HWND top = CreateTopLevel();
    bool enabledDuring = true;
    PerformOnMainRunLoop([&] {
        enabledDuring = Twinview::IsMainMenuEnabled();
        EXPECT_EQ(GetFocus(), top);
        MacRunModalWindowStop(top);
    });
    MacRunModalWindow(top);
    EXPECT_FALSE(enabledDuring);
    EXPECT_TRUE(Twinview::IsMainMenuEnabled());
    EXPECT_FALSE(AsView(GetViewFromHWND(top))->HostWindow()->IsVisible()) << "ordered out at the end";
    MacRunModalWindow(nullptr); // returns at once
}

TEST_F(DialogsTest, QuitRequestsAreIgnoredOnceTheLibraryTerminates) {
    Twinview::terminateCalled = true;
    PostQuitMessage(0);
    EXPECT_FALSE(IsApplicationBeingTerminated());
    Twinview::terminateCalled = false;
}
