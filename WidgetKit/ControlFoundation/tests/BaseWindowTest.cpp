#include "WidgetKit/ControlFoundation/BaseWindow.h"

#include "Bedrock/FrameworkBase/Platform.h"
#include "PaneShim/WindowLayer/Backend.h"
#include "PaneShim/WindowLayer/Message.h"
#include "PaneShim/WindowLayer/RunLoop.h"
#include "PaneShim/WindowLayer/Window.h"
#include "PaneShim/WindowLayer/WindowServices.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <pthread.h>

namespace {

constexpr const char* kClass = "BaseWindowTest";

// An object owning a window of a plain class (a child of the parent when
// given), on the offscreen backend.
class OwnedWindow : public Quendra::UI::BaseWindow {
public:
    explicit OwnedWindow(HWND parent = nullptr) {
        hwnd = CreateWindowEx(0, kClass, "owned", parent ? WS_CHILD | WS_VISIBLE : WS_OVERLAPPEDWINDOW, 10,
                              20, 200, 100, parent, nullptr, nullptr, nullptr);
        AssociateObjectWithWindow(hwnd, this);
    }
};

class BaseWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        Quendra::Threading::mainThreadId = pthread_self();
        SetBackend(nullptr);
        SetMainRunLoop(g_main_context_default());
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = kClass;
        ASSERT_NE(RegisterClass(&wc), 0);
    }
    void TearDown() override {
        // Destroyed windows are released by the run loop.
        ProcessRunLoopFor(0);
        UnregisterClass(kClass);
    }
};

TEST_F(BaseWindowTest, PlacesShowsAndLinksItsWindow) {
    OwnedWindow owned;
    ASSERT_NE(owned.hwnd, nullptr);
    EXPECT_EQ(GetWindowLongPtr(owned.hwnd, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&owned));
    owned.SetSize(120, 80);
    owned.SetPosition(30, 40);
    const RECT frame = GetWindowRect(owned.hwnd);
    EXPECT_EQ(frame.left, 30);
    EXPECT_EQ(frame.top, 40);
    EXPECT_EQ(frame.right - frame.left, 120);
    HWND window = owned.hwnd;
    {
        OwnedWindow child(owned.hwnd);
        child.SetVisible(false);
        EXPECT_FALSE(child.IsVisible());
        child.SetVisible(true);
        EXPECT_TRUE(child.IsVisible());
        const auto [childWidth, childHeight] = child.GetClientSize();
        EXPECT_EQ(childWidth, 200);
        EXPECT_EQ(childHeight, 100);
    }
    owned.Destroy();
    EXPECT_EQ(owned.hwnd, nullptr);
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(BaseWindowTest, DestructionDestroysOnlyAnOwnedWindow) {
    HWND kept = nullptr;
    {
        OwnedWindow borrowed;
        borrowed.ownsWindow = false;
        kept = borrowed.hwnd;
    }
    ASSERT_TRUE(IsWindow(kept));
    EXPECT_EQ(GetWindowLongPtr(kept, GWLP_USERDATA), 0) << "the window no longer leads to the gone object";
    DestroyWindow(kept);

    HWND owned = nullptr;
    {
        OwnedWindow object;
        owned = object.hwnd;
    }
    EXPECT_FALSE(IsWindow(owned));
}

} // namespace
