#pragma once

// Pixel reads from image surfaces, for the window and drawing tests.

#include <cairo.h>
#include <cstdint>

namespace DrawingTest {

// The pixel at pixel position (x, y) of an image surface, 0xAARRGGBB premultiplied.
inline std::uint32_t PixelAt(cairo_surface_t* surface, int x, int y) {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const std::uint32_t*>(data + y * stride)[x];
}

// Its colour alone, 0xRRGGBB (for opaque pixels).
inline std::uint32_t RgbAt(cairo_surface_t* surface, int x, int y) {
    return PixelAt(surface, x, y) & 0xFFFFFF;
}

} // namespace DrawingTest
