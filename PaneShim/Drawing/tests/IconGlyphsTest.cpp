// The icon face: every icon code point the interface uses draws something,
// in the text colour, with the stand-in font or our own vector icons.

#include <gtest/gtest.h>

#include "PaneShim/Drawing/GdiText.h"
#include "PaneShim/Drawing/IconGlyphs.h"
#include "PaneShim/Drawing/tests/DrawingTestSupport.h"

#include <string>

using namespace Quendra::Gdi;
using DrawingTest::Canvas;

namespace {

// Every icon code point the interface draws in the icon face.
const char32_t kInterfaceIcons[] = {
    0xF001, 0xF005, 0xF00C, 0xF00D, 0xF011, 0xF013, 0xF017, 0xF01E, 0xF021, 0xF027, 0xF028, 0xF03A, 0xF04B,
    0xF04D, 0xF055, 0xF056, 0xF059, 0xF05E, 0xF060, 0xF061, 0xF062, 0xF063, 0xF065, 0xF067, 0xF068, 0xF071,
    0xF096, 0xF0B2, 0xF0C1, 0xF0C4, 0xF0C7, 0xF0D0, 0xF0D7, 0xF0D9, 0xF0DA, 0xF0E2, 0xF0E7, 0xF0EA, 0xF104,
    0xF105, 0xF107, 0xF117, 0xF125, 0xF127, 0xF12D, 0xF13D, 0xF141, 0xF14D, 0xF1C7, 0xF1DE, 0xF1FC, 0xF247,
    0xF24D, 0xF254, 0xF2EA, 0xF2ED, 0xF304, 0xF362, 0xF576, 0xF5CB, 0xF5EE, 0xF6E3, 0xF83E,
};

std::string Utf8(char32_t c) {
    std::string s(3, '\0');
    s[0] = static_cast<char>(0xE0 | (c >> 12));
    s[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s[2] = static_cast<char>(0x80 | (c & 0x3F));
    return s;
}

struct InkCount {
    int pixels = 0;    // pixels not white
    int offColour = 0; // inked pixels that are not a shade of the text colour (red)
};

InkCount CountInk(const Canvas& canvas, int width, int height) {
    InkCount ink;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = canvas.At(x, y);
            if (p == 0xFFFFFFFF)
                continue;
            ++ink.pixels;
            // Red on white blends keep red at full and green equal to blue.
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            if (r < 0xF0 || std::abs(g - b) > 2)
                ++ink.offColour;
        }
    }
    return ink;
}

class IconGlyphs : public ::testing::TestWithParam<double> {};

TEST_P(IconGlyphs, EveryInterfaceIconDrawsInTheTextColour) {
    const double scale = GetParam();
    HFONT font = CreateFontA(24, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Font Awesome 5 Free Solid");
    ASSERT_TRUE(font && font->native);
    ASSERT_TRUE(IsIconStandIn(font->native.get()));
    EXPECT_EQ(sizeof kInterfaceIcons / sizeof kInterfaceIcons[0], 63u);
    for (char32_t icon : kInterfaceIcons) {
        Canvas canvas(32, 32, scale);
        SelectObject(canvas.dc(), font);
        SetTextColor(canvas.dc(), RGB(255, 0, 0));
        RECT box{0, 0, 32, 32};
        const std::string text = Utf8(icon);
        // A missing glyph would still draw ink (a hex box): the face must know it.
        PangoLayout* layout = MakeTextLayout(text.c_str(), static_cast<int>(text.size()), font->native.get(),
                                             false, 0, LineBreak::Clip, -1, 0);
        EXPECT_EQ(pango_layout_get_unknown_glyphs_count(layout), 0)
            << std::hex << static_cast<unsigned>(icon);
        g_object_unref(layout);
        DrawText(canvas.dc(), text.c_str(), static_cast<int>(text.size()), &box,
                 DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        cairo_surface_flush(canvas.surface());
        const InkCount ink = CountInk(canvas, 32, 32);
        EXPECT_GT(ink.pixels, 20) << std::hex << static_cast<unsigned>(icon);
        EXPECT_EQ(ink.offColour, 0) << std::hex << static_cast<unsigned>(icon);
        SelectObject(canvas.dc(), GetTheSystemFont());
    }
    DeleteObject(font);
}

INSTANTIATE_TEST_SUITE_P(Scales, IconGlyphs, ::testing::Values(1.0, 2.0));

TEST(IconGlyphTable, MapsWhatTheStandInLacksAndKeepsTheRest) {
    struct Case {
        char32_t from;
        char32_t to;
        bool own;
    };
    for (const Case& c :
         {Case{0xF2EA, 0xF0E2, false}, Case{0xF2ED, 0xF1F8, false}, Case{0xF304, 0xF040, false},
          Case{0xF362, 0xF0EC, false}, Case{0xF576, 0xFFFC, true}, Case{0xF83E, 0xFFFC, true},
          Case{0xF001, 0xF001, false}, Case{0x41, 0x41, false}}) {
        const IconGlyph glyph = MapIconCodePoint(c.from);
        EXPECT_EQ(glyph.codePoint, c.to) << std::hex << static_cast<unsigned>(c.from);
        EXPECT_EQ(glyph.svg != nullptr, c.own) << std::hex << static_cast<unsigned>(c.from);
    }
    // Text in other faces is left alone; mapped text keeps its byte offsets.
    HFONT text = CreateFontA(12, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
    HFONT icons = CreateFontA(12, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Font Awesome 5 Free Solid");
    std::string plain = "a" + Utf8(0xF2EA);
    ApplyIconGlyphs(plain, nullptr, text->native.get());
    EXPECT_EQ(plain, "a" + Utf8(0xF2EA));
    std::string mapped = "a" + Utf8(0xF2EA) + "b" + Utf8(0xF576);
    PangoAttrList* attrs = pango_attr_list_new();
    ApplyIconGlyphs(mapped, attrs, icons->native.get());
    EXPECT_EQ(mapped, "a" + Utf8(0xF0E2) + "b" + Utf8(0xFFFC));
    pango_attr_list_unref(attrs);
    DeleteObject(text);
    DeleteObject(icons);
}

TEST(IconGlyphTable, AllIconsGolden) {
    for (double scale : {1.0, 2.0}) {
        Canvas canvas(16 * 20, 4 * 20, scale);
        HFONT font = CreateFontA(16, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Font Awesome 5 Free Solid");
        SelectObject(canvas.dc(), font);
        SetTextColor(canvas.dc(), RGB(0x30, 0x30, 0x30));
        int i = 0;
        for (char32_t icon : kInterfaceIcons) {
            RECT box{(i % 16) * 20, (i / 16) * 20, (i % 16) * 20 + 20, (i / 16) * 20 + 20};
            const std::string text = Utf8(icon);
            DrawText(canvas.dc(), text.c_str(), static_cast<int>(text.size()), &box,
                     DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            ++i;
        }
        SelectObject(canvas.dc(), GetTheSystemFont());
        DeleteObject(font);
        EXPECT_TRUE(DrawingTest::MatchesGolden(canvas.surface(),
                                               scale == 1.0 ? "icon_face_1x" : "icon_face_2x", 2, 0.002));
    }
}

} // namespace
