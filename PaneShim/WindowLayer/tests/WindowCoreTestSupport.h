#pragma once

// The fixture of the window-core tests: a registered class whose procedure
// records every message and lets a test answer chosen ones. The backend is
// the offscreen one unless QUENDRA_WINDOW_BACKEND=gtk asks for GTK windows.

#include "PaneShim/WindowLayer/Message.h"
#include "PaneShim/WindowLayer/RunLoop.h"
#include "PaneShim/WindowLayer/Window.h"
#include "PaneShim/WindowLayer/WindowImpl.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

struct LoggedMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// The test language library (loaded once, never unloaded).
void* TestLanguageLibrary();

class WindowCoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static constexpr const char* kClass = "TestWindow";

    // Every message the recording procedure saw, in order.
    static std::vector<LoggedMessage> log;
    // Answers a message instead of DefWindowProc when it returns a value.
    static std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)> handler;
    static LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // The numbers of the messages window received (all windows for null).
    static std::vector<UINT> MessagesOf(HWND window);
    // The messages of the given numbers only, in order, with their windows.
    static std::vector<std::pair<HWND, UINT>> Filtered(std::initializer_list<UINT> messages);

    HWND CreateTopLevel(DWORD style = WS_OVERLAPPEDWINDOW, int width = 200, int height = 100,
                        void* param = nullptr);
    HWND CreateChild(HWND parent, int id, int x, int y, int width, int height,
                     DWORD style = WS_CHILD | WS_VISIBLE);
    // Runs the run loop until the condition holds or a second has passed.
    bool RunUntil(const std::function<bool()>& condition);

    bool usingGtk = false;
    bool classRegistered = false;
    std::vector<HWND> topLevels;
};
