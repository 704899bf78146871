#include "PaneShim/WindowLayer/PaintDC.h"

namespace {
PaintDCFactory paintDCFactory = nullptr;
PaintDCRelease paintDCRelease = nullptr;
SystemFontProvider systemFontProvider = nullptr;
cairo_t* currentPaintContext = nullptr;
float currentPaintScale = 1.0f;
} // namespace

void SetPaintDCFactory(PaintDCFactory factory, PaintDCRelease release) {
    paintDCFactory = factory;
    paintDCRelease = release;
}

HDC CreatePaintDC() {
    return paintDCFactory && currentPaintContext ? paintDCFactory(currentPaintContext, currentPaintScale)
                                                 : nullptr;
}

BOOL ReleasePaintDC(HDC dc) {
    return dc && paintDCRelease ? paintDCRelease(dc) : 0;
}

void SetSystemFontProvider(SystemFontProvider provider) {
    systemFontProvider = provider;
}

HFONT PaneShimSystemFont() {
    return systemFontProvider ? systemFontProvider() : nullptr;
}

cairo_t* CurrentPaintContext() {
    return currentPaintContext;
}

float CurrentPaintScale() {
    return currentPaintScale;
}

namespace PaneShimPaintInternal {
void SetCurrentPaintContext(cairo_t* cr, float scale) {
    currentPaintContext = cr;
    currentPaintScale = scale;
}
} // namespace PaneShimPaintInternal
