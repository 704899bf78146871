// Windows painting through the drawing layer: device contexts from the
// drawing pass, Graphics on the pass's context, GetDC, captures and
// invalidation by region, on whichever backend the fixture runs.

#include "PaneShim/Drawing/GdiObjects.h"
#include "PaneShim/Drawing/GdiText.h"
#include "PaneShim/Drawing/Graphics.h"
#include "PaneShim/Drawing/Hdc.h"
#include "PaneShim/Drawing/tests/SurfacePixels.h"
#include "PaneShim/WindowLayer/BackendOffscreen.h"
#include "PaneShim/WindowLayer/PaintDC.h"
#include "PaneShim/WindowLayer/tests/WindowCoreTestSupport.h"

#include <cairo.h>

#include <cstdint>
#include <memory>

using namespace Quendra::Gdi;

namespace {
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);

// 0xRRGGBB of the pixel at point (x, y) of a picture drawn at scale.
std::uint32_t PixelAt(cairo_surface_t* surface, double x, double y, double scale) {
    return DrawingTest::RgbAt(surface, static_cast<int>(x * scale), static_cast<int>(y * scale));
}

bool IsDark(std::uint32_t rgb) {
    return ((rgb >> 16) & 0xFF) < 0x80 && ((rgb >> 8) & 0xFF) < 0x80 && (rgb & 0xFF) < 0x80;
}

struct BitmapDeleter {
    void operator()(HBitmapImpl* b) const { DeleteObject(b); }
};
using BitmapPtr = std::unique_ptr<HBitmapImpl, BitmapDeleter>;

class WindowDrawingTest : public WindowCoreTest {
protected:
    void SetUp() override {
        WindowCoreTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        top = CreateTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 60);
        child = CreateChild(top, 1, 10, 10, 20, 10);
        handler = [this](HWND w, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message == WM_ERASEBKGND) {
                return 1;
            }
            if (message != WM_PAINT) {
                return std::nullopt;
            }
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(w, &ps);
            ++paints[w];
            if (onPaint) {
                onPaint(w, dc);
            }
            EndPaint(w, &ps);
            return 0;
        };
        ASSERT_TRUE(RunUntil([&] { return paints[child] > 0; })) << "the first pass after showing";
    }

    void TearDown() override {
        onPaint = nullptr;
        WindowCoreTest::TearDown();
    }

    // The parent: red, a blue square through Graphics moved by a transform,
    // black text below. The child: green everywhere it may draw.
    void PaintScene() {
        onPaint = [this](HWND w, HDC dc) {
            RECT everything{-1000, -1000, 1000, 1000};
            if (w == child) {
                HBRUSH green = CreateSolidBrush(kGreen);
                FillRect(dc, &everything, green);
                DeleteObject(green);
                return;
            }
            HBRUSH red = CreateSolidBrush(kRed);
            FillRect(dc, &everything, red);
            DeleteObject(red);
            {
                Quendra::UI::Graphics graphics(dc);
                graphics.TranslateTransform(50, 0);
                Quendra::UI::SolidBrush blue(Quendra::UI::Color(0, 0, 255));
                graphics.FillRectangle(&blue, 0.0f, 0.0f, 20.0f, 20.0f);
            }
            SetTextColor(dc, RGB(0, 0, 0));
            SetBkMode(dc, 1); // transparent
            RECT text{0, 30, 100, 60};
            DrawText(dc, "HHHHHHHH", -1, &text, DT_SINGLELINE);
        };
    }

    void ExpectScene(cairo_surface_t* picture, double scale) {
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(cairo_image_surface_get_width(picture), static_cast<int>(100 * scale));
        EXPECT_EQ(PixelAt(picture, 5, 5, scale), 0xFF0000u) << "parent fill";
        EXPECT_EQ(PixelAt(picture, 15, 15, scale), 0x00FF00u) << "child";
        EXPECT_EQ(PixelAt(picture, 35, 15, scale), 0xFF0000u) << "child clipped on the right";
        EXPECT_EQ(PixelAt(picture, 15, 25, scale), 0xFF0000u) << "child clipped below";
        EXPECT_EQ(PixelAt(picture, 55, 5, scale), 0x0000FFu) << "Graphics on the pass's context";
        EXPECT_EQ(PixelAt(picture, 45, 5, scale), 0xFF0000u) << "the transform moved the square";
        bool dark = false;
        for (int y = 30; y < 45 && !dark; ++y) {
            for (int x = 0; x < 60 && !dark; ++x) {
                dark = IsDark(PixelAt(picture, x + 0.5, y + 0.5, scale));
            }
        }
        EXPECT_TRUE(dark) << "DrawText left ink";
        EXPECT_EQ(PixelAt(picture, 95, 55, scale), 0xFF0000u) << "no ink beyond the text";
    }

    OffscreenWindow* Offscreen() const {
        return dynamic_cast<OffscreenWindow*>(AsOwnWindow(top)->cocoaWindow.window);
    }

    HWND top = nullptr;
    HWND child = nullptr;
    std::map<HWND, int> paints;
    std::function<void(HWND, HDC)> onPaint;
};

TEST_F(WindowDrawingTest, GdiAndGraphicsPaintTheWindowAtEachScale) {
    PaintScene();
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        if (OffscreenWindow* offscreen = Offscreen()) {
            offscreen->SetBackingScale(static_cast<float>(scale));
            ExpectScene(RenderWindow(top), scale);
        } else if (scale != 1.0) {
            continue; // the display decides the scale of a GTK window
        }
        const double windowScale = AsOwnWindow(top)->cocoaWindow.window->BackingScale();
        BitmapPtr shot(MacCreateScreenshot(child));
        ASSERT_NE(shot, nullptr) << "a child's screenshot is its whole window";
        ExpectScene(shot->image, windowScale);
    }
    EXPECT_EQ(CurrentContext(), nullptr) << "the pass leaves no current drawing context";
}

// Without a window the screenshot is the whole main screen: its size, at
// one pixel per point, with the windows on it where they stand.
TEST_F(WindowDrawingTest, AScreenshotOfNoWindowShowsTheMainScreen) {
    onPaint = [&](HWND w, HDC dc) {
        if (w == top) {
            RECT all{0, 0, 100, 60};
            HBRUSH red = CreateSolidBrush(kRed);
            FillRect(dc, &all, red);
            DeleteObject(red);
        }
    };
    InvalidateRect(top, nullptr, FALSE);
    ASSERT_TRUE(RunUntil([&] { return paints[top] > 0; }));
    const std::vector<ScreenInfo> screens = CurrentBackend().Screens();
    ASSERT_FALSE(screens.empty());
    const ::FrameRect screen = screens.front().frame;
    BitmapPtr shot(MacCreateScreenshot(nullptr));
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->width, static_cast<int>(screen.width));
    EXPECT_EQ(shot->height, static_cast<int>(screen.height));
    EXPECT_EQ(shot->scale, 1.0);
    EXPECT_EQ(shot->layer, nullptr);
    EXPECT_EQ(shot->pixels, nullptr);
    if (Offscreen()) {
        const ::FrameRect frame = AsOwnWindow(top)->cocoaWindow.window->Frame();
        const double x = frame.x - screen.x, y = frame.y - screen.y;
        EXPECT_EQ(PixelAt(shot->image, x + 50, y + 40, 1.0), 0xFF0000u) << "the window where it stands";
        EXPECT_EQ(PixelAt(shot->image, x + 99, y + 59, 1.0), 0xFF0000u);
        EXPECT_EQ(PixelAt(shot->image, x + 101, y + 30, 1.0), 0x000000u) << "the empty desktop beside it";
        EXPECT_EQ(PixelAt(shot->image, x - 1, y + 30, 1.0), 0x000000u);
    }
}

TEST_F(WindowDrawingTest, PaintContextsCarryTheBackingScale) {
    if (OffscreenWindow* offscreen = Offscreen()) {
        offscreen->SetBackingScale(2.0f);
    }
    const double scale = AsOwnWindow(top)->cocoaWindow.window->BackingScale();
    std::vector<double> scales;
    onPaint = [&](HWND, HDC dc) {
        ASSERT_NE(dc, nullptr);
        EXPECT_EQ(dc->native, CurrentPaintContext());
        EXPECT_EQ(CurrentContext(), CurrentPaintContext());
        scales.push_back(dc->scale);
    };
    BitmapPtr shot(MacCreateScreenshot(top));
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(scales, (std::vector<double>{scale, scale}));
    HDC plain = PaneShimCreateDC();
    SetupDCScaling(child, plain);
    EXPECT_EQ(plain->scale, scale);
    SetupDCScalingNoRetina(child, plain);
    EXPECT_EQ(plain->scale, 1.0);
    DeleteDC(plain);
}

TEST_F(WindowDrawingTest, GetDCDrawsOnlyInsideTheWindowsOwnPass) {
    // Between passes there is nothing to draw into: a context that draws nothing.
    HDC outside = GetDC(child);
    ASSERT_NE(outside, nullptr);
    EXPECT_EQ(outside->native, nullptr);
    EXPECT_EQ(lastFocusGot, nullptr);
    EXPECT_EQ(outside->scale, AsOwnWindow(top)->cocoaWindow.window->BackingScale());
    RECT r{0, 0, 5, 5};
    EXPECT_EQ(FillRect(outside, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 1);
    EXPECT_EQ(ReleaseDC(child, outside), 1);
    EXPECT_EQ(GetDC(nullptr), nullptr);

    cairo_t* childNative = nullptr;
    cairo_t* parentNativeInChildPass = reinterpret_cast<cairo_t*>(1);
    onPaint = [&](HWND w, HDC) {
        if (w != child) {
            return;
        }
        HDC own = GetDC(child);
        childNative = own->native;
        EXPECT_EQ(lastFocusGot, child);
        RECT all{0, 0, 20, 10};
        HBRUSH green = CreateSolidBrush(kGreen);
        FillRect(own, &all, green);
        DeleteObject(green);
        ReleaseDC(child, own);
        HDC other = GetDC(top);
        parentNativeInChildPass = other->native;
        ReleaseDC(top, other);
    };
    BitmapPtr shot(MacCreateScreenshot(top));
    ASSERT_NE(shot, nullptr);
    EXPECT_NE(childNative, nullptr) << "the window's own pass lends its context";
    EXPECT_EQ(parentNativeInChildPass, nullptr) << "another window's view is not being drawn";
    const double scale = AsOwnWindow(top)->cocoaWindow.window->BackingScale();
    EXPECT_EQ(PixelAt(shot->image, 15, 15, scale), 0x00FF00u);
}

TEST_F(WindowDrawingTest, InvalidateRgnMarksTheWindowForTheNextPass) {
    ProcessRunLoopFor(0);
    paints.clear();
    HRGN region = CreateRectRgn(2, 3, 5, 5); // x, y, width, height;
    EXPECT_EQ(InvalidateRgn(child, region, TRUE), 1);
    DeleteObject(region);
    EXPECT_EQ(paints[child], 0) << "invalidation never draws at once";
    if (OffscreenWindow* offscreen = Offscreen()) {
        EXPECT_EQ(offscreen->PendingDirtyRect(), (::FrameRect{12, 13, 5, 5}));
    }
    ASSERT_TRUE(RunUntil([&] { return paints[child] > 0; }));
    EXPECT_EQ(InvalidateRgn(nullptr, nullptr, TRUE), 0);
    paints.clear();
    EXPECT_EQ(InvalidateRgn(top, nullptr, TRUE), 1) << "no region: the whole window";
    ASSERT_TRUE(RunUntil([&] { return paints[top] > 0 && paints[child] > 0; }));
}

TEST_F(WindowDrawingTest, WindowsStartWithTheSystemFont) {
    EXPECT_NE(PaneShimSystemFont(), nullptr);
    EXPECT_EQ(SendMessage(child, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(PaneShimSystemFont()));
}
} // namespace
