#include "PaneShim/WindowLayer/PaintDC.h"

#include "PaneShim/Drawing/GdiText.h"
#include "PaneShim/Drawing/WindowDrawing.h"

namespace {
// Function addresses: constant-initialized, so they are in place before any
// other unit's static initializers run.
PaintDCFactory paintDCFactory = &PaneShimMakePaintDC;
PaintDCRelease paintDCRelease = &PaneShimFreePaintDC;
cairo_t* currentPaintContext = nullptr;
float currentPaintScale = 1.0f;
HWND currentPaintWindow = nullptr;
} // namespace

void SetPaintDCFactory(PaintDCFactory factory, PaintDCRelease release) {
    const bool restore = !factory && !release;
    paintDCFactory = restore ? &PaneShimMakePaintDC : factory;
    paintDCRelease = restore ? &PaneShimFreePaintDC : release;
}

HDC CreatePaintDC() {
    return paintDCFactory && currentPaintContext ? paintDCFactory(currentPaintContext, currentPaintScale)
                                                 : nullptr;
}

BOOL ReleasePaintDC(HDC dc) {
    return dc && paintDCRelease ? paintDCRelease(dc) : 0;
}

HFONT PaneShimSystemFont() {
    return Quendra::Gdi::GetTheSystemFont();
}

cairo_t* CurrentPaintContext() {
    return currentPaintContext;
}

float CurrentPaintScale() {
    return currentPaintScale;
}

HWND CurrentPaintWindow() {
    return currentPaintWindow;
}

namespace PaneShimPaintInternal {
void SetCurrentPaintContext(cairo_t* cr, float scale, HWND window) {
    currentPaintContext = cr;
    currentPaintScale = scale;
    currentPaintWindow = window;
}
} // namespace PaneShimPaintInternal
