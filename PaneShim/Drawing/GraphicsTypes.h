#pragma once

// The value types of the GDI+-style drawing API: colours (0xAARRGGBB),
// points, rectangles, pens, brushes and string formats. Header classes.

#include "Bedrock/FrameworkBase/Win32Types.h"

#include <cstdint>
#include <vector>

namespace Quendra::UI {

using ARGB = std::uint32_t;

class Color {
public:
    Color() : value_(0xFF000000u) {}
    Color(BYTE r, BYTE g, BYTE b) : value_(MakeARGB(255, r, g, b)) {}
    Color(BYTE a, BYTE r, BYTE g, BYTE b) : value_(MakeARGB(a, r, g, b)) {}
    Color(ARGB value) : value_(value) {} // NOLINT: colours convert from packed values

    static ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b) {
        return (static_cast<ARGB>(a) << 24) | (static_cast<ARGB>(r) << 16) | (static_cast<ARGB>(g) << 8) | b;
    }
    static ARGB FromCOLORREF(COLORREF c, BYTE alpha) {
        return MakeARGB(alpha, GetRValue(c), GetGValue(c), GetBValue(c));
    }
    void SetFromCOLORREF(COLORREF c, BYTE alpha) { value_ = FromCOLORREF(c, alpha); }
    BYTE GetAlpha() const { return static_cast<BYTE>(value_ >> 24); }
    BYTE GetRed() const { return static_cast<BYTE>(value_ >> 16); }
    BYTE GetGreen() const { return static_cast<BYTE>(value_ >> 8); }
    BYTE GetBlue() const { return static_cast<BYTE>(value_); }
    ARGB GetValue() const { return value_; }
    void SetValue(ARGB value) { value_ = value; }

private:
    ARGB value_;
};

struct Point {
    Point() = default;
    Point(int x, int y) : X(x), Y(y) {}
    std::int32_t X = 0, Y = 0;
};

struct PointF {
    PointF() = default;
    PointF(float x, float y) : X(x), Y(y) {}
    float X = 0, Y = 0;
};

struct Rect {
    Rect() = default;
    Rect(int x, int y, int w, int h) : X(x), Y(y), Width(w), Height(h) {}
    std::int32_t X = 0, Y = 0, Width = 0, Height = 0;
};

struct RectF {
    RectF() = default;
    RectF(float x, float y, float w, float h) : X(x), Y(y), Width(w), Height(h) {}
    bool Contains(float x, float y) const { return x >= X && x < X + Width && y >= Y && y < Y + Height; }
    void Inflate(float dx, float dy) {
        X -= dx;
        Y -= dy;
        Width += 2 * dx;
        Height += 2 * dy;
    }
    float X = 0, Y = 0, Width = 0, Height = 0;
};

// Integers, not floats: the size-measuring call stores truncated values.
struct SizeF {
    SizeF() = default;
    SizeF(int w, int h) : Width(w), Height(h) {}
    std::int32_t Width = 0, Height = 0;
};

enum LineCap { LineCapFlat = 0, LineCapSquare = 1, LineCapRound = 2 };
enum LineJoin { LineJoinMiter = 0, LineJoinBevel = 1, LineJoinRound = 2 };
enum DashStyle { DashStyleSolid = 0, DashStyleDash = 1 };
enum SmoothingMode {
    SmoothingModeDefault = 0,
    SmoothingModeHighSpeed = 1,
    SmoothingModeHighQuality = 2,
    SmoothingModeNone = 3,
    SmoothingModeAntiAlias = 4
};
enum InterpolationMode { InterpolationModeDefault = 0, InterpolationModeHighQualityBicubic = 7 };
enum TextRenderingHint { TextRenderingHintSystemDefault = 0, TextRenderingHintAntiAlias = 4 };
enum CompositingMode { CompositingModeSourceOver = 0, CompositingModeSourceCopy = 1 };
enum MatrixOrder { MatrixOrderPrepend = 0, MatrixOrderAppend = 1 };
enum Unit { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2, UnitPoint = 3 };
enum FillMode { FillModeAlternate = 0, FillModeWinding = 1 };
// Gradient direction of a rectangle brush: 2 left to right, 1 to the
// bottom-right corner, any other value top to bottom.
using LinearGradientMode = int;
enum StringAlignment { StringAlignmentNear = 0, StringAlignmentCenter = 1, StringAlignmentFar = 2 };
enum StringTrimming {
    StringTrimmingNone = 0,
    StringTrimmingCharacter = 1,
    StringTrimmingWord = 2,
    StringTrimmingEllipsisCharacter = 3,
    StringTrimmingEllipsisWord = 4,
    StringTrimmingEllipsisPath = 5
};
inline constexpr int StringFormatFlagsNoWrap = 0x1000;

class Pen {
public:
    Pen(const Color& colour, float width = 1.0f) : width_(width), colour_(colour) {}
    virtual ~Pen() = default;
    void SetWidth(float width) { width_ = width; }
    float GetWidth() const { return width_; }
    void SetDashStyle(int style) { dashStyle_ = style; }
    void SetStartCap(int cap) { startCap_ = cap; }
    void SetEndCap(int cap) { endCap_ = cap; }
    void SetLineJoin(int join) { lineJoin_ = join; }
    void SetColor(const Color& colour) { colour_ = colour; }
    const Color& GetColor() const { return colour_; }
    int GetStartCap() const { return startCap_; }
    int GetEndCap() const { return endCap_; }
    int GetLineJoin() const { return lineJoin_; }
    int GetDashStyle() const { return dashStyle_; }

private:
    float width_;
    Color colour_;
    std::int32_t startCap_ = 0, endCap_ = 0, lineJoin_ = 0, dashStyle_ = 0;
};

class Brush {
public:
    explicit Brush(const Color& colour) : colour_(colour) {}
    virtual ~Brush() = default;
    virtual bool IsSolid() const { return false; }
    virtual bool IsGradient() const { return false; }
    const Color& GetColor() const { return colour_; }
    void SetColor(const Color& colour) { colour_ = colour; }

private:
    Color colour_;
};

class SolidBrush : public Brush {
public:
    explicit SolidBrush(const Color& colour) : Brush(colour) {}
    bool IsSolid() const override { return true; }
};

class HatchBrush : public Brush {
public:
    HatchBrush(int, const Color& fore, const Color& = Color()) : Brush(fore) {}
};

class LinearGradientBrush : public Brush {
public:
    LinearGradientBrush(PointF p1, PointF p2, Color c1, Color c2)
        : Brush(c1), points{p1, p2}, colours{c1, c2}, positions{0.0, 1.0} {}
    LinearGradientBrush(RectF r, Color c1, Color c2, int mode)
        : Brush(c1), points{PointF(r.X, r.Y), SecondPoint(r, mode)}, colours{c1, c2}, positions{0.0, 1.0},
          mode(mode) {}
    bool IsGradient() const override { return true; }
    void SetInterpolationColors(const Color* c, const float* p, int count) {
        colours.assign(c, c + (count > 0 ? count : 0));
        positions.assign(p, p + (count > 0 ? count : 0));
    }

    std::vector<PointF> points;
    std::vector<Color> colours;
    std::vector<double> positions;
    std::int32_t mode = 0;

private:
    static PointF SecondPoint(const RectF& r, int mode) {
        if (mode == 2)
            return PointF(r.X + r.Width, r.Y);
        if (mode == 1)
            return PointF(r.X + r.Width, r.Y + r.Height);
        return PointF(r.X, r.Y + r.Height);
    }
};

class StringFormat {
public:
    void SetAlignment(int a) { alignment = a; }
    void SetLineAlignment(int a) { lineAlignment = a; }
    void SetTrimming(int t) { trimming = t; }
    void SetFormatFlags(int f) { flags = f; }
    std::int32_t flags = 0;
    std::int32_t alignment = 0;
    std::int32_t lineAlignment = 0;
    std::int32_t trimming = 0;
};

} // namespace Quendra::UI
