#include "PaneShim/Drawing/GraphicsPath.h"

#include <cmath>

namespace Quendra::UI {

namespace {
constexpr double kRadians = M_PI / 180.0;

// Start at (x + a, y2), round the four corners with the given radii (in the
// order bottom-right, top-right, top-left, bottom-left), close.
void FourCornerRect(Quendra::Gdi::PathData& p, double x, double y, double w, double h, double bottomLeft,
                    double bottomRight, double topRight, double topLeft) {
    double x2 = x + w, y2 = y + h;
    p.MoveTo(x + bottomLeft, y2);
    p.LineTo(x2 - bottomRight, y2);
    p.ArcToPoint(x2, y2, x2, y2 - bottomRight, bottomRight);
    p.LineTo(x2, y + topRight);
    p.ArcToPoint(x2, y, x2 - topRight, y, topRight);
    p.LineTo(x + topLeft, y);
    p.ArcToPoint(x, y, x, y + topLeft, topLeft);
    p.LineTo(x, y2 - bottomLeft);
    p.ArcToPoint(x, y2, x + bottomLeft, y2, bottomLeft);
    p.Close();
}
} // namespace

GraphicsPath::GraphicsPath() : impl_(std::make_unique<GraphicsPathImpl>()) {}

GraphicsPath::GraphicsPath(int fillMode) : GraphicsPath() {
    impl_->path.evenOdd = fillMode == FillModeAlternate;
}

GraphicsPath::GraphicsPath(const Point* points, const unsigned char*, int count) : GraphicsPath() {
    if (count != 0 && points)
        AddLines(points, count);
}

GraphicsPath::~GraphicsPath() = default;

void GraphicsPath::Reset() {
    impl_ = std::make_unique<GraphicsPathImpl>();
}

bool GraphicsPath::StartUnlessContinuing(float x, float y) {
    Quendra::Gdi::PathData& p = impl_->path;
    if (impl_->arcAdded && p.HasCurrentPoint())
        return false;
    // NaN coordinates compare unequal, so they start a new subpath too.
    if (!p.HasCurrentPoint() || !(x == lastPoint_.X && y == lastPoint_.Y))
        p.MoveTo(x, y);
    return true;
}

bool GraphicsPath::AddLine(PointF a, PointF b) {
    StartUnlessContinuing(a.X, a.Y);
    impl_->path.LineTo(b.X, b.Y);
    lastPoint_ = b;
    return true;
}

bool GraphicsPath::AddLine(float x1, float y1, float x2, float y2) {
    StartUnlessContinuing(x1, y1);
    impl_->path.LineTo(x2, y2);
    return true;
}

bool GraphicsPath::AddLines(const PointF* points, int count) {
    if (count <= 0 || !points)
        return false;
    Quendra::Gdi::PathData& p = impl_->path;
    if (p.SubpathOpen())
        p.LineTo(points[0].X, points[0].Y);
    else
        p.MoveTo(points[0].X, points[0].Y);
    for (int i = 1; i < count; ++i)
        p.LineTo(points[i].X, points[i].Y);
    return true;
}

bool GraphicsPath::AddLines(const Point* points, int count) {
    if (count <= 0 || !points)
        return false;
    std::vector<PointF> f;
    f.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        f.emplace_back(static_cast<float>(points[i].X), static_cast<float>(points[i].Y));
    return AddLines(f.data(), count);
}

bool GraphicsPath::AddArc(const RectF& r, float start, float sweep) {
    return AddArc(r.X, r.Y, r.Width, r.Height, start, sweep);
}

bool GraphicsPath::AddArc(float x, float y, float w, float h, float start, float sweep) {
    double end = static_cast<double>(start) + sweep;
    impl_->path.Arc(x + w * 0.5, y + h * 0.5, w * 0.5, start * kRadians, end * kRadians, start > end);
    impl_->arcAdded = true;
    return true;
}

bool GraphicsPath::AddRectangle(const Rect& r) {
    impl_->path.AddRect(r.X, r.Y, r.Width, r.Height);
    return true;
}

bool GraphicsPath::AddRectangle(const RectF& r) {
    impl_->path.AddRect(r.X, r.Y, r.Width, r.Height);
    return true;
}

bool GraphicsPath::AddEllipse(const Rect& r) {
    impl_->path.AddEllipse(r.X, r.Y, r.Width, r.Height);
    return true;
}

bool GraphicsPath::AddEllipse(const RectF& r) {
    impl_->path.AddEllipse(r.X, r.Y, r.Width, r.Height);
    return true;
}

bool GraphicsPath::AddRoundRect(float x, float y, float w, float h, float radius, float r1, float r2,
                                float r3, float r4, bool) {
    Quendra::Gdi::PathData& p = impl_->path;
    if (radius > 0) {
        double r = std::min<double>(radius, h * 0.5);
        FourCornerRect(p, x, y, w, h, r, r, r, r);
    } else {
        FourCornerRect(p, x, y, w, h, r3, r4, r2, r1);
    }
    return true;
}

bool GraphicsPath::CloseFigure() {
    impl_->path.Close();
    return true;
}

void GraphicsPath::GetBounds(RectF* out) const {
    if (!out)
        return;
    Quendra::Gdi::PathBounds b = impl_ ? impl_->path.Bounds() : Quendra::Gdi::PathBounds{};
    *out = RectF(static_cast<float>(b.x), static_cast<float>(b.y), static_cast<float>(b.width),
                 static_cast<float>(b.height));
}

Quendra::Gdi::PathData* bezierPathWithRoundedRect(double x, double y, double w, double h, double q1,
                                                  double q2, double q3, double q4) {
    auto* p = new Quendra::Gdi::PathData;
    FourCornerRect(*p, x, y, w, h, q1, q2, q4, q3);
    return p;
}

} // namespace Quendra::UI
