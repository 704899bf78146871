#pragma once

// Where the window core and the drawing layer meet: the device contexts of
// the drawing pass, and how device contexts reach windows (GetDC, captures,
// invalidation). Both are in place from load: the hooks below are plain
// function addresses, which need no initialization order.

#include "PaneShim/Drawing/Hdc.h"

// The drawing pass's device context on the view's context: the drawing
// layer's device context at the pass's scale.
HDC PaneShimMakePaintDC(cairo_t* cr, float scale);
BOOL PaneShimFreePaintDC(HDC dc);

// How the drawing layer reaches own windows and their views.
extern const Quendra::Gdi::WindowDrawingSeam windowCoreDrawingSeam;
