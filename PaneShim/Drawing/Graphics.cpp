#include "PaneShim/Drawing/Graphics.h"

#include "PaneShim/Drawing/Bitmap.h"
#include "PaneShim/Drawing/GdiNative.h"
#include "PaneShim/Drawing/GdiObjects.h"

#include <cmath>
#include <cstring>

using namespace Quendra::Gdi;

namespace {
constexpr double kRadians = M_PI / 180.0;
double mainDisplayScale = 1.0;

cairo_t* Native(HDC dc) {
    return dc ? dc->native : nullptr;
}

void ApplyPenTo(cairo_t* cr, const Quendra::UI::Pen* pen) {
    if (!pen) {
        SetSource(cr, NativeState(cr).stroke);
        return;
    }
    SetSource(cr, RgbaFromArgb(pen->GetColor().GetValue()));
    cairo_set_line_join(cr, pen->GetLineJoin() == 1   ? CAIRO_LINE_JOIN_BEVEL
                            : pen->GetLineJoin() == 2 ? CAIRO_LINE_JOIN_ROUND
                                                      : CAIRO_LINE_JOIN_MITER);
    cairo_set_line_width(cr, pen->GetWidth());
    if (pen->GetStartCap() == 2 || pen->GetEndCap() != 0)
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    static const double dots[2] = {1, 2}, dashes[2] = {5, 2};
    if (pen->GetDashStyle() == 0)
        cairo_set_dash(cr, nullptr, 0, 0);
    else
        cairo_set_dash(cr, pen->GetDashStyle() == 1 ? dots : dashes, 2, 0);
}

// Strokes the geometry add() builds with the pen, shadow included.
template <typename Add>
bool Stroke(HDC dc, const Quendra::UI::Pen* pen, Add add) {
    Quendra::UI::DrawOnCGContext scope(dc);
    cairo_t* cr = Native(dc);
    if (!cr)
        return true;
    cairo_save(cr);
    ApplyPenTo(cr, pen);
    DrawWithShadow(cr, [&](cairo_t* c) {
        if (c != cr) {
            cairo_set_source(c, cairo_get_source(cr));
            cairo_set_line_width(c, cairo_get_line_width(cr));
            cairo_set_line_join(c, cairo_get_line_join(cr));
            cairo_set_line_cap(c, cairo_get_line_cap(cr));
        }
        cairo_new_path(c);
        add(c);
        cairo_stroke(c);
    });
    cairo_restore(cr);
    return true;
}

// Fills the geometry add() builds with a colour.
template <typename Add>
void Fill(cairo_t* cr, const Rgba& colour, cairo_fill_rule_t rule, cairo_operator_t op, Add add) {
    cairo_save(cr);
    NativeState(cr).fill = colour;
    cairo_set_operator(cr, op);
    cairo_new_path(cr);
    add(cr);
    NativeFillPath(cr, rule);
    cairo_restore(cr);
}

cairo_fill_rule_t Rule(const Quendra::UI::GraphicsPath* path) {
    return path->Impl()->path.evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING;
}

// The multi-stop shading of a gradient brush over the current clip; false
// when the brush has no colour.
bool PaintGradient(cairo_t* cr, const Quendra::UI::LinearGradientBrush* g) {
    const std::size_t n = g->colours.size();
    if (n == 0)
        return false;
    if (g->points.size() < 2)
        return true;
    std::vector<COLORREF> refs(n);
    std::vector<double> alphas(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Quendra::UI::Color& c = g->colours[i];
        refs[i] = RGB(c.GetRed(), c.GetGreen(), c.GetBlue());
        alphas[i] = static_cast<float>(c.GetAlpha() / 255.0f);
    }
    const Quendra::UI::PointF& a = g->points.front();
    const Quendra::UI::PointF& b = g->points.back();
    PaintAxialShading(cr, a.X, a.Y, b.X, b.Y, refs.data(), alphas.data(), static_cast<int>(n),
                      g->positions.size() == n ? g->positions.data() : nullptr, true);
    return true;
}

// A fill of the path in the colour with the small drop shadow of panels.
void DoDrawShadow(cairo_t* cr, const Quendra::UI::GraphicsPath* path, const Rgba& colour, double dx,
                  double dy) {
    NativeSave(cr);
    NativeState(cr).shadow = {true, dx, dy, 2.0, Rgba{0, 0, 0, 0.3}};
    NativeState(cr).fill = colour;
    cairo_new_path(cr);
    path->Impl()->path.Replay(cr);
    NativeFillPath(cr, Rule(path));
    NativeRestore(cr);
}
} // namespace

bool DisplayIsRetina() {
    return mainDisplayScale > 1.0;
}

void SetMainDisplayScale(double scale) {
    mainDisplayScale = scale;
}

namespace Quendra::UI {

DrawOnCGContext::DrawOnCGContext(HDC dc) : depth_(CurrentContextDepth()) {
    if (dc && dc->native)
        PushCurrentContext(dc->native);
}

DrawOnCGContext::~DrawOnCGContext() {
    TruncateCurrentContexts(depth_);
}

Graphics::Graphics(HDC dc) : dc_(dc) {
    if (dc_ && dc_->native)
        NativeSave(dc_->native);
}

Graphics::Graphics(Bitmap* bitmap) {
    BitmapImpl* impl = bitmap ? bitmap->Impl() : nullptr;
    if (impl && impl->memoryDC && impl->memoryDC->native) {
        impl->TakeCallerPixels();
        dc_ = impl->memoryDC;
        NativeSave(dc_->native);
        return;
    }
    ownedDc_ = PaneShimCreateDC();
    ownedRecord_ = new HBitmapImpl;
    ownedRecord_->nativeImage = impl ? impl->image : nullptr;
    ownedDc_->bitmap = ownedRecord_;
    dc_ = ownedDc_;
}

Graphics::~Graphics() {
    if (dc_ && dc_->native)
        NativeRestore(dc_->native);
    delete ownedDc_;
    delete ownedRecord_;
}

bool Graphics::SetSmoothingMode(int mode) {
    DrawOnCGContext scope(dc_);
    if (cairo_t* cr = Native(dc_))
        cairo_set_antialias(cr, mode == SmoothingModeNone ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_DEFAULT);
    return true;
}

int Graphics::Save() {
    if (cairo_t* cr = Native(dc_))
        NativeSave(cr);
    return 1;
}

bool Graphics::Restore(int) {
    if (cairo_t* cr = Native(dc_))
        NativeRestore(cr);
    return true;
}

void Graphics::DisableContextScaleRetina() {
    DrawOnCGContext scope(dc_);
    if (DisplayIsRetina() && Native(dc_))
        cairo_scale(Native(dc_), 0.5, 0.5);
}

void Graphics::RestoreContextScaleRetina() {
    DrawOnCGContext scope(dc_);
    if (DisplayIsRetina() && Native(dc_))
        cairo_scale(Native(dc_), 2, 2);
}

void Graphics::RotateTransform(float angle, int) {
    if (cairo_t* cr = CurrentContext())
        cairo_rotate(cr, angle * kRadians);
}

void Graphics::ScaleTransform(float sx, float sy, int) {
    if (cairo_t* cr = CurrentContext())
        cairo_scale(cr, sx, sy);
}

void Graphics::TranslateTransform(float dx, float dy, int) {
    if (cairo_t* cr = CurrentContext())
        cairo_translate(cr, dx, dy);
}

void Graphics::RotateTransformPivot(float angle, PointF p) {
    if (cairo_t* cr = CurrentContext()) {
        cairo_translate(cr, p.X, p.Y);
        cairo_rotate(cr, angle * kRadians);
        cairo_translate(cr, -p.X, -p.Y);
    }
}

bool Graphics::SetClip(const GraphicsPath* path) {
    cairo_t* cr = CurrentContext();
    if (!cr || !path)
        return true;
    NativeSave(cr);
    cairo_new_path(cr);
    path->Impl()->path.Replay(cr);
    cairo_set_fill_rule(cr, Rule(path));
    cairo_clip(cr);
    return true;
}

bool Graphics::SetClip(const RectF& r) {
    cairo_t* cr = CurrentContext();
    if (!cr)
        return true;
    NativeSave(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, r.X, r.Y, r.Width, r.Height);
    cairo_clip(cr);
    return true;
}

bool Graphics::ResetClip() {
    if (cairo_t* cr = CurrentContext())
        NativeRestore(cr);
    return true;
}

bool Graphics::DrawLine(const Pen* pen, PointF a, PointF b) {
    return Stroke(dc_, pen, [&](cairo_t* c) {
        cairo_move_to(c, a.X, a.Y);
        cairo_line_to(c, b.X, b.Y);
    });
}

bool Graphics::DrawLines(const Pen* pen, const PointF* points, int count) {
    if (!points || count < 2) {
        DrawOnCGContext scope(dc_);
        return true;
    }
    return Stroke(dc_, pen, [&](cairo_t* c) {
        for (int i = 0; i + 1 < count; i += 2) {
            cairo_move_to(c, points[i].X, points[i].Y);
            cairo_line_to(c, points[i + 1].X, points[i + 1].Y);
        }
    });
}

bool Graphics::DrawLines(const Pen* pen, const Point* points, int count) {
    std::vector<PointF> f;
    for (int i = 0; points && i < count; ++i)
        f.emplace_back(static_cast<float>(points[i].X), static_cast<float>(points[i].Y));
    return DrawLines(pen, f.data(), count);
}

bool Graphics::DrawBezier(const Pen* pen, PointF p1, PointF p2, PointF p3, PointF p4) {
    return Stroke(dc_, pen, [&](cairo_t* c) {
        cairo_move_to(c, p1.X, p1.Y);
        cairo_curve_to(c, p2.X, p2.Y, p3.X, p3.Y, p4.X, p4.Y);
    });
}

bool Graphics::DrawArc(const Pen* pen, const RectF& r, float start, float sweep) {
    return Stroke(dc_, pen, [&](cairo_t* c) {
        cairo_arc(c, r.X + r.Width * 0.5, r.Y + r.Height * 0.5, r.Width * 0.5, start * kRadians,
                  (static_cast<double>(start) + sweep) * kRadians);
    });
}

bool Graphics::DrawArc(const Pen* pen, int x, int y, int w, int h, float start, float sweep) {
    return Stroke(dc_, pen, [&](cairo_t* c) {
        cairo_arc(c, x + w / 2, y + h / 2, w / 2, start * kRadians,
                  (static_cast<double>(start) + sweep) * kRadians);
    });
}

bool Graphics::DrawRectangle(const Pen* pen, const RectF& r) {
    return Stroke(dc_, pen, [&](cairo_t* c) { cairo_rectangle(c, r.X, r.Y, r.Width, r.Height); });
}

bool Graphics::DrawRectangle(const Pen* pen, float x, float y, float w, float h) {
    return DrawRectangle(pen, RectF(x, y, w, h));
}

bool Graphics::DrawEllipse(const Pen* pen, const RectF& r) {
    return Stroke(dc_, pen, [&](cairo_t* c) {
        Quendra::Gdi::PathData p;
        p.AddEllipse(r.X, r.Y, r.Width, r.Height);
        p.Replay(c);
    });
}

bool Graphics::DrawEllipse(const Pen* pen, float x, float y, float w, float h) {
    return DrawEllipse(pen, RectF(x, y, w, h));
}

bool Graphics::DrawEllipse(const Pen* pen, int x, int y, int w, int h) {
    return DrawEllipse(pen, RectF(static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                                  static_cast<float>(h)));
}

bool Graphics::DrawPath(const Pen* pen, GraphicsPath* path) {
    if (!path)
        return true;
    GraphicsPathImpl* impl = path->Impl();
    if (pen) {
        // The pen's attributes stay on the path for later strokes.
        impl->hasStroke = true;
        impl->lineWidth = pen->GetWidth();
        impl->join = pen->GetLineJoin() == 1   ? CAIRO_LINE_JOIN_BEVEL
                     : pen->GetLineJoin() == 2 ? CAIRO_LINE_JOIN_ROUND
                                               : CAIRO_LINE_JOIN_MITER;
        if (pen->GetStartCap() == 2 || pen->GetEndCap() != 0)
            impl->cap = CAIRO_LINE_CAP_ROUND;
        impl->dashes.clear();
        if (pen->GetDashStyle() == 1)
            impl->dashes = {1, 2};
        else if (pen->GetDashStyle() != 0)
            impl->dashes = {5, 2};
    }
    Rgba colour;
    DrawOnCGContext scope(dc_);
    cairo_t* cr = Native(dc_);
    if (!cr)
        return true;
    colour = pen ? RgbaFromArgb(pen->GetColor().GetValue()) : NativeState(cr).stroke;
    cairo_save(cr);
    DrawWithShadow(cr, [&](cairo_t* c) {
        cairo_new_path(c);
        impl->path.Replay(c);
        SetSource(c, colour);
        if (impl->hasStroke) {
            cairo_set_line_width(c, impl->lineWidth);
            cairo_set_line_join(c, impl->join);
            cairo_set_line_cap(c, impl->cap);
            cairo_set_dash(c, impl->dashes.data(), static_cast<int>(impl->dashes.size()), 0);
        }
        cairo_stroke(c);
    });
    cairo_restore(cr);
    return true;
}

bool Graphics::FillRectangle(const Brush* brush, const RectF& r) {
    DrawOnCGContext scope(dc_);
    cairo_t* cr = Native(dc_);
    if (!brush->IsGradient()) {
        if (cr) {
            Rgba c = RgbaFromArgb(brush->GetColor().GetValue());
            Fill(cr, c, CAIRO_FILL_RULE_WINDING, c.a < 1 ? CAIRO_OPERATOR_OVER : CAIRO_OPERATOR_SOURCE,
                 [&](cairo_t* t) { cairo_rectangle(t, r.X, r.Y, r.Width, r.Height); });
        }
        return true;
    }
    const auto* g = static_cast<const LinearGradientBrush*>(brush);
    if (g->colours.empty())
        return false;
    if (cr) {
        NativeSave(cr);
        NativeState(cr).fill = RgbaFromArgb(brush->GetColor().GetValue());
        cairo_new_path(cr);
        cairo_rectangle(cr, r.X, r.Y, r.Width, r.Height);
        cairo_clip(cr);
        PaintGradient(cr, g);
        NativeRestore(cr);
    }
    return true;
}

bool Graphics::FillRectangle(const Brush* brush, float x, float y, float w, float h) {
    return FillRectangle(brush, RectF(x, y, w, h));
}

bool Graphics::FillPolygon(const Brush* brush, const PointF* points, int count) {
    DrawOnCGContext scope(dc_);
    if (count <= 2 || !points)
        return false;
    if (cairo_t* cr = Native(dc_)) {
        Fill(cr, RgbaFromArgb(brush->GetColor().GetValue()), CAIRO_FILL_RULE_WINDING, CAIRO_OPERATOR_OVER,
             [&](cairo_t* t) {
                 for (int i = 0; i < count; ++i)
                     cairo_line_to(t, points[i].X, points[i].Y);
                 cairo_close_path(t);
             });
    }
    return true;
}

bool Graphics::FillEllipse(const Brush* brush, const RectF& r) {
    DrawOnCGContext scope(dc_);
    if (cairo_t* cr = Native(dc_)) {
        Fill(cr, RgbaFromArgb(brush->GetColor().GetValue()), CAIRO_FILL_RULE_WINDING, CAIRO_OPERATOR_OVER,
             [&](cairo_t* t) {
                 Quendra::Gdi::PathData p;
                 p.AddEllipse(r.X, r.Y, r.Width, r.Height);
                 p.Replay(t);
             });
    }
    return true;
}

bool Graphics::FillEllipse(const Brush* brush, int x, int y, int w, int h) {
    return FillEllipse(brush, RectF(static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                                    static_cast<float>(h)));
}

bool Graphics::FillEllipseWithRadialGradient(const LinearGradientBrush* brush, const RectF& r) {
    DrawOnCGContext scope(dc_);
    cairo_t* cr = Native(dc_);
    if (!cr || !brush || brush->colours.size() < 2)
        return true;
    double cx = r.X + r.Width * 0.5, cy = r.Y + r.Height * 0.5;
    double radius = std::min(r.Width * 0.5, r.Height * 0.5);
    Rgba outer = RgbaFromArgb(brush->colours[0].GetValue()),
         inner = RgbaFromArgb(brush->colours[1].GetValue());
    cairo_pattern_t* p = cairo_pattern_create_radial(cx, cy, 0, cx, cy, radius);
    cairo_pattern_add_color_stop_rgba(p, 0, inner.r, inner.g, inner.b, inner.a);
    cairo_pattern_add_color_stop_rgba(p, 1, outer.r, outer.g, outer.b, outer.a);
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
    cairo_clip(cr);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_pattern_destroy(p);
    return true;
}

bool Graphics::FillEllipseWithRadialGradient(const LinearGradientBrush* brush, int x, int y, int w, int h) {
    return FillEllipseWithRadialGradient(brush, RectF(static_cast<float>(x), static_cast<float>(y),
                                                      static_cast<float>(w), static_cast<float>(h)));
}

bool Graphics::FillPath(const Brush* brush, const GraphicsPath* path, bool shadow, float dx, float dy, bool,
                        float) {
    DrawOnCGContext scope(dc_);
    cairo_t* cr = Native(dc_);
    const bool gradient = brush->IsGradient();
    const auto* g = gradient ? static_cast<const LinearGradientBrush*>(brush) : nullptr;
    if (!cr || !path)
        return !gradient || !g->colours.empty();
    Rgba base = RgbaFromArgb(brush->GetColor().GetValue());
    NativeState(cr).fill = base;
    if (!gradient) {
        if (shadow) {
            DoDrawShadow(cr, path, base, dx, dy);
        } else {
            cairo_new_path(cr);
            path->Impl()->path.Replay(cr);
            NativeFillPath(cr, Rule(path));
        }
        return true;
    }
    if (shadow)
        DoDrawShadow(cr, path, Rgba{0, 0, 0, 1}, dx, dy);
    NativeSave(cr);
    cairo_new_path(cr);
    path->Impl()->path.Replay(cr);
    cairo_set_fill_rule(cr, Rule(path));
    cairo_clip(cr);
    bool painted = PaintGradient(cr, g);
    NativeRestore(cr);
    return painted;
}

int Graphics::DrawImage(Image* image, float x, float y, float w, float h) {
    DrawOnCGContext scope(dc_);
    return image ? image->Draw(dc_, x, y, w, h, 1.0f) : 0;
}

int Graphics::DrawImage(Image* image, float x, float y, float sx, float sy, float w, float h, int) {
    DrawOnCGContext scope(dc_);
    return image ? image->Draw(dc_, x, y, sx, sy, w, h, 1.0f) : 0;
}

int Graphics::DrawImageWithAlpha(Image* image, float x, float y, float w, float h, float alpha) {
    DrawOnCGContext scope(dc_);
    return image ? image->Draw(dc_, x, y, w, h, alpha) : 0;
}

} // namespace Quendra::UI

namespace Quendra::GDIGraphics {
int ShadowUsingPathAndFill(Quendra::UI::Graphics& g, Quendra::UI::GraphicsPath& path,
                           Quendra::UI::SolidBrush& brush, int dx, int dy, int, float) {
    return g.FillPath(&brush, &path, true, static_cast<float>(dx), static_cast<float>(dy)) ? 1 : 0;
}
} // namespace Quendra::GDIGraphics

void CocoaShadowRectangle(HDC, const RECT* rect, int dx, int dy, int blur, float, Quendra::UI::Color colour) {
    cairo_t* cr = CurrentContext();
    if (!cr || !rect)
        return;
    Rgba c = RgbaFromArgb(colour.GetValue());
    NativeSave(cr);
    Rgba shadowColour = c;
    shadowColour.a = 0.3;
    NativeState(cr).shadow = {true, static_cast<double>(dx), static_cast<double>(-dy),
                              static_cast<double>(blur), shadowColour};
    NativeState(cr).fill = c;
    cairo_new_path(cr);
    cairo_rectangle(cr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    NativeFillPath(cr);
    NativeRestore(cr);
}

void CGContextAddRoundRect(cairo_t* cr, double x, double y, double w, double h, float radius) {
    if (!cr)
        return;
    double r = radius;
    cairo_move_to(cr, x, y + r);
    cairo_line_to(cr, x, y + h - r);
    cairo_arc_negative(cr, x + r, y + h - r, r, M_PI, M_PI / 2);
    cairo_line_to(cr, x + w - r, y + h);
    cairo_arc_negative(cr, x + w - r, y + h - r, r, M_PI / 2, 0);
    cairo_line_to(cr, x + w, y + r);
    cairo_arc_negative(cr, x + w - r, y + r, r, 0, -M_PI / 2);
    cairo_line_to(cr, x + r, y);
    cairo_arc_negative(cr, x + r, y + r, r, -M_PI / 2, -M_PI);
}

void SelectClipRoundRect(WindowImpl*, HDC dc, float radius, const RECT& rect) {
    if (!dc || !dc->native)
        return;
    NativeSave(dc->native);
    cairo_new_path(dc->native);
    CGContextAddRoundRect(dc->native, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                          radius);
    cairo_clip(dc->native);
}

void DeSelectClipRoundRect(WindowImpl*, HDC dc) {
    if (dc && dc->native)
        NativeRestore(dc->native);
}
