#pragma once

// A vector path recorded in user coordinates: the geometry behind GDI regions,
// recorded GDI paths and the drawing context's paths. It keeps the current
// point and subpath start itself, so arcs-to-point and bounds work without a
// drawing surface, and replays into any cairo context.

#include <cairo.h>
#include <vector>

namespace Quendra::Gdi {

struct PathBounds {
    double x = 0, y = 0, width = 0, height = 0;
};

class PathData {
public:
    enum class Op : unsigned char { Move, Line, Curve, Close };
    struct Element {
        Op op;
        double p[6];
    };

    // Methods that add elements may allocate.
    void MoveTo(double x, double y);
    void LineTo(double x, double y);
    void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    void Close();
    // Closes the last subpath when it is open (a no-op on an empty path).
    void CloseLastSubpath();
    // The arc of the circle (cx, cy, r) from a0 to a1 (radians), toward
    // increasing angles unless decreasing is set; a line joins the current
    // point to the arc's start.
    void Arc(double cx, double cy, double r, double a0, double a1, bool decreasing);
    // The arc of radius r tangent to the lines current point -> (x1, y1) and
    // (x1, y1) -> (x2, y2), preceded by the line to its first tangent point.
    void ArcToPoint(double x1, double y1, double x2, double y2, double r);
    void AddRect(double x, double y, double w, double h);
    void AddEllipse(double x, double y, double w, double h);
    void Append(const PathData& other);
    void Clear();

    bool Empty() const { return elements_.empty(); }
    bool HasCurrentPoint() const { return hasCurrent_; }
    bool SubpathOpen() const { return hasCurrent_ && !closedLast_; }
    double CurrentX() const { return cx_; }
    double CurrentY() const { return cy_; }
    const std::vector<Element>& Elements() const { return elements_; }

    // Appends the path to the context's current path.
    void Replay(cairo_t* cr) const;
    // The tight bounding box of the outline; all zeros for an empty path.
    PathBounds Bounds() const;

    bool evenOdd = false;

private:
    void EnsureStart(double x, double y);
    std::vector<Element> elements_;
    bool hasCurrent_ = false;
    bool closedLast_ = false;
    double cx_ = 0, cy_ = 0, sx_ = 0, sy_ = 0;
};

} // namespace Quendra::Gdi
