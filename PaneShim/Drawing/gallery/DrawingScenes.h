#pragma once

// Small scenes that exercise every drawing primitive: the golden-image tests
// render them, and the gallery program puts them side by side in one PNG.

#include "PaneShim/Drawing/Hdc.h"

namespace DrawingScenes {

struct Scene {
    const char* name;
    int width;
    int height;
    void (*paint)(HDC dc);
};

// GDI pens, brushes, shapes, lines, gradients, clipping and block copies.
void PaintGdiShapes(HDC dc);
// The drawing context: paths, fills, gradients, shadows, strokes, transforms.
void PaintGraphicsPaths(HDC dc);
// Text: DrawText flags, TextOut alignment, DrawString formats and ranges.
void PaintText(HDC dc);

inline constexpr Scene kScenes[] = {
    {"gdi_shapes", 120, 80, PaintGdiShapes},
    {"graphics_paths", 120, 80, PaintGraphicsPaths},
    {"text", 160, 100, PaintText},
};

} // namespace DrawingScenes
