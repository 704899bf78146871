#include "PaneShim/Drawing/Hdc.h"

#include "Bedrock/FrameworkBase/Platform.h"
#include "PaneShim/Drawing/GdiNative.h"
#include "PaneShim/Drawing/GdiText.h"
#include "PaneShim/Drawing/GraphicsPath.h"
#include "PaneShim/Drawing/WindowDrawing.h"

#include <cmath>
#include <cstring>

using namespace Quendra::Gdi;

HBitmapImpl::~HBitmapImpl() {
    if (layerContext)
        cairo_destroy(layerContext);
    if (layer)
        cairo_surface_destroy(layer);
    if (image)
        cairo_surface_destroy(image);
    if (pixelsContext)
        cairo_destroy(pixelsContext);
    if (pixels)
        cairo_surface_destroy(pixels);
}

HdcImpl::HdcImpl() : font(GetTheSystemFont()) {}

HdcImpl::~HdcImpl() {
    delete path;
    if (ownedNative)
        cairo_destroy(ownedNative);
}

namespace Quendra::Gdi {

double CGIntOffset_ = 0.5;
WindowImpl* lastFocusGot = nullptr;

namespace {
// An address constant: in place before any static initializer runs.
const WindowDrawingSeam* windowSeam = &windowCoreDrawingSeam;

double BackingScale(WindowImpl* window) {
    return windowSeam && windowSeam->backingScale ? windowSeam->backingScale(window) : 1.0;
}

bool HasView(WindowImpl* window) {
    return window && windowSeam && windowSeam->hasView && windowSeam->hasView(window);
}

// A copy of a surface's pixels at device scale 1, the form of a snapshot.
cairo_surface_t* Snapshot(cairo_surface_t* source) {
    cairo_surface_flush(source);
    int w = cairo_image_surface_get_width(source), h = cairo_image_surface_get_height(source);
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS)
        return copy;
    cairo_surface_flush(copy);
    int ss = cairo_image_surface_get_stride(source), ds = cairo_image_surface_get_stride(copy);
    const unsigned char* src = cairo_image_surface_get_data(source);
    unsigned char* dst = cairo_image_surface_get_data(copy);
    for (int y = 0; y < h; ++y)
        std::memcpy(dst + y * ds, src + y * ss, static_cast<std::size_t>(w) * 4);
    cairo_surface_mark_dirty(copy);
    return copy;
}
} // namespace

void SetMacGDIOffset(bool on) {
    CGIntOffset_ = on ? 0.5 : 0.0;
}

void SetWindowDrawingSeam(const WindowDrawingSeam* seam) {
    windowSeam = seam ? seam : &windowCoreDrawingSeam;
}

HDC GetDC(WindowImpl* window) {
    if (!HasView(window))
        return nullptr;
    cairo_t* cr = windowSeam->lockFocus ? windowSeam->lockFocus(window) : nullptr;
    lastFocusGot = cr ? window : nullptr;
    HDC dc = new HdcImpl;
    dc->native = cr;
    dc->scale = BackingScale(window);
    if (cr)
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    return dc;
}

int ReleaseDC(WindowImpl* window, HDC dc) {
    if (!dc)
        return 0;
    if (dc->native && windowSeam && windowSeam->unlockFocus && window)
        windowSeam->unlockFocus(window);
    delete dc;
    return 1;
}

HDC GetDCOnPaint(WindowImpl* window) {
    if (!window)
        return nullptr;
    HDC dc = new HdcImpl;
    dc->native = CurrentContext();
    dc->scale = BackingScale(window);
    if (dc->native)
        cairo_set_antialias(dc->native, CAIRO_ANTIALIAS_DEFAULT);
    return dc;
}

HDC PaneShimCreateDC() {
    return new HdcImpl;
}

HDC CreateCompatibleDC(HDC dc) {
    HDC made = new HdcImpl;
    if (dc)
        made->scale = dc->scale;
    return made;
}

BOOL DeleteDC(HDC dc) {
    if (!dc)
        return 0;
    delete dc;
    return 1;
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    if (!dc || !dc->native)
        return nullptr;
    auto* b = new HBitmapImpl;
    b->width = width;
    b->height = height;
    b->scale = dc->scale;
    int pw = static_cast<int>(width * dc->scale), ph = static_cast<int>(height * dc->scale);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(pw, 0), std::max(ph, 0));
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return b; // no pixels: selecting it leaves the context as it is
    }
    cairo_surface_set_device_scale(s, dc->scale, dc->scale);
    b->pixels = s;
    return b;
}

HBITMAP CreateLayerBitmap(int width, int height, double scale) {
    auto* b = new HBitmapImpl;
    b->width = width;
    b->height = height;
    b->scale = scale;
    b->layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(static_cast<int>(width * scale), 0),
                                          std::max(static_cast<int>(height * scale), 0));
    b->layerContext = cairo_create(b->layer);
    return b;
}

HBITMAP SelectObject(HDC dc, HBITMAP bitmap) {
    if (!dc || !bitmap)
        return nullptr;
    HBITMAP previous = dc->bitmap;
    if (previous && previous->layer)
        dc->native = nullptr;
    if (bitmap->layer) {
        dc->native = bitmap->layerContext;
        if (bitmap->scale != 1.0)
            cairo_scale(dc->native, bitmap->scale, bitmap->scale);
        cairo_set_antialias(dc->native, CAIRO_ANTIALIAS_DEFAULT);
    } else if (bitmap->pixels && !bitmap->image) {
        if (!bitmap->pixelsContext)
            bitmap->pixelsContext = cairo_create(bitmap->pixels);
        cairo_t* cr = bitmap->pixelsContext;
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_reset_clip(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_rectangle(cr, 0, 0, bitmap->width, bitmap->height);
        cairo_fill(cr);
        cairo_restore(cr);
        dc->native = cr;
    }
    dc->bitmap = bitmap;
    return previous;
}

BOOL DeleteObject(HBITMAP bitmap) {
    if (!bitmap)
        return 0;
    delete bitmap;
    return 1;
}

int GetObject(HBITMAP bitmap, int size, void* out) {
    if (!bitmap)
        return 0;
    std::int32_t wh[2];
    bool known = false;
    if (bitmap->layer) {
        wh[0] = cairo_image_surface_get_width(bitmap->layer);
        wh[1] = cairo_image_surface_get_height(bitmap->layer);
        known = true;
    } else if (bitmap->image) {
        wh[0] = bitmap->width;
        wh[1] = bitmap->height;
        known = true;
    }
    if (known && out && size >= static_cast<int>(sizeof(wh)))
        std::memcpy(out, wh, sizeof(wh));
    return 1;
}

void UpdateContextImage(HDC dc) {
    if (!dc || !dc->bitmap || !dc->native)
        return;
    HBITMAP b = dc->bitmap;
    if (!b->pixels || (b->image && !b->imageOutOfDate))
        return;
    if (b->image)
        cairo_surface_destroy(b->image);
    b->imageOutOfDate = false;
    b->image = Snapshot(b->pixels);
}

void DrawCGImageWithOffset(cairo_t* cr, cairo_surface_t* image, int x, int y, int width, int height,
                           int offsetX, int offsetY, bool flip, bool givenSize, double scale) {
    if (!cr || !image || cairo_surface_status(image) != CAIRO_STATUS_SUCCESS)
        return;
    double iw = cairo_image_surface_get_width(image), ih = cairo_image_surface_get_height(image);
    if (iw <= 0 || ih <= 0 || scale <= 0)
        return;
    NativeSave(cr);
    cairo_rectangle(cr, x, y, width, height);
    cairo_clip(cr);
    // Every surface here is stored top row first, so the picture is always
    // drawn upright; the flip flag only decides whether the offsets count
    // in image pixels (flipped images) or in points (snapshots).
    double ox = flip ? x - offsetX / scale : x - offsetX;
    double oy = flip ? y - offsetY / scale : y - offsetY;
    cairo_translate(cr, ox, oy);
    cairo_scale(cr, 1 / scale, 1 / scale);
    if (givenSize)
        cairo_scale(cr, width / iw, height / ih);
    DrawWithShadow(cr, [&](cairo_t* c) {
        cairo_set_source_surface(c, image, 0, 0);
        cairo_paint(c);
    });
    NativeRestore(cr);
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
    if (!dest || !source)
        return 0;
    bool drew = false;
    HBITMAP b = source->bitmap;
    if (b && b->layer) {
        DoDrawLayer(dest->native, b->layer, x, y, width, height, sx - x, sy - y, false, rop, b->scale);
        drew = true;
    } else if (b) {
        if (b->pixels)
            UpdateContextImage(source);
        if (b->image) {
            DrawCGImageWithOffset(dest->native, b->image, x, y, width, height, sx, sy, !b->pixels, false,
                                  b->scale);
            drew = true;
        }
    }
    if (dest->bitmap && dest->bitmap->pixels)
        UpdateContextImage(dest);
    return drew ? 1 : 0;
}

BOOL BitBltFloat(HDC dest, int x, int y, int width, int height, HDC source, double sx, double sy, DWORD rop) {
    if (!dest || !source || !source->bitmap)
        return 0;
    HBITMAP b = source->bitmap;
    if (b->layer) {
        DoDrawLayer(dest->native, b->layer, x, y, width, height, sx - x, sy - y, false, rop, b->scale);
        return 1;
    }
    if (b->image) {
        DrawCGImageWithOffset(dest->native, b->image, x, y, width, height, static_cast<int>(sx),
                              static_cast<int>(sy), true, false, 1.0);
        return 1;
    }
    return 0;
}

void DoDrawLayer(cairo_t* cr, cairo_surface_t* layer, int x, int y, int width, int height, double dx,
                 double dy, bool absolute, DWORD rop, double scale) {
    if (!cr || !layer)
        return;
    NativeSave(cr);
    if (scale != 1.0 && scale > 0)
        cairo_scale(cr, 1 / scale, 1 / scale);
    cairo_rectangle(cr, x * scale, y * scale, width * scale, height * scale);
    cairo_clip(cr);
    if (rop == PATINVERT)
        cairo_set_operator(cr, CAIRO_OPERATOR_EXCLUSION);
    cairo_surface_flush(layer);
    cairo_set_source_surface(cr, layer, ((absolute ? x : 0) - dx) * scale, ((absolute ? y : 0) - dy) * scale);
    cairo_paint(cr);
    NativeRestore(cr);
}

int SaveDC(HDC dc) {
    if (!dc)
        return 0;
    if (dc->native)
        NativeSave(dc->native);
    return 1;
}

BOOL RestoreDC(HDC dc, int) {
    if (!dc)
        return 0;
    if (dc->native)
        NativeRestore(dc->native);
    return 1;
}

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT*) {
    if (!dc || !dc->native)
        return 0;
    cairo_translate(dc->native, x, y);
    return 1;
}

void SetupDCScaling(WindowImpl* view, HDC dc) {
    if (dc)
        dc->scale = HasView(view) ? BackingScale(view) : 1.0;
}

void SetupDCScalingNoRetina(WindowImpl*, HDC dc) {
    if (dc)
        dc->scale = 1.0;
}

float GetDIPForDC(HDC) {
    return GetUIScaleFactor();
}

COLORREF SetPixel(HDC, int, int, COLORREF colour) {
    return colour;
}

HBITMAP LoadBitmap(void*, const char*) {
    return nullptr;
}

BOOL InvalidateViewRect(WindowImpl* window, const RECT* rect, BOOL erase) {
    if (!window)
        return 0;
    if (HasView(window) && windowSeam->invalidate)
        windowSeam->invalidate(window, rect, erase);
    return 1;
}

HBITMAP CaptureToBitmap(WindowImpl* window) {
    cairo_surface_t* picture = windowSeam && windowSeam->capture ? windowSeam->capture(window) : nullptr;
    if (!picture)
        return nullptr;
    auto* b = new HBitmapImpl;
    b->width = cairo_image_surface_get_width(picture);
    b->height = cairo_image_surface_get_height(picture);
    b->image = picture;
    return b;
}

} // namespace Quendra::Gdi

HDC CreateDCForCairo(cairo_t* cr, float scale) {
    HDC dc = new HdcImpl;
    if (cr) {
        dc->ownedNative = cairo_reference(cr);
        dc->native = cr;
    }
    dc->scale = scale > 0 ? scale : 1.0;
    return dc;
}

void ReleaseDCForCairo(HDC dc) {
    delete dc;
}

HDC CreateDCForContextRef(cairo_t* cr) {
    HDC dc = new HdcImpl;
    dc->native = cr;
    return dc;
}

void SetContextImageDirty(HDC dc) {
    if (dc && dc->bitmap)
        dc->bitmap->imageOutOfDate = true;
}

void ClearDC(HDC dc, int width, int height) {
    if (!dc || !dc->native)
        return;
    cairo_t* cr = dc->native;
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    cairo_restore(cr);
}

void ClearDC(HDC dc, int x, int y, int width, int height, COLORREF colour, int alpha) {
    if (!dc)
        return;
    if (dc->native) {
        cairo_t* cr = dc->native;
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_rectangle(cr, x, y, width, height);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    // The fill goes to the current drawing context, which while painting is
    // the device context's own.
    cairo_t* target = CurrentContext() ? CurrentContext() : dc->native;
    if (!target)
        return;
    cairo_save(target);
    cairo_set_operator(target, CAIRO_OPERATOR_SOURCE);
    SetSource(target, RgbaFromColorref(colour, alpha / 255.0));
    cairo_rectangle(target, x, y, width, height);
    cairo_fill(target);
    cairo_restore(target);
}

void ClearDCPath(HDC dc, Quendra::UI::GraphicsPath& path, COLORREF colour, int alpha) {
    if (!dc)
        return;
    Quendra::UI::RectF b;
    path.GetBounds(&b);
    ClearDC(dc, static_cast<int>(b.X), static_cast<int>(b.Y), static_cast<int>(b.Width),
            static_cast<int>(b.Height), colour, alpha);
}

void PaneShimDrawBitmap(HDC dc, HBITMAP bitmap, int x, int y, int width, int height, int sx, int sy, int, int,
                        bool givenSize) {
    if (!dc || !bitmap)
        return;
    if (bitmap->layer) {
        DoDrawLayer(dc->native, bitmap->layer, x, y, width, height, sx, sy, true, 0, 1.0);
        return;
    }
    DrawCGImageWithOffset(dc->native, bitmap->image, x, y, width, height, 0, 0, true, givenSize, 1.0);
}

void CocoaAlphaBlendColor(HDC dc, int x, int y, int width, int height, COLORREF colour, int alpha) {
    if (!dc || !dc->native)
        return;
    cairo_t* cr = dc->native;
    cairo_save(cr);
    SetSource(cr, RgbaFromColorref(colour, alpha / 255.0));
    cairo_rectangle(cr, x, y, width, height);
    cairo_fill(cr);
    cairo_restore(cr);
}

HBITMAP MacCreateScreenshot(WindowImpl* window) {
    return Quendra::Gdi::CaptureToBitmap(window);
}
