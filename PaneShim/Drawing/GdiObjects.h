#pragma once

// Pens, brushes, regions, the stock objects, shapes, recorded GDI paths,
// clipping, gradients and shadows on device contexts.

#include "Bedrock/FrameworkBase/Win32Types.h"
#include "PaneShim/Drawing/GdiNative.h"
#include "PaneShim/Drawing/GdiObjectBase.h"
#include "PaneShim/Drawing/GdiPathData.h"
#include "PaneShim/Drawing/Hdc.h"

class PenImpl : public GdiObjectImpl {
public:
    PenImpl(COLORREF c, double w) : GdiObjectImpl(Kind::Pen), colour(c), width(w) {}
    COLORREF colour;
    double width; // points, never below 0.5
};

class BrushImpl : public GdiObjectImpl {
public:
    explicit BrushImpl(COLORREF c, bool h = false) : GdiObjectImpl(Kind::Brush), colour(c), hollow(h) {}
    COLORREF colour;
    bool hollow;
};

class RegionImpl : public GdiObjectImpl {
public:
    RegionImpl() : GdiObjectImpl(Kind::Region) {}
    Quendra::Gdi::PathData path;
};

namespace Quendra::Gdi {

struct DPoint {
    double x, y;
};

inline constexpr int WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4,
                     NULL_BRUSH = 5, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8;
inline constexpr int RGN_AND = 1, RGN_OR = 2;

HBRUSH CreateSolidBrush(COLORREF colour);
HPEN CreatePen(int style, int width, COLORREF colour);
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HGDIOBJ GetStockObject(int index);
HPEN SelectObject(HDC dc, HPEN pen);
HBRUSH SelectObject(HDC dc, HBRUSH brush);
// Dispatches on the object's kind (regions are not selected this way: use SelectClipRgn).
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HPEN pen);
BOOL DeleteObject(HBRUSH brush);
BOOL DeleteObject(HRGN region);
BOOL DeleteObject(HGDIOBJ object);
void ApplyPen(HDC dc, HPEN pen);
void ApplyBrush(HDC dc, HBRUSH brush);
COLORREF SetBkColor(HDC dc, COLORREF colour);
int SetBkMode(HDC dc, int mode);

Rgba NSColorFromColorRef(COLORREF colour);
Rgba NSColorFromArgb(std::uint32_t abgr);
COLORREF ColorrefFromNSColorSafe(const Rgba& colour);

BOOL FillRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
BOOL Polygon(HDC dc, const POINT* points, int count);
BOOL Polyline(HDC dc, const POINT* points, int count);
BOOL PolyPolyline(HDC dc, const POINT* points, const DWORD* counts, DWORD polylines);
void PolyPolyline2(HDC dc, const POINT* points, int count);
BOOL MoveToEx(HDC dc, int x, int y, POINT* old);
BOOL LineTo(HDC dc, int x, int y);
BOOL PolyBezierTo(HDC dc, const POINT* points, DWORD count);
BOOL BeginPath(HDC dc);
BOOL EndPath(HDC dc);
BOOL FillPath(HDC dc);
BOOL StrokePath(HDC dc);
BOOL SelectClipPath(HDC dc, int mode);
void DPContextAddRoundRect(cairo_t* cr, double x, double y, double w, double h, double radius);

HRGN CreateRectRgn(int x, int y, int width, int height);
HRGN CreateRectRgnIndirect(const RECT* rect);
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight);
HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode);
int SelectClipRgn(HDC dc, HRGN region);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
BOOL InvalidateRgn(WindowImpl* window, HRGN region, BOOL erase);
void SetRotateTransform(HDC dc, double radians, POINT point);

BOOL InvertRect(HDC dc, const RECT* rect);
BOOL DrawFocusRect(HDC dc, const RECT* rect);

} // namespace Quendra::Gdi

BOOL CocoaDrawShadedRect(HDC dc, const RECT* rect, COLORREF c1, COLORREF c2, int angle, double alpha1,
                         double alpha2);
BOOL CocoaDrawShadedRect(HDC dc, const RECT* rect, COLORREF c1, COLORREF c2, bool horizontal);
BOOL CocoaDrawShadedRect(HDC dc, const RECT* rect, COLORREF c1, COLORREF c2);
BOOL CocoaDrawHShadedRect(HDC dc, const RECT* rect, COLORREF c1, COLORREF c2);
void CocoaDoDrawShadedRectGradient(cairo_t* cr, Quendra::Gdi::DPoint start, Quendra::Gdi::DPoint end,
                                   COLORREF c1, COLORREF c2, double alpha1, double alpha2);
void CocoaDoDrawShadedRect(cairo_t* cr, const Quendra::Gdi::DPoint* points, int pointCount,
                           const COLORREF* colours, const double* alphas, int stopCount,
                           const double* positions);
void CocoaDoDrawShadedRect(cairo_t* cr, Quendra::Gdi::DPoint start, Quendra::Gdi::DPoint end, COLORREF c1,
                           COLORREF c2, double alpha1, double alpha2);
void CocoaSetShadow(HDC dc, bool on, std::uint32_t argb, double blur);
void CocoaSetShadow(HDC dc, bool on);
void CocoaShadowRectangleUsingCurrentPathGC(cairo_t* cr, const Quendra::Gdi::PathData* path, const RECT* rect,
                                            int dx, int dy, int, double blur, std::uint32_t argb,
                                            bool usePath);
void CocoaShadowRectangleUsingCurrentPath(HDC dc, const RECT* rect, int dx, int dy, int unused, double blur,
                                          std::uint32_t argb, bool usePath);
