#include "PaneShim/Drawing/tests/SurfacePixels.h"
#include "PaneShim/WindowLayer/Backend.h"
#include "PaneShim/WindowLayer/BackendOffscreen.h"
#include "PaneShim/WindowLayer/PaintDC.h"
#include "PaneShim/WindowLayer/WindowEvents.h"
#include "PaneShim/WindowLayer/tests/WindowCoreTestSupport.h"

#include <cairo.h>
#include <gtk/gtk.h>

#include <stdexcept>

namespace {
using DrawingTest::RgbAt;

struct PaintRecord {
    HWND window;
    RECT rcPaint;
    HDC dc;
    cairo_t* cr;
};

// A stand-in for the drawing library's device contexts: remembers the
// context it was made on.
struct FakeDC {
    cairo_t* cr;
    float scale;
};
int liveDCs = 0;
// How many the factory has made; tests compare counts before and after.
std::size_t madeCount = 0;
std::vector<FakeDC*> madeDCs;

HDC MakeFakeDC(cairo_t* cr, float scale) {
    ++liveDCs;
    ++madeCount;
    madeDCs.push_back(new FakeDC{cr, scale});
    return reinterpret_cast<HDC>(madeDCs.back());
}

BOOL FreeFakeDC(HDC dc) {
    --liveDCs;
    auto* fake = reinterpret_cast<FakeDC*>(dc);
    madeDCs.erase(std::find(madeDCs.begin(), madeDCs.end(), fake));
    delete fake;
    return 1;
}

class PaintAndInputTest : public WindowCoreTest {
protected:
    void TearDown() override {
        SetPaintDCFactory(nullptr, nullptr);
        WindowCoreTest::TearDown();
    }

    // Each window paints itself in its own colour; the erase answer is chosen per window.
    void PaintInColours(std::map<HWND, std::uint32_t> colours, std::map<HWND, LRESULT> eraseAnswers = {}) {
        handler = [this, colours, eraseAnswers](HWND w, UINT message, WPARAM,
                                                LPARAM) -> std::optional<LRESULT> {
            if (message == WM_ERASEBKGND) {
                auto it = eraseAnswers.find(w);
                return it == eraseAnswers.end() ? 1 : it->second;
            }
            if (message != WM_PAINT) {
                return std::nullopt;
            }
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(w, &ps);
            paints.push_back(PaintRecord{w, ps.rcPaint, dc, CurrentPaintContext()});
            auto it = colours.find(w);
            if (it != colours.end() && CurrentPaintContext()) {
                cairo_t* cr = CurrentPaintContext();
                cairo_set_source_rgb(cr, ((it->second >> 16) & 0xFF) / 255.0,
                                     ((it->second >> 8) & 0xFF) / 255.0, (it->second & 0xFF) / 255.0);
                cairo_paint(cr);
            }
            EndPaint(w, &ps);
            return 0;
        };
    }

    std::vector<PaintRecord> paints;
};
} // namespace

TEST_F(PaintAndInputTest, InvalidationPaintsInTheNextPassParentsFirst) {
    HWND top = CreateTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 100);
    HWND left = CreateChild(top, 1, 0, 0, 100, 100);
    HWND right = CreateChild(top, 2, 100, 0, 100, 100);
    HWND inner = CreateChild(right, 3, 10, 10, 20, 20);
    CreateChild(top, 4, 0, 0, 200, 100, WS_CHILD); // hidden: never painted
    PaintInColours({});
    ASSERT_TRUE(RunUntil([&] { return !paints.empty(); })) << "the first pass after showing";
    // A real display may expose the new window more than once while it maps;
    // let those passes finish before the invalidation under test.
    for (int quiet = 0, rounds = 0; quiet < 3 && rounds < 100; ++rounds) {
        const std::size_t before = paints.size();
        ProcessRunLoopFor(20);
        quiet = paints.size() == before ? quiet + 1 : 0;
    }
    paints.clear();
    log.clear();

    RECT r{5, 5, 15, 15};
    EXPECT_EQ(InvalidateRect(right, &r, FALSE), 1);
    EXPECT_TRUE(log.empty()) << "invalidation never draws at once";
    ASSERT_TRUE(RunUntil([&] { return paints.size() >= 3; }));
    ProcessRunLoopFor(0);
    std::vector<HWND> painted;
    for (const PaintRecord& p : paints) {
        painted.push_back(p.window);
    }
    EXPECT_EQ(painted, (std::vector<HWND>{top, right, inner})) << "only views meeting the dirty area";
    EXPECT_EQ(std::count(painted.begin(), painted.end(), left), 0);
    EXPECT_EQ(Filtered({WM_ERASEBKGND, WM_PAINT}).front(), std::make_pair(top, WM_ERASEBKGND));
    // rcPaint is the dirty area in each view's own coordinates.
    const RECT& rightRect = paints[1].rcPaint;
    EXPECT_EQ(rightRect.left, 5);
    EXPECT_EQ(rightRect.top, 5);
    EXPECT_EQ(rightRect.right, 15);
    EXPECT_EQ(rightRect.bottom, 15);
    const RECT& innerRect = paints[2].rcPaint;
    EXPECT_EQ(innerRect.left, 0);
    EXPECT_EQ(innerRect.right, 5);
    EXPECT_EQ(innerRect.bottom, 5);
    EXPECT_EQ(CurrentPaintContext(), nullptr) << "no context outside a pass";
}

TEST_F(PaintAndInputTest, PaintingLandsInTheViewAndEraseZeroShowsGrey) {
    if (usingGtk) {
        GTEST_SKIP() << "reads the offscreen backing store";
    }
    HWND top = CreateTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 120, 60);
    HWND child = CreateChild(top, 1, 20, 10, 40, 30);
    HWND greyChild = CreateChild(top, 2, 70, 10, 40, 30);
    PaintInColours({{top, 0x0000FF}, {child, 0xFF0000}}, {{greyChild, 0}});
    auto* platform = static_cast<OffscreenWindow*>(AsOwnWindow(top)->cocoaWindow.window);
    ProcessRunLoopFor(0);
    cairo_surface_t* surface = platform->Surface();
    EXPECT_EQ(RgbAt(surface, 5, 5), 0x0000FFu);
    EXPECT_EQ(RgbAt(surface, 20, 10), 0xFF0000u) << "the child's origin";
    EXPECT_EQ(RgbAt(surface, 59, 39), 0xFF0000u);
    EXPECT_EQ(RgbAt(surface, 60, 40), 0x0000FFu) << "clipped to the child's bounds";
    EXPECT_EQ(RgbAt(surface, 80, 20), 0xECECECu) << "erase answered 0: the window grey";

    // At twice the scale the same drawing covers twice the pixels.
    platform->SetBackingScale(2.0f);
    ProcessRunLoopFor(0);
    surface = platform->Surface();
    EXPECT_EQ(cairo_image_surface_get_width(surface), 240);
    EXPECT_EQ(RgbAt(surface, 41, 21), 0xFF0000u);
    EXPECT_EQ(RgbAt(surface, 39, 21), 0x0000FFu);
}

TEST_F(PaintAndInputTest, RenderWindowPaintsHiddenWindowsToo) {
    if (usingGtk) {
        GTEST_SKIP() << "renders offscreen windows only";
    }
    HWND top = CreateTopLevel(WS_OVERLAPPEDWINDOW, 30, 20);
    PaintInColours({{top, 0x00FF00}});
    cairo_surface_t* surface = RenderWindow(top);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(RgbAt(surface, 29, 19), 0x00FF00u);
    EXPECT_EQ(RenderWindow(CreateChild(top, 1, 0, 0, 5, 5)), nullptr);
}

TEST_F(PaintAndInputTest, AnExceptionWhilePaintingReachesTheRunLoopCaller) {
    HWND top = CreateTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 30, 20);
    ProcessRunLoopFor(0);
    bool thrown = false;
    handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_PAINT && !thrown) {
            thrown = true;
            throw std::runtime_error("paint failed");
        }
        return std::nullopt;
    };
    InvalidateRect(top, nullptr, FALSE);
    bool caught = false;
    for (int i = 0; i < 200 && !caught; ++i) {
        try {
            ProcessRunLoopFor(5);
        } catch (const std::runtime_error&) {
            caught = true;
        }
    }
    EXPECT_TRUE(caught);
}

TEST_F(PaintAndInputTest, DeviceContextsComeFromTheFactoryHook) {
    HWND top = CreateTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 50);
    PaintInColours({});
    // What each step of a pass saw: the erase step's context (live while it
    // runs), and the contexts the factory made while WM_PAINT ran and how
    // many were still alive when it began.
    std::vector<FakeDC> eraseDCs;
    std::vector<std::size_t> madeDuringPaint;
    std::vector<int> liveWhenPaintBegan;
    auto paintHandler = handler;
    handler = [&](HWND w, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
        if (message == WM_ERASEBKGND) {
            auto* fake = reinterpret_cast<FakeDC*>(wParam);
            EXPECT_NE(fake, nullptr) << "the erase step gets a context from the factory";
            if (fake) {
                eraseDCs.push_back(*fake);
            }
            EXPECT_EQ(liveDCs, fake ? 1 : 0);
            return 1;
        }
        if (message != WM_PAINT) {
            return paintHandler(w, message, wParam, lParam);
        }
        liveWhenPaintBegan.push_back(liveDCs);
        const std::size_t before = madeCount;
        auto answer = paintHandler(w, message, wParam, lParam);
        madeDuringPaint.push_back(madeCount - before);
        return answer;
    };
    SetPaintDCFactory(MakeFakeDC, FreeFakeDC);
    InvalidateRect(top, nullptr, FALSE);
    ASSERT_TRUE(RunUntil([&] { return !paints.empty(); }));
    ASSERT_FALSE(eraseDCs.empty());
    EXPECT_NE(eraseDCs[0].cr, nullptr) << "made on the pass's own context";
    EXPECT_EQ(eraseDCs[0].cr, paints[0].cr);
    EXPECT_NE(paints[0].dc, nullptr);
    ASSERT_FALSE(madeDuringPaint.empty());
    EXPECT_EQ(liveWhenPaintBegan[0], 0) << "the erase step frees its context before WM_PAINT";
    EXPECT_EQ(madeDuringPaint[0], 1u) << "BeginPaint makes its own context through the factory";
    EXPECT_EQ(liveDCs, 0) << "EndPaint frees its context";
}

TEST_F(PaintAndInputTest, FrameChangesReportOnce) {
    HWND top = CreateTopLevel(WS_OVERLAPPEDWINDOW, 200, 100);
    HWND child = CreateChild(top, 1, 0, 0, 50, 50);
    auto* view = AsNavigatorView(GetViewFromHWND(child));
    struct Case {
        FrameRect frame;
        std::vector<UINT> expected;
        UINT flags;
    };
    const Case cases[] = {
        {{10, 10, 50, 50}, {WM_WINDOWPOSCHANGED, WM_MOVE}, SWP_NOSIZE},
        {{10, 10, 60, 70}, {WM_WINDOWPOSCHANGED, WM_SIZE}, SWP_NOMOVE},
        {{0, 0, 10, 10}, {WM_WINDOWPOSCHANGED, WM_SIZE, WM_MOVE}, 0},
        {{0, 0, 10, 10}, {}, 0},
    };
    for (const Case& c : cases) {
        log.clear();
        UINT flags = 99;
        handler = [&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
            if (message == WM_WINDOWPOSCHANGED) {
                flags = reinterpret_cast<WINDOWPOS*>(lParam)->flags;
            }
            return std::nullopt;
        };
        view->SetFrame(c.frame);
        EXPECT_EQ(MessagesOf(child), c.expected);
        if (!c.expected.empty()) {
            EXPECT_EQ(flags, c.flags);
        }
    }
    handler = nullptr;
    view->SetBypassMessages(true);
    log.clear();
    view->SetFrame(FrameRect{1, 2, 3, 4});
    EXPECT_TRUE(log.empty());

    // The desktop resizing a top-level reaches its procedure as a size change.
    log.clear();
    PlatformWindow* platform = AsOwnWindow(top)->cocoaWindow.window;
    FrameRect bigger = platform->Frame();
    bigger.width += 40;
    platform->FrameChangedByPlatform(bigger);
    EXPECT_EQ(MessagesOf(top), (std::vector<UINT>{WM_WINDOWPOSCHANGED, WM_SIZE}));
    RECT client;
    GetClientRect(top, &client);
    EXPECT_EQ(client.right, static_cast<LONG>(bigger.width));
}

TEST_F(PaintAndInputTest, ClicksBecomeButtonMessages) {
    HWND top = CreateTopLevel(WS_OVERLAPPEDWINDOW, 200, 100);
    HWND child = CreateChild(top, 1, 50, 20, 100, 50);
    ViewBase* root = AsView(GetViewFromHWND(top));
    log.clear();
    RouteMouseEvent(root, MouseEventType::LeftDown, 60, 30, 1, 0);
    RouteMouseEvent(root, MouseEventType::LeftUp, 60, 30, 1, 0);
    RouteMouseEvent(root, MouseEventType::LeftDown, 60, 30, 2, 0);
    RouteMouseEvent(root, MouseEventType::LeftUp, 60, 30, 2, 0);
    EXPECT_EQ(Filtered({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK}),
              (std::vector<std::pair<HWND, UINT>>{{child, WM_LBUTTONDOWN},
                                                  {child, WM_LBUTTONUP},
                                                  {child, WM_LBUTTONDOWN},
                                                  {child, WM_LBUTTONUP},
                                                  {child, WM_LBUTTONDBLCLK}}));
    const LoggedMessage& down = log[1];
    EXPECT_EQ(down.message, WM_LBUTTONDOWN);
    EXPECT_EQ(LOWORD(down.lParam), 10);
    EXPECT_EQ(HIWORD(down.lParam), 10);

    // A drag keeps going to the view that took the press, with wParam 1.
    log.clear();
    RouteMouseEvent(root, MouseEventType::LeftDown, 60, 30, 1, 0);
    RouteMouseEvent(root, MouseEventType::Moved, 10, 5, 0, 0);
    RouteMouseEvent(root, MouseEventType::LeftUp, 10, 5, 1, 0);
    auto moves = Filtered({WM_MOUSEMOVE});
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].first, child);
    const LoggedMessage& move =
        *std::find_if(log.begin(), log.end(), [](auto& m) { return m.message == 512; });
    EXPECT_EQ(move.wParam, 1u);
    EXPECT_EQ(static_cast<std::int16_t>(LOWORD(move.lParam)), -40) << "outside the view, sign kept";

    // Right click: the button message, then the context menu with the screen point.
    log.clear();
    RouteMouseEvent(root, MouseEventType::RightDown, 60, 30, 1, 0);
    auto menu = std::find_if(log.begin(), log.end(), [](auto& m) { return m.message == WM_CONTEXTMENU; });
    ASSERT_NE(menu, log.end());
    EXPECT_EQ(menu[-1].message, WM_RBUTTONDOWN);
    EXPECT_EQ(menu->wParam, reinterpret_cast<WPARAM>(child));
    const FrameRect screen = AsOwnWindow(top)->cocoaWindow.window->Frame();
    EXPECT_EQ(LOWORD(menu->lParam), static_cast<WORD>(screen.x + 60));
    EXPECT_EQ(HIWORD(menu->lParam), static_cast<WORD>(screen.y + 30));
    RouteMouseEvent(root, MouseEventType::RightUp, 60, 30, 1, 0);

    // Leaving the child's area announces WM_MOUSELEAVE to it.
    RouteMouseEvent(root, MouseEventType::Moved, 60, 30, 0, 0);
    log.clear();
    RouteMouseEvent(root, MouseEventType::Moved, 5, 5, 0, 0);
    EXPECT_EQ(Filtered({WM_MOUSELEAVE, WM_MOUSEMOVE}),
              (std::vector<std::pair<HWND, UINT>>{{child, WM_MOUSELEAVE}, {top, WM_MOUSEMOVE}}));
}

TEST_F(PaintAndInputTest, CaptureRedirectsMouseMessages) {
    HWND top = CreateTopLevel(WS_OVERLAPPEDWINDOW, 200, 100);
    HWND a = CreateChild(top, 1, 0, 0, 50, 50);
    HWND b = CreateChild(top, 2, 100, 20, 50, 50);
    SetCapture(b);
    log.clear();
    RouteMouseEvent(AsView(GetViewFromHWND(top)), MouseEventType::Moved, 10, 30, 0, 0);
    ASSERT_EQ(Filtered({WM_MOUSEMOVE}), (std::vector<std::pair<HWND, UINT>>{{b, WM_MOUSEMOVE}}));
    const LoggedMessage& move = log.back();
    EXPECT_EQ(static_cast<std::int16_t>(LOWORD(move.lParam)), -90) << "in the capture window's coordinates";
    EXPECT_EQ(static_cast<std::int16_t>(HIWORD(move.lParam)), 10);
    (void)a;
}

TEST_F(PaintAndInputTest, HitTestCanPassToTheParentOrClaimTheClickAsCaption) {
    HWND top = CreateTopLevel(WS_OVERLAPPEDWINDOW, 200, 100);
    HWND child = CreateChild(top, 1, 0, 0, 50, 50);
    LRESULT topAnswer = HTCLIENT;
    handler = [&](HWND w, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_NCHITTEST) {
            return w == child ? HTTRANSPARENT : topAnswer;
        }
        return std::nullopt;
    };
    ViewBase* root = AsView(GetViewFromHWND(top));
    log.clear();
    RouteMouseEvent(root, MouseEventType::LeftDown, 10, 10, 1, 0);
    RouteMouseEvent(root, MouseEventType::LeftUp, 10, 10, 1, 0);
    EXPECT_EQ(Filtered({WM_NCHITTEST, WM_LBUTTONDOWN}),
              (std::vector<std::pair<HWND, UINT>>{
                  {child, WM_NCHITTEST}, {top, WM_NCHITTEST}, {child, WM_LBUTTONDOWN}}));
    topAnswer = HTCAPTION;
    log.clear();
    RouteMouseEvent(root, MouseEventType::LeftDown, 10, 10, 1, 0);
    RouteMouseEvent(root, MouseEventType::LeftUp, 10, 10, 1, 0);
    EXPECT_EQ(Filtered({WM_NCHITTEST, WM_LBUTTONDOWN}),
              (std::vector<std::pair<HWND, UINT>>{{child, WM_NCHITTEST}, {top, WM_NCHITTEST}}))
        << "a click on a caption is not the window's: no procedure sees its button-down";
}

// Every desktop event reaches the procedures through the guard: an exception
// thrown while the pointer leaves a window is rethrown by the run loop
// rather than unwound through GTK.
TEST_F(PaintAndInputTest, AnExceptionOnLeavingAWindowReachesTheRunLoop) {
    if (!usingGtk) {
        GTEST_SKIP() << "a desktop event of the GTK backend";
    }
    HWND top = CreateTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 100);
    CreateChild(top, 1, 0, 0, 50, 50);
    AsOwnWindow(top)->cocoaWindow.window->SetTitle("Leave test");
    GtkWidget* area = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
        if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(item->data)), "Leave test") == 0) {
            // The content's drawing area sits below a menu bar's box and an
            // overlay for toolkit widgets.
            area = gtk_bin_get_child(GTK_BIN(item->data));
            while (area && GTK_IS_CONTAINER(area) && !GTK_IS_DRAWING_AREA(area)) {
                GList* children = gtk_container_get_children(GTK_CONTAINER(area));
                GtkWidget* next = nullptr;
                for (GList* child = children; child; child = child->next) {
                    GtkWidget* widget = GTK_WIDGET(child->data);
                    if (GTK_IS_DRAWING_AREA(widget) || GTK_IS_OVERLAY(widget)) {
                        next = widget;
                        break;
                    }
                }
                g_list_free(children);
                area = next;
            }
        }
    }
    g_list_free(toplevels);
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_realized(area) != FALSE; }));
    // The pointer is over the child.
    RouteMouseEvent(AsView(GetViewFromHWND(top)), MouseEventType::Moved, 10, 10, 0, 0);
    handler = [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_MOUSELEAVE) {
            throw std::runtime_error("leave failed");
        }
        return std::nullopt;
    };
    GdkEvent* leave = gdk_event_new(GDK_LEAVE_NOTIFY);
    leave->crossing.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(area)));
    leave->crossing.x = -5;
    leave->crossing.y = -5;
    gdk_event_set_device(leave,
                         gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(area, leave);
    gdk_event_free(leave);
    EXPECT_THROW(ProcessRunLoopFor(0), std::runtime_error);
}

TEST_F(PaintAndInputTest, WheelAndMagnifyTravelAsTheGestureMessage) {
    HWND top = CreateTopLevel(WS_OVERLAPPEDWINDOW, 200, 100);
    HWND child = CreateChild(top, 1, 0, 0, 50, 50);
    QuendraMouseXyzWheel seen{};
    LRESULT answer = 0;
    handler = [&](HWND w, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_QUENDRA_MOUSEXYZWHEEL && w == child) {
            seen = *reinterpret_cast<QuendraMouseXyzWheel*>(wParam);
            return answer;
        }
        return std::nullopt;
    };
    ViewBase* root = AsView(GetViewFromHWND(top));
    int platformEvent = 0;
    RouteScrollWheel(root, 10, 10, 1.5, -2.5, 0, true, &platformEvent);
    EXPECT_EQ(seen.kind, 0);
    EXPECT_EQ(seen.precise, 1);
    EXPECT_EQ(seen.dx, 1.5);
    EXPECT_EQ(seen.dy, -2.5);
    EXPECT_EQ(GetCurrentScrollEventRef(), &platformEvent) << "a zero answer leaves the event reachable";
    answer = 1;
    RouteScrollWheel(root, 10, 10, 0, 1, 0, false, &platformEvent);
    EXPECT_EQ(GetCurrentScrollEventRef(), nullptr);
    RouteMagnify(root, 10, 10, 0.25);
    EXPECT_EQ(seen.kind, 1);
    EXPECT_EQ(seen.zoom, 0.25);
}
