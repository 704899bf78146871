// Device contexts, memory bitmaps and block copies; GDI objects, shapes,
// regions, clipping, gradients and shadows.

#include <gtest/gtest.h>

#include "PaneShim/Drawing/GdiObjects.h"
#include "PaneShim/Drawing/GdiText.h"
#include "PaneShim/Drawing/GraphicsPath.h"

#include "PaneShim/Drawing/tests/DrawingTestSupport.h"
#include <cmath>

using namespace Quendra::Gdi;
using DrawingTest::Canvas;

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFFFF, kRed = 0xFFFF0000, kBlue = 0xFF0000FF;

void Fill(HDC dc, int l, int t, int r, int b, COLORREF c) {
    HBRUSH brush = CreateSolidBrush(c);
    RECT rect{l, t, r, b};
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// A memory device context with a width x height bitmap, made against a canvas.
struct MemoryDc {
    MemoryDc(HDC reference, int w, int h) {
        dc = CreateCompatibleDC(reference);
        bitmap = CreateCompatibleBitmap(reference, w, h);
        old = SelectObject(dc, bitmap);
    }
    ~MemoryDc() {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    HDC dc;
    HBITMAP bitmap;
    HBITMAP old;
};

} // namespace

TEST(DeviceContext, FreshContextHasDocumentedDefaults) {
    HDC dc = PaneShimCreateDC();
    EXPECT_EQ(dc->scale, 1.0);
    EXPECT_EQ(dc->textColour, 0x00FFFFFFu);
    EXPECT_EQ(dc->backgroundColour, 0xFFFFFFFFu);
    ASSERT_NE(dc->font, nullptr);
    EXPECT_EQ(dc->font->faceName, "Arial");
    EXPECT_EQ(dc->font->height, 12);
    EXPECT_EQ(dc->brush, nullptr);
    EXPECT_EQ(dc->pen, nullptr);
    EXPECT_EQ(dc->bitmap, nullptr);
    EXPECT_EQ(dc->native, nullptr);
    EXPECT_EQ(DeleteDC(dc), 1);
    EXPECT_EQ(DeleteDC(nullptr), 0);
}

TEST(DeviceContext, MemoryBitmapsNeedADrawableReferenceAndTakeItsScale) {
    HDC bare = PaneShimCreateDC();
    EXPECT_EQ(CreateCompatibleBitmap(bare, 10, 10), nullptr);
    EXPECT_EQ(CreateCompatibleBitmap(nullptr, 10, 10), nullptr);
    DeleteDC(bare);

    Canvas canvas(20, 20, 2.0);
    HDC mem = CreateCompatibleDC(canvas.dc());
    EXPECT_EQ(mem->scale, 2.0);
    HBITMAP b = CreateCompatibleBitmap(canvas.dc(), 10, 10);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->scale, 2.0);
    EXPECT_EQ(cairo_image_surface_get_width(b->pixels), 20);
    // Only layer and image bitmaps report a size; a fresh buffer leaves out alone.
    std::int32_t out[2] = {-7, -7};
    GetObject(b, sizeof(out), out);
    EXPECT_EQ(out[0], -7);
    EXPECT_EQ(SelectObject(mem, b), nullptr);
    UpdateContextImage(mem);
    GetObject(b, sizeof(out), out);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[1], 10);
    EXPECT_EQ(SelectObject(mem, static_cast<HBITMAP>(nullptr)), nullptr);
    EXPECT_EQ(mem->bitmap, b);
    DeleteDC(mem);
    DeleteObject(b);
}

TEST(DeviceContext, BlockCopyShowsTheSnapshotUntilMarkedDirty) {
    for (double scale : {1.0, 2.0}) {
        Canvas canvas(20, 20, scale);
        MemoryDc mem(canvas.dc(), 10, 10);
        Fill(mem.dc, 0, 0, 10, 10, RGB(255, 0, 0));
        EXPECT_EQ(BitBlt(canvas.dc(), 0, 0, 10, 10, mem.dc, 0, 0, SRCCOPY), 1);
        EXPECT_EQ(canvas.At(5, 5), kRed);
        EXPECT_EQ(canvas.At(15, 15), kWhite);

        Fill(mem.dc, 0, 0, 10, 10, RGB(0, 0, 255));
        BitBlt(canvas.dc(), 10, 10, 10, 10, mem.dc, 0, 0, SRCCOPY);
        EXPECT_EQ(canvas.At(15, 15), kRed) << "later drawing must wait for SetContextImageDirty";

        SetContextImageDirty(mem.dc);
        BitBlt(canvas.dc(), 10, 10, 10, 10, mem.dc, 0, 0, SRCCOPY);
        EXPECT_EQ(canvas.At(15, 15), kBlue);
    }
}

TEST(DeviceContext, BlockCopyPutsTheSourcePointAtTheDestination) {
    Canvas canvas(30, 30, 2.0);
    MemoryDc mem(canvas.dc(), 10, 10);
    Fill(mem.dc, 5, 5, 10, 10, RGB(255, 0, 0)); // bottom-right quarter
    BitBlt(canvas.dc(), 20, 20, 5, 5, mem.dc, 5, 5, SRCCOPY);
    EXPECT_EQ(canvas.At(20, 20), kRed);
    EXPECT_EQ(canvas.At(24, 24), kRed);
    EXPECT_EQ(canvas.At(19, 19), kWhite);
    EXPECT_EQ(canvas.At(25, 25), kWhite);
}

TEST(DeviceContext, BlockCopyWithoutASourceBitmapDrawsNothing) {
    Canvas canvas(10, 10);
    HDC empty = CreateCompatibleDC(canvas.dc());
    EXPECT_EQ(BitBlt(canvas.dc(), 0, 0, 10, 10, empty, 0, 0, SRCCOPY), 0);
    EXPECT_EQ(BitBlt(nullptr, 0, 0, 10, 10, empty, 0, 0, SRCCOPY), 0);
    EXPECT_EQ(BitBlt(canvas.dc(), 0, 0, 10, 10, nullptr, 0, 0, SRCCOPY), 0);
    EXPECT_EQ(canvas.At(5, 5), kWhite);
    DeleteDC(empty);
}

TEST(DeviceContext, LayerBitmapsShowAtOnceAndPatInvertExcludes) {
    Canvas canvas(20, 10);
    HDC mem = CreateCompatibleDC(canvas.dc());
    HBITMAP layer = CreateLayerBitmap(10, 10, 1.0);
    SelectObject(mem, layer);
    Fill(mem, 0, 0, 10, 10, RGB(255, 0, 0));
    BitBlt(canvas.dc(), 0, 0, 10, 10, mem, 0, 0, SRCCOPY);
    EXPECT_EQ(canvas.At(5, 5), kRed);
    Fill(mem, 0, 0, 10, 10, RGB(0, 0, 255));
    BitBlt(canvas.dc(), 0, 0, 10, 10, mem, 0, 0, SRCCOPY);
    EXPECT_EQ(canvas.At(5, 5), kBlue) << "a layer has no snapshot";
    // Exclusion of blue over white gives yellow.
    BitBlt(canvas.dc(), 10, 0, 10, 10, mem, 0, 0, PATINVERT);
    EXPECT_EQ(canvas.At(15, 5), 0xFFFFFF00u);
    DeleteDC(mem);
    DeleteObject(layer);
}

TEST(DeviceContext, SelectingAScaledLayerTwiceScalesTwice) {
    HDC mem = PaneShimCreateDC();
    HBITMAP layer = CreateLayerBitmap(4, 4, 2.0);
    SelectObject(mem, layer);
    SelectObject(mem, layer);
    cairo_matrix_t m;
    cairo_get_matrix(mem->native, &m);
    EXPECT_EQ(m.xx, 4.0);
    DeleteDC(mem);
    DeleteObject(layer);
}

TEST(DeviceContext, ViewportOriginAndSavedStates) {
    Canvas canvas(40, 10);
    EXPECT_EQ(SetViewportOrgEx(canvas.dc(), 10, 0, nullptr), 1);
    SetViewportOrgEx(canvas.dc(), 10, 0, nullptr);
    Fill(canvas.dc(), 0, 0, 5, 5, RGB(255, 0, 0));
    EXPECT_EQ(canvas.At(21, 1), kRed);
    EXPECT_EQ(canvas.At(11, 1), kWhite);
    HDC bare = PaneShimCreateDC();
    EXPECT_EQ(SetViewportOrgEx(bare, 1, 1, nullptr), 0);
    DeleteDC(bare);

    // Both indexes restore the last save only.
    for (int index : {-1, 5}) {
        Canvas c(10, 10);
        SaveDC(c.dc());
        SetViewportOrgEx(c.dc(), 1, 0, nullptr);
        SaveDC(c.dc());
        SetViewportOrgEx(c.dc(), 1, 0, nullptr);
        EXPECT_EQ(RestoreDC(c.dc(), index), 1);
        double x = 0, y = 0;
        cairo_user_to_device(c.cr(), &x, &y);
        EXPECT_EQ(x, 1.0);
    }
    EXPECT_EQ(RestoreDC(nullptr, -1), 0);
}

TEST(DeviceContext, SetPixelOnlyAnswersItsColour) {
    Canvas canvas(4, 4);
    EXPECT_EQ(SetPixel(canvas.dc(), 1, 1, RGB(1, 2, 3)), RGB(1, 2, 3));
    EXPECT_EQ(canvas.At(1, 1), kWhite);
}

TEST(DeviceContext, ClearAndAlphaBlendFills) {
    Canvas canvas(20, 10);
    ClearDC(canvas.dc(), 0, 0, 10, 10, RGB(0, 0, 255), 128);
    EXPECT_EQ(canvas.At(5, 5) >> 24, 128u) << "ClearDC replaces, it does not blend";
    CocoaAlphaBlendColor(canvas.dc(), 10, 0, 10, 10, RGB(0, 0, 0), 128);
    EXPECT_EQ(canvas.At(15, 5), 0xFF7F7F7Fu);
    ClearDC(canvas.dc(), 20, 10);
    EXPECT_EQ(canvas.At(15, 5), 0u);
}

TEST(GdiObjects, PensBrushesAndStockObjects) {
    HPEN pen = CreatePen(1, 0, RGB(1, 2, 3));
    EXPECT_EQ(pen->width, 0.5);
    EXPECT_EQ(DeleteObject(pen), 1);
    EXPECT_EQ(GetStockObject(LTGRAY_BRUSH), GetStockObject(GRAY_BRUSH));
    EXPECT_EQ(GetStockObject(NULL_PEN), nullptr);
    EXPECT_TRUE(static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))->hollow);
    EXPECT_EQ(static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH))->colour, 0x646464u);
    EXPECT_EQ(CreatePatternBrush(nullptr), nullptr);
    EXPECT_EQ(DeleteObject(static_cast<HPEN>(nullptr)), 0);
    EXPECT_EQ(ColorrefFromNSColorSafe(NSColorFromColorRef(RGB(10, 20, 30))), RGB(10, 20, 30));
}

TEST(GdiObjects, ShapesHonourTheSelectedPenAndBrush) {
    Canvas canvas(40, 20);
    HDC dc = canvas.dc();
    RECT r{0, 0, 10, 10};
    EXPECT_EQ(FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))), 0);
    EXPECT_EQ(canvas.At(5, 5), kWhite);

    HPEN pen = CreatePen(0, 1, RGB(0, 0, 255));
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    EXPECT_EQ(Ellipse(dc, 0, 0, 10, 10), 0) << "no pen selected";
    SelectObject(dc, red);
    EXPECT_EQ(Ellipse(dc, 0, 0, 10, 10), 0);
    EXPECT_EQ(canvas.At(5, 5), kWhite);

    SelectObject(dc, pen);
    SelectObject(dc, static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)));
    Rectangle(dc, 2, 2, 12, 12);
    EXPECT_EQ(canvas.At(7, 7), kWhite) << "the null brush only strokes";
    EXPECT_EQ(canvas.At(1, 5), kBlue);

    SelectObject(dc, red);
    Rectangle(dc, 20, 2, 30, 12);
    EXPECT_EQ(canvas.At(25, 7), kRed);
    // The outline runs along x = 19.5; the fill, drawn after it, covers its inner half.
    EXPECT_NEAR((canvas.At(19, 7) >> 16) & 0xFF, 0x80, 2);
    EXPECT_NEAR(canvas.At(19, 7) & 0xFF, 0x80, 2);
    EXPECT_EQ(canvas.At(18, 7), kWhite);
    DeleteObject(pen);
    DeleteObject(red);
}

TEST(GdiObjects, LinesUseTheHalfPixelOffset) {
    Canvas canvas(20, 20);
    HDC dc = canvas.dc();
    HPEN pen = CreatePen(0, 1, RGB(255, 0, 0));
    SelectObject(dc, pen);
    MoveToEx(dc, 2, 5, nullptr);
    LineTo(dc, 18, 5);
    EXPECT_EQ(canvas.At(10, 5), kRed) << "a one-point line covers exactly one row";
    EXPECT_EQ(canvas.At(10, 4), kWhite);
    EXPECT_EQ(canvas.At(10, 6), kWhite);

    LineTo(dc, -3, -3);
    EXPECT_EQ(dc->currentX, -2.5);
    EXPECT_EQ(dc->currentY, -2.5);
    POINT old;
    MoveToEx(dc, 10, 10, nullptr);
    MoveToEx(dc, 0, 0, &old);
    EXPECT_EQ(old.x, 10);
    EXPECT_EQ(old.y, 10);

    // Not recording: PolyBezierTo draws straight to each third point.
    POINT pts[3] = {{0, 15}, {20, 0}, {18, 15}};
    MoveToEx(dc, 2, 15, nullptr);
    PolyBezierTo(dc, pts, 3);
    EXPECT_EQ(canvas.At(10, 15), kRed);
    EXPECT_EQ(dc->currentX, 18.5);
    SelectObject(dc, static_cast<HPEN>(nullptr));
    DeleteObject(pen);
}

TEST(GdiObjects, RecordedPathsFillAndClip) {
    Canvas canvas(20, 20);
    HDC dc = canvas.dc();
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SelectObject(dc, red);
    SetMacGDIOffset(false);
    BeginPath(dc);
    MoveToEx(dc, 0, 0, nullptr);
    LineTo(dc, 10, 0);
    LineTo(dc, 10, 10);
    LineTo(dc, 0, 10);
    EndPath(dc);
    EXPECT_FALSE(dc->recording);
    FillPath(dc);
    SetMacGDIOffset(true);
    EXPECT_EQ(canvas.At(5, 5), kRed);
    EXPECT_EQ(canvas.At(15, 15), kWhite);
    DeleteObject(red);
}

TEST(GdiObjects, RegionsAndTheirBounds) {
    HRGN empty = CreateRectRgn(10, 10, 0, 5);
    EXPECT_TRUE(empty->path.Empty());
    RECT rect{10, 10, 30, 20};
    HRGN r = CreateRectRgnIndirect(&rect);
    PathBounds b = r->path.Bounds();
    EXPECT_EQ(b.x, 10);
    EXPECT_EQ(b.y, 10);
    EXPECT_EQ(b.width, 20);
    EXPECT_EQ(b.height, 10);
    HRGN other = CreateRectRgn(0, 0, 5, 5);
    std::size_t before = r->path.Elements().size();
    EXPECT_EQ(CombineRgn(r, r, other, RGN_AND), 0);
    EXPECT_EQ(r->path.Elements().size(), before);
    EXPECT_EQ(CombineRgn(r, r, other, RGN_OR), 0);
    EXPECT_GT(r->path.Elements().size(), before);
    HRGN round = CreateRoundRectRgn(0, 0, 20, 10, 100, 100);
    EXPECT_EQ(round->path.Bounds().width, 20);
    HRGN backwards = CreateEllipticRgn(10, 0, 5, 5);
    EXPECT_TRUE(backwards->path.Empty());
    for (HRGN h : {empty, r, other, round, backwards})
        DeleteObject(h);
}

TEST(GdiObjects, ClipRegionsNestAndUnwindOneLevelPerCall) {
    Canvas canvas(30, 10);
    HDC dc = canvas.dc();
    HRGN a = CreateRectRgn(0, 0, 20, 10);
    HRGN b = CreateRectRgn(10, 0, 20, 10);
    SelectClipRgn(dc, a);
    SelectClipRgn(dc, b);
    EXPECT_EQ(dc->clipDepth, 2);
    SelectClipRgn(dc, nullptr);
    Fill(dc, 0, 0, 30, 10, RGB(255, 0, 0));
    EXPECT_EQ(canvas.At(5, 5), kRed) << "the clip of a is in force";
    EXPECT_EQ(canvas.At(25, 5), kWhite);
    SelectClipRgn(dc, nullptr);
    SelectClipRgn(dc, nullptr); // depth 0: nothing
    EXPECT_EQ(dc->clipDepth, 0);
    DeleteObject(a);
    DeleteObject(b);

    Canvas c2(30, 10);
    ExcludeClipRect(c2.dc(), 0, 0, 9, 9);
    ExcludeClipRect(c2.dc(), 20, 0, 29, 9);
    EXPECT_EQ(c2.dc()->clipDepth, 1);
    Fill(c2.dc(), 0, 0, 30, 10, RGB(255, 0, 0));
    EXPECT_EQ(c2.At(5, 5), kWhite);
    EXPECT_EQ(c2.At(15, 5), kRed);
    EXPECT_EQ(c2.At(25, 5), kWhite);
    SelectClipRgn(c2.dc(), nullptr);
    Fill(c2.dc(), 0, 0, 30, 10, RGB(0, 0, 255));
    EXPECT_EQ(c2.At(5, 5), kBlue) << "one call removes both exclusions";
    EXPECT_EQ(c2.At(25, 5), kBlue);
}

TEST(GdiObjects, ShadedRectsRunFromFirstToSecondColour) {
    Canvas canvas(20, 100);
    RECT r{0, 0, 20, 100};
    CocoaDrawShadedRect(canvas.dc(), &r, RGB(255, 0, 0), RGB(0, 0, 255));
    std::uint32_t top = canvas.At(10, 0), bottom = canvas.At(10, 99);
    EXPECT_GT((top >> 16) & 0xFF, 240u);
    EXPECT_GT(bottom & 0xFF, 240u);
    RECT h{0, 0, 20, 10};
    CocoaDrawHShadedRect(canvas.dc(), &h, RGB(255, 0, 0), RGB(0, 0, 255));
    EXPECT_GT((canvas.At(0, 5) >> 16) & 0xFF, 230u);
    EXPECT_GT(canvas.At(19, 5) & 0xFF, 230u);
}

TEST(GdiObjects, ShadowsDrawOutsideTheShape) {
    Canvas canvas(60, 60);
    HDC dc = canvas.dc();
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SelectObject(dc, red);
    CocoaSetShadow(dc, true, 0xFF000000, 6);
    RECT r{20, 20, 40, 40};
    FillRect(dc, &r, red);
    CocoaSetShadow(dc, false);
    EXPECT_EQ(canvas.At(30, 30), kRed);
    EXPECT_LT(canvas.At(30, 42) & 0xFF, 0xF0u) << "the blurred shadow darkens the surroundings";
    EXPECT_EQ(canvas.At(30, 58), kWhite);
    // The shadow was switched off with the restore.
    RECT r2{0, 0, 5, 5};
    FillRect(dc, &r2, red);
    EXPECT_EQ(canvas.At(6, 2), kWhite);
    DeleteObject(red);
}

namespace {
int lockedFocus = 0;
int invalidated = 0;
const Quendra::Gdi::WindowDrawingSeam kFakeWindows{
    [](WindowImpl*) { return true; },
    [](WindowImpl*) -> cairo_t* { return nullptr; },
    [](WindowImpl*) { ++lockedFocus; },
    [](WindowImpl*) { return 2.0; },
    [](WindowImpl*) -> cairo_surface_t* { return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 3, 2); },
    [](WindowImpl*, const RECT*, BOOL) { ++invalidated; },
};
} // namespace

TEST(DeviceContext, WindowContextsComeThroughTheWindowSeam) {
    int dummy = 0;
    auto* window = reinterpret_cast<WindowImpl*>(&dummy);
    lockedFocus = invalidated = 0; // each run counts afresh
    SetWindowDrawingSeam(&kFakeWindows);
    HDC dc = GetDC(window);
    ASSERT_NE(dc, nullptr) << "a view that cannot draw still gives a context";
    EXPECT_EQ(dc->native, nullptr);
    EXPECT_EQ(dc->scale, 2.0);
    EXPECT_EQ(lastFocusGot, nullptr);
    EXPECT_EQ(ReleaseDC(window, dc), 1);
    EXPECT_EQ(ReleaseDC(window, nullptr), 0);
    HDC paint = GetDCOnPaint(window);
    EXPECT_EQ(paint->scale, 2.0);
    SetupDCScalingNoRetina(window, paint);
    EXPECT_EQ(paint->scale, 1.0);
    SetupDCScaling(window, paint);
    EXPECT_EQ(paint->scale, 2.0);
    DeleteDC(paint);
    HBITMAP shot = MacCreateScreenshot(window);
    ASSERT_NE(shot, nullptr);
    std::int32_t size[2] = {0, 0};
    GetObject(shot, sizeof(size), size);
    EXPECT_EQ(size[0], 3);
    EXPECT_EQ(size[1], 2);
    DeleteObject(shot);
    HRGN flat = CreateRectRgn(0, 0, 0, 10);
    EXPECT_EQ(InvalidateRgn(window, flat, 0), 0);
    EXPECT_EQ(invalidated, 0) << "a flat region marks nothing";
    DeleteObject(flat);
    HRGN r = CreateRectRgn(0, 0, 5, 5);
    EXPECT_EQ(InvalidateRgn(nullptr, r, 0), 0);
    EXPECT_EQ(InvalidateRgn(window, r, 1), 1);
    EXPECT_EQ(invalidated, 1);
    DeleteObject(r);
    SetWindowDrawingSeam(nullptr);
}

TEST(GdiObjects, PolylinesRotationAndPathClips) {
    Canvas canvas(40, 40);
    HDC dc = canvas.dc();
    HPEN pen = CreatePen(0, 1, RGB(255, 0, 0));
    SelectObject(dc, pen);
    POINT runs[5] = {{0, 2}, {39, 2}, {0, 10}, {39, 10}, {39, 30}};
    DWORD counts[2] = {2, 3};
    EXPECT_EQ(PolyPolyline(dc, runs, counts, 2), 1);
    EXPECT_EQ(canvas.At(20, 2), kRed);
    EXPECT_EQ(canvas.At(39, 20), kRed) << "the second run turns the corner";
    EXPECT_EQ(canvas.At(0, 6), kWhite) << "runs are not joined";
    POINT pairs[3] = {{0, 20}, {10, 20}, {30, 35}};
    PolyPolyline2(dc, pairs, 3);
    EXPECT_EQ(canvas.At(5, 20), kRed);
    EXPECT_EQ(canvas.At(20, 28), kWhite) << "the odd point draws nothing";
    EXPECT_EQ(Polyline(dc, pairs, 1), 0);

    // Rotating by 90 degrees about (20, 20) sends a fill right of the
    // centre to below it.
    Canvas turned(40, 40);
    SetRotateTransform(turned.dc(), M_PI / 2, POINT{20, 20});
    Fill(turned.dc(), 25, 18, 35, 22, RGB(255, 0, 0));
    EXPECT_EQ(turned.At(20, 30), kRed);
    EXPECT_EQ(turned.At(30, 20), kWhite);

    Canvas clipped(40, 40);
    SetMacGDIOffset(false);
    BeginPath(clipped.dc());
    MoveToEx(clipped.dc(), 0, 0, nullptr);
    LineTo(clipped.dc(), 20, 0);
    LineTo(clipped.dc(), 0, 20);
    EndPath(clipped.dc());
    SetMacGDIOffset(true);
    EXPECT_EQ(SelectClipPath(clipped.dc(), 1), 0);
    EXPECT_EQ(clipped.dc()->clipDepth, 1);
    Fill(clipped.dc(), 0, 0, 40, 40, RGB(0, 0, 255));
    EXPECT_EQ(clipped.At(3, 3), kBlue);
    EXPECT_EQ(clipped.At(30, 30), kWhite);
    SelectClipRgn(clipped.dc(), nullptr);
    SelectObject(dc, static_cast<HPEN>(nullptr));
    DeleteObject(pen);
}

TEST(GdiObjects, InvertRectGreysTheCurrentContextAndFocusRectsDrawNothing) {
    Canvas canvas(20, 20);
    RECT r{0, 0, 10, 10};
    InvertRect(canvas.dc(), &r);
    EXPECT_EQ(canvas.At(5, 5), kWhite) << "no current context: nothing";
    PushCurrentContext(canvas.cr());
    InvertRect(canvas.dc(), &r);
    EXPECT_EQ(DrawFocusRect(canvas.dc(), &r), 1);
    PopCurrentContext();
    EXPECT_EQ(canvas.At(5, 5), 0x80191919u) << "grey 0.2 at half alpha replaces the pixels";
}

TEST(GdiObjects, ShadowedRectangleKeepsTheCallersPath) {
    Canvas canvas(60, 60);
    HDC dc = canvas.dc();
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SelectObject(dc, red);
    BeginPath(dc);
    MoveToEx(dc, 1, 1, nullptr);
    LineTo(dc, 5, 1);
    EndPath(dc);
    RECT r{20, 20, 39, 39};
    CocoaShadowRectangleUsingCurrentPath(dc, &r, 0, 0, 0, 2, 0xFF000000, false);
    EXPECT_EQ(canvas.At(30, 30), kRed);
    EXPECT_NE(canvas.At(30, 42), kWhite);
    EXPECT_TRUE(cairo_has_current_point(canvas.cr())) << "the recorded path is current again";
    cairo_new_path(canvas.cr());
    DeleteObject(red);
}

TEST(DeviceContext, DrawBitmapAndClearDCPath) {
    Canvas canvas(30, 30);
    HBITMAP image = new HBitmapImpl;
    image->image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
    cairo_t* cr = cairo_create(image->image);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    image->width = image->height = 4;
    PaneShimDrawBitmap(canvas.dc(), image, 2, 2, 4, 4, 0, 0, 0, 0);
    EXPECT_EQ(canvas.At(3, 3), kRed);
    PaneShimDrawBitmap(canvas.dc(), image, 10, 10, 12, 12, 0, 0, 0, 0, true);
    EXPECT_EQ(canvas.At(20, 20), kRed) << "given size: stretched to the destination";
    EXPECT_EQ(BitBltFloat(canvas.dc(), 0, 20, 4, 4, canvas.dc(), 0.5, 0.5, SRCCOPY), 0);
    DeleteObject(image);

    Quendra::UI::GraphicsPath path;
    path.AddRectangle(Quendra::UI::RectF(0, 0, 8, 8));
    ClearDCPath(canvas.dc(), path, RGB(0, 0, 255), 255);
    EXPECT_EQ(canvas.At(3, 3), kBlue);
}
