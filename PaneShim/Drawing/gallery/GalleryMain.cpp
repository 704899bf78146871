// paneshim-gallery: paints every drawing scene at scale 1 and 2 into one PNG,
// for a person to look at. Usage: paneshim-gallery [output.png]

#include "PaneShim/Drawing/Hdc.h"
#include "PaneShim/Drawing/gallery/DrawingScenes.h"

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv) {
    const char* output = argc > 1 ? argv[1] : "paneshim-gallery.png";
    const int gap = 8;
    int width = gap, height = gap;
    for (const auto& scene : DrawingScenes::kScenes) {
        width += scene.width * 3 + 2 * gap; // scale 1 and scale 2 side by side
        height = std::max(height, scene.height * 2 + 2 * gap);
    }
    cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(sheet);
    cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
    cairo_paint(cr);
    int x = gap;
    for (const auto& scene : DrawingScenes::kScenes) {
        for (double scale : {1.0, 2.0}) {
            cairo_surface_t* s =
                cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(scene.width * scale),
                                           static_cast<int>(scene.height * scale));
            cairo_surface_set_device_scale(s, scale, scale);
            cairo_t* scr = cairo_create(s);
            cairo_set_source_rgb(scr, 1, 1, 1);
            cairo_paint(scr);
            HDC dc = CreateDCForCairo(scr, static_cast<float>(scale));
            scene.paint(dc);
            ReleaseDCForCairo(dc);
            cairo_destroy(scr);
            cairo_surface_set_device_scale(s, 1, 1);
            cairo_set_source_surface(cr, s, x, gap);
            cairo_paint(cr);
            cairo_surface_destroy(s);
            x += static_cast<int>(scene.width * scale) + gap;
        }
    }
    cairo_destroy(cr);
    cairo_status_t status = cairo_surface_write_to_png(sheet, output);
    cairo_surface_destroy(sheet);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "paneshim-gallery: cannot write %s\n", output);
        return 1;
    }
    std::printf("%s\n", output);
    return 0;
}
