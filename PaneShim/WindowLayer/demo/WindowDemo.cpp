// Opens a GTK top-level window with a few child windows. A window timer
// moves a marker across one child; a worker thread posts the time of day to
// another. Click a child to see its button messages, close the window to quit.

#include "Bedrock/FrameworkBase/Platform.h"
#include "PaneShim/Drawing/GdiObjects.h"
#include "PaneShim/Drawing/GdiText.h"
#include "PaneShim/WindowLayer/BackendGtk.h"
#include "PaneShim/WindowLayer/Message.h"
#include "PaneShim/WindowLayer/RunLoop.h"
#include "PaneShim/WindowLayer/Timer.h"
#include "PaneShim/WindowLayer/Window.h"

#include <glib.h>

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
        return 0;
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
    ProcessRunLoopFor(0);
    return 0;
}
