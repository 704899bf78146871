#pragma once

// Shared pieces of the drawing tests: canvases over image surfaces, pixel
// reads, and golden-image comparison.

#include "PaneShim/Drawing/Hdc.h"
#include "PaneShim/Drawing/tests/SurfacePixels.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <cstdint>
#include <string>

namespace DrawingTest {

// An image surface of width x height points at a scale, a context on it and
// a device context over that context, cleared to the given ARGB colour.
class Canvas {
public:
    Canvas(int width, int height, double scale = 1.0, std::uint32_t argb = 0xFFFFFFFF);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC dc() const { return dc_; }
    cairo_t* cr() const { return cr_; }
    cairo_surface_t* surface() const { return surface_; }
    // The pixel at point (x, y) (its top-left pixel at scale > 1), 0xAARRGGBB premultiplied.
    std::uint32_t At(int x, int y) const;

private:
    cairo_surface_t* surface_;
    cairo_t* cr_;
    HDC dc_;
    double scale_;
};

// Compares a rendering with tests/golden/<name>.png: each channel within
// tolerance, at most maxMismatch of the pixels off. On failure writes
// <name>.actual.png and <name>.diff.png into the build folder. With
// QUENDRA_REGENERATE_GOLDENS=1 the golden is rewritten instead.
::testing::AssertionResult MatchesGolden(cairo_surface_t* surface, const std::string& name, int tolerance = 2,
                                         double maxMismatch = 0.0);

// A unique temporary folder for one test.
std::string TempDir(const std::string& testName);

} // namespace DrawingTest
