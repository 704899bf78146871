#include "WidgetKit/ControlFoundation/QuendraImage.h"

#include "WidgetKit/ControlFoundation/tests/TestEnvironment.h"

#include <gtest/gtest.h>

#include <string>

using namespace ControlFoundationTest;
using Quendra::UI::SVGSupport;

namespace {

std::wstring Wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// A 16 x 8 document: a blue box under a green outline.
const char* const kIcon =
    R"x(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="8" viewBox="0 0 16 8">)x"
    R"x(<rect x="0" y="0" width="16" height="8" fill="blue" stroke="#00ff00"/></svg>)x";

// The centre pixel of a rendering (inside the outline) as R, G, B, A bytes.
std::uint32_t Centre(Quendra::UI::Bitmap* bitmap) {
    unsigned char* pixels = GetBitmapPixelBuffer(bitmap);
    const auto* impl = bitmap->Impl();
    const unsigned char* p =
        pixels +
        (static_cast<std::size_t>(impl->pixelHeight / 2) * impl->pixelWidth + impl->pixelWidth / 2) * 4;
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

TEST(SvgColours, EveryFillAndStrokeTakesTheTintButNone) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {R"x(<path fill="red" stroke = "#abc"/>)x", R"x(<path fill="#0a0b0c" stroke="#0a0b0c"/>)x"},
        {R"x(<g fill="none" stroke="rgb(1, 2, 3)">)x", R"x(<g fill="none" stroke="#0a0b0c">)x"},
        {R"x(style="stroke:none;fill: blue")x", R"x(style="stroke:none;fill:#0a0b0c")x"},
        {R"x(style="fill:#12345678")x", R"x(style="fill:#0a0b0c")x"},
        {R"x(style="fill:url(#grad)")x", R"x(style="fill:url(#grad)")x"},
        {R"x(<rect width="4" fill-opacity="0.5"/>)x", R"x(<rect width="4" fill-opacity="0.5"/>)x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SVGSupport::RewriteColours(c.in, "#0a0b0c"), c.out) << c.in;
}

class QuendraImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        svgPath = Folders().root + "/icon.SVG";
        WriteFile(svgPath, kIcon);
    }
    std::string svgPath;
};

TEST_F(QuendraImageTest, SvgFilesLoadByTheirSuffixAndRenderAtTheAskedSize) {
    QuendraImage icon(Wide(svgPath).c_str(), -1);
    ASSERT_TRUE(icon.IsSVG());
    EXPECT_EQ(icon.GetSvgFile(), svgPath);
    EXPECT_EQ(icon.GetWidth(), 16);
    EXPECT_EQ(icon.GetHeight(), 8);
    Quendra::UI::Bitmap* wide = icon.GetBitmapWithW(32);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->GetWidth(), 32);
    EXPECT_EQ(wide->GetHeight(), 16);
    EXPECT_EQ(icon.GetBitmap(32, 16), wide) << "one rendering per size is kept";
    EXPECT_EQ(icon.GetBitmapWithH(0), nullptr);
    EXPECT_EQ(Centre(wide), 0x0000FFFFu) << "untinted: the file's own blue";

    for (const char* name : {"/a.svgz", "/svg"}) {
        const std::string path = Folders().root + name;
        WriteFile(path, kIcon);
        QuendraImage raster(Wide(path).c_str(), -1);
        EXPECT_FALSE(raster.IsSVG()) << name;
        EXPECT_EQ(raster.GetSvgFile(), "") << name;
    }
    QuendraImage missing(Wide(Folders().root + "/missing.svg").c_str(), -1);
    EXPECT_FALSE(missing.IsLoaded());
    EXPECT_EQ(missing.GetWidth(), 0);
    EXPECT_EQ(missing.GetBitmap(16, 16), nullptr);
}

TEST_F(QuendraImageTest, TintColoursEveryFillAndStroke) {
    QuendraImage icon(Wide(svgPath).c_str(), 0x000000FF);
    EXPECT_EQ(Centre(icon.GetBitmapWithW(16)), 0xFF0000FFu);
    icon.SetColor(0x00FF0000);
    EXPECT_EQ(Centre(icon.GetBitmapWithW(16)), 0x0000FFFFu);
    Quendra::UI::Bitmap* kept = icon.GetBitmapWithW(16);
    icon.SetColor(0x00FF0000);
    EXPECT_EQ(icon.GetBitmapWithW(16), kept) << "the same tint does not reload";

    QuendraImage raster(std::make_shared<Quendra::UI::Bitmap>(4, 4));
    raster.SetColor(0x000000FF);
    EXPECT_EQ(raster.GetColor(), -1);
}

TEST_F(QuendraImageTest, RenderingsKeepTheBitmapsRowOrder) {
    const std::string path = Folders().root + "/halves.svg";
    WriteFile(
        path,
        R"x(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4">)x"
        R"x(<rect width="4" height="2" fill="red"/><rect y="2" width="4" height="2" fill="blue"/></svg>)x");
    QuendraImage halves(Wide(path).c_str(), -1);
    Quendra::UI::Bitmap* bitmap = halves.GetBitmapWithW(4);
    ASSERT_NE(bitmap, nullptr);
    const unsigned char* pixels = GetBitmapPixelBuffer(bitmap);
    const auto* impl = bitmap->Impl();
    const unsigned char* bottomRow = pixels;
    const unsigned char* topRow =
        pixels + static_cast<std::size_t>(impl->pixelHeight - 1) * impl->pixelWidth * 4;
    EXPECT_EQ(topRow[0], 255);
    EXPECT_EQ(topRow[2], 0);
    EXPECT_EQ(bottomRow[0], 0);
    EXPECT_EQ(bottomRow[2], 255);
}

TEST(SvgIcons, PlacementPutsEdgesOnWholePixels) {
    struct Case {
        float position, size;
        int drawPosition, drawSize;
    };
    const Case cases[] = {
        {5, 10, 5, 10},      // centre on a pixel edge, even size
        {0, 9, 0, 9},        // centre mid-pixel, odd size
        {0.5f, 10, 1, 9},    // centre mid-pixel: an even size shrinks
        {0.3f, 9.4f, 0, 10}, // centre on an edge: an odd size grows when it was rounded down
        {0, 9.6f, 0, 10},
    };
    for (const Case& c : cases) {
        int position = -1, size = -1;
        QuendraImage::AlignToPixels(c.position, c.size, position, size);
        EXPECT_EQ(position, c.drawPosition) << c.position << " " << c.size;
        EXPECT_EQ(size, c.drawSize) << c.position << " " << c.size;
    }
}

TEST_F(QuendraImageTest, DrawnIconsFitTheirRectangle) {
    Quendra::UI::Bitmap canvas(40, 20);
    Quendra::UI::Graphics graphics(&canvas);
    EXPECT_TRUE(QuendraImage::DrawSvgIcon(graphics, svgPath, 0x000000FF, Quendra::UI::RectF(0, 0, 40, 20)));
    EXPECT_FALSE(
        QuendraImage::DrawSvgIcon(graphics, Folders().root + "/none.svg", 0, Quendra::UI::RectF(0, 0, 8, 8)));
}

} // namespace
