#pragma once

// The device contexts the drawing pass hands to WM_ERASEBKGND and BeginPaint:
// each one is made on the cairo context of the view being painted (clipped
// and translated to it) and freed afterwards. They are the drawing layer's
// device contexts (see WindowDrawing.h); tests may install other hooks.

#include "Bedrock/FrameworkBase/Win32Types.h"

typedef struct _cairo cairo_t;

using PaintDCFactory = HDC (*)(cairo_t* cr, float scale);
using PaintDCRelease = BOOL (*)(HDC dc);

// Installs the hooks; null for both puts the drawing layer's back.
void SetPaintDCFactory(PaintDCFactory factory, PaintDCRelease release);

// A device context on the context of the drawing pass in progress, or null
// (no pass). Main thread only.
HDC CreatePaintDC();
// Frees a device context made by CreatePaintDC; 0 for null.
BOOL ReleasePaintDC(HDC dc);

// The process-wide system font: the font a window starts with and gets back
// from WM_SETFONT with 0.
HFONT PaneShimSystemFont();

// The cairo context of the drawing pass in progress, null outside one.
cairo_t* CurrentPaintContext();
float CurrentPaintScale();
// The window whose view the pass is painting now, null outside a pass.
HWND CurrentPaintWindow();

namespace PaneShimPaintInternal {
// Set by the drawing pass around each view.
void SetCurrentPaintContext(cairo_t* cr, float scale, HWND window);
} // namespace PaneShimPaintInternal
