// Placement, ordering and visibility of windows, coordinates, cursors and
// tooltips of child views, full screen for one view, and the small services
// around top-level windows.

#include "PaneShim/WindowLayer/WindowServices.h"
#include "PaneShim/Drawing/GdiCursor.h"
#include "PaneShim/Drawing/GdiObjects.h"
#include "PaneShim/Drawing/Hdc.h"
#include "PaneShim/WindowLayer/Backend.h"
#include "PaneShim/WindowLayer/BackendOffscreen.h"
#include "PaneShim/WindowLayer/Dialogs.h"
#include "PaneShim/WindowLayer/ResourceDialogs.h"
#include "PaneShim/WindowLayer/TestInput.h"
#include "PaneShim/WindowLayer/WindowEvents.h"
#include "PaneShim/WindowLayer/WindowPlacement.h"
#include "PaneShim/WindowLayer/tests/WindowCoreTestSupport.h"

#include <cairo.h>
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace {
using WindowServicesTest = WindowCoreTest;

std::vector<int> ChildIds(HWND parent) {
    std::vector<int> ids;
    for (ViewBase* v : AsView(GetViewFromHWND(parent))->Subviews()) {
        ids.push_back(v->Tag());
    }
    return ids;
}
} // namespace

TEST_F(WindowServicesTest, ScreenAndClientPointsConvertBothWays) {
    HWND top = CreateTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 200);
    HWND child = CreateChild(top, 1, 40, 30, 100, 100);
    ProcessRunLoopFor(usingGtk ? 100 : 0);
    for (const POINT start : {POINT{0, 0}, POINT{7, 9}, POINT{-5, 120}}) {
        POINT p = start;
        ASSERT_TRUE(ClientToScreen(child, &p));
        POINT viaTop = start;
        viaTop.x += 40;
        viaTop.y += 30;
        ClientToScreen(top, &viaTop);
        EXPECT_EQ(p.x, viaTop.x);
        EXPECT_EQ(p.y, viaTop.y);
        ASSERT_TRUE(ScreenToClient(child, &p));
        EXPECT_EQ(p.x, start.x);
        EXPECT_EQ(p.y, start.y);
    }
    POINT p{1, 1};
    EXPECT_FALSE(ClientToScreen(nullptr, &p));
    POINT q{5, 6};
    ASSERT_TRUE(ClientToClient(child, top, &q));
    EXPECT_EQ(q.x, 45);
    EXPECT_EQ(q.y, 36);
}

TEST_F(WindowServicesTest, SetWindowPosMovesSizesAndOrders) {
    HWND top = CreateTopLevel(WS_OVERLAPPEDWINDOW, 300, 200);
    HWND a = CreateChild(top, 1, 0, 0, 10, 10);
    HWND b = CreateChild(top, 2, 0, 0, 10, 10);
    HWND c = CreateChild(top, 3, 0, 0, 10, 10);
    log.clear();
    EXPECT_EQ(SetWindowPos(a, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE), 1);
    EXPECT_EQ(ChildIds(top), (std::vector<int>{2, 3, 1})) << "a null insert-after puts it on top";
    EXPECT_TRUE(Filtered({WM_WINDOWPOSCHANGED}).empty()) << "only the order changed";
    SetWindowPos(b, nullptr, 5, 6, 70, 80, SWP_NOZORDER);
    RECT r{};
    ASSERT_TRUE(DoGetChildRect(b, &r));
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.bottom, 86);
    EXPECT_EQ(Filtered({WM_WINDOWPOSCHANGED}).size(), 1u);
    SetWindowPos(b, nullptr, 9, 9, 1, 1, SWP_NOZORDER | SWP_NOSIZE);
    DoGetChildRect(b, &r);
    EXPECT_EQ(r.left, 9);
    EXPECT_EQ(r.right - r.left, 70) << "the size is kept";

    SetWindowPos(top, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    RECT screen{};
    GetWindowRect(top, &screen);
    EXPECT_EQ(screen.left, 0);
    EXPECT_EQ(screen.top, 0) << "the top-left of the main screen";

    // A view below the anchor ends one place further up than directly above it.
    SetMacChildWindowOrder(c, nullptr); // 2 1 3
    // b goes one past a's index before b left: 1 3 2, not 1 2 3.
    SetMacChildWindowOrder(b, a);
    EXPECT_EQ(ChildIds(top), (std::vector<int>{1, 3, 2}));
    SetMacChildWindowOrder(a, CreateTopLevel()); // not a sibling: nothing
    EXPECT_EQ(ChildIds(top), (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(ScrollWindow(top, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(ScrollWindow(top, 3, 4, nullptr, nullptr), 1);
    DoGetChildRect(a, &r);
    EXPECT_EQ(r.left, 3);
    EXPECT_EQ(r.top, 4);
}

TEST_F(WindowServicesTest, ShowWindowCommands) {
    HWND top = CreateTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100);
    HWND child = CreateChild(top, 1, 0, 0, 10, 10);
    for (int command = 0; command <= 10; ++command) {
        ShowWindow(child, SW_SHOW);
        ShowWindow(child, command);
        const bool hidden = command == 0 || command == 2 || command == 8 || command == 10;
        EXPECT_EQ(IsWindowVisible(child), !hidden) << command;
    }
    ShowWindow(child, SW_SHOW);
    PlatformWindow* host = GetNSWindowFromHWND(top);
    ShowWindow(top, 8);
    EXPECT_TRUE(host->IsVisible()) << "8 leaves a top-level window alone";
    ShowWindow(top, SW_HIDE);
    EXPECT_FALSE(host->IsVisible());
    EXPECT_EQ(ShowWindow(nullptr, SW_SHOW), 0);
    EXPECT_TRUE(IsWindowVisible(child)) << "visibility of the view itself, not of the window";
    ShowWindow(top, SW_SHOW);
    EXPECT_TRUE(host->IsVisible());
}

TEST_F(WindowServicesTest, ChildViewsGiveThePointerTheirCursorAndTooltip) {
    HWND top = CreateTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 200);
    HWND plain = CreateChild(top, 1, 0, 0, 100, 100);
    HWND tipped = CreateChild(top, 2, 150, 0, 100, 100);
    HWND asking = CreateChild(top, 3, 0, 120, 100, 60);
    HCURSOR hand = Quendra::Gdi::LoadCursor(nullptr, reinterpret_cast<const char*>(32649));
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(SetClassLongPtr(tipped, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(hand)), 0);
    EXPECT_EQ(SetClassLongPtr(plain, -16, reinterpret_cast<LONG_PTR>(hand)), 0);
    CreateTooltipForWindow(tipped, "Gain");
    CreateDynamicTooltipForWindow(asking, top);
    handler = [&](HWND window, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (window == top && message == WM_NOTIFY) {
            struct Record {
                NMHDR hdr;
                char* text;
                char buffer[80];
                HINSTANCE instance;
            };
            auto* record = reinterpret_cast<Record*>(lParam);
            EXPECT_EQ(record->hdr.hwndFrom, asking);
            record->text = const_cast<char*>("Pan");
            record->instance = nullptr;
            return 0;
        }
        return std::nullopt;
    };
    ProcessRunLoopFor(usingGtk ? 100 : 0);
    PlatformWindow* host = GetNSWindowFromHWND(top);
    ViewBase* root = AsView(GetViewFromHWND(top));
    struct Case {
        double x, y;
        const CursorImpl* cursor;
        const char* tooltip;
    };
    for (const Case& c : {Case{200, 50, hand, "Gain"}, Case{50, 50, nullptr, ""},
                          Case{50, 150, nullptr, "Pan"}, Case{200, 50, hand, "Gain"}}) {
        RouteMouseEvent(root, MouseEventType::Moved, c.x, c.y, 0, 0);
        EXPECT_EQ(host->Cursor(), c.cursor) << c.x << "," << c.y;
        EXPECT_EQ(host->TooltipText(), c.tooltip) << c.x << "," << c.y;
    }
    DeleteTooltipFromWindow(tipped);
    RouteMouseEvent(root, MouseEventType::Moved, 50, 50, 0, 0);
    RouteMouseEvent(root, MouseEventType::Moved, 200, 50, 0, 0);
    EXPECT_EQ(host->TooltipText(), "");
}

TEST_F(WindowServicesTest, FullScreenForOneViewAndBack) {
    HWND top = CreateTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 200);
    HWND child = CreateChild(top, 1, 10, 20, 100, 50);
    ViewBase* view = AsView(GetViewFromHWND(child));
    const std::size_t windowsBefore = OpenPlatformWindows().size();
    FullscreenInfo info;
    FullScreenToggle(child, true, info);
    ASSERT_NE(info.window, nullptr);
    EXPECT_NE(view->RootView()->HostWindow(), GetNSWindowFromHWND(top));
    EXPECT_EQ(GetFocus(), child);
    FullScreenToggle(child, false, info);
    EXPECT_EQ(info.window, nullptr);
    EXPECT_TRUE(IsChild(top, child));
    EXPECT_EQ(view->Frame(), (FrameRect{10, 20, 100, 50}));
    ProcessRunLoopFor(0);
    EXPECT_EQ(OpenPlatformWindows().size(), windowsBefore) << "the full-screen window is closed";
    FullScreenToggle(child, false, info); // nothing to undo
}

TEST_F(WindowServicesTest, WindowStateEnablingAndTheForegroundWindow) {
    HWND top = CreateTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 200);
    HWND child = CreateChild(top, 1, 0, 0, 10, 10);
    EXPECT_TRUE(IsWindowEnabled(child));
    log.clear();
    EnableWindow(child, 0);
    EXPECT_FALSE(IsWindowEnabled(child));
    EXPECT_EQ(Filtered({WM_ENABLE}).size(), 1u);
    EXPECT_FALSE(IsIconic(top));
    EXPECT_FALSE(IsZoomed(nullptr));
    EXPECT_EQ(GetForegroundWindowTopLevel(), top);
    WINDOWPLACEMENT placement{};
    ASSERT_TRUE(GetWindowPlacement(top, &placement));
    EXPECT_EQ(placement.rcNormalPosition.right - placement.rcNormalPosition.left, 300);
    CocoaBindings bindings{};
    ASSERT_TRUE(GetCocoaBindings(child, &bindings));
    EXPECT_EQ(bindings.window, GetNSWindowFromHWND(top));
    EXPECT_FALSE(GetCocoaBindings(nullptr, &bindings));
}

TEST_F(WindowServicesTest, ACaptionDoubleClickTogglesZoom) {
    HWND top = CreateTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 200);
    handler = [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        return message == WM_NCHITTEST ? std::optional<LRESULT>(HTCAPTION) : std::nullopt;
    };
    ViewBase* root = AsView(GetViewFromHWND(top));
    RouteMouseEvent(root, MouseEventType::LeftDown, 50, 5, 2, 0);
    RouteMouseEvent(root, MouseEventType::LeftUp, 50, 5, 2, 0);
    EXPECT_TRUE(IsZoomed(top)) << "the desktop's default: toggle maximize";
    RouteMouseEvent(root, MouseEventType::LeftDown, 50, 5, 2, 0);
    RouteMouseEvent(root, MouseEventType::LeftUp, 50, 5, 2, 0);
    EXPECT_FALSE(IsZoomed(top));
}

TEST_F(WindowServicesTest, UserMovesAreReportedWithTheNewTopLeft) {
    HWND top = CreateTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 200);
    PlatformWindow* host = GetNSWindowFromHWND(top);
    log.clear();
    host->FrameChangedByPlatform(FrameRect{321, 123, 300, 200});
    PlatformWindowMovedByUser(host);
    ASSERT_EQ(Filtered({WM_QUENDRA_WINDOW_MOVING}).size(), 1u);
    EXPECT_EQ(LOWORD(log.back().wParam), 321);
    EXPECT_EQ(HIWORD(log.back().wParam), 123);
    EXPECT_EQ(log.back().lParam, 0);
}

TEST(WindowServicesFiles, HighResolutionTwinsSharedFoldersAndTheInstaller) {
    const std::string dir = std::string(g_get_tmp_dir()) + "/quendra-retina-" + std::to_string(getpid());
    g_mkdir_with_parents(dir.c_str(), 0700);
    std::ofstream(dir + "/knob.png") << "x";
    std::ofstream(dir + "/knob@2x.png") << "x";
    std::ofstream(dir + "/only@2x.png") << "x";
    struct Case {
        std::string path;
        std::string expected;
    };
    for (const Case& c :
         {Case{dir + "/knob.png", dir + "/knob.png"}, Case{dir + "/only.png", dir + "/only@2x.png"},
          Case{dir + "/none.png", dir + "/none.png"}}) {
        std::string path = c.path;
        float scale = 1.0f;
        CheckBitmapForRetina(path, &scale);
        EXPECT_EQ(path, c.expected);
        EXPECT_EQ(scale, 1.0f) << "a normal display";
    }
    for (const char* name : {"/knob.png", "/knob@2x.png", "/only@2x.png"}) {
        std::remove((dir + name).c_str());
    }
    rmdir(dir.c_str());

    setenv("HOME", "/home/tester", 1);
    EXPECT_EQ(GetSandboxedSharedFolder("Loops"), "/home/tester/Music/Loops");
    std::string image = "/tmp/Quendra.dmg";
    EXPECT_NE(GetQuendraInstallerFilename(image), 0);
    EXPECT_EQ(image, "/tmp/Quendra.dmg");
    EXPECT_EQ(GetIOSSystemVersion(), -1.0);
}

namespace {
// A painter that fills its layer in one colour and counts its calls.
class FillPainter : public QuendraViewLayerDelegate {
public:
    explicit FillPainter(COLORREF colour) : colour_(colour) {}
    void OnLayerPaint(HDC dc, RECT& frame) override {
        ++paints;
        lastFrame = frame;
        const RECT all{0, 0, frame.right - frame.left, frame.bottom - frame.top};
        HBRUSH brush = Quendra::Gdi::CreateSolidBrush(colour_);
        Quendra::Gdi::FillRect(dc, &all, brush);
        Quendra::Gdi::DeleteObject(brush);
    }
    int paints = 0;
    RECT lastFrame{};

private:
    COLORREF colour_;
};

std::uint32_t PixelAt(cairo_surface_t* surface, int x, int y) {
    cairo_surface_flush(surface);
    const auto* data = cairo_image_surface_get_data(surface);
    return *reinterpret_cast<const std::uint32_t*>(data + y * cairo_image_surface_get_stride(surface) +
                                                   x * 4) &
           0xFFFFFF;
}
} // namespace

TEST_F(WindowServicesTest, LayersPaintUnderAndAboveTheChildren) {
    if (usingGtk) {
        return; // pixels are read from the offscreen backend
    }
    HWND top = CreateTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 60);
    HWND child = CreateChild(top, 1, 10, 10, 20, 20);
    handler = [&](HWND w, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_ERASEBKGND) {
            return 1;
        }
        if (message == WM_PAINT && w == child) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(w, &ps);
            const RECT all{0, 0, 20, 20};
            HBRUSH white = Quendra::Gdi::CreateSolidBrush(RGB(255, 255, 255));
            Quendra::Gdi::FillRect(dc, &all, white);
            Quendra::Gdi::DeleteObject(white);
            EndPaint(w, &ps);
            return 0;
        }
        return std::nullopt;
    };
    FillPainter under(RGB(255, 0, 0));
    FillPainter above(RGB(0, 0, 255));
    void* base = CreateLayerForView(top, &under, false, false, 0, 0, 0);
    void* overlay = CreateLayerForView(top, &above, false, false, 5, 0, 0);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(CreateLayerForView(nullptr, &under, false, false, 0, 0, 0), nullptr);
    cairo_surface_t* pixels = RenderWindow(top);
    EXPECT_GE(under.paints, 1);
    EXPECT_EQ(under.lastFrame.right, 100);
    EXPECT_EQ(PixelAt(pixels, 50, 50), 0x0000FFu) << "the further layer is on top";
    // A fade runs on the layer's drawing and ends at the layer's own opacity.
    FadeOutAnimation(overlay, 0.4);
    ProcessRunLoopFor(150);
    pixels = RenderWindow(top);
    EXPECT_NE(PixelAt(pixels, 50, 50), 0x0000FFu) << "fading: the layer below shows through";
    ProcessRunLoopFor(400);
    pixels = RenderWindow(top);
    EXPECT_EQ(PixelAt(pixels, 50, 50), 0x0000FFu) << "back at full opacity after the fade";
    QuendraLayerRelease(overlay);
    pixels = RenderWindow(top);
    EXPECT_EQ(PixelAt(pixels, 50, 50), 0xFF0000u) << "the view's own layer";
    EXPECT_EQ(PixelAt(pixels, 15, 15), 0xFFFFFFu) << "children above the view's own layer";
    QuendraLayerRelease(base);
}

TEST(WindowDrawingCalls, EdgesAndFrameControls) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 40);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    HDC dc = CreateDCForCairo(cr, 1.0f);
    RECT box{0, 0, 40, 40};
    EXPECT_EQ(DrawEdge(dc, &box, 0, 8 | 1), 1);
    RECT arrow{10, 10, 30, 30};
    EXPECT_EQ(DrawFrameControl(dc, &arrow, 3, 1), 0); // down
    ReleaseDCForCairo(dc);
    cairo_destroy(cr);
    EXPECT_EQ(PixelAt(surface, 20, 39), 0xC0C0C0u) << "the bottom edge";
    EXPECT_EQ(PixelAt(surface, 0, 20), 0xC0C0C0u) << "the left edge";
    EXPECT_EQ(PixelAt(surface, 20, 0), 0xFFFFFFu) << "no top edge asked for";
    EXPECT_NE(PixelAt(surface, 20, 14), 0xFFFFFFu) << "inside the triangle pointing down";
    EXPECT_EQ(PixelAt(surface, 13, 26), 0xFFFFFFu) << "outside it";
    cairo_surface_destroy(surface);
}
