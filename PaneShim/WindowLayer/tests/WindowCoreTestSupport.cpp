#include "PaneShim/WindowLayer/tests/WindowCoreTestSupport.h"

#include "Bedrock/FrameworkBase/Platform.h"
#include "PaneShim/WindowLayer/Backend.h"
#include "PaneShim/WindowLayer/BackendGtk.h"
#include "PaneShim/WindowLayer/Controls.h"
#include "PaneShim/WindowLayer/Message.h"
#include "PaneShim/WindowLayer/ResourceDialogs.h"

#include <chrono>
#include <glib.h>

#include <cstdlib>
#include <cstring>

void* TestLanguageLibrary() {
    static void* handle = Twinview::LoadLibrary(QUENDRA_TEST_LANGUAGE_LIBRARY);
    return handle;
}

std::vector<LoggedMessage> WindowCoreTest::log;
std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)> WindowCoreTest::handler;

LRESULT WindowCoreTest::RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    log.push_back(LoggedMessage{window, message, wParam, lParam});
    if (handler) {
        if (std::optional<LRESULT> answer = handler(window, message, wParam, lParam)) {
            return *answer;
        }
    }
    return DefWindowProc(window, message, wParam, lParam);
}

void WindowCoreTest::SetUp() {
    Quendra::Threading::mainThreadId = pthread_self();
    const char* backend = std::getenv("QUENDRA_WINDOW_BACKEND");
    if (backend && !std::strcmp(backend, "gtk")) {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) {
            GTEST_SKIP() << "no display for the GTK backend";
        }
        setenv("NO_AT_BRIDGE", "1", 0); // the accessibility bridge's bus connection is never freed
        ASSERT_TRUE(UseGtkBackend()) << "the display could not be opened";
        usingGtk = true;
    } else {
        SetBackend(nullptr);
    }
    SetMainRunLoop(g_main_context_default());
    log.clear();
    handler = nullptr;
    WNDCLASS wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = kClass;
    ASSERT_NE(RegisterClass(&wc), 0);
    classRegistered = true;
}

void WindowCoreTest::TearDown() {
    // A test that skips itself after the set-up still cleans up.
    if (!classRegistered) {
        return;
    }
    handler = nullptr;
    // Every window still open, whatever the test did with its handles.
    const std::vector<PlatformWindow*> open = OpenPlatformWindows();
    for (PlatformWindow* platform : open) {
        if (ViewBase* content = platform->ContentView()) {
            DestroyWindow(GetHWNDFromView(content));
        }
    }
    ReleaseCapture();
    Twinview::TwinviewSetFocus(nullptr);
    ProcessRunLoopFor(0);
    UnregisterClass(kClass);
    SetRunLoopClock(nullptr);
}

std::vector<UINT> WindowCoreTest::MessagesOf(HWND window) {
    std::vector<UINT> result;
    for (const LoggedMessage& m : log) {
        if (!window || m.window == window) {
            result.push_back(m.message);
        }
    }
    return result;
}

std::vector<std::pair<HWND, UINT>> WindowCoreTest::Filtered(std::initializer_list<UINT> messages) {
    std::vector<std::pair<HWND, UINT>> result;
    for (const LoggedMessage& m : log) {
        for (UINT wanted : messages) {
            if (m.message == wanted) {
                result.emplace_back(m.window, m.message);
            }
        }
    }
    return result;
}

HWND WindowCoreTest::CreateTopLevel(DWORD style, int width, int height, void* param) {
    HWND window =
        CreateWindowEx(0, kClass, "Top", style, 100, 100, width, height, nullptr, nullptr, nullptr, param);
    topLevels.push_back(window);
    return window;
}

HWND WindowCoreTest::CreateChild(HWND parent, int id, int x, int y, int width, int height, DWORD style) {
    return CreateWindowEx(0, kClass, "", style, x, y, width, height, parent,
                          reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), nullptr, nullptr);
}

// Waits up to 10 s: a display server and a loaded machine (sanitizers,
// parallel suites) can take far longer than the usual few milliseconds.
bool WindowCoreTest::RunUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
        ProcessRunLoopFor(5);
    }
    return condition();
}
