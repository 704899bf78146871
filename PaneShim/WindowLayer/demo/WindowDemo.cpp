// Opens a GTK top-level window with a few child windows. A window timer
// moves a marker across one child; a worker thread posts the time of day to
// another. Click a child to see its button messages and a callout; drag
// from the third child onto the second to drop a file; right-click for a
// menu that opens a dialog, a message box, a colour picker and an HTML page
// talking to the program. Close the window to quit.

#include "Bedrock/FrameworkBase/Platform.h"
#include "PaneShim/Drawing/GdiObjects.h"
#include "PaneShim/Drawing/GdiText.h"
#include "PaneShim/WindowLayer/BackendGtk.h"
#include "PaneShim/WindowLayer/Callout.h"
#include "PaneShim/WindowLayer/Dialogs.h"
#include "PaneShim/WindowLayer/DragDrop.h"
#include "PaneShim/WindowLayer/HtmlControl.h"
#include "PaneShim/WindowLayer/Menus.h"
#include "PaneShim/WindowLayer/Message.h"
#include "PaneShim/WindowLayer/ResourceDialogs.h"
#include "PaneShim/WindowLayer/RunLoop.h"
#include "PaneShim/WindowLayer/Timer.h"
#include "PaneShim/WindowLayer/Window.h"
#include "PaneShim/WindowLayer/WindowServices.h"

#include <glib.h>

#include <memory>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

namespace {
constexpr UINT kClockMessage = WM_USER + 1;
constexpr UINT_PTR kAnimationTimer = 1;

struct ChildState {
    double r, g, b;
    std::string label;
    int marker = 0;
};

bool running = true;
HWND mainWindow = nullptr;
int filesFormat = -1;
std::unique_ptr<QuendraHtmlControl> htmlPage;

enum MenuCommand { kShowDialog = 1, kShowMessageBox, kShowCallout, kShowHtml, kChooseColour };

// A dialog template of the demo's own, registered with the resource facade
// as a language library's builders do.
void DemoDialogControls(HWND window, int) {
    ResourcesFacade* facade = Twinview::TheResourcesFacade();
    const auto scale = static_cast<float>(facade->GetDialogScale() * facade->GetDialogWidthFactor());
    facade->SetControlCreationParams(window, false, false, scale, scale, 0, 0);
    facade->CreateLabel(-1, "Track name", -1, 6, 8, 50, 10, 0);
    facade->CreateEditField(101, 60, 6, 100, 12, WS_TABSTOP);
    facade->CreateButton(0, "Record armed", 102, 6, 26, 80, 10, BS_AUTOCHECKBOX | WS_TABSTOP);
    facade->CreateComboBox(103, 90, 24, 70, 60, CBS_DROPDOWNLIST | WS_TABSTOP);
    facade->CreateControl("", 104, "msctls_trackbar32", WS_TABSTOP, 6, 44, 154, 12, 0);
    facade->CreateButton(1, "OK", IDOK, 70, 66, 42, 14, WS_TABSTOP);
    facade->CreateButton(0, "Cancel", IDCANCEL, 118, 66, 42, 14, WS_TABSTOP);
}
DialogResourceRecord demoDialog{
    500, "Track", static_cast<int>(WS_CAPTION | WS_SYSMENU), DemoDialogControls, 290, 150, nullptr};

INT_PTR CALLBACK_DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        SetDlgItemText(dialog, 101, "Drums");
        for (const char* input : {"Input 1", "Input 2", "Input 1+2"}) {
            SendMessage(GetDlgItem(dialog, 103), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(input));
        }
        SendMessage(GetDlgItem(dialog, 103), CB_SETCURSEL, 0, 0);
        return 1;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam));
        return 1;
    }
    return 0;
}

// A page that asks the program for the time through the script bridge.
void ShowHtmlPage() {
    static HWND pageWindow = nullptr;
    if (!pageWindow || !IsWindow(pageWindow)) {
        pageWindow = CreateWindowEx(0, "DemoMain", "HTML page", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 620, 100,
                                    420, 260, nullptr, nullptr, nullptr, nullptr);
    }
    htmlPage = std::make_unique<QuendraHtmlControl>();
    htmlPage->PageMessageEvent.Add(
        [](const std::string& request, std::function<void(bool, const std::string&)> reply) {
            reply(true, request == "time" ? std::to_string(std::time(nullptr)) : "unknown request");
        });
    htmlPage->LoadTextSnipped(R"page(<html><body style="font-family:sans-serif">
<h3>Script bridge</h3><button onclick="ask()">Ask the program for the time</button>
<p id="answer">no answer yet</p><script>
var next = 1;
function ask() {
    window.webkit.messageHandlers.QuendraHost.postMessage(JSON.stringify({id: next++, request: "time"}));
}
window.QuendraHostReply = function(id, ok, text) {
    document.getElementById("answer").textContent = "answer " + id + ": " + text;
};
</script></body></html>)page",
                              "/tmp/");
    htmlPage->Create(pageWindow, RECT{0, 0, 420, 260}, "page", 0);
}

// Files dropped on the second child are written into its label.
class LabelDropTarget : public IDropTarget {
public:
    explicit LabelDropTarget(HWND window) : window_(window) {}
    HRESULT DragEnter(IDataObject*, unsigned, POINTL, unsigned*) override { return 0; }
    HRESULT DragOver(unsigned, POINTL, unsigned*) override { return 0; }
    HRESULT Drop(IDataObject* data, unsigned, POINTL, unsigned*) override {
        if (auto* files = dynamic_cast<DataObjectFilenames*>(data); files && !files->files.empty()) {
            PostMessage(window_, WM_USER + 2, 0, 0);
            dropped = files->files.front();
        }
        return 0;
    }
    void DragLeave() override {}
    std::string dropped;

private:
    HWND window_;
};
LabelDropTarget* dropTarget = nullptr;

// Paints through the window's device context, as the studio's views do.
void FillAndLabel(HWND window, HDC dc, const ChildState& state) {
    if (!dc) {
        return;
    }
    RECT client;
    GetClientRect(window, &client);
    auto channel = [](double v) { return static_cast<BYTE>(v * 255); };
    HBRUSH fill = Quendra::Gdi::CreateSolidBrush(RGB(channel(state.r), channel(state.g), channel(state.b)));
    Quendra::Gdi::FillRect(dc, &client, fill);
    Quendra::Gdi::DeleteObject(fill);
    const LONG left = state.marker % (client.right > 10 ? client.right - 10 : 1);
    const RECT marker{left, client.bottom / 2 - 5, left + 10, client.bottom / 2 + 5};
    HBRUSH white = Quendra::Gdi::CreateSolidBrush(RGB(255, 255, 255));
    Quendra::Gdi::FillRect(dc, &marker, white);
    Quendra::Gdi::DeleteObject(white);
    Quendra::Gdi::SetTextColor(dc, RGB(255, 255, 255));
    Quendra::Gdi::SetBkMode(dc, 1); // transparent
    RECT label{8, 6, client.right - 8, 30};
    Quendra::Gdi::DrawText(dc, state.label.c_str(), -1, &label, Quendra::Gdi::DT_SINGLELINE);
}

LRESULT CALLBACK_ChildProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = reinterpret_cast<ChildState*>(GetWindowLongPtr(window, GWLP_USERDATA));
    switch (message) {
    case WM_CREATE:
        SetWindowLongPtr(window, GWLP_USERDATA,
                         reinterpret_cast<LONG_PTR>(
                             static_cast<CREATESTRUCT*>(reinterpret_cast<void*>(lParam))->lpCreateParams));
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        if (state) {
            FillAndLabel(window, dc, *state);
        }
        EndPaint(window, &ps);
        return 0;
    }
    case WM_TIMER:
        if (state) {
            state->marker += 4;
            InvalidateRect(window, nullptr, FALSE);
        }
        return 0;
    case kClockMessage:
        if (state) {
            state->label = "posted by the worker: " + std::to_string(wParam);
            InvalidateRect(window, nullptr, FALSE);
        }
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (state) {
            state->label = std::string(message == WM_LBUTTONDOWN ? "click" : "double click") + " at " +
                           std::to_string(LOWORD(lParam)) + "," + std::to_string(HIWORD(lParam));
            InvalidateRect(window, nullptr, FALSE);
        }
        if (message == WM_LBUTTONDOWN && GetDlgCtrlID(window) == 3) {
            // A drag from here carries a file; dropping it on the second child shows it.
            SetFileToDrag(window, {"/tmp/quendra-demo.wav"});
        }
        return 0;
    case WM_LBUTTONUP:
        if (GetDlgCtrlID(window) == 1) {
            POINT point{LOWORD(lParam), HIWORD(lParam)};
            ClientToScreen(window, &point);
            trigger_popup_win_callout_align(window, "A callout points here", 2500, &point, 14, 1, 0, {}, true,
                                            false, nullptr, false, 1.0f, nullptr, 0, 8, false);
        }
        return 0;
    case WM_USER + 2:
        if (state && dropTarget) {
            state->label = "dropped: " + dropTarget->dropped;
            InvalidateRect(window, nullptr, FALSE);
        }
        return 0;
    case WM_CONTEXTMENU: {
        HMENU menu = CreatePopupMenu();
        AppendMenu(menu, MF_STRING, kShowDialog, "Dialog...");
        AppendMenu(menu, MF_STRING, kShowMessageBox, "Message box...");
        AppendMenu(menu, MF_STRING, kShowCallout, "Callout");
        AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenu(menu, MF_STRING, kShowHtml, "HTML page");
        AppendMenu(menu, MF_STRING, kChooseColour, "Colours...");
        const int chosen =
            Twinview::TrackPopupMenu(menu, TPM_RETURNCMD, LOWORD(lParam), HIWORD(lParam), window);
        DestroyMenu(menu);
        switch (chosen) {
        case kShowDialog: {
            const INT_PTR result = DialogBox(nullptr, MAKEINTRESOURCE(500), window, CALLBACK_DialogProc);
            if (state) {
                state->label = result == IDOK ? "dialog: OK" : "dialog: cancelled";
            }
            break;
        }
        case kShowMessageBox:
            if (state) {
                state->label = MessageBox(window, "Keep the take?", "Quendra", MB_YESNOCANCEL) == IDYES
                                   ? "message box: yes"
                                   : "message box: no or cancel";
            }
            break;
        case kShowCallout:
            trigger_popup_win_callout(window, "Saved", 2000);
            break;
        case kShowHtml:
            ShowHtmlPage();
            break;
        case kChooseColour: {
            CHOOSECOLOR cc{};
            cc.rgbResult = RGB(50, 100, 180);
            ChooseColor(&cc);
            if (state) {
                state->r = GetRValue(cc.rgbResult) / 255.0;
                state->g = GetGValue(cc.rgbResult) / 255.0;
                state->b = GetBValue(cc.rgbResult) / 255.0;
            }
            break;
        }
        default:
            break;
        }
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    }
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

std::atomic<bool> stopWorker{false};
std::thread worker;

LRESULT CALLBACK_MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE:
        // The worker posts to a child: it stops before the windows go away.
        stopWorker = true;
        if (worker.joinable()) {
            worker.join();
        }
        break;
    case WM_DESTROY:
        running = false;
        return 0;
    case WM_COMMAND:
        // The menu bar's commands.
        if (LOWORD(wParam) == kShowCallout) {
            trigger_popup_win_callout(window, "Chosen from the menu bar", 2000);
        } else if (LOWORD(wParam) == kShowMessageBox) {
            MessageBox(window, "The menu bar sends its commands to the window.", "Quendra", MB_OK);
        }
        return 0;
    default:
        break;
    }
    return DefWindowProc(window, message, wParam, lParam);
}
} // namespace

int main() {
    if (!UseGtkBackend()) {
        std::fprintf(stderr, "paneshim-window-demo: no display\n");
        return 1;
    }
    SetMainRunLoop(g_main_context_default());

    WNDCLASS mainClass{};
    mainClass.lpfnWndProc = CALLBACK_MainProc;
    mainClass.lpszClassName = "DemoMain";
    RegisterClass(&mainClass);
    WNDCLASS childClass{};
    childClass.lpfnWndProc = CALLBACK_ChildProc;
    childClass.lpszClassName = "DemoChild";
    RegisterClass(&childClass);

    HWND main = mainWindow =
        CreateWindowEx(0, "DemoMain", "Window layer demo", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 480,
                       300, nullptr, nullptr, nullptr, nullptr);
    HMENU menuBar = CreateMenu();
    HMENU demoMenu = CreatePopupMenu();
    AppendMenu(demoMenu, MF_STRING, kShowCallout, "&Callout");
    AppendMenu(demoMenu, MF_STRING, kShowMessageBox, "&Message box...");
    AppendMenu(menuBar, MF_POPUP, reinterpret_cast<UINT_PTR>(demoMenu), "&Demo");
    SetMenu(main, menuBar);
    ChildState animated{0.2, 0.4, 0.7, "timer", 0};
    ChildState clock{0.6, 0.3, 0.2, "waiting for the worker", 0};
    ChildState clicks{0.2, 0.5, 0.3, "click me", 0};
    HWND a = CreateWindowEx(0, "DemoChild", "", WS_CHILD | WS_VISIBLE, 10, 10, 460, 80, main,
                            reinterpret_cast<HMENU>(1), nullptr, &animated);
    HWND b = CreateWindowEx(0, "DemoChild", "", WS_CHILD | WS_VISIBLE, 10, 100, 460, 80, main,
                            reinterpret_cast<HMENU>(2), nullptr, &clock);
    CreateWindowEx(0, "DemoChild", "", WS_CHILD | WS_VISIBLE, 10, 190, 460, 100, main,
                   reinterpret_cast<HMENU>(3), nullptr, &clicks);
    SetTimer(a, kAnimationTimer, 16, nullptr);
    demoDialog.next = Twinview::TheResourcesFacade()->GetDialogResourceChain();
    Twinview::TheResourcesFacade()->RegisterDialogResource(&demoDialog);
    filesFormat = RegisterClipboardFormat("QuendraClipboardTypeFilenames");
    dropTarget = new LabelDropTarget(b);
    RegisterDragDrop(b, dropTarget, filesFormat);

    worker = std::thread([b] {
        for (WPARAM n = 1; !stopWorker; ++n) {
            PostMessage(b, kClockMessage, n, 0);
            for (int i = 0; i < 50 && !stopWorker; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    });

    // QUENDRA_DEMO_SECONDS closes the window by itself after that time.
    if (const char* seconds = std::getenv("QUENDRA_DEMO_SECONDS")) {
        SetTimer(nullptr, 0, static_cast<UINT>(std::atoi(seconds) * 1000),
                 [](HWND, UINT, UINT_PTR id, DWORD) {
                     KillTimer(nullptr, id);
                     SendMessage(mainWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
                     DestroyWindow(mainWindow);
                 });
    }
    RunNestedRunLoop(RunLoopMode::Default, [] { return running; });
    KillTimer(a, kAnimationTimer);
    htmlPage.reset();
    CloseAllCallouts();
    ProcessRunLoopFor(0);
    DestroyMenu(menuBar);
    return 0;
}
