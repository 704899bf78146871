#pragma once

// The native drawing context of the window layer is a cairo_t. Core Graphics
// keeps a fill colour, a stroke colour and a shadow in its graphics state;
// cairo has one source and no shadow, so this unit keeps those three beside
// every cairo_t (as user data) and saves and restores them together with
// cairo's own state. It also holds the per-thread stack of "current" drawing
// contexts that the drawing context's transforms and clips act on.

#include <cairo.h>
#include <cstdint>
#include <functional>
#include <vector>

namespace Quendra::Gdi {

struct Rgba {
    double r = 0, g = 0, b = 0, a = 1;
};

struct NativeShadow {
    bool on = false;
    double dx = 0, dy = 0; // screen orientation, y upward
    double blur = 0;
    Rgba colour;
};

struct NativeFrame {
    Rgba fill;
    Rgba stroke;
    NativeShadow shadow;
};

// The extra state of a native context (made on first use).
NativeFrame& NativeState(cairo_t* cr);
// Saves cairo's graphics state and the extra state.
void NativeSave(cairo_t* cr);
// Restores the last save; an unbalanced restore is ignored (cairo would
// otherwise put the context into a permanent error state).
void NativeRestore(cairo_t* cr);
// The number of saves not yet restored.
int NativeSaveDepth(cairo_t* cr);

Rgba RgbaFromColorref(std::uint32_t colorref, double alpha = 1.0);
// 0xAABBGGRR: a COLORREF with an alpha byte on top.
Rgba RgbaFromAbgr(std::uint32_t value);
// 0xAARRGGBB.
Rgba RgbaFromArgb(std::uint32_t value);
void SetSource(cairo_t* cr, const Rgba& c);

// Fills the current path with the fill colour (and the shadow, when set),
// consuming the path; likewise for strokes.
void NativeFillPath(cairo_t* cr, cairo_fill_rule_t rule = CAIRO_FILL_RULE_WINDING);
void NativeStrokePath(cairo_t* cr);
// Runs op on cr; when the native state carries a shadow, op first runs on a
// mask whose blurred coverage is painted in the shadow colour, offset.
// op must set up its own path and source. bounds (x1, y1, x2, y2 in user
// space), when known, limit the shadow's work to what op covers. May allocate.
void DrawWithShadow(cairo_t* cr, const std::function<void(cairo_t*)>& op, const double* bounds = nullptr);

// A multi-stop axial gradient from (x0, y0) to (x1, y1), COLORREF stops with
// alphas; positions may be null (every stop at 0). Extended beyond both ends
// when extend is set. Paints the current clip. Fewer than 2 stops: nothing.
void PaintAxialShading(cairo_t* cr, double x0, double y0, double x1, double y1,
                       const std::uint32_t* colorrefs, const double* alphas, int count,
                       const double* positions, bool extend);

// The per-thread stack of current drawing contexts.
cairo_t* CurrentContext();
void PushCurrentContext(cairo_t* cr);
void PopCurrentContext();
std::size_t CurrentContextDepth();
void TruncateCurrentContexts(std::size_t depth);

} // namespace Quendra::Gdi
