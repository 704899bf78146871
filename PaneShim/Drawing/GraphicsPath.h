#pragma once

// The vector path of the drawing context: lines, arcs, rectangles, ellipses
// and rounded rectangles, with a fill rule.

#include "PaneShim/Drawing/GdiPathData.h"
#include "PaneShim/Drawing/GraphicsTypes.h"

#include <memory>

namespace Quendra::UI {

struct GraphicsPathImpl {
    Quendra::Gdi::PathData path;
    bool arcAdded = false;
    // Stroke attributes left on the path by Graphics::DrawPath.
    bool hasStroke = false;
    double lineWidth = 1;
    cairo_line_join_t join = CAIRO_LINE_JOIN_MITER;
    cairo_line_cap_t cap = CAIRO_LINE_CAP_BUTT;
    std::vector<double> dashes;
};

class GraphicsPath {
public:
    GraphicsPath();
    explicit GraphicsPath(int fillMode);
    GraphicsPath(const Point* points, const unsigned char* types, int count);
    ~GraphicsPath();
    GraphicsPath(const GraphicsPath&) = delete;
    GraphicsPath& operator=(const GraphicsPath&) = delete;

    void Reset();
    bool AddLine(PointF a, PointF b);
    bool AddLine(float x1, float y1, float x2, float y2);
    bool AddLines(const PointF* points, int count);
    bool AddLines(const Point* points, int count);
    bool AddArc(const RectF& r, float start, float sweep);
    bool AddArc(float x, float y, float w, float h, float start, float sweep);
    bool AddRectangle(const Rect& r);
    bool AddRectangle(const RectF& r);
    bool AddEllipse(const Rect& r);
    bool AddEllipse(const RectF& r);
    bool AddRoundRect(float x, float y, float w, float h, float radius, float r1 = 0, float r2 = 0,
                      float r3 = 0, float r4 = 0, bool = false);
    bool CloseFigure();
    void GetBounds(RectF* out) const;

    GraphicsPathImpl* Impl() const { return impl_.get(); }
    const PointF& LastPoint() const { return lastPoint_; }

private:
    bool StartUnlessContinuing(float x, float y);
    PointF lastPoint_;
    std::unique_ptr<GraphicsPathImpl> impl_;
};

// The four-radius rounded rectangle with q1 at (x, y + h), q2 at (x + w,
// y + h), q3 at (x, y), q4 at (x + w, y). The caller owns the result.
Quendra::Gdi::PathData* bezierPathWithRoundedRect(double x, double y, double w, double h, double q1,
                                                  double q2, double q3, double q4);

} // namespace Quendra::UI
