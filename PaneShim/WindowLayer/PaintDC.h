#pragma once

// The device context handed to painting code comes from the drawing library
// through these hooks: the drawing pass makes one on the cairo context of the
// view being painted (clipped and translated to it) and frees it afterwards.
// Until a factory is installed, painting gets null device contexts and may
// draw on CurrentPaintContext() directly.

#include "PaneShim/WindowLayer/Win32Types.h"

typedef struct _cairo cairo_t;

using PaintDCFactory = HDC (*)(cairo_t* cr, float scale);
using PaintDCRelease = BOOL (*)(HDC dc);

void SetPaintDCFactory(PaintDCFactory factory, PaintDCRelease release);

// A device context on the context of the drawing pass in progress, or null
// (no pass, or no factory). Main thread only.
HDC CreatePaintDC();
// Frees a device context made by CreatePaintDC; 0 for null.
BOOL ReleasePaintDC(HDC dc);

// The process-wide system font (the font a window starts with and gets back
// from WM_SETFONT with 0) comes from the drawing library too; null until set.
using SystemFontProvider = HFONT (*)();
void SetSystemFontProvider(SystemFontProvider provider);
HFONT PaneShimSystemFont();

// The cairo context of the drawing pass in progress, null outside one.
cairo_t* CurrentPaintContext();
float CurrentPaintScale();

namespace PaneShimPaintInternal {
// Set by the drawing pass around each view.
void SetCurrentPaintContext(cairo_t* cr, float scale);
} // namespace PaneShimPaintInternal
