// GDI fonts and text: sizes, name resolution, DrawText flags, TextOut
// alignment, attributed ranges, measuring and enumeration.

#include <gtest/gtest.h>

#include "Bedrock/FrameworkBase/Platform.h"
#include "PaneShim/Drawing/GdiNative.h"
#include "PaneShim/Drawing/GdiText.h"
#include "PaneShim/Drawing/Graphics.h"
#include "PaneShim/Drawing/tests/DrawingTestSupport.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace Quendra::Gdi;
using DrawingTest::Canvas;

namespace {

// The box of pixels that differ from white, in pixels; empty when none.
struct Ink {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool Empty() const { return right < 0; }
};

Ink InkOf(cairo_surface_t* s, std::uint32_t (*keep)(std::uint32_t) = nullptr) {
    Ink ink;
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint32_t p = DrawingTest::PixelAt(s, x, y);
            if (keep ? keep(p) == 0 : p == 0xFFFFFFFF)
                continue;
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            ink.top = std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y);
        }
    }
    return ink;
}

bool SamePixels(cairo_surface_t* a, cairo_surface_t* b) {
    cairo_surface_flush(a);
    cairo_surface_flush(b);
    int h = cairo_image_surface_get_height(a), stride = cairo_image_surface_get_stride(a);
    return std::memcmp(cairo_image_surface_get_data(a), cairo_image_surface_get_data(b),
                       static_cast<std::size_t>(h) * stride) == 0;
}

struct TextCanvas : Canvas {
    explicit TextCanvas(int w = 120, int h = 40, double scale = 1.0) : Canvas(w, h, scale) {
        font = CreateFontA(16, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
        SelectObject(dc(), font);
        SetTextColor(dc(), RGB(0, 0, 0));
    }
    ~TextCanvas() {
        SelectObject(dc(), GetTheSystemFont());
        DeleteObject(font);
    }
    HFONT font;
};

} // namespace

TEST(TextFonts, SizesInPointsComeOutAsOnTheOriginalPlatform) {
    HFONT f = CreateFontA(20, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(pango_font_description_get_size(f->native.get()), 16 * PANGO_SCALE);
    DeleteObject(f);

    // 12-point text is about 12 units high (Liberation Sans: 1.15 em per line).
    TextCanvas c;
    HFONT twelve = CreateFontA(15, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    SelectObject(c.dc(), twelve);
    SIZE size{0, 0};
    GetTextExtentPoint32(c.dc(), "Hg", -1, &size);
    EXPECT_GE(size.cy, 13);
    EXPECT_LE(size.cy, 14);
    SelectObject(c.dc(), c.font);
    DeleteObject(twelve);
}

TEST(TextFonts, NamesResolveToFamilyAndWeight) {
    struct Case {
        const char* name;
        const char* family;
        int weight;
        bool italic;
    } cases[] = {
        {"Arial", "Liberation Sans", 400, false},
        {"Helvetica", "Liberation Sans", 400, false},
        {"Arial-BoldMT", "Liberation Sans", 700, false},
        {"ArialMT", "Liberation Sans", 400, false},
        {"LiberationSans-Bold", "Liberation Sans", 700, false},
        {"DejaVuSans-BoldOblique", "DejaVu Sans", 700, true},
        {"Liberation Serif Italic", "Liberation Serif", 400, true},
        {"Helvetica-SemiBold", "Liberation Sans", 600, false},
        {"Monaco", "DejaVu Sans Mono", 400, false},
    };
    for (const Case& c : cases) {
        ResolvedFace f = ResolveFace(c.name);
        EXPECT_TRUE(f.installed) << c.name;
        EXPECT_EQ(f.family, c.family) << c.name;
        EXPECT_EQ(f.weight, c.weight) << c.name;
        EXPECT_EQ(f.italic, c.italic) << c.name;
    }
    EXPECT_FALSE(ResolveFace("Montserrat-Bold").installed);
    EXPECT_EQ(ResolveFace("Montserrat-Bold").weight, 700);
    EXPECT_FALSE(ResolveFace("NoSuchFace").installed);
}

TEST(TextFonts, MissingFacesFallBackAndWeightsChooseBold) {
    HFONT missing = CreateFontA(20, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Montserrat");
    ASSERT_NE(missing, nullptr) << "falls back to Helvetica's stand-in";
    EXPECT_STREQ(pango_font_description_get_family(missing->native.get()), "Liberation Sans");
    EXPECT_EQ(missing->faceName, "Montserrat");
    HFONT standIn = CreateFontA(20, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Montserrat-Bold");
    EXPECT_STREQ(pango_font_description_get_family(standIn->native.get()), "Liberation Sans");
    EXPECT_EQ(pango_font_description_get_weight(standIn->native.get()), PANGO_WEIGHT_BOLD)
        << "the stand-in keeps the weight the name asks for";
    DeleteObject(standIn);
    HFONT bold = CreateFontA(20, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
    EXPECT_EQ(pango_font_description_get_weight(bold->native.get()), PANGO_WEIGHT_BOLD);
    HFONT semi = CreateFontA(20, 0, 0, 0, 600, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
    EXPECT_EQ(pango_font_description_get_weight(semi->native.get()), PANGO_WEIGHT_NORMAL);
    LOGFONTA lf{};
    lf.lfHeight = 10;
    std::strcpy(lf.lfFaceName, "Courier New");
    HFONT indirect = CreateFontIndirectA(&lf);
    EXPECT_STREQ(pango_font_description_get_family(indirect->native.get()), "Liberation Mono");
    EXPECT_EQ(CreateFontIndirectA(nullptr), nullptr);
    for (HFONT f : {missing, bold, semi, indirect})
        DeleteObject(f);
}

TEST(TextDraw, CalcRectWrapsOneWordPerLineAndSingleLineIsNatural) {
    TextCanvas c;
    RECT narrow{5, 7, 6, 8};
    DrawText(c.dc(), "one two three", -1, &narrow, DT_CALCRECT | DT_WORDBREAK);
    EXPECT_EQ(narrow.left, 5);
    EXPECT_EQ(narrow.top, 7);
    SIZE line{0, 0};
    GetTextExtentPoint32(c.dc(), "one", -1, &line);
    EXPECT_GE(narrow.bottom - narrow.top, 3 * line.cy - 1);

    RECT single{0, 0, 10, 10};
    DrawText(c.dc(), "one two three", -1, &single, DT_CALCRECT | DT_SINGLELINE);
    SIZE natural{0, 0};
    GetTextExtentPoint32(c.dc(), "one two three", -1, &natural);
    EXPECT_EQ(single.right, natural.cx);
    EXPECT_EQ(single.bottom, natural.cy);
    EXPECT_EQ(c.At(1, 1), 0xFFFFFFFFu) << "measuring draws nothing";
}

TEST(TextDraw, MeasuredWrapMatchesTheDrawnLines) {
    TextCanvas c(80, 120);
    RECT r{0, 0, 60, 120};
    const char* text = "Wrapped words fill several lines here";
    RECT calc = r;
    DrawText(c.dc(), text, -1, &calc, DT_CALCRECT | DT_WORDBREAK);
    DrawText(c.dc(), text, -1, &r, DT_WORDBREAK);
    Ink ink = InkOf(c.surface());
    ASSERT_FALSE(ink.Empty());
    EXPECT_LE(ink.bottom, calc.bottom);
    EXPECT_GT(ink.bottom, calc.bottom - 8);
    EXPECT_LE(ink.right, calc.right);
}

TEST(TextDraw, VerticalCentringAndRightAlignment) {
    TextCanvas c(100, 20);
    RECT r{0, 0, 100, 20};
    DrawText(c.dc(), "Hxy", -1, &r, DT_VCENTER | DT_SINGLELINE | DT_CENTER);
    Ink ink = InkOf(c.surface());
    ASSERT_FALSE(ink.Empty());
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 50, 2);
    // Text box centred one unit above the middle of the 21-unit area.
    SIZE s;
    GetTextExtentPoint32(c.dc(), "Hxy", -1, &s);
    double top = (21 - s.cy) * 0.5 - 1;
    EXPECT_GE(ink.top, top);
    EXPECT_LE(ink.bottom, top + s.cy);

    TextCanvas e(200, 20);
    SetTextAlign(e.dc(), TA_RIGHT);
    TextOut(e.dc(), 100, 0, "Right", -1);
    Ink right = InkOf(e.surface());
    EXPECT_LE(right.right, 100);
    EXPECT_GE(right.right, 95);
    TextCanvas f(200, 20);
    SetTextAlign(f.dc(), TA_RIGHT | TA_BOTTOM);
    TextOut(f.dc(), 100, 0, "Left", -1);
    EXPECT_GE(InkOf(f.surface()).left, 100) << "with bottom alignment the text starts at x";
}

TEST(TextDraw, CountsCutTheTextAndInvisibleDefaults) {
    TextCanvas a, b, whole;
    TextOut(a.dc(), 2, 2, "abcdef", 3);
    TextOut(b.dc(), 2, 2, "abc", -1);
    EXPECT_TRUE(SamePixels(a.surface(), b.surface()));
    TextOut(whole.dc(), 2, 2, "abcdef", -1);
    EXPECT_FALSE(SamePixels(a.surface(), whole.surface()));

    // A fresh device context's text colour has alpha 0.
    Canvas fresh(60, 20);
    HDC dc = CreateDCForCairo(fresh.cr(), 1.0f);
    TextOut(dc, 2, 2, "hidden", -1);
    ReleaseDCForCairo(dc);
    EXPECT_TRUE(InkOf(fresh.surface()).Empty());
    EXPECT_EQ(TextOut(nullptr, 0, 0, "x", -1), 0);

    // Invalid UTF-8 neither draws nor measures.
    SIZE untouched{-5, -5};
    GetTextExtentPoint32(a.dc(), "\xff\xfe", -1, &untouched);
    EXPECT_EQ(untouched.cx, -5);
}

TEST(TextDraw, ColourFormsKeepTheirAlpha) {
    TextCanvas c;
    EXPECT_EQ(c.dc()->textColour, 0xFF000000u);
    SetTextColor(c.dc(), RGB(1, 2, 3));
    EXPECT_EQ(GetTextColor(c.dc()), RGB(1, 2, 3));
    EXPECT_EQ(c.dc()->textColour, 0xFF030201u);
    SetTextColorARGB(c.dc(), 0x80FF0000u); // 0xAABBGGRR: half-transparent blue
    EXPECT_EQ(GetTextColor(c.dc()), 0xFF0000u);
    TextOut(c.dc(), 2, 2, "Blue", -1);
    Ink ink = InkOf(c.surface());
    ASSERT_FALSE(ink.Empty());
    std::uint32_t darkest = 0xFFFFFFFF;
    for (int x = ink.left; x <= ink.right; ++x) {
        for (int y = ink.top; y <= ink.bottom; ++y)
            darkest = std::min(darkest, (DrawingTest::PixelAt(c.surface(), x, y) >> 16) & 0xFF);
    }
    EXPECT_EQ(DrawingTest::PixelAt(c.surface(), ink.left, ink.top) & 0xFF, 0xFFu)
        << "blue channel stays full";
    EXPECT_GE(darkest, 0x70u) << "at half alpha white still shows through";
}

TEST(TextDraw, AttributedRangesCountBytesOfUtf8) {
    TextCanvas c(120, 40);
    RECT r{0, 0, 120, 40};
    std::vector<Quendra::UI::AttributedRange> ranges{{0xFFFF0000u, nullptr, 3, 3}};
    DrawAttributedText(c.dc(), "h\xc3\xa9llo", -1, &r, 0, ranges, 0);
    Ink red = InkOf(c.surface(), [](std::uint32_t p) -> std::uint32_t {
        return ((p >> 16) & 0xFF) > 0xC0 && (p & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60;
    });
    ASSERT_FALSE(red.Empty());
    SIZE prefix;
    GetTextExtentPoint32(c.dc(), "h\xc3\xa9", -1, &prefix);
    EXPECT_GE(red.left, prefix.cx - 1) << "h and \xc3\xa9 stay black";

    // A range past the end is skipped.
    TextCanvas d(120, 40);
    std::vector<Quendra::UI::AttributedRange> bad{{0xFFFF0000u, nullptr, 4, 10}};
    DrawAttributedText(d.dc(), "h\xc3\xa9llo", -1, &r, 0, bad, 0);
    TextCanvas plain(120, 40);
    DrawText(plain.dc(), "h\xc3\xa9llo", -1, &r, 0);
    EXPECT_TRUE(SamePixels(d.surface(), plain.surface()));
}

TEST(TextDraw, ClippedExtTextOutAndVerticalFontsLeaveStateAsFound) {
    TextCanvas c;
    int depth = NativeSaveDepth(c.cr());
    ExtTextOut(c.dc(), 2, 2, ETO_CLIPPED, nullptr, "abc", 3, nullptr);
    EXPECT_EQ(NativeSaveDepth(c.cr()), depth);
    EXPECT_FALSE(InkOf(c.surface()).Empty());

    TextCanvas clipped;
    RECT box{0, 0, 4, 40};
    ExtTextOut(clipped.dc(), 2, 2, ETO_CLIPPED, &box, "WWW", 3, nullptr);
    EXPECT_LE(InkOf(clipped.surface()).right, 3);

    HFONT vertical = CreateFontA(16, 0, 0, 900, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    EXPECT_TRUE(vertical->vertical);
    SelectObject(c.dc(), vertical);
    cairo_matrix_t before, after;
    cairo_get_matrix(c.cr(), &before);
    SIZE s;
    GetTextExtentPoint32(c.dc(), "abc", -1, &s);
    TextOut(c.dc(), 50, 5, "abc", -1);
    cairo_get_matrix(c.cr(), &after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof(before)), 0);
    SelectObject(c.dc(), c.font);
    DeleteObject(vertical);
}

TEST(TextDraw, MetricsAlignmentAndCentring) {
    TextCanvas c;
    TEXTMETRICA tm{};
    EXPECT_EQ(GetTextMetrics(c.dc(), &tm), 1);
    EXPECT_EQ(tm.tmHeight, 16);
    SetTextAlign(c.dc(), TA_CENTER);
    EXPECT_EQ(c.dc()->textAlign, 1u);
    SetTextAlign(c.dc(), TA_BASELINE);
    EXPECT_EQ(c.dc()->textAlign, 4u);
    EXPECT_FLOAT_EQ(CenterTextVertically(10, 20, 10), 14);
}

TEST(TextFonts, EnumerationListsMembersAndStopsOnZero) {
    struct Seen {
        std::vector<std::string> names;
        int stopAfter;
    } seen{{}, 1000};
    auto callback = [](const LOGFONTA* lf, const TEXTMETRICA*, DWORD, LPARAM p) -> int {
        auto* s = reinterpret_cast<Seen*>(p);
        s->names.emplace_back(lf->lfFaceName);
        return static_cast<int>(s->names.size()) < s->stopAfter;
    };
    EnumFontFamiliesExA(nullptr, nullptr, callback, reinterpret_cast<LPARAM>(&seen), 0);
    EXPECT_NE(std::find(seen.names.begin(), seen.names.end(), "LiberationSans-Bold"), seen.names.end());
    Seen two{{}, 2};
    EnumFontFamiliesExA(nullptr, nullptr, callback, reinterpret_cast<LPARAM>(&two), 0);
    EXPECT_EQ(two.names.size(), 2u);
}

TEST(DrawingContextText, FontSizesFollowScaleAndFamily) {
    SetUIScaleFactor(1.25f);
    EXPECT_FLOAT_EQ(Quendra::UI::Font("Arial", 12, 0, 3).GetSize(), 13);
    SetUIScaleFactor(1.0f);
    EXPECT_FLOAT_EQ(Quendra::UI::Font("Arial", 2, 0, 0).GetSize(), 2);
    EXPECT_FLOAT_EQ(Quendra::UI::Font("Symbols Awesome", 14, 0, 0).GetSize(), 12);
    EXPECT_FLOAT_EQ(Quendra::UI::Font("Helvetica Neue", 14, 0, 0).GetSize(), 14);
    HFONT gdi = CreateFontA(20, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    Quendra::UI::Font fromGdi(nullptr, gdi);
    EXPECT_EQ(fromGdi.GetFamilyName(), "Arial");
    EXPECT_FLOAT_EQ(fromGdi.GetSize(), 18);
    DeleteObject(gdi);
    Quendra::UI::Font unknownFace("NoSuchFace", 9, 0, 0);
    NativeFont unknown = AppleFromGdiPlusFont(&unknownFace);
    EXPECT_STREQ(pango_font_description_get_family(unknown.get()), "Liberation Sans");
    EXPECT_EQ(pango_font_description_get_size(unknown.get()), 9 * PANGO_SCALE);
    NativeFont none = AppleFromGdiPlusFont(nullptr);
    EXPECT_EQ(pango_font_description_get_size(none.get()), 12 * PANGO_SCALE);
}

TEST(TextDraw, BottomAlignmentAndEllipses) {
    TextCanvas c(100, 60);
    RECT r{0, 0, 100, 59};
    DrawText(c.dc(), "Low", -1, &r, DT_BOTTOM | DT_SINGLELINE);
    Ink ink = InkOf(c.surface());
    EXPECT_GT(ink.top, 40);
    EXPECT_LE(ink.bottom, 59);

    // Truncated text stays inside its box; unwrapped clipped text runs to the edge.
    const char* text = "A label far too long for the box";
    TextCanvas tail(100, 20), clip(100, 20);
    RECT box{0, 0, 49, 19};
    DrawText(tail.dc(), text, -1, &box, DT_END_ELLIPSIS);
    DrawText(clip.dc(), text, -1, &box, 0);
    Ink t = InkOf(tail.surface()), k = InkOf(clip.surface());
    EXPECT_LE(t.right, 49);
    EXPECT_LT(t.right, k.right + 1);
    EXPECT_GE(k.right, 47);
    EXPECT_LE(k.right, 49) << "clipped to the box";
    TextCanvas words(100, 60);
    RECT wrapBox{0, 0, 49, 59};
    DrawText(words.dc(), "one two three", -1, &wrapBox, DT_WORD_ELLIPSIS);
    EXPECT_GT(InkOf(words.surface()).bottom, 20) << "word ellipsis wraps";
}
