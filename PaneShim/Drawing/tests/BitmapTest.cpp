// Bitmaps of the drawing context, pixel buffers, derived images, GDI bitmaps
// from files, image lists, cursors and the rectangle functions.

#include <gtest/gtest.h>

#include "PaneShim/Drawing/Bitmap.h"
#include "PaneShim/Drawing/GdiCursor.h"
#include "PaneShim/Drawing/GdiObjects.h"
#include "PaneShim/Drawing/Graphics.h"
#include "PaneShim/Drawing/tests/DrawingTestSupport.h"

#include <filesystem>

using namespace Quendra::UI;
using DrawingTest::Canvas;
using DrawingTest::PixelAt;

namespace {

// Writes a w x h PNG of one ARGB colour (with an optional transparent
// top-left pixel) and returns its path.
std::string WritePng(const std::string& dir, const std::string& name, int w, int h, std::uint32_t argb,
                     bool transparentCorner = false) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                          (argb & 0xFF) / 255.0, (argb >> 24) / 255.0);
    cairo_paint(cr);
    if (transparentCorner) {
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_rectangle(cr, 0, 0, 1, 1);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    std::string path = dir + "/" + name;
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
    return path;
}

struct DisplayScale {
    explicit DisplayScale(double s) { SetMainDisplayScale(s); }
    ~DisplayScale() { SetMainDisplayScale(1.0); }
};

} // namespace

TEST(Bitmaps, PixelBuffersFollowTheDisplayScale) {
    DisplayScale retina(2.0);
    Bitmap b(10, 10);
    EXPECT_EQ(b.Impl()->pixelWidth, 20);
    EXPECT_EQ(b.Impl()->pixels.size(), 20u * 20u * 4u);
    EXPECT_EQ(b.GetWidth(), 10);
    EXPECT_EQ(b.GetLastStatus(), 1);
    EXPECT_EQ(GetBitmapScaleFactor(&b), 2.0f);
    ASSERT_NE(b.GetMemoryDC(), nullptr);
}

TEST(Bitmaps, PixelBuffersAreRgbaBottomRowFirst) {
    Bitmap b(4, 4);
    {
        Graphics g(&b);
        SolidBrush red(Color(255, 255, 0, 0));
        g.FillRectangle(&red, RectF(0, 0, 4, 1)); // the picture's top row
    }
    unsigned char* px = GetBitmapPixelBuffer(&b);
    ASSERT_NE(px, nullptr);
    const unsigned char* lastRow = px + 3 * 4 * 4;
    EXPECT_EQ(lastRow[0], 255);
    EXPECT_EQ(lastRow[1], 0);
    EXPECT_EQ(lastRow[2], 0);
    EXPECT_EQ(lastRow[3], 255);
    EXPECT_EQ(px[3], 0) << "memory row 0 is the picture's bottom row, still empty";

    // What a caller writes shows when the bitmap is drawn, and survives
    // later drawing through the drawing context.
    for (int x = 0; x < 4; ++x) {
        unsigned char green[4] = {0, 255, 0, 255};
        std::copy(green, green + 4, px + x * 4);
    }
    {
        Graphics g(&b);
        SolidBrush blue(Color(255, 0, 0, 255));
        g.FillRectangle(&blue, RectF(0, 1, 1, 1));
    }
    EXPECT_EQ(px[1], 255) << "the written bottom row is kept";
    EXPECT_EQ(px[2 * 16 + 2], 255) << "the drawing reached the buffer (picture row 1 = memory row 2)";
    Canvas canvas(4, 4);
    Graphics g(canvas.dc());
    EXPECT_EQ(g.DrawImage(&b, 0, 0, 4, 4), 1);
    EXPECT_EQ(canvas.At(2, 3), 0xFF00FF00u);
    EXPECT_EQ(canvas.At(2, 0), 0xFFFF0000u);
    EXPECT_EQ(GetBitmapPixelBuffer(nullptr), nullptr);
}

// The memory device context draws into the pixels themselves: GDI calls,
// text and a drawing context on the device context reach a buffer handed
// out earlier at once, at either display scale, and what the caller wrote
// there in between is kept.
TEST(Bitmaps, TheMemoryDeviceContextDrawsIntoHandedOutPixels) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        DisplayScale display(scale);
        Bitmap b(4, 4);
        const int pw = static_cast<int>(4 * scale);
        unsigned char* px = GetBitmapPixelBuffer(&b);
        ASSERT_NE(px, nullptr);
        auto pixel = [&](int x, int memoryRow) {
            const unsigned char* p = px + (static_cast<std::size_t>(memoryRow) * pw + x) * 4;
            return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
        };
        // The caller paints the picture's bottom row of points (the first
        // memory rows) green.
        for (int x = 0; x < pw * static_cast<int>(scale); ++x) {
            const unsigned char green[4] = {0, 255, 0, 255};
            std::copy(green, green + 4, px + x * 4);
        }

        HDC dc = b.GetMemoryDC();
        ASSERT_NE(dc, nullptr);
        HBRUSH red = Quendra::Gdi::CreateSolidBrush(RGB(255, 0, 0));
        RECT top{0, 0, 4, 1};
        Quendra::Gdi::FillRect(dc, &top, red);
        Quendra::Gdi::DeleteObject(red);
        EXPECT_EQ(pixel(0, pw - 1), 0xFF0000FFu) << "a GDI fill reached the buffer without another hand-out";
        EXPECT_EQ(pixel(pw - 1, 0), 0x00FF00FFu) << "the caller's row is kept";
        EXPECT_EQ(GetBitmapPixelBuffer(&b), px) << "the buffer stays where it was handed out";

        {
            Graphics g(dc);
            SolidBrush blue(Color(255, 0, 0, 255));
            g.FillRectangle(&blue, RectF(0, 1, 1, 1));
        }
        EXPECT_EQ(pixel(0, static_cast<int>(pw - 1 - scale)), 0x0000FFFFu)
            << "a drawing context on the memory device context reaches the buffer";
        EXPECT_EQ(pixel(0, pw - 1), 0xFF0000FFu);
        EXPECT_EQ(pixel(pw - 1, 0), 0x00FF00FFu);

        // The bitmap draws what the buffer holds.
        Canvas canvas(4, 4);
        Graphics onCanvas(canvas.dc());
        EXPECT_EQ(onCanvas.DrawImage(&b, 0, 0, 4, 4), 1);
        EXPECT_EQ(canvas.At(0, 0), 0xFFFF0000u);
        EXPECT_EQ(canvas.At(0, 1), 0xFF0000FFu);
        EXPECT_EQ(canvas.At(3, 3), 0xFF00FF00u);
    }
}

TEST(Bitmaps, FilesLoadWithTheirHighResolutionTwins) {
    std::string dir = DrawingTest::TempDir("FilesLoadWithTwins");
    std::string plain = WritePng(dir, "knob.png", 4, 4, 0xFFFF0000);
    WritePng(dir, "knob@2x.png", 8, 8, 0xFF0000FF);
    {
        Bitmap b(plain.c_str());
        EXPECT_EQ(b.GetLastStatus(), 0);
        EXPECT_EQ(b.GetWidth(), 4);
        EXPECT_EQ(GetBitmapScaleFactor(&b), 1.0f);
    }
    {
        DisplayScale retina(2.0);
        Bitmap b(plain.c_str());
        EXPECT_EQ(GetBitmapScaleFactor(&b), 2.0f);
        EXPECT_EQ(b.GetWidth(), 4);
        Canvas canvas(4, 4, 2.0);
        Graphics g(canvas.dc());
        g.DrawImage(&b, 0, 0, 4, 4);
        EXPECT_EQ(canvas.At(1, 1), 0xFF0000FFu);
    }
    std::filesystem::remove(plain);
    {
        Bitmap b(plain.c_str());
        EXPECT_EQ(GetBitmapScaleFactor(&b), 2.0f) << "the twin stands in for a missing plain file";
    }
    Bitmap missing((dir + "/none.png").c_str());
    EXPECT_EQ(missing.GetLastStatus(), 1);
    Canvas canvas(4, 4);
    EXPECT_FALSE(missing.Draw(canvas.dc(), 0, 0, 4, 4, 1));
    std::string junk = dir + "/junk.png";
    FILE* f = std::fopen(junk.c_str(), "w");
    std::fputs("not an image", f);
    std::fclose(f);
    EXPECT_EQ(Bitmap(junk.c_str()).GetLastStatus(), 1);
    EXPECT_EQ(Quendra::Gdi::LoadImage(nullptr, junk.c_str(), 0, 0, 0, 0), nullptr);
    std::filesystem::remove_all(dir);
}

TEST(Bitmaps, BrightnessClonesOverlayOnlyCoveredPixels) {
    std::string dir = DrawingTest::TempDir("BrightnessClones");
    std::string path = WritePng(dir, "grey.png", 4, 4, 0xFF808080, true);
    Bitmap source(path.c_str());
    struct Case {
        int amount;
        int expected;
    } cases[] = {{20, 0x80 + (255 - 0x80) * 40 / 255}, {-20, 0x80 - 0x80 * 40 / 255}, {0, 0x80}};
    for (const Case& c : cases) {
        std::unique_ptr<Bitmap> clone(source.CreateCloneAlterBrightness(c.amount));
        cairo_surface_t* image = clone->Impl()->image;
        EXPECT_NEAR(static_cast<int>(PixelAt(image, 2, 2) & 0xFF), c.expected, 1) << c.amount;
        EXPECT_EQ(PixelAt(image, 0, 0), 0u) << "transparent stays transparent";
        EXPECT_NE(clone->GetMemoryDC(), nullptr);
    }
    // Text can be drawn into an image-backed clone.
    std::unique_ptr<Bitmap> clone(source.CreateCloneAlterBrightness(0));
    {
        Graphics g(clone.get());
        Font font("DejaVu Sans", 30, 0, 0);
        SolidBrush white(Color(255, 255, 255));
        EXPECT_TRUE(g.DrawString("\xe2\x96\x88", -1, &font, RectF(-4, -10, 40, 40), nullptr, &white));
    }
    EXPECT_EQ(PixelAt(clone->Impl()->image, 2, 2), 0xFFFFFFFFu);

    std::unique_ptr<Bitmap> grey(source.CreateGrayedClone());
    EXPECT_EQ(PixelAt(grey->Impl()->image, 2, 2), 0xFF4B4B4Bu);
    EXPECT_EQ(PixelAt(grey->Impl()->image, 0, 0), 0u);
    std::unique_ptr<Bitmap> rotated(source.Rotate(90));
    EXPECT_EQ(rotated->GetWidth(), 4);
    // Derived images of a pixel-buffer bitmap are empty.
    Bitmap buffer(3, 3);
    std::unique_ptr<Bitmap> emptyGrey(buffer.CreateGrayedClone());
    EXPECT_EQ(emptyGrey->GetWidth(), 0);
    std::filesystem::remove_all(dir);
}

TEST(Bitmaps, SaturationAndMonochromeFilters) {
    std::string dir = DrawingTest::TempDir("SaturationFilters");
    Bitmap red(WritePng(dir, "red.png", 2, 2, 0xFFFF0000).c_str());
    std::unique_ptr<Bitmap> same(red.CreateImageWithSaturation(1.0f));
    EXPECT_EQ(PixelAt(same->Impl()->image, 0, 0), 0xFFFF0000u);
    std::unique_ptr<Bitmap> flat(red.CreateImageWithSaturation(0.0f));
    std::uint32_t p = PixelAt(flat->Impl()->image, 0, 0);
    EXPECT_EQ((p >> 16) & 0xFF, p & 0xFF) << "no saturation: grey";
    std::unique_ptr<Bitmap> mono(red.CreateBlackAndWhite());
    std::uint32_t m = PixelAt(mono->Impl()->image, 0, 0);
    EXPECT_EQ((m >> 8) & 0xFF, m & 0xFF);
    std::filesystem::remove_all(dir);
}

TEST(GdiBitmaps, LoadReplaceAndScale) {
    std::string dir = DrawingTest::TempDir("GdiBitmapsLoad");
    std::string path = WritePng(dir, "mask.png", 6, 4, 0x80FFFFFF, true);
    HBITMAP b = Quendra::Gdi::LoadImage(nullptr, path.c_str(), 0, 0, 0, 0);
    ASSERT_NE(b, nullptr);
    std::int32_t size[2] = {0, 0};
    Quendra::Gdi::GetObject(b, sizeof(size), size);
    EXPECT_EQ(size[0], 6);
    EXPECT_EQ(size[1], 4);
    HBITMAP tinted = Quendra::Gdi::ReplaceColors(b, RGB(255, 0, 0));
    EXPECT_EQ(PixelAt(tinted->image, 2, 2), 0x80800000u) << "the colour with the source's alpha";
    EXPECT_EQ(PixelAt(tinted->image, 0, 0), 0u);
    Quendra::Gdi::DoScaleBitmap(b, 2.0f);
    EXPECT_EQ(b->width, 12);
    EXPECT_EQ(cairo_image_surface_get_height(b->image), 8);
    Quendra::Gdi::DoScaleBitmap(b, 0.0f);
    EXPECT_EQ(b->width, 12);
    Quendra::Gdi::DeleteObject(b);
    Quendra::Gdi::DeleteObject(tinted);
    EXPECT_EQ(Quendra::Gdi::ReplaceColors(nullptr, 0), nullptr);
    std::filesystem::remove_all(dir);
}

TEST(ImageLists, CellsComeFromOneStripAtItsScale) {
    // 8 cells of 16 points at scale 2: cell 3 is pixels 96 to 127.
    cairo_surface_t* strip = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 256, 32);
    cairo_t* cr = cairo_create(strip);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 96, 0, 32, 32);
    cairo_fill(cr);
    cairo_destroy(cr);
    auto* bitmap = new HBitmapImpl;
    bitmap->image = strip;
    bitmap->scale = 2.0;
    bitmap->width = 256;
    bitmap->height = 32;

    HIMAGELIST list = ImageList_Create(16, 16, 0, 8, 0);
    EXPECT_EQ(ImageList_Add(list, bitmap, nullptr), 1);
    Quendra::Gdi::DeleteObject(bitmap); // the list keeps its own reference
    Canvas canvas(40, 20, 2.0);
    EXPECT_EQ(ImageList_Draw(list, 3, canvas.dc(), 2, 2, 0), 1);
    EXPECT_EQ(canvas.At(2, 2), 0xFFFF0000u);
    EXPECT_EQ(canvas.At(17, 17), 0xFFFF0000u);
    EXPECT_EQ(canvas.At(18, 10), 0xFFFFFFFFu) << "clipped to the cell";
    ImageList_DrawEx(list, 2, canvas.dc(), 20, 2, 0, 0, 0, 0, 0);
    EXPECT_EQ(canvas.At(25, 5), 0xFF0000FFu);

    _IMAGEINFO info{};
    ImageList_GetImageInfo(list, 0, &info);
    EXPECT_EQ(info.rcImage.right, 16);
    cairo_surface_t* cell = ImagelistGetNsImage(list, 3, false);
    EXPECT_EQ(cairo_image_surface_get_width(cell), 32);
    double sx, sy;
    cairo_surface_get_device_scale(cell, &sx, &sy);
    EXPECT_EQ(sx, 2.0) << "so it measures 16 points";
    EXPECT_EQ(PixelAt(cell, 5, 5), 0xFFFF0000u);
    cairo_surface_destroy(cell);
    cairo_surface_t* tinted = ImagelistGetNsImage(list, 3, true);
    EXPECT_EQ(PixelAt(tinted, 5, 5), 0xFF282828u);
    cairo_surface_destroy(tinted);
    EXPECT_EQ(ImageList_Remove(list, 7), 1);
    EXPECT_EQ(list->strip, nullptr);
    EXPECT_EQ(ImageList_Draw(nullptr, 0, canvas.dc(), 0, 0, 0), 0);
    EXPECT_EQ(ImageList_Add(list, nullptr, nullptr), 0);
    delete list;

    HIMAGELIST wide = ImageList_Create(24, 16, 0, 1, 0);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 48, 16);
    HBITMAP one = new HBitmapImpl;
    one->image = s;
    ImageList_Add(wide, one, nullptr);
    cairo_surface_t* icon = ImageList_GetIcon(wide, 0, 0);
    EXPECT_EQ(cairo_image_surface_get_width(icon), 24);
    EXPECT_EQ(cairo_image_surface_get_height(icon), 16);
    cairo_surface_destroy(icon);
    ImageList_Remove(wide, 0);
    Quendra::Gdi::DeleteObject(one);
    delete wide;
}

TEST(Cursors, IdentifiersAndFilesAreCached) {
    EXPECT_EQ(Quendra::Gdi::LoadCursor(nullptr, reinterpret_cast<const char*>(32513)), nullptr);
    HCURSOR arrow = Quendra::Gdi::LoadCursor(nullptr, reinterpret_cast<const char*>(32512));
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow->name, "default");
    EXPECT_EQ(Quendra::Gdi::LoadCursor(nullptr, reinterpret_cast<const char*>(32644))->name, "ew-resize");

    std::string dir = DrawingTest::TempDir("CursorsCached");
    std::string path = WritePng(dir, "hand.png", 20, 20, 0xFF000000);
    HCURSOR first = Quendra::Gdi::LoadCursorFromFile(path, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->hotX, 4);
    EXPECT_EQ(Quendra::Gdi::LoadCursorFromFile(path, true), first) << "the cached cursor, hot spot and all";
    EXPECT_EQ(Quendra::Gdi::LoadCursorFromFile(dir + "/none.png", true), nullptr);
    std::string centred = WritePng(dir, "centred.png", 20, 20, 0xFF000000);
    EXPECT_EQ(Quendra::Gdi::LoadCursorFromFile(centred, true)->hotY, 10);
    std::filesystem::remove_all(dir);
}

TEST(Rectangles, SubtractKeepsTheLargestRemainingStrip) {
    struct Case {
        RECT s, t, expected;
        BOOL result;
    } cases[] = {
        {{0, 0, 10, 10}, {0, 0, 10, 4}, {0, 4, 10, 10}, 1},
        {{0, 0, 10, 10}, {4, 4, 6, 6}, {0, 0, 4, 10}, 1}, // left and right tie: left first
        {{0, 0, 10, 10}, {-1, -1, 11, 11}, {0, 0, 0, 0}, 0},
        {{0, 0, 10, 10}, {20, 20, 30, 30}, {0, 0, 10, 10}, 1},
        {{5, 5, 5, 9}, {0, 0, 1, 1}, {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        RECT d{9, 9, 9, 9};
        EXPECT_EQ(SubtractRect(&d, &c.s, &c.t), c.result);
        EXPECT_TRUE(EqualRect(&d, &c.expected))
            << d.left << "," << d.top << "," << d.right << "," << d.bottom;
    }
    EXPECT_EQ(SubtractRect(nullptr, &cases[0].s, &cases[0].t), 0);
}

TEST(Rectangles, IntersectionsAndPointTests) {
    RECT a{0, 0, 10, 10}, touching{10, 0, 20, 10}, d{1, 1, 1, 1};
    EXPECT_EQ(IntersectRect(&d, &a, &touching), 0);
    EXPECT_TRUE(IsRectEmpty(&d));
    RECT b{5, 5, 15, 15};
    EXPECT_EQ(IntersectRect(&d, &a, &b), 1);
    RECT expected{5, 5, 10, 10};
    EXPECT_TRUE(EqualRect(&d, &expected));
    EXPECT_EQ(IntersectRect(nullptr, &a, &b), 0);
    EXPECT_TRUE(QuendraMacPtInRect(&a, POINT{0, 9}));
    EXPECT_FALSE(QuendraMacPtInRect(&a, POINT{10, 5}));
    EXPECT_FALSE(QuendraMacPtInRect(nullptr, POINT{0, 0}));
    RECT r;
    SetRect(&r, 1, 2, 3, 4);
    OffsetRect(&r, 1, 1);
    InflateRect(&r, 1, 2);
    RECT moved{1, 1, 5, 7};
    EXPECT_TRUE(EqualRect(&r, &moved));
    EXPECT_EQ(SetRectEmpty(&r), 1);
    EXPECT_TRUE(IsRectEmpty(&r));
    EXPECT_TRUE(IsRectEmpty(nullptr));
    EXPECT_EQ(OffsetRect(nullptr, 1, 1), 0);
}
