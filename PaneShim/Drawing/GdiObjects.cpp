#include "PaneShim/Drawing/GdiObjects.h"

#include "PaneShim/Drawing/GdiText.h"

#include <algorithm>
#include <cmath>

namespace Quendra::Gdi {

namespace {

struct StockObjects {
    BrushImpl white{0xFFFFFF}, grey{0xC0C0C0}, darkGrey{0x646464}, black{0}, null{0, true};
    PenImpl whitePen{0xFFFFFF, 0.5}, blackPen{0, 0.5};
};

StockObjects& Stock() {
    static StockObjects* stock = new StockObjects; // lives for the whole process
    return *stock;
}

bool Fills(HDC dc) {
    return dc->brush && !dc->brush->hollow;
}

// The context the path calls fall back to when the device context has none.
cairo_t* PathContext(HDC dc) {
    return dc->native ? dc->native : CurrentContext();
}

void StrokeSegment(cairo_t* cr, double x0, double y0, double x1, double y1) {
    cairo_new_path(cr);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    NativeStrokePath(cr);
}

// Puts object into the context's slot for its kind, applies it to the native
// context and hands back what was there before.
template <typename Handle>
Handle SelectInto(HDC dc, Handle HdcImpl::*slot, Handle object, void (*apply)(HDC, Handle)) {
    if (!dc)
        return nullptr;
    Handle previous = dc->*slot;
    dc->*slot = object;
    apply(dc, object);
    return previous;
}

template <typename Handle>
BOOL DeleteHandle(Handle object) {
    if (!object)
        return 0;
    delete object;
    return 1;
}

} // namespace

HBRUSH CreateSolidBrush(COLORREF colour) {
    return new BrushImpl(colour);
}

HPEN CreatePen(int, int width, COLORREF colour) {
    return new PenImpl(colour, std::max(static_cast<double>(width), 0.5));
}

HBRUSH CreatePatternBrush(HBITMAP) {
    return nullptr;
}

HGDIOBJ GetStockObject(int index) {
    StockObjects& s = Stock();
    switch (index) {
    case WHITE_BRUSH:
        return &s.white;
    case LTGRAY_BRUSH:
    case GRAY_BRUSH:
        return &s.grey;
    case DKGRAY_BRUSH:
        return &s.darkGrey;
    case BLACK_BRUSH:
        return &s.black;
    case NULL_BRUSH:
        return &s.null;
    case WHITE_PEN:
        return &s.whitePen;
    case BLACK_PEN:
        return &s.blackPen;
    default:
        return nullptr;
    }
}

void ApplyPen(HDC dc, HPEN pen) {
    if (!dc || !pen || !dc->native)
        return;
    NativeState(dc->native).stroke = RgbaFromColorref(pen->colour);
    cairo_set_line_width(dc->native, pen->width);
}

void ApplyBrush(HDC dc, HBRUSH brush) {
    if (!dc || !brush || !dc->native)
        return;
    NativeState(dc->native).fill = RgbaFromColorref(brush->colour);
}

HPEN SelectObject(HDC dc, HPEN pen) {
    return SelectInto(dc, &HdcImpl::pen, pen, ApplyPen);
}

HBRUSH SelectObject(HDC dc, HBRUSH brush) {
    return SelectInto(dc, &HdcImpl::brush, brush, ApplyBrush);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    if (!object)
        return nullptr;
    switch (object->GetKind()) {
    case GdiObjectImpl::Kind::Pen:
        return SelectObject(dc, static_cast<HPEN>(object));
    case GdiObjectImpl::Kind::Brush:
        return SelectObject(dc, static_cast<HBRUSH>(object));
    case GdiObjectImpl::Kind::Font:
        return SelectObject(dc, static_cast<HFONT>(object));
    case GdiObjectImpl::Kind::Bitmap:
        return SelectObject(dc, static_cast<HBITMAP>(object));
    case GdiObjectImpl::Kind::Region:
        return nullptr;
    }
    return nullptr;
}

BOOL DeleteObject(HPEN pen) {
    return DeleteHandle(pen);
}

BOOL DeleteObject(HBRUSH brush) {
    return DeleteHandle(brush);
}

BOOL DeleteObject(HRGN region) {
    delete region;
    return 1;
}

BOOL DeleteObject(HGDIOBJ object) {
    if (!object)
        return 0;
    if (object->GetKind() == GdiObjectImpl::Kind::Region)
        return DeleteObject(static_cast<HRGN>(object));
    delete object;
    return 1;
}

COLORREF SetBkColor(HDC dc, COLORREF colour) {
    if (!dc)
        return 0;
    COLORREF previous = dc->backgroundColour;
    dc->backgroundColour = colour;
    return previous;
}

int SetBkMode(HDC, int) {
    return 1;
}

Rgba NSColorFromColorRef(COLORREF colour) {
    return RgbaFromColorref(colour);
}

Rgba NSColorFromArgb(std::uint32_t abgr) {
    return RgbaFromAbgr(abgr);
}

COLORREF ColorrefFromNSColorSafe(const Rgba& c) {
    auto byte = [](double v) { return static_cast<COLORREF>(std::clamp(v, 0.0, 1.0) * 255); };
    return byte(c.r) | (byte(c.g) << 8) | (byte(c.b) << 16);
}

BOOL FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (!dc || !brush || brush->hollow || !rect)
        return 0;
    if (cairo_t* cr = dc->native) {
        NativeSave(cr);
        NativeState(cr).fill = RgbaFromColorref(brush->colour);
        cairo_new_path(cr);
        cairo_rectangle(cr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
        NativeFillPath(cr);
        NativeRestore(cr);
    }
    return 1;
}

BOOL FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
    Stock();
    if (!rect || !brush)
        return 1;
    HBRUSH oldBrush = nullptr;
    HPEN oldPen = nullptr;
    auto* pen = new PenImpl(brush->colour, 1.0);
    if (dc) {
        oldBrush = SelectObject(dc, static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)));
        oldPen = SelectObject(dc, pen);
    }
    Rectangle(dc, rect->left - 1, rect->top, rect->right + 2, rect->bottom + 2);
    if (dc) {
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
    }
    delete pen;
    return 1;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    if (!dc)
        return 0;
    cairo_t* cr = dc->native;
    if (!cr)
        return 1;
    auto add = [&] {
        cairo_new_path(cr);
        cairo_rectangle(cr, left - 0.5, top - 0.5, right - left, bottom - top);
    };
    if (dc->pen) {
        add();
        NativeStrokePath(cr);
    }
    if (Fills(dc)) {
        add();
        NativeFillPath(cr);
    }
    return 1;
}

void DPContextAddRoundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    if (!cr)
        return;
    PathData p;
    p.MoveTo(x, y + r);
    p.ArcToPoint(x, y, x + r, y, r);
    p.ArcToPoint(x + w, y, x + w, y + r, r);
    p.ArcToPoint(x + w, y + h, x + w - r, y + h, r);
    p.ArcToPoint(x, y + h, x, y, r);
    p.Close();
    p.Replay(cr);
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int ellipseWidth, int) {
    if (!dc)
        return 0;
    cairo_t* cr = dc->native;
    if (!cr)
        return 1;
    if (Fills(dc)) {
        cairo_new_path(cr);
        DPContextAddRoundRect(cr, left, top, right - left, bottom - top, ellipseWidth);
        NativeFillPath(cr);
    }
    cairo_new_path(cr);
    DPContextAddRoundRect(cr, left, top, right - left, bottom - top, ellipseWidth);
    NativeStrokePath(cr);
    return 1;
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
    if (!dc || !dc->pen)
        return 0;
    cairo_t* cr = dc->native;
    if (!cr)
        return 1;
    PathData p;
    p.AddEllipse(left, top, right - left + 1, bottom - top + 1);
    if (Fills(dc)) {
        cairo_new_path(cr);
        p.Replay(cr);
        NativeFillPath(cr);
    }
    cairo_new_path(cr);
    p.Replay(cr);
    NativeStrokePath(cr);
    return 1;
}

BOOL Polygon(HDC dc, const POINT* points, int count) {
    if (!dc || !points || count <= 0 || !dc->pen)
        return 0;
    cairo_t* cr = dc->native;
    if (!cr)
        return 1;
    auto add = [&] {
        cairo_new_path(cr);
        for (int i = 0; i < count; ++i)
            cairo_line_to(cr, points[i].x, points[i].y);
        cairo_close_path(cr);
    };
    if (Fills(dc)) {
        add();
        NativeFillPath(cr);
    }
    add();
    NativeStrokePath(cr);
    return 1;
}

BOOL Polyline(HDC dc, const POINT* points, int count) {
    if (!dc || !points || count < 2)
        return 0;
    cairo_t* cr = dc->native;
    if (!cr)
        return 1;
    // Separate segments in one stroke: a thick polyline shows no joins.
    const double o = CGIntOffset_;
    cairo_new_path(cr);
    for (int i = 0; i + 1 < count; ++i) {
        cairo_move_to(cr, points[i].x + o, points[i].y + o);
        cairo_line_to(cr, points[i + 1].x + o, points[i + 1].y + o);
    }
    NativeStrokePath(cr);
    return 1;
}

BOOL PolyPolyline(HDC dc, const POINT* points, const DWORD* counts, DWORD polylines) {
    if (!dc || !points || !counts)
        return dc ? 1 : 0;
    const POINT* p = points;
    for (DWORD i = 0; i < polylines; ++i) {
        Polyline(dc, p, static_cast<int>(counts[i]));
        p += counts[i];
    }
    return 1;
}

void PolyPolyline2(HDC dc, const POINT* points, int count) {
    if (!dc || !points || count < 2 || !dc->native)
        return;
    cairo_t* cr = dc->native;
    const double o = CGIntOffset_;
    cairo_new_path(cr);
    for (int i = 0; i + 1 < count; i += 2) {
        cairo_move_to(cr, points[i].x + o, points[i].y + o);
        cairo_line_to(cr, points[i + 1].x + o, points[i + 1].y + o);
    }
    NativeStrokePath(cr);
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* old) {
    if (!dc)
        return 0;
    if (old) {
        old->x = static_cast<LONG>(dc->currentX);
        old->y = static_cast<LONG>(dc->currentY);
    }
    dc->currentX = x + CGIntOffset_;
    dc->currentY = y + CGIntOffset_;
    if (dc->recording && dc->path)
        dc->path->MoveTo(dc->currentX, dc->currentY);
    return 1;
}

BOOL LineTo(HDC dc, int x, int y) {
    if (!dc)
        return 0;
    double nx = x + CGIntOffset_, ny = y + CGIntOffset_;
    if (dc->recording && dc->path) {
        dc->path->LineTo(nx, ny);
        return 1;
    }
    if (cairo_t* cr = PathContext(dc))
        StrokeSegment(cr, dc->currentX, dc->currentY, nx, ny);
    dc->currentX = nx;
    dc->currentY = ny;
    return 1;
}

BOOL PolyBezierTo(HDC dc, const POINT* points, DWORD count) {
    if (!dc)
        return 0;
    if (!points)
        return 1;
    const double o = CGIntOffset_;
    for (DWORD i = 2; i < count; i += 3) {
        if (dc->recording && dc->path) {
            dc->path->CurveTo(points[i - 2].x + o, points[i - 2].y + o, points[i - 1].x + o,
                              points[i - 1].y + o, points[i].x + o, points[i].y + o);
        } else {
            LineTo(dc, points[i].x, points[i].y);
        }
    }
    return 1;
}

BOOL BeginPath(HDC dc) {
    if (!dc)
        return 0;
    delete dc->path;
    dc->path = new PathData;
    dc->recording = true;
    return 1;
}

BOOL EndPath(HDC dc) {
    if (!dc)
        return 0;
    dc->recording = false;
    if (!dc->path)
        return 1;
    dc->path->CloseLastSubpath();
    if (cairo_t* cr = PathContext(dc))
        dc->path->Replay(cr);
    return 1;
}

BOOL FillPath(HDC dc) {
    if (!dc)
        return 0;
    if (cairo_t* cr = PathContext(dc))
        NativeFillPath(cr);
    return 1;
}

BOOL StrokePath(HDC dc) {
    if (!dc)
        return 0;
    if (cairo_t* cr = PathContext(dc))
        NativeStrokePath(cr);
    return 1;
}

BOOL SelectClipPath(HDC dc, int) {
    if (!dc)
        return 0;
    if (cairo_t* cr = PathContext(dc)) {
        NativeSave(cr);
        ++dc->clipDepth;
        cairo_clip(cr);
    }
    return 0;
}

HRGN CreateRectRgn(int x, int y, int width, int height) {
    auto* r = new RegionImpl;
    if (width > 0 && height > 0)
        r->path.AddRect(x, y, width, height);
    return r;
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
    if (!rect)
        return new RegionImpl;
    return CreateRectRgn(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight) {
    auto* r = new RegionImpl;
    if (left < right && top < bottom) {
        double w = right - left, h = bottom - top;
        double rx = std::min(w / 2, ellipseWidth / 2.0), ry = std::min(h / 2, ellipseHeight / 2.0);
        PathData& p = r->path;
        if (rx <= 0 || ry <= 0) {
            p.AddRect(left, top, w, h);
        } else {
            // Elliptical corners: circular arcs scaled into each corner box.
            const double k = 0.5522847498307936;
            double x0 = left, y0 = top, x1 = right, y1 = bottom;
            p.MoveTo(x0 + rx, y0);
            p.LineTo(x1 - rx, y0);
            p.CurveTo(x1 - rx + k * rx, y0, x1, y0 + ry - k * ry, x1, y0 + ry);
            p.LineTo(x1, y1 - ry);
            p.CurveTo(x1, y1 - ry + k * ry, x1 - rx + k * rx, y1, x1 - rx, y1);
            p.LineTo(x0 + rx, y1);
            p.CurveTo(x0 + rx - k * rx, y1, x0, y1 - ry + k * ry, x0, y1 - ry);
            p.LineTo(x0, y0 + ry);
            p.CurveTo(x0, y0 + ry - k * ry, x0 + rx - k * rx, y0, x0 + rx, y0);
            p.Close();
        }
    }
    return r;
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
    auto* r = new RegionImpl;
    if (right >= left && bottom >= top)
        r->path.AddEllipse(left, top, right - left + 1, bottom - top + 1);
    return r;
}

int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode) {
    if (mode == RGN_OR && dest && src1 && src2 && dest == src1)
        dest->path.Append(src2->path);
    return 0;
}

int SelectClipRgn(HDC dc, HRGN region) {
    if (!dc)
        return 0;
    cairo_t* cr = dc->native;
    if (region) {
        region->path.CloseLastSubpath();
        if (!cr)
            return 0;
        NativeSave(cr);
        ++dc->clipDepth;
        cairo_new_path(cr);
        region->path.Replay(cr);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_clip(cr);
    } else if (dc->clipDepth > 0) {
        if (cr)
            NativeRestore(cr);
        --dc->clipDepth;
    }
    return 0;
}

int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom) {
    if (!dc)
        return 0;
    cairo_t* cr = dc->native;
    if (!cr)
        return 1;
    if (dc->clipDepth == 0) {
        NativeSave(cr);
        dc->clipDepth = 1;
    }
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    cairo_new_path(cr);
    cairo_rectangle(cr, x1, y1, x2 - x1, y2 - y1);
    cairo_rectangle(cr, left, top, right - left + 1, bottom - top + 1);
    cairo_fill_rule_t rule = cairo_get_fill_rule(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr);
    cairo_set_fill_rule(cr, rule);
    return 1;
}

BOOL InvalidateRgn(WindowImpl* window, HRGN region, BOOL erase) {
    if (!window)
        return 0;
    if (!region)
        return InvalidateViewRect(window, nullptr, erase);
    PathBounds b = region->path.Bounds();
    if (b.width == 0 || b.height == 0)
        return 0;
    RECT r{static_cast<LONG>(std::floor(b.x)), static_cast<LONG>(std::floor(b.y)),
           static_cast<LONG>(std::ceil(b.x + b.width)), static_cast<LONG>(std::ceil(b.y + b.height))};
    return InvalidateViewRect(window, &r, erase);
}

void SetRotateTransform(HDC dc, double radians, POINT point) {
    if (!dc || !dc->native)
        return;
    cairo_translate(dc->native, point.x, point.y);
    cairo_rotate(dc->native, radians);
    cairo_translate(dc->native, -point.x, -point.y);
}

BOOL InvertRect(HDC, const RECT* rect) {
    cairo_t* cr = CurrentContext();
    if (!cr || !rect)
        return 1;
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0.2, 0.2, 0.2, 0.5);
    cairo_rectangle(cr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    cairo_fill(cr);
    cairo_restore(cr);
    return 1;
}

BOOL DrawFocusRect(HDC, const RECT*) {
    return 1;
}

} // namespace Quendra::Gdi

using namespace Quendra::Gdi;

BOOL CocoaDrawShadedRect(HDC dc, const RECT* rect, COLORREF c1, COLORREF c2, int angle, double alpha1,
                         double alpha2) {
    if (!dc || !rect || !dc->native)
        return 1;
    cairo_t* cr = dc->native;
    NativeSave(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    cairo_clip(cr);
    DPoint start{static_cast<double>(rect->left), static_cast<double>(rect->top)};
    DPoint end = angle == 180  ? DPoint{static_cast<double>(rect->right), static_cast<double>(rect->top)}
                 : angle == 45 ? DPoint{static_cast<double>(rect->right), static_cast<double>(rect->bottom)}
                               : DPoint{static_cast<double>(rect->left), static_cast<double>(rect->bottom)};
    CocoaDoDrawShadedRectGradient(cr, start, end, c1, c2, alpha1, alpha2);
    NativeRestore(cr);
    return 1;
}

BOOL CocoaDrawShadedRect(HDC dc, const RECT* rect, COLORREF c1, COLORREF c2, bool horizontal) {
    return CocoaDrawShadedRect(dc, rect, c1, c2, horizontal ? 180 : 90, 1.0, 1.0);
}

BOOL CocoaDrawShadedRect(HDC dc, const RECT* rect, COLORREF c1, COLORREF c2) {
    return CocoaDrawShadedRect(dc, rect, c1, c2, 90, 1.0, 1.0);
}

BOOL CocoaDrawHShadedRect(HDC dc, const RECT* rect, COLORREF c1, COLORREF c2) {
    return CocoaDrawShadedRect(dc, rect, c1, c2, 180, 1.0, 1.0);
}

void CocoaDoDrawShadedRectGradient(cairo_t* cr, DPoint start, DPoint end, COLORREF c1, COLORREF c2,
                                   double alpha1, double alpha2) {
    const COLORREF colours[2] = {c1, c2};
    const double alphas[2] = {alpha1, alpha2}, positions[2] = {0.0, 1.0};
    PaintAxialShading(cr, start.x, start.y, end.x, end.y, colours, alphas, 2, positions, false);
}

void CocoaDoDrawShadedRect(cairo_t* cr, const DPoint* points, int pointCount, const COLORREF* colours,
                           const double* alphas, int stopCount, const double* positions) {
    if (!cr || !points || pointCount < 2 || stopCount < 2)
        return;
    const DPoint& a = points[0];
    const DPoint& b = points[pointCount - 1];
    PaintAxialShading(cr, a.x, a.y, b.x, b.y, colours, alphas, stopCount, positions, true);
}

void CocoaDoDrawShadedRect(cairo_t* cr, DPoint start, DPoint end, COLORREF c1, COLORREF c2, double alpha1,
                           double alpha2) {
    const DPoint points[2] = {start, end};
    const COLORREF colours[2] = {c1, c2};
    const double alphas[2] = {alpha1, alpha2}, positions[2] = {0.0, 1.0};
    CocoaDoDrawShadedRect(cr, points, 2, colours, alphas, 2, positions);
}

void CocoaSetShadow(HDC dc, bool on, std::uint32_t argb, double blur) {
    if (!dc || !dc->native)
        return;
    if (on) {
        NativeSave(dc->native);
        NativeState(dc->native).shadow = {true, 0, 0, blur, RgbaFromArgb(argb)};
    } else {
        NativeRestore(dc->native);
    }
}

void CocoaSetShadow(HDC dc, bool on) {
    CocoaSetShadow(dc, on, 0xFF000000, 16);
}

void CocoaShadowRectangleUsingCurrentPathGC(cairo_t* cr, const PathData* path, const RECT* rect, int dx,
                                            int dy, int, double blur, std::uint32_t argb, bool usePath) {
    if (!cr)
        return;
    NativeSave(cr);
    if (!usePath && rect) {
        cairo_new_path(cr);
        cairo_rectangle(cr, rect->left, rect->top, rect->right - rect->left + 1,
                        rect->bottom - rect->top + 1);
        cairo_close_path(cr);
    }
    NativeState(cr).shadow = {true, static_cast<double>(dx), static_cast<double>(dy), blur * 4,
                              RgbaFromArgb(argb)};
    NativeFillPath(cr);
    NativeRestore(cr);
    if (path)
        path->Replay(cr);
}

void CocoaShadowRectangleUsingCurrentPath(HDC dc, const RECT* rect, int dx, int dy, int unused, double blur,
                                          std::uint32_t argb, bool usePath) {
    if (!dc || !dc->native)
        return;
    CocoaShadowRectangleUsingCurrentPathGC(dc->native, dc->path, rect, dx, dy, unused, blur, argb, usePath);
}
