#include <gtest/gtest.h>

#include "PaneShim/Drawing/tests/DrawingTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {
// Runs before any font is looked up: the tests' own fontconfig file.
const bool fontsConfigured = [] {
    setenv("FONTCONFIG_FILE", QUENDRA_DRAWING_FONTS_CONF, 1);
    return true;
}();
} // namespace

namespace DrawingTest {

Canvas::Canvas(int width, int height, double scale, std::uint32_t argb) : scale_(scale) {
    (void)fontsConfigured;
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width * scale),
                                          static_cast<int>(height * scale));
    cairo_surface_set_device_scale(surface_, scale, scale);
    cr_ = cairo_create(surface_);
    cairo_set_source_rgba(cr_, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                          (argb & 0xFF) / 255.0, (argb >> 24) / 255.0);
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    dc_ = CreateDCForCairo(cr_, static_cast<float>(scale));
}

Canvas::~Canvas() {
    ReleaseDCForCairo(dc_);
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

std::uint32_t Canvas::At(int x, int y) const {
    return PixelAt(surface_, static_cast<int>(x * scale_), static_cast<int>(y * scale_));
}

::testing::AssertionResult MatchesGolden(cairo_surface_t* surface, const std::string& name, int tolerance,
                                         double maxMismatch) {
    namespace fs = std::filesystem;
    const fs::path golden = fs::path(QUENDRA_DRAWING_TEST_DIR) / "golden" / (name + ".png");
    const char* regenerate = std::getenv("QUENDRA_REGENERATE_GOLDENS");
    cairo_surface_flush(surface);
    if (regenerate && std::string(regenerate) == "1") {
        fs::create_directories(golden.parent_path());
        cairo_surface_write_to_png(surface, golden.c_str());
        return ::testing::AssertionSuccess() << "regenerated " << golden;
    }
    const fs::path outDir = QUENDRA_DRAWING_OUTPUT_DIR;
    fs::create_directories(outDir);
    const fs::path actual = outDir / (name + ".actual.png");
    cairo_surface_t* expected = cairo_image_surface_create_from_png(golden.c_str());
    if (cairo_surface_status(expected) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(expected);
        cairo_surface_write_to_png(surface, actual.c_str());
        return ::testing::AssertionFailure()
               << "no golden " << golden << " (actual written to " << actual << ")";
    }
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    if (w != cairo_image_surface_get_width(expected) || h != cairo_image_surface_get_height(expected)) {
        cairo_surface_destroy(expected);
        cairo_surface_write_to_png(surface, actual.c_str());
        return ::testing::AssertionFailure() << name << ": size differs from the golden";
    }
    // Compare in the same representation the PNG round trip gives.
    cairo_surface_t* diff = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_surface_flush(diff);
    int mismatched = 0, worst = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint32_t a = PixelAt(surface, x, y), e = PixelAt(expected, x, y);
            int off = 0;
            for (int shift = 0; shift < 32; shift += 8)
                off = std::max(off, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                             static_cast<int>((e >> shift) & 0xFF)));
            worst = std::max(worst, off);
            std::uint32_t mark = 0xFF202020;
            if (off > tolerance) {
                ++mismatched;
                mark = 0xFFFF0000;
            }
            unsigned char* data = cairo_image_surface_get_data(diff);
            reinterpret_cast<std::uint32_t*>(data + y * cairo_image_surface_get_stride(diff))[x] = mark;
        }
    }
    cairo_surface_mark_dirty(diff);
    cairo_surface_destroy(expected);
    double fraction = static_cast<double>(mismatched) / (static_cast<double>(w) * h);
    if (fraction > maxMismatch) {
        cairo_surface_write_to_png(surface, actual.c_str());
        cairo_surface_write_to_png(diff, (outDir / (name + ".diff.png")).c_str());
        cairo_surface_destroy(diff);
        return ::testing::AssertionFailure() << name << ": " << mismatched << " pixels differ (worst channel "
                                             << worst << "); see " << actual;
    }
    cairo_surface_destroy(diff);
    return ::testing::AssertionSuccess();
}

std::string TempDir(const std::string& testName) {
    auto dir = std::filesystem::temp_directory_path() /
               ("quendra-drawing-" + std::to_string(getpid()) + "-" + testName);
    std::filesystem::create_directories(dir);
    return dir.string();
}

} // namespace DrawingTest
