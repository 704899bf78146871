#include "PaneShim/Drawing/gallery/DrawingScenes.h"

#include "PaneShim/Drawing/GdiObjects.h"
#include "PaneShim/Drawing/GdiText.h"
#include "PaneShim/Drawing/Graphics.h"

using namespace Quendra::Gdi;
using namespace Quendra::UI;

namespace DrawingScenes {

void PaintGdiShapes(HDC dc) {
    HPEN pen = CreatePen(0, 2, RGB(20, 40, 160));
    HBRUSH fill = CreateSolidBrush(RGB(240, 180, 40));
    HPEN oldPen = SelectObject(dc, pen);
    HBRUSH oldBrush = SelectObject(dc, fill);
    Rectangle(dc, 6, 6, 36, 30);
    RoundRect(dc, 42, 6, 76, 30, 8, 8);
    Ellipse(dc, 82, 6, 114, 30);
    POINT triangle[3] = {{8, 72}, {22, 40}, {36, 72}};
    Polygon(dc, triangle, 3);
    POINT zigzag[5] = {{42, 70}, {50, 42}, {58, 70}, {66, 42}, {74, 70}};
    HPEN thin = CreatePen(0, 1, RGB(200, 30, 30));
    SelectObject(dc, thin);
    Polyline(dc, zigzag, 5);
    RECT shaded{82, 38, 114, 54};
    CocoaDrawShadedRect(dc, &shaded, RGB(250, 250, 250), RGB(60, 120, 200));
    // A clipped fill and a block copy of a memory bitmap.
    HRGN clip = CreateEllipticRgn(82, 58, 98, 74);
    SelectClipRgn(dc, clip);
    RECT all{82, 58, 98, 74};
    FillRect(dc, &all, fill);
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 12, 12);
    HBITMAP oldBitmap = SelectObject(mem, bitmap);
    RECT cell{0, 0, 12, 12}, inner{3, 3, 9, 9};
    HBRUSH green = CreateSolidBrush(RGB(30, 160, 60));
    FillRect(mem, &cell, green);
    FillRect(mem, &inner, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    BitBlt(dc, 102, 60, 12, 12, mem, 0, 0, SRCCOPY);
    SelectObject(mem, oldBitmap);
    DeleteDC(mem);
    DeleteObject(bitmap);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    for (HPEN p : {pen, thin})
        DeleteObject(p);
    for (HBRUSH b : {fill, green})
        DeleteObject(b);
}

void PaintGraphicsPaths(HDC dc) {
    Graphics g(dc);
    DrawOnCGContext scope(dc);
    SolidBrush panel(Color(255, 70, 130, 200));
    GraphicsPath round;
    round.AddRoundRect(8, 8, 44, 26, 6);
    g.FillPath(&panel, &round, true, 2, -2);
    LinearGradientBrush gradient(RectF(60, 8, 52, 26), Color(255, 250, 220, 80), Color(255, 220, 60, 40), 2);
    GraphicsPath corners;
    corners.AddRoundRect(60, 8, 52, 26, 0, 10, 0, 0, 10, false);
    g.FillPath(&gradient, &corners);
    Pen outline(Color(255, 30, 30, 30), 1.5f);
    g.DrawPath(&outline, &corners);

    PointF star[5] = {{30, 40}, {42, 76}, {10, 52}, {50, 52}, {18, 76}};
    GraphicsPath alternate(FillModeAlternate);
    alternate.AddLines(star, 5);
    alternate.CloseFigure();
    SolidBrush purple(Color(255, 120, 60, 170));
    g.FillPath(&purple, &alternate);

    Pen dashed(Color(255, 0, 120, 0), 2);
    dashed.SetDashStyle(2);
    g.DrawBezier(&dashed, PointF(58, 74), PointF(66, 36), PointF(80, 84), PointF(88, 44));
    Pen arc(Color(200, 200, 0, 0), 3);
    arc.SetStartCap(LineCapRound);
    g.DrawArc(&arc, RectF(90, 42, 24, 24), 180, 270);
    LinearGradientBrush radial(PointF(0, 0), PointF(1, 1), Color(0, 255, 255, 255),
                               Color(255, 255, 255, 255));
    g.FillEllipseWithRadialGradient(&radial, RectF(94, 46, 16, 16));
}

void PaintText(HDC dc) {
    HFONT font = CreateFontA(14, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    HFONT bold = CreateFontA(14, 0, 0, 0, 700, 0, 1, 0, 0, 0, 0, 0, 0, "Arial");
    HFONT old = SelectObject(dc, font);
    SetTextColor(dc, RGB(20, 20, 20));
    RECT line{4, 2, 156, 16};
    DrawText(dc, "Left", -1, &line, DT_SINGLELINE);
    DrawText(dc, "Centre", -1, &line, DT_SINGLELINE | DT_CENTER);
    DrawText(dc, "Right", -1, &line, DT_SINGLELINE | DT_RIGHT);
    RECT tail{4, 18, 70, 32};
    DrawText(dc, "A long label cut at its end", -1, &tail, DT_END_ELLIPSIS | DT_SINGLELINE);
    RECT middle{84, 18, 156, 32};
    DrawText(dc, "/path/to/a/file.wav", -1, &middle, DT_PATH_ELLIPSIS | DT_SINGLELINE);
    RECT wrap{4, 34, 76, 70};
    DrawText(dc, "Words wrap onto the next line", -1, &wrap, DT_WORDBREAK);
    SelectObject(dc, bold);
    SetTextColorARGB(dc, 0xFFB04010);
    RECT centred{84, 34, 156, 54};
    DrawText(dc, "Bold", -1, &centred, DT_VCENTER | DT_SINGLELINE | DT_CENTER);
    SelectObject(dc, old);

    Graphics g(dc);
    Font label("DejaVu Sans", 11, 0, 0);
    SolidBrush ink(Color(255, 40, 40, 120));
    StringFormat format;
    format.SetAlignment(StringAlignmentFar);
    format.SetLineAlignment(StringAlignmentCenter);
    g.DrawString("DrawString", -1, &label, RectF(84, 56, 72, 18), &format, &ink);
    std::vector<AttributedRange> ranges{{0xFFD02020u, nullptr, 6, 5}};
    g.DrawStringWithAttributes("Mixed \xc3\xa9t\xc3\xa9s", -1, &label, RectF(4, 76, 150, 20), nullptr, &ink,
                               ranges, 0);
    DeleteObject(font);
    DeleteObject(bold);
}

} // namespace DrawingScenes
