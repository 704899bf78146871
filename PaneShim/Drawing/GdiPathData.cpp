#include "PaneShim/Drawing/GdiPathData.h"

#include <cmath>

namespace Quendra::Gdi {

void PathData::MoveTo(double x, double y) {
    elements_.push_back({Op::Move, {x, y, 0, 0, 0, 0}});
    hasCurrent_ = true;
    closedLast_ = false;
    cx_ = sx_ = x;
    cy_ = sy_ = y;
}

void PathData::EnsureStart(double x, double y) {
    if (!hasCurrent_)
        MoveTo(x, y);
}

void PathData::LineTo(double x, double y) {
    if (!hasCurrent_) {
        MoveTo(x, y);
        return;
    }
    if (closedLast_)
        MoveTo(cx_, cy_);
    elements_.push_back({Op::Line, {x, y, 0, 0, 0, 0}});
    cx_ = x;
    cy_ = y;
}

void PathData::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    EnsureStart(x1, y1);
    if (closedLast_)
        MoveTo(cx_, cy_);
    elements_.push_back({Op::Curve, {x1, y1, x2, y2, x3, y3}});
    cx_ = x3;
    cy_ = y3;
}

void PathData::Close() {
    if (!hasCurrent_ || closedLast_)
        return;
    elements_.push_back({Op::Close, {0, 0, 0, 0, 0, 0}});
    closedLast_ = true;
    cx_ = sx_;
    cy_ = sy_;
}

void PathData::CloseLastSubpath() {
    Close();
}

void PathData::Arc(double cx, double cy, double r, double a0, double a1, bool decreasing) {
    double x0 = cx + r * std::cos(a0), y0 = cy + r * std::sin(a0);
    if (hasCurrent_ && !closedLast_)
        LineTo(x0, y0);
    else
        MoveTo(x0, y0);
    double sweep = a1 - a0;
    if (!decreasing && sweep < 0)
        sweep += 2 * M_PI * std::ceil(-sweep / (2 * M_PI));
    if (decreasing && sweep > 0)
        sweep -= 2 * M_PI * std::ceil(sweep / (2 * M_PI));
    int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (M_PI / 2) - 1e-9)));
    double step = sweep / segments;
    double k = 4.0 / 3.0 * std::tan(step / 4);
    double a = a0;
    for (int i = 0; i < segments; ++i) {
        double b = a + step;
        double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
        CurveTo(cx + r * (ca - k * sa), cy + r * (sa + k * ca), cx + r * (cb + k * sb),
                cy + r * (sb - k * cb), cx + r * cb, cy + r * sb);
        a = b;
    }
}

void PathData::ArcToPoint(double x1, double y1, double x2, double y2, double r) {
    if (!hasCurrent_) {
        MoveTo(x1, y1);
        return;
    }
    double x0 = cx_, y0 = cy_;
    double ux = x0 - x1, uy = y0 - y1, vx = x2 - x1, vy = y2 - y1;
    double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
    double cross = ux * vy - uy * vx;
    if (r <= 0 || lu == 0 || lv == 0 || std::fabs(cross) < 1e-12) {
        LineTo(x1, y1);
        return;
    }
    ux /= lu;
    uy /= lu;
    vx /= lv;
    vy /= lv;
    double cosTheta = ux * vx + uy * vy;
    double theta = std::acos(std::max(-1.0, std::min(1.0, cosTheta)));
    double dist = r / std::tan(theta / 2);
    double tx0 = x1 + ux * dist, ty0 = y1 + uy * dist;
    double tx1 = x1 + vx * dist, ty1 = y1 + vy * dist;
    double bx = ux + vx, by = uy + vy, lb = std::hypot(bx, by);
    double cd = r / std::sin(theta / 2);
    double ccx = x1 + bx / lb * cd, ccy = y1 + by / lb * cd;
    double a0 = std::atan2(ty0 - ccy, tx0 - ccx), a1 = std::atan2(ty1 - ccy, tx1 - ccx);
    double sweep = a1 - a0;
    while (sweep > M_PI)
        sweep -= 2 * M_PI;
    while (sweep < -M_PI)
        sweep += 2 * M_PI;
    LineTo(tx0, ty0);
    Arc(ccx, ccy, r, a0, a0 + sweep, sweep < 0);
}

void PathData::AddRect(double x, double y, double w, double h) {
    MoveTo(x, y);
    LineTo(x + w, y);
    LineTo(x + w, y + h);
    LineTo(x, y + h);
    Close();
}

void PathData::AddEllipse(double x, double y, double w, double h) {
    const double k = 0.5522847498307936;
    double rx = w / 2, ry = h / 2, cx = x + rx, cy = y + ry;
    MoveTo(cx + rx, cy);
    CurveTo(cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
    CurveTo(cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
    CurveTo(cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
    CurveTo(cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
    Close();
}

void PathData::Append(const PathData& other) {
    for (const Element& e : other.elements_) {
        switch (e.op) {
        case Op::Move:
            MoveTo(e.p[0], e.p[1]);
            break;
        case Op::Line:
            LineTo(e.p[0], e.p[1]);
            break;
        case Op::Curve:
            CurveTo(e.p[0], e.p[1], e.p[2], e.p[3], e.p[4], e.p[5]);
            break;
        case Op::Close:
            Close();
            break;
        }
    }
}

void PathData::Clear() {
    elements_.clear();
    hasCurrent_ = closedLast_ = false;
    cx_ = cy_ = sx_ = sy_ = 0;
}

void PathData::Replay(cairo_t* cr) const {
    for (const Element& e : elements_) {
        switch (e.op) {
        case Op::Move:
            cairo_move_to(cr, e.p[0], e.p[1]);
            break;
        case Op::Line:
            cairo_line_to(cr, e.p[0], e.p[1]);
            break;
        case Op::Curve:
            cairo_curve_to(cr, e.p[0], e.p[1], e.p[2], e.p[3], e.p[4], e.p[5]);
            break;
        case Op::Close:
            cairo_close_path(cr);
            break;
        }
    }
}

PathBounds PathData::Bounds() const {
    PathBounds b;
    if (elements_.empty())
        return b;
    // cairo measures curves tightly; a tiny scratch context is enough.
    static cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    Replay(cr);
    double x1, y1, x2, y2;
    cairo_path_extents(cr, &x1, &y1, &x2, &y2);
    cairo_destroy(cr);
    b.x = x1;
    b.y = y1;
    b.width = x2 - x1;
    b.height = y2 - y1;
    return b;
}

} // namespace Quendra::Gdi
