// Callouts: placement by side, fading in, closing after their delay or on a
// click, the count-down prefix, the transport observer, and showing from
// another thread.

#include "PaneShim/WindowLayer/Callout.h"
#include "PaneShim/WindowLayer/Backend.h"
#include "PaneShim/WindowLayer/WindowPlacement.h"
#include "PaneShim/WindowLayer/WindowServices.h"
#include "PaneShim/WindowLayer/tests/WindowCoreTestSupport.h"

#include <thread>

namespace {
class FakeTransport : public ITransportChangedSubject {
public:
    void Attach(ITransportChangedObserver* o) override { observer = o; }
    void Detach(ITransportChangedObserver* o) override {
        if (o == observer) {
            observer = nullptr;
            ++detached;
        }
    }
    ITransportChangedObserver* observer = nullptr;
    int detached = 0;
};

class CalloutTest : public WindowCoreTest {
protected:
    void SetUp() override {
        WindowCoreTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        top = CreateTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 400, 300);
        SetWindowPos(top, nullptr, 200, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        ProcessRunLoopFor(usingGtk ? 100 : 0);
    }
    void TearDown() override {
        CloseAllCallouts();
        ProcessRunLoopFor(0);
        WindowCoreTest::TearDown();
    }
    HWND top = nullptr;
};
} // namespace

TEST_F(CalloutTest, APlainCalloutSitsAboveTheCentreFadesInAndCloses) {
    void* callout = trigger_popup_win_callout(top, "Saved", 300);
    ASSERT_NE(callout, nullptr);
    EXPECT_EQ(currentCalloutWindow, callout);
    CalloutState state = GetCalloutState(callout);
    EXPECT_EQ(state.side, 9);
    EXPECT_FALSE(state.hasArrow);
    EXPECT_EQ(state.shownText, "Saved");
    EXPECT_EQ(state.alpha, 0.0) << "fading in";
    // Above the centre (400, 250), body going right from the arrow.
    EXPECT_EQ(state.frameY + state.height + 10, 250);
    EXPECT_LT(state.frameX, 400);
    EXPECT_GT(state.frameX + state.width, 400);
    ASSERT_TRUE(RunUntil([&] { return GetCalloutState(callout).alpha == 1.0; }));
    ASSERT_TRUE(RunUntil([&] { return !IsCalloutOpen(callout); }));
    EXPECT_EQ(currentCalloutWindow, nullptr);
    EXPECT_EQ(trigger_popup_win_callout(nullptr, "x", 10), nullptr);
}

TEST_F(CalloutTest, SideSelectorsPointTheArrowAtThePoint) {
    struct Case {
        int selector;
        int side;
        bool below;
    };
    for (const Case c : {Case{1, 11, true}, Case{2, 8, false}, Case{0, 9, false}}) {
        POINT point{300, 200};
        void* callout = trigger_popup_win_callout_align(top, "Gain", 1000, &point, 14, c.selector, 0, {},
                                                        true, false, nullptr, false, 4, nullptr, 1, 8, true);
        ASSERT_NE(callout, nullptr);
        const CalloutState state = GetCalloutState(callout);
        EXPECT_EQ(state.side, c.side);
        if (c.below) {
            EXPECT_EQ(state.frameY, 210) << "the distance below the point";
        } else {
            EXPECT_EQ(state.frameY + state.height, 190);
        }
        if (c.side == 8) {
            EXPECT_GT(state.frameX + state.width, 300);
            EXPECT_GT(300 - state.frameX, state.width / 2) << "the body goes left";
        } else {
            EXPECT_LT(state.frameX, 300);
            EXPECT_LT(300 - state.frameX, state.width / 2) << "the body goes right";
        }
        const FrameRect screen = CurrentBackend().Screens().front().frame;
        EXPECT_EQ(point.y, static_cast<LONG>(screen.height) - 200) << "the caller's y is made bottom-up";
        trigger_popup_win_callout_close(callout);
    }
}

TEST_F(CalloutTest, SizesKeepWithinTheBody) {
    const SIZE none{0, 0};
    void* callout = trigger_popup_win_callout_align(top, "ignored", 1000, nullptr, 16, 0, 0, {}, true, false,
                                                    nullptr, false, 1.0f, &none, 0, 2, false);
    const CalloutState state = GetCalloutState(callout);
    EXPECT_EQ(state.viewMargin, 2.0f);
    EXPECT_EQ(state.borderWidth, 2.0f) << "3 is cut to the margin";
    // The view is only the spacing: p = 2 wide, q = 1 × 2 high; the corner
    // radius is cut to (2 × 2 + 2 − 15) / 2 < 0, so 0.
    EXPECT_EQ(state.cornerRadius, 0.0f);
    EXPECT_EQ(state.width, 2 + 2 * 2);
    EXPECT_EQ(state.height, 2 + 2 * 2 + 25) << "the arrow's room on top of the body";
}

TEST_F(CalloutTest, ACountDownShowsTheSecondsLeft) {
    POINT point{300, 200};
    void* callout = trigger_popup_win_callout(top, "Recording", 3000, &point, 14, false, 0, {}, true, true,
                                              nullptr, false, 4, nullptr);
    EXPECT_EQ(GetCalloutState(callout).shownText, "-4 - Recording");
    ASSERT_TRUE(RunUntil([&] { return GetCalloutState(callout).shownText == "-3 - Recording"; }));
}

TEST_F(CalloutTest, AClickRunsTheDelegateThenCloses) {
    int clicks = 0;
    Vov::Delegate<> onClick;
    onClick.Add([&] { ++clicks; });
    void* callout = trigger_popup_win_callout(top, "Click me", 5000, nullptr, 14, false, 0, onClick, 4.0f);
    void* other = trigger_popup_win_callout(top, "Other", 5000);
    trigger_popup_win_callout_close(callout);
    EXPECT_TRUE(IsCalloutOpen(callout)) << "not the current callout";
    ClickCallout(callout);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(IsCalloutOpen(callout));
    EXPECT_EQ(currentCalloutWindow, nullptr) << "closing any callout clears the current one";
    EXPECT_TRUE(IsCalloutOpen(other));
    ClickCallout(other);
}

TEST_F(CalloutTest, TheTransportMovesAndClosesItsCallout) {
    FakeTransport transport;
    POINT point{300, 200};
    void* callout = trigger_popup_win_callout(top, "Bar 3", -2000, &point, 14, true, 0, {}, true, false,
                                              &transport, false, 4, nullptr);
    ASSERT_NE(transport.observer, nullptr);
    const CalloutState before = GetCalloutState(callout);
    EXPECT_EQ(before.alpha, 1.0) << "a negative delay shows it at once";
    transport.observer->MoveTo(320, 195, "Bar 4");
    const CalloutState after = GetCalloutState(callout);
    EXPECT_EQ(after.frameX, before.frameX + 20);
    EXPECT_EQ(after.frameY, before.frameY - 5);
    EXPECT_EQ(after.shownText, "Bar 4");
    transport.observer->Update(&transport);
    EXPECT_FALSE(IsCalloutOpen(callout));
    EXPECT_EQ(transport.detached, 1);
}

TEST_F(CalloutTest, ACalloutPostedFromAnotherThreadShowsOnTheMainThread) {
    std::thread worker([&] { trigger_popup_win_callout_post(top, "From the engine", 1000); });
    worker.join();
    ASSERT_TRUE(RunUntil([&] { return currentCalloutWindow != nullptr; }));
    EXPECT_EQ(GetCalloutState(currentCalloutWindow).shownText, "From the engine");
}

TEST(CalloutPlacement, TheAutomaticSideFollowsTheRoomAroundThePoint) {
    // A body 100 × 40 that stays 26 away from the point, its arrow 18 in from a corner.
    const FrameRect screen{0, 24, 1920, 1056};
    struct Case {
        const char* what;
        FrameRect screen;
        FrameRect window;
        double x, y;
        int side;
    };
    const Case cases[] = {
        {"room below, centred in the window", screen, {200, 100, 400, 300}, 400, 250, 1},
        {"below, near the window's left edge", screen, {200, 100, 400, 300}, 210, 250, 11},
        {"below, near the window's right edge", screen, {200, 100, 400, 300}, 590, 250, 10},
        {"no room below: right", screen, {200, 800, 400, 280}, 400, 1040, 2},
        {"right, near the window's bottom", screen, {200, 800, 400, 280}, 400, 1070, 6},
        {"right, near the window's top", {0, 0, 1920, 300}, {200, 230, 400, 70}, 400, 240, 7},
        {"the screen's bottom-right corner: left, going up", screen, {1500, 800, 420, 280}, 1900, 1070, 4},
        {"a narrow screen: above", {0, 0, 150, 400}, {0, 0, 150, 400}, 75, 390, 3},
        {"nothing fits: below", {0, 0, 100, 50}, {0, 0, 100, 50}, 50, 25, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CalloutAutomaticSide(c.screen, &c.window, c.x, c.y, 100, 40, 26, 18), c.side) << c.what;
    }
    // Without a window the screen stands for it.
    EXPECT_EQ(CalloutAutomaticSide(screen, nullptr, 960, 500, 100, 40, 26, 18), 1);
    EXPECT_EQ(CalloutAutomaticSide(screen, nullptr, 30, 500, 100, 40, 26, 18), 11);
}

TEST_F(CalloutTest, AnAutomaticCalloutKeepsOnTheScreen) {
    const FrameRect screen = CurrentBackend().Screens().front().visibleFrame;
    const int right = static_cast<int>(screen.x + screen.width),
              bottom = static_cast<int>(screen.y + screen.height);
    // The window sits in the screen's bottom-right corner.
    SetWindowPos(top, nullptr, right - 420, bottom - 320, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ProcessRunLoopFor(usingGtk ? 100 : 0);
    struct Case {
        const char* what;
        POINT point;
        int side;
    };
    const Case cases[] = {
        {"the window's bottom-right corner", {right - 30, bottom - 25}, 4},
        {"the window's top-left corner", {right - 410, bottom - 310}, 11},
    };
    for (const Case& c : cases) {
        void* callout = CalloutAttachedToPoint(top, "Loop start", &c.point);
        ASSERT_NE(callout, nullptr) << c.what;
        const CalloutState state = GetCalloutState(callout);
        EXPECT_EQ(state.side, c.side) << c.what;
        EXPECT_TRUE(state.hasArrow);
        EXPECT_EQ(state.alpha, 1.0) << "shown at once";
        EXPECT_GE(state.frameX, screen.x) << c.what;
        EXPECT_GE(state.frameY, screen.y) << c.what;
        EXPECT_LE(state.frameX + state.width, right) << c.what;
        EXPECT_LE(state.frameY + state.height, bottom) << c.what;
        CloseCallout(callout);
        EXPECT_FALSE(IsCalloutOpen(callout));
    }
    // A side given is kept; no point means the window's centre.
    void* callout = CalloutAttachedToPoint(top, "Loop end", nullptr, kCalloutRight, 10);
    const CalloutState state = GetCalloutState(callout);
    EXPECT_EQ(state.side, kCalloutRight);
    EXPECT_EQ(state.frameX, right - 220 + 10) << "to the right of the centre, at the distance";
    CloseCallout(callout);
    EXPECT_EQ(CalloutAttachedToPoint(nullptr, "x", nullptr), nullptr);
}
