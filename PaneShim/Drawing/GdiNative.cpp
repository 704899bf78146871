#include "PaneShim/Drawing/GdiNative.h"

#include <algorithm>
#include <cmath>

namespace Quendra::Gdi {

namespace {

struct NativeStack {
    std::vector<NativeFrame> frames{NativeFrame{}};
};

const cairo_user_data_key_t kStateKey{};

NativeStack& Stack(cairo_t* cr) {
    auto* s = static_cast<NativeStack*>(cairo_get_user_data(cr, &kStateKey));
    if (!s) {
        s = new NativeStack;
        cairo_set_user_data(cr, &kStateKey, s, [](void* p) { delete static_cast<NativeStack*>(p); });
    }
    return *s;
}

thread_local std::vector<cairo_t*> currentContexts;

// Three box blurs approximate a Gaussian; radius from the blur amount.
void BoxBlurA8(unsigned char* data, int w, int h, int stride, int radius) {
    if (radius <= 0 || w <= 0 || h <= 0)
        return;
    std::vector<unsigned char> line(static_cast<std::size_t>(std::max(w, h)));
    auto pass = [&](unsigned char* base, int count, int step) {
        int sum = 0, window = 2 * radius + 1;
        for (int i = -radius; i <= radius; ++i)
            sum += base[std::clamp(i, 0, count - 1) * step];
        for (int i = 0; i < count; ++i) {
            line[static_cast<std::size_t>(i)] = static_cast<unsigned char>(sum / window);
            sum += base[std::min(i + radius + 1, count - 1) * step] - base[std::max(i - radius, 0) * step];
        }
        for (int i = 0; i < count; ++i)
            base[i * step] = line[static_cast<std::size_t>(i)];
    };
    for (int k = 0; k < 3; ++k) {
        for (int y = 0; y < h; ++y)
            pass(data + y * stride, w, 1);
        for (int x = 0; x < w; ++x)
            pass(data + x, h, stride);
    }
}

} // namespace

NativeFrame& NativeState(cairo_t* cr) {
    return Stack(cr).frames.back();
}

void NativeSave(cairo_t* cr) {
    NativeStack& s = Stack(cr);
    s.frames.push_back(s.frames.back());
    cairo_save(cr);
}

void NativeRestore(cairo_t* cr) {
    NativeStack& s = Stack(cr);
    if (s.frames.size() <= 1)
        return;
    s.frames.pop_back();
    cairo_restore(cr);
}

int NativeSaveDepth(cairo_t* cr) {
    return static_cast<int>(Stack(cr).frames.size()) - 1;
}

Rgba RgbaFromColorref(std::uint32_t c, double alpha) {
    return {(c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0, alpha};
}

Rgba RgbaFromAbgr(std::uint32_t v) {
    return RgbaFromColorref(v, ((v >> 24) & 0xFF) / 255.0);
}

Rgba RgbaFromArgb(std::uint32_t v) {
    return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0,
            ((v >> 24) & 0xFF) / 255.0};
}

void SetSource(cairo_t* cr, const Rgba& c) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

void DrawWithShadow(cairo_t* cr, const std::function<void(cairo_t*)>& op, const double* bounds) {
    const NativeShadow sh = NativeState(cr).shadow;
    if (!sh.on || sh.colour.a <= 0) {
        op(cr);
        return;
    }
    // The mask covers the clip in device units (points), at the target's
    // pixel density, grown by the blur so that edges fade out fully.
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    if (bounds) {
        // What op covers, grown by the shadow's reach back toward the clip
        // (the shadow lands offset and blurred beside it).
        double reach = sh.blur + std::max(std::fabs(sh.dx), std::fabs(sh.dy)) + 2;
        x1 = std::max(x1, bounds[0] - reach);
        y1 = std::max(y1, bounds[1] - reach);
        x2 = std::min(x2, bounds[2] + reach);
        y2 = std::min(y2, bounds[3] + reach);
        if (x2 <= x1 || y2 <= y1)
            return;
    }
    double xs[4] = {x1, x2, x1, x2}, ys[4] = {y1, y1, y2, y2};
    double bx1 = 1e30, by1 = 1e30, bx2 = -1e30, by2 = -1e30;
    for (int i = 0; i < 4; ++i) {
        cairo_user_to_device(cr, &xs[i], &ys[i]);
        bx1 = std::min(bx1, xs[i]);
        by1 = std::min(by1, ys[i]);
        bx2 = std::max(bx2, xs[i]);
        by2 = std::max(by2, ys[i]);
    }
    double pad = sh.blur + std::max(std::fabs(sh.dx), std::fabs(sh.dy)) + 2;
    bx1 = std::floor(bx1 - pad);
    by1 = std::floor(by1 - pad);
    bx2 = std::ceil(bx2 + pad);
    by2 = std::ceil(by2 + pad);
    double sx = 1, sy = 1;
    cairo_surface_get_device_scale(cairo_get_target(cr), &sx, &sy);
    int w = static_cast<int>(std::min(8192.0, (bx2 - bx1) * sx));
    int h = static_cast<int>(std::min(8192.0, (by2 - by1) * sy));
    if (w <= 0 || h <= 0) {
        op(cr);
        return;
    }
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_surface_set_device_scale(mask, sx, sy);
    cairo_t* mcr = cairo_create(mask);
    cairo_translate(mcr, -bx1, -by1);
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    cairo_transform(mcr, &ctm);
    cairo_set_antialias(mcr, cairo_get_antialias(cr));
    op(mcr);
    cairo_destroy(mcr);
    cairo_surface_flush(mask);
    BoxBlurA8(cairo_image_surface_get_data(mask), w, h, cairo_image_surface_get_stride(mask),
              static_cast<int>(std::lround(sh.blur * sx / 2)));
    cairo_surface_mark_dirty(mask);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    SetSource(cr, sh.colour);
    cairo_mask_surface(cr, mask, bx1 + sh.dx, by1 - sh.dy);
    cairo_restore(cr);
    cairo_surface_destroy(mask);
    op(cr);
}

void NativeFillPath(cairo_t* cr, cairo_fill_rule_t rule) {
    double bounds[4];
    cairo_fill_rule_t previous = cairo_get_fill_rule(cr);
    cairo_set_fill_rule(cr, rule);
    cairo_fill_extents(cr, &bounds[0], &bounds[1], &bounds[2], &bounds[3]);
    cairo_set_fill_rule(cr, previous);
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_new_path(cr);
    const Rgba fill = NativeState(cr).fill;
    DrawWithShadow(
        cr,
        [&](cairo_t* c) {
            cairo_new_path(c);
            cairo_append_path(c, path);
            cairo_set_fill_rule(c, rule);
            SetSource(c, fill);
            cairo_fill(c);
        },
        bounds);
    cairo_path_destroy(path);
}

void NativeStrokePath(cairo_t* cr) {
    double bounds[4];
    cairo_stroke_extents(cr, &bounds[0], &bounds[1], &bounds[2], &bounds[3]);
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_new_path(cr);
    const Rgba stroke = NativeState(cr).stroke;
    double width = cairo_get_line_width(cr);
    DrawWithShadow(
        cr,
        [&](cairo_t* c) {
            cairo_new_path(c);
            cairo_append_path(c, path);
            cairo_set_line_width(c, width);
            SetSource(c, stroke);
            cairo_stroke(c);
        },
        bounds);
    cairo_path_destroy(path);
}

void PaintAxialShading(cairo_t* cr, double x0, double y0, double x1, double y1,
                       const std::uint32_t* colorrefs, const double* alphas, int count,
                       const double* positions, bool extend) {
    if (!cr || count < 2)
        return;
    count = std::min(count, 500);
    cairo_pattern_t* p = cairo_pattern_create_linear(x0, y0, x1, y1);
    for (int i = 0; i < count; ++i) {
        Rgba c = RgbaFromColorref(colorrefs[i], alphas[i]);
        cairo_pattern_add_color_stop_rgba(p, positions ? positions[i] : 0.0, c.r, c.g, c.b, c.a);
    }
    cairo_pattern_set_extend(p, extend ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    cairo_save(cr);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_pattern_destroy(p);
}

cairo_t* CurrentContext() {
    return currentContexts.empty() ? nullptr : currentContexts.back();
}

void PushCurrentContext(cairo_t* cr) {
    currentContexts.push_back(cr);
}

void PopCurrentContext() {
    if (!currentContexts.empty())
        currentContexts.pop_back();
}

std::size_t CurrentContextDepth() {
    return currentContexts.size();
}

void TruncateCurrentContexts(std::size_t depth) {
    if (currentContexts.size() > depth)
        currentContexts.resize(depth);
}

} // namespace Quendra::Gdi
