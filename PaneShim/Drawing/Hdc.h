#pragma once

// Device contexts (HDC) and GDI bitmaps (HBITMAP) over cairo. Every device
// context draws in points with y growing downward; a memory device context
// draws into an image surface whose device scale is the bitmap's scale.

#include "Bedrock/FrameworkBase/Win32Types.h"
#include "PaneShim/Drawing/GdiObjectBase.h"
#include "PaneShim/Drawing/GdiPathData.h"

#include <cairo.h>
#include <cstdint>

namespace Quendra::UI {
class GraphicsPath;
}

class HBitmapImpl : public GdiObjectImpl {
public:
    HBitmapImpl() : GdiObjectImpl(Kind::Bitmap) {}
    ~HBitmapImpl() override;

    std::int32_t width = 0; // points
    std::int32_t height = 0;
    // A caller-supplied layer (pixels at `scale`) and the context drawing into it.
    cairo_surface_t* layer = nullptr;
    cairo_t* layerContext = nullptr;
    double scale = 1.0;
    // The snapshot the block copies draw (pixel size, device scale 1).
    cairo_surface_t* image = nullptr;
    bool imageOutOfDate = false;
    // The pixel buffer of a buffer bitmap (device scale = scale) and the
    // context over it, made at the first selection and owned here.
    cairo_surface_t* pixels = nullptr;
    cairo_t* pixelsContext = nullptr;
    // The picture of an image-backed Quendra::UI::Bitmap; not owned.
    cairo_surface_t* nativeImage = nullptr;
};

class HdcImpl {
public:
    HdcImpl();
    ~HdcImpl();
    HdcImpl(const HdcImpl&) = delete;
    HdcImpl& operator=(const HdcImpl&) = delete;

    double scale = 1.0;
    std::uint32_t textAlign = 0; // bit 0 right/centre, bit 2 bottom/baseline
    cairo_t* native = nullptr;   // not owned (see ownedNative)
    Quendra::Gdi::PathData* path = nullptr;
    bool recording = false;
    std::int32_t clipDepth = 0;
    BrushImpl* brush = nullptr;
    PenImpl* pen = nullptr;
    HBitmapImpl* bitmap = nullptr;
    FontImpl* font = nullptr;
    double currentX = 0, currentY = 0;
    std::uint32_t textColour = 0x00FFFFFF; // 0xAABBGGRR
    COLORREF backgroundColour = 0xFFFFFFFF;
    // A reference the record holds on a context it was made over.
    cairo_t* ownedNative = nullptr;
};

namespace Quendra::Gdi {

// The half-pixel offset added to the points of the line calls.
extern double CGIntOffset_;
void SetMacGDIOffset(bool on);

// How a window's view is drawn into. The window core's (WindowDrawing.h) is
// in place from load; tests may install another, and null puts it back.
struct WindowDrawingSeam {
    // True when the handle has a view.
    bool (*hasView)(WindowImpl* window) = nullptr;
    // Locks the view's drawing focus; returns its context or null.
    cairo_t* (*lockFocus)(WindowImpl* window) = nullptr;
    void (*unlockFocus)(WindowImpl* window) = nullptr;
    // The backing scale factor of the view's window.
    double (*backingScale)(WindowImpl* window) = nullptr;
    // A picture of the window (or of the screen for null), pixel size,
    // owned by the caller; null when none can be made.
    cairo_surface_t* (*capture)(WindowImpl* window) = nullptr;
    // Marks the rectangle (the whole view for null) for redrawing.
    void (*invalidate)(WindowImpl* window, const RECT* rect, BOOL erase) = nullptr;
};
void SetWindowDrawingSeam(const WindowDrawingSeam* seam);
extern WindowImpl* lastFocusGot;

HDC GetDC(WindowImpl* window);
int ReleaseDC(WindowImpl* window, HDC dc);
HDC GetDCOnPaint(WindowImpl* window);
HDC PaneShimCreateDC();
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// A bitmap with its own layer of width x height points at the given scale,
// for callers that draw into a layer rather than a snapshot buffer.
HBITMAP CreateLayerBitmap(int width, int height, double scale);
HBITMAP SelectObject(HDC dc, HBITMAP bitmap);
BOOL DeleteObject(HBITMAP bitmap);
int GetObject(HBITMAP bitmap, int size, void* out);
void UpdateContextImage(HDC dc);
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop);
BOOL BitBltFloat(HDC dest, int x, int y, int width, int height, HDC source, double sx, double sy, DWORD rop);
void DoDrawLayer(cairo_t* cr, cairo_surface_t* layer, int x, int y, int width, int height, double dx,
                 double dy, bool absolute, DWORD rop, double scale);
int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int index = -1);
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* old);
float GetDIPForDC(HDC dc);
// The context's scale becomes the backing scale of the window's view (1.0
// without one), or 1.0.
void SetupDCScaling(WindowImpl* view, HDC dc);
void SetupDCScalingNoRetina(WindowImpl* view, HDC dc);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);
HBITMAP LoadBitmap(void* module, const char* name);
// The picture the window seam captures, as an image bitmap; null without one.
HBITMAP CaptureToBitmap(WindowImpl* window);
// Marks a rectangle of the window's view (all of it for null) for redrawing:
// 0 for a null window, 1 otherwise (also when it has no view).
BOOL InvalidateViewRect(WindowImpl* window, const RECT* rect, BOOL erase);
// Draws a cut-out of a pixel image (device scale 1): see the block copies.
void DrawCGImageWithOffset(cairo_t* cr, cairo_surface_t* image, int x, int y, int width, int height,
                           int offsetX, int offsetY, bool flip, bool givenSize, double scale);

inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD PATINVERT = 0x005A0049;

} // namespace Quendra::Gdi

// Device contexts over a context the window core's paint pass hands out.
HDC CreateDCForCairo(cairo_t* cr, float scale);
void ReleaseDCForCairo(HDC dc);
// Wraps a native context (scale 1.0), leaving its settings alone.
HDC CreateDCForContextRef(cairo_t* cr);
void SetContextImageDirty(HDC dc);
void ClearDC(HDC dc, int width, int height);
void ClearDC(HDC dc, int x, int y, int width, int height, COLORREF colour, int alpha);
void ClearDCPath(HDC dc, Quendra::UI::GraphicsPath& path, COLORREF colour, int alpha);
void PaneShimDrawBitmap(HDC dc, HBITMAP bitmap, int x, int y, int width, int height, int sx, int sy, int sw,
                        int sh, bool givenSize = false);
void CocoaAlphaBlendColor(HDC dc, int x, int y, int width, int height, COLORREF colour, int alpha);
HBITMAP MacCreateScreenshot(WindowImpl* window);
