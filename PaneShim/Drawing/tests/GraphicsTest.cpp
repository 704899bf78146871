// The GDI+-style drawing context, its paths, and its text.

#include <gtest/gtest.h>

#include "PaneShim/Drawing/GdiNative.h"
#include "PaneShim/Drawing/Graphics.h"
#include "PaneShim/Drawing/tests/DrawingTestSupport.h"

#include <cstring>

using namespace Quendra::UI;
using DrawingTest::Canvas;

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFFFF, kRed = 0xFFFF0000, kBlack = 0xFF000000;

int Subpaths(const GraphicsPath& p) {
    int n = 0;
    for (const auto& e : p.Impl()->path.Elements())
        n += e.op == Quendra::Gdi::PathData::Op::Move;
    return n;
}

bool SameRows(Canvas& a, Canvas& b) {
    cairo_surface_flush(a.surface());
    cairo_surface_flush(b.surface());
    return std::memcmp(cairo_image_surface_get_data(a.surface()), cairo_image_surface_get_data(b.surface()),
                       static_cast<std::size_t>(cairo_image_surface_get_stride(a.surface())) *
                           cairo_image_surface_get_height(a.surface())) == 0;
}

} // namespace

TEST(DrawingContextValues, ColoursAndGradientBrushes) {
    EXPECT_EQ(Color().GetValue(), 0xFF000000u);
    EXPECT_EQ(Color(1, 2, 3).GetValue(), 0xFF010203u);
    EXPECT_EQ(Color::FromCOLORREF(RGB(1, 2, 3), 0x80), 0x80010203u);
    Color c;
    c.SetFromCOLORREF(0x00332211, 7);
    EXPECT_EQ(c.GetRed(), 0x11);
    EXPECT_EQ(c.GetBlue(), 0x33);
    EXPECT_EQ(c.GetAlpha(), 7);

    RectF r(10, 20, 30, 40);
    struct {
        int mode;
        float x, y;
    } modes[] = {{2, 40, 20}, {1, 40, 60}, {3, 10, 60}, {0, 10, 60}};
    for (const auto& m : modes) {
        LinearGradientBrush b(r, Color(255, 0, 0), Color(0, 0, 255), m.mode);
        EXPECT_EQ(b.points[1].X, m.x) << m.mode;
        EXPECT_EQ(b.points[1].Y, m.y) << m.mode;
        EXPECT_TRUE(b.IsGradient());
        EXPECT_FALSE(b.IsSolid());
    }
    EXPECT_TRUE(SolidBrush(Color()).IsSolid());
    RectF inflated(10, 10, 10, 10);
    inflated.Inflate(2, 3);
    EXPECT_EQ(inflated.Width, 14);
    EXPECT_TRUE(inflated.Contains(8, 7));
    EXPECT_FALSE(inflated.Contains(22, 7));
}

TEST(DrawingContext, DrawLinesStrokesIndependentPairs) {
    Canvas canvas(40, 40);
    {
        Graphics g(canvas.dc());
        Pen pen(Color(255, 0, 0), 2);
        PointF pts[5] = {{0, 5}, {40, 5}, {0, 20}, {40, 20}, {20, 39}};
        g.DrawLines(&pen, pts, 5);
    }
    EXPECT_EQ(canvas.At(20, 5), kRed);
    EXPECT_EQ(canvas.At(20, 19), kRed);
    EXPECT_EQ(canvas.At(10, 12), kWhite) << "point 1 does not join point 2";
    EXPECT_EQ(canvas.At(25, 30), kWhite) << "the odd point is ignored";
}

TEST(DrawingContext, SolidFillsBlendOrReplace) {
    Canvas canvas(20, 10, 1.0, 0x00000000);
    Graphics g(canvas.dc());
    SolidBrush half(Color(0x80, 0, 0, 255));
    g.FillRectangle(&half, 0.0f, 0.0f, 10.0f, 10.0f);
    EXPECT_EQ(canvas.At(5, 5) >> 24, 0x80u);
    SolidBrush opaque(Color(255, 255, 0, 0));
    g.FillRectangle(&opaque, 10.0f, 0.0f, 10.0f, 10.0f);
    EXPECT_EQ(canvas.At(15, 5), kRed);
    g.FillRectangle(&half, 10.0f, 0.0f, 10.0f, 10.0f);
    EXPECT_EQ(canvas.At(15, 5), 0xFF7F0080u);
}

TEST(DrawingContext, GradientRectanglesPaintOnlyTheirRectangle) {
    Canvas canvas(20, 120);
    {
        Graphics g(canvas.dc());
        LinearGradientBrush b(RectF(0, 10, 20, 100), Color(255, 0, 0), Color(0, 0, 255), 0);
        EXPECT_TRUE(g.FillRectangle(&b, RectF(0, 10, 20, 100)));
        LinearGradientBrush empty(RectF(0, 0, 1, 1), Color(), Color(), 0);
        empty.colours.clear();
        EXPECT_FALSE(g.FillRectangle(&empty, RectF(0, 0, 5, 5)));
    }
    EXPECT_EQ(canvas.At(10, 5), kWhite);
    EXPECT_EQ(canvas.At(10, 115), kWhite);
    EXPECT_GT((canvas.At(10, 10) >> 16) & 0xFF, 0xF0u);
    EXPECT_GT(canvas.At(10, 109) & 0xFF, 0xF0u);
    // Interpolation stops move the colours.
    Canvas stops(100, 10);
    {
        Graphics g(stops.dc());
        LinearGradientBrush b(PointF(0, 0), PointF(100, 0), Color(), Color());
        Color colours[3] = {Color(255, 0, 0), Color(0, 255, 0), Color(0, 0, 255)};
        float positions[3] = {0, 0.2f, 1};
        b.SetInterpolationColors(colours, positions, 3);
        g.FillRectangle(&b, RectF(0, 0, 100, 10));
    }
    EXPECT_GT((stops.At(20, 5) >> 8) & 0xFF, 0xF0u);
}

TEST(DrawingContext, GradientPathWithShadowHidesItsBlackUnderTheGradient) {
    Canvas canvas(60, 60);
    {
        Graphics g(canvas.dc());
        GraphicsPath path;
        path.AddRectangle(RectF(15, 15, 30, 30));
        LinearGradientBrush b(RectF(15, 15, 30, 30), Color(255, 0, 0), Color(255, 0, 0), 0);
        EXPECT_TRUE(g.FillPath(&b, &path, true, 4, 4));
    }
    EXPECT_EQ(canvas.At(30, 30), kRed);
    // The shadow's offset points up on screen (y upward), so it shows above.
    EXPECT_LT(canvas.At(30, 13) & 0xFF, 0xF8u);
    EXPECT_EQ(canvas.At(30, 50), kWhite);
}

TEST(DrawingContext, SavesNestAsAStackAndSettingsReportAsSpecified) {
    Canvas canvas(10, 10);
    Graphics g(canvas.dc());
    g.Save();
    g.TranslateTransform(1, 0); // no current context yet: nothing
    cairo_translate(canvas.cr(), 1, 0);
    g.Save();
    cairo_translate(canvas.cr(), 1, 0);
    EXPECT_TRUE(g.Restore(7));
    double x = 0, y = 0;
    cairo_user_to_device(canvas.cr(), &x, &y);
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(g.SetInterpolationMode(7), 0);
    EXPECT_TRUE(g.SetSmoothingMode(SmoothingModeAntiAlias));
    EXPECT_EQ(cairo_get_antialias(canvas.cr()), CAIRO_ANTIALIAS_DEFAULT);
    EXPECT_TRUE(g.SetSmoothingMode(SmoothingModeNone));
    EXPECT_EQ(cairo_get_antialias(canvas.cr()), CAIRO_ANTIALIAS_NONE);
    g.Restore(0);
}

TEST(DrawingContext, GraphicsRestoresWhatItChangedWhenDestroyed) {
    Canvas canvas(10, 10);
    {
        Graphics g(canvas.dc());
        g.SetSmoothingMode(SmoothingModeNone);
        DrawOnCGContext scope(canvas.dc());
        g.RotateTransformPivot(90, PointF(5, 5));
        g.SetClip(RectF(0, 0, 2, 2));
        g.ResetClip();
    }
    EXPECT_EQ(cairo_get_antialias(canvas.cr()), CAIRO_ANTIALIAS_DEFAULT);
    cairo_matrix_t m;
    cairo_get_matrix(canvas.cr(), &m);
    EXPECT_EQ(m.xx, 1.0);
    EXPECT_EQ(Quendra::Gdi::CurrentContext(), nullptr);
}

TEST(DrawingContext, TransformsAndClipsActOnTheCurrentContext) {
    Canvas canvas(40, 40);
    Graphics g(canvas.dc());
    SolidBrush red(Color(255, 0, 0));
    {
        DrawOnCGContext scope(canvas.dc());
        g.TranslateTransform(20, 0);
        GraphicsPath clip;
        clip.AddEllipse(RectF(0, 0, 20, 20));
        g.SetClip(&clip);
        g.FillRectangle(&red, RectF(0, 0, 20, 20));
        g.ResetClip();
    }
    EXPECT_EQ(canvas.At(30, 10), kRed);
    EXPECT_EQ(canvas.At(21, 1), kWhite) << "outside the ellipse";
    EXPECT_EQ(canvas.At(10, 10), kWhite) << "translated";
}

TEST(DrawingContext, ArcsUseTheWidthAsDiameterInIntegerHalves) {
    Canvas canvas(10, 10);
    {
        Graphics g(canvas.dc());
        Pen pen(Color(0, 0, 0), 1);
        g.DrawArc(&pen, 0, 0, 5, 5, 0, 90); // centre (2, 2), radius 2
    }
    EXPECT_NE(canvas.At(4, 2) | canvas.At(3, 2), kWhite);
    EXPECT_NE(canvas.At(2, 4) | canvas.At(2, 3), kWhite);
    EXPECT_EQ(canvas.At(0, 2), kWhite) << "the arc runs clockwise on screen from 0 to 90";
}

TEST(DrawingContext, RoundRectsAndRadialGradients) {
    Canvas canvas(40, 40);
    {
        Graphics g(canvas.dc());
        Pen pen(Color(0, 0, 0), 1);
        SolidBrush red(Color(255, 0, 0));
        EXPECT_EQ(Graphics::FillAndDrawRoundRect(g, pen, red, true, 0, 0, 20, 20, 6), 1);
        LinearGradientBrush radial(PointF(0, 0), PointF(1, 1), Color(0, 0, 255), Color(255, 0, 0));
        g.FillEllipseWithRadialGradient(&radial, 20, 20, 20, 20);
    }
    EXPECT_EQ(canvas.At(10, 10), kRed);
    EXPECT_EQ(canvas.At(0, 0), kWhite) << "the corner is rounded";
    EXPECT_GT((canvas.At(30, 30) >> 16) & 0xFF, 0xE0u) << "the second colour is at the centre";
    EXPECT_EQ(canvas.At(21, 21), kWhite) << "nothing outside the circle";
}

TEST(DrawingContext, CocoaShadowRectangleOffsetsDown) {
    Canvas canvas(60, 60);
    {
        DrawOnCGContext scope(canvas.dc());
        RECT r{20, 20, 40, 40};
        CocoaShadowRectangle(canvas.dc(), &r, 0, 6, 2, 0, Color(255, 255, 0, 0));
    }
    EXPECT_EQ(canvas.At(30, 30), kRed);
    EXPECT_NE(canvas.At(30, 43), kWhite) << "a positive dy moves it down";
    EXPECT_EQ(canvas.At(30, 16), kWhite);
}

TEST(GraphicsPaths, LinesChainIntoOneFigureWhenTheyContinue) {
    GraphicsPath p;
    p.AddLine(PointF(0, 0), PointF(10, 0));
    p.AddLine(PointF(10, 0), PointF(10, 10));
    p.AddLine(PointF(10, 10), PointF(0, 0));
    p.CloseFigure();
    EXPECT_EQ(Subpaths(p), 1);

    GraphicsPath q;
    q.AddLine(0, 0, 10, 0);
    q.AddLine(10, 0, 10, 10);
    EXPECT_EQ(Subpaths(q), 2) << "the four-float form does not record the last point";

    GraphicsPath r;
    r.AddLine(PointF(0, 0), PointF(5, 5));
    r.AddLine(5, 5, 9, 9);
    EXPECT_EQ(Subpaths(r), 1);

    GraphicsPath pie;
    pie.AddLine(PointF(50, 50), PointF(100, 50));
    pie.AddArc(0, 0, 100, 100, 0, 90);
    pie.AddLine(PointF(-1, -1), PointF(50, 50)); // after an arc the first point is not used
    pie.CloseFigure();
    EXPECT_EQ(Subpaths(pie), 1);
    EXPECT_FALSE(pie.AddLines(static_cast<PointF*>(nullptr), 0));
}

TEST(GraphicsPaths, RoundRectRadiiAndBounds) {
    GraphicsPath p;
    p.AddRoundRect(0, 0, 100, 10, 8);
    const auto& first = p.Impl()->path.Elements().front();
    EXPECT_EQ(first.p[0], 5.0) << "radius limited to half the height";
    EXPECT_EQ(first.p[1], 10.0);
    RectF b;
    p.GetBounds(&b);
    EXPECT_NEAR(b.Width, 100, 0.01);
    EXPECT_NEAR(b.Height, 10, 0.01);

    Canvas canvas(40, 20);
    {
        Graphics g(canvas.dc());
        GraphicsPath corners;
        corners.AddRoundRect(0, 0, 40, 20, 0, 4, 0, 0, 4, false);
        SolidBrush black(Color(0, 0, 0));
        g.FillPath(&black, &corners);
    }
    EXPECT_EQ(canvas.At(0, 0), kWhite) << "top-left rounded";
    EXPECT_EQ(canvas.At(39, 0), kBlack);
    EXPECT_EQ(canvas.At(0, 19), kBlack);
    EXPECT_EQ(canvas.At(39, 19), kWhite) << "bottom-right rounded";
}

TEST(GraphicsPaths, NegativeSweepsRunCounterClockwise) {
    GraphicsPath p;
    p.AddArc(0, 0, 20, 20, 0, -90);
    const auto& path = p.Impl()->path;
    EXPECT_NEAR(path.CurrentX(), 10, 1e-6);
    EXPECT_NEAR(path.CurrentY(), 0, 1e-6) << "ends at the top (angle -90, y downward)";
    RectF b;
    p.GetBounds(&b);
    EXPECT_NEAR(b.Y, 0, 1e-3);
    EXPECT_NEAR(b.Height, 10, 1e-3) << "the quarter above the centre only";
}

TEST(GraphicsPaths, FillModesDecideHoles) {
    PointF star[5] = {{20, 0}, {32, 38}, {0, 14}, {40, 14}, {8, 38}};
    for (int mode : {-1, 0, 1}) {
        Canvas canvas(40, 40);
        Graphics g(canvas.dc());
        GraphicsPath p = mode < 0 ? GraphicsPath() : GraphicsPath(mode);
        p.AddLines(star, 5);
        p.CloseFigure();
        SolidBrush black(Color(0, 0, 0));
        g.FillPath(&black, &p);
        EXPECT_EQ(canvas.At(20, 20), mode == 0 ? kWhite : kBlack) << mode;
    }
    GraphicsPath reused;
    reused.AddRectangle(RectF(0, 0, 5, 5));
    reused.Reset();
    RectF b(1, 1, 1, 1);
    reused.GetBounds(&b);
    EXPECT_EQ(b.Width, 0);
}

TEST(DrawingContextText, LengthsCountCharactersAndKeepWholeOnes) {
    Font font("DejaVu Sans", 14, 0, 0);
    SolidBrush black(Color(0, 0, 0));
    Canvas a(100, 30), b(100, 30), c(100, 30);
    Graphics(a.dc()).DrawString("a\xc3\xa9iou", 3, &font, RectF(0, 0, 100, 30), nullptr, &black);
    Graphics(b.dc()).DrawString("a\xc3\xa9i", -1, &font, RectF(0, 0, 100, 30), nullptr, &black);
    Graphics(c.dc()).DrawString("a\xc3\xa9iou", -1, &font, RectF(0, 0, 100, 30), nullptr, &black);
    EXPECT_TRUE(SameRows(a, b));
    EXPECT_FALSE(SameRows(a, c));
    // A combining accent stays with its letter.
    Canvas d(100, 30), e(100, 30);
    Graphics(d.dc()).DrawString("ae\xcc\x81io", 2, &font, RectF(0, 0, 100, 30), nullptr, &black);
    Graphics(e.dc()).DrawString("ae\xcc\x81", -1, &font, RectF(0, 0, 100, 30), nullptr, &black);
    EXPECT_TRUE(SameRows(d, e));
    HDC bare = Quendra::Gdi::PaneShimCreateDC();
    EXPECT_FALSE(Graphics(bare).DrawString("x", -1, &font, RectF(0, 0, 10, 10), nullptr, &black));
    Quendra::Gdi::DeleteDC(bare);
}

TEST(DrawingContextText, MeasuringIgnoresTheLengthAndTrimmingDiffersFromDrawing) {
    Canvas canvas(10, 10);
    Graphics g(canvas.dc());
    Font font("DejaVu Sans", 12, 0, 0);
    RectF two, all;
    g.MeasureString("abcdef", 2, &font, RectF(0, 0, 500, 100), &two);
    g.MeasureString("abcdef", -1, &font, RectF(0, 0, 500, 100), &all);
    EXPECT_EQ(two.Width, all.Width);
    EXPECT_GT(all.Width, 20);
    RectF bad(1, 1, 1, 1);
    g.MeasureString("\xff", -1, &font, RectF(0, 0, 100, 100), &bad);
    EXPECT_EQ(bad.Width, 0);
    EXPECT_EQ(bad.X, 1) << "X and Y are not written";

    // Trimming 1 word-wraps when measuring with a format.
    StringFormat clip;
    clip.SetTrimming(StringTrimmingCharacter);
    RectF wrapped;
    g.MeasureString("one two three four", -1, &font, RectF(5, 6, 40, 200), &clip, &wrapped, nullptr, nullptr);
    EXPECT_EQ(wrapped.X, 5);
    EXPECT_GT(wrapped.Height, 30);
    SizeF size;
    g.MeasureString("one two three four", -1, &font, SizeF(40, 200), &clip, &size);
    EXPECT_EQ(size.Height, static_cast<int>(wrapped.Height));
    RectF tight;
    g.MeasureStringNoLinegap("x", -1, &font, RectF(0, 0, 100, 100), &tight);
    EXPECT_LT(tight.Height, all.Height);
}

TEST(DrawingContextText, CentredLinesSitOneUnitHighAndStylesOtherThanUnderlineDoNothing) {
    Font font("DejaVu Sans", 14, 0, 0);
    SolidBrush black(Color(0, 0, 0));
    StringFormat centre;
    centre.SetLineAlignment(StringAlignmentCenter);
    Canvas centred(60, 20), placed(60, 20);
    Graphics(centred.dc()).DrawString("Hx", -1, &font, RectF(0, 0, 60, 20), &centre, &black);
    RectF m;
    Graphics(placed.dc()).MeasureString("Hx", -1, &font, RectF(0, 0, 60, 20), &m);
    // Draw the same text at the placement the rule gives; both must agree.
    {
        Canvas expected(60, 20);
        cairo_translate(expected.cr(), 0, (20 - m.Height) * 0.5 - 1);
        Graphics(expected.dc()).DrawString("Hx", -1, &font, RectF(0, 0, 60, 40), nullptr, &black);
        EXPECT_TRUE(SameRows(centred, expected));
    }
    Font boldUnderline("DejaVu Sans", 14, 5, 0), regular("DejaVu Sans", 14, 0, 0);
    Canvas a(60, 20), b(60, 20);
    Graphics(a.dc()).DrawString("Hx", -1, &boldUnderline, RectF(0, 0, 60, 20), nullptr, &black);
    Graphics(b.dc()).DrawString("Hx", -1, &regular, RectF(0, 0, 60, 20), nullptr, &black);
    EXPECT_TRUE(SameRows(a, b));
}

TEST(DrawingContextText, AttributedStringsGoThroughTheTextEngine) {
    Canvas canvas(100, 30);
    Font font("DejaVu Sans", 14, 0, 0);
    SolidBrush blue(Color(0, 0, 255));
    HFONT before = canvas.dc()->font;
    Graphics g(canvas.dc());
    EXPECT_TRUE(g.DrawAttributedString("abc", -1, &font, RectF(0, 0, 100, 30), nullptr, &blue,
                                       DrawStringAttributes{0xFFFF0000u, nullptr}, Range{1, 1}, 0));
    EXPECT_EQ(canvas.dc()->font, before) << "the font is put back";
    EXPECT_EQ(canvas.dc()->textColour, 0xFFFF0000u) << "the brush colour stays, red and blue exchanged";
}

TEST(DrawingContext, RoundRectClipsAndRetinaScaleBrackets) {
    Canvas canvas(40, 40);
    RECT r{0, 0, 40, 40};
    SelectClipRoundRect(nullptr, canvas.dc(), 10, r);
    {
        Graphics g(canvas.dc());
        SolidBrush red(Color(255, 0, 0));
        g.FillRectangle(&red, RectF(0, 0, 40, 40));
    }
    DeSelectClipRoundRect(nullptr, canvas.dc());
    EXPECT_EQ(canvas.At(0, 0), kWhite);
    EXPECT_EQ(canvas.At(20, 20), kRed);
    EXPECT_EQ(Quendra::Gdi::NativeSaveDepth(canvas.cr()), 0);

    SetMainDisplayScale(2.0);
    {
        Graphics g(canvas.dc());
        g.DisableContextScaleRetina();
        cairo_matrix_t m;
        cairo_get_matrix(canvas.cr(), &m);
        EXPECT_EQ(m.xx, 0.5);
        g.RestoreContextScaleRetina();
        cairo_get_matrix(canvas.cr(), &m);
        EXPECT_EQ(m.xx, 1.0);
    }
    SetMainDisplayScale(1.0);
    {
        Graphics g(canvas.dc());
        g.DisableContextScaleRetina();
        cairo_matrix_t m;
        cairo_get_matrix(canvas.cr(), &m);
        EXPECT_EQ(m.xx, 1.0) << "nothing on a normal display";
    }
}
