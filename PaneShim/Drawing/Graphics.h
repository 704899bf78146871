#pragma once

// The GDI+-style drawing context: made on a device context (or a bitmap),
// it strokes, fills, shadows, transforms, clips, draws text and images.

#include "PaneShim/Drawing/GdiText.h"
#include "PaneShim/Drawing/GraphicsFont.h"
#include "PaneShim/Drawing/GraphicsPath.h"
#include "PaneShim/Drawing/GraphicsTypes.h"
#include "PaneShim/Drawing/Hdc.h"

#include <cstddef>
#include <vector>

namespace Quendra::UI {

class Image;
class Bitmap;

// Makes the device context's native context the current drawing context for
// one operation and puts the previous state back when it ends.
class DrawOnCGContext {
public:
    explicit DrawOnCGContext(HDC dc);
    ~DrawOnCGContext();
    DrawOnCGContext(const DrawOnCGContext&) = delete;
    DrawOnCGContext& operator=(const DrawOnCGContext&) = delete;

private:
    std::size_t depth_;
};

struct DrawStringAttributes {
    std::uint32_t colour = 0;
    const Font* font = nullptr;
};
struct Range {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
};

class Graphics {
public:
    explicit Graphics(HDC dc);
    explicit Graphics(Bitmap* bitmap);
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    HDC GetHDC() const { return dc_; }
    void ReleaseHDC(HDC) {}

    bool SetSmoothingMode(int mode);
    int SetInterpolationMode(int) { return 0; }
    int SetTextRenderingHint(int) { return 0; }
    int SetCompositingMode(int) { return 0; }
    void Clear(const Color&) {}
    void ResetTransform() {}
    int Save();
    bool Restore(int);
    void DisableContextScaleRetina();
    void RestoreContextScaleRetina();

    void RotateTransform(float angle, int order = 0);
    void ScaleTransform(float sx, float sy, int order = 0);
    void TranslateTransform(float dx, float dy, int order = 0);
    void RotateTransformPivot(float angle, PointF pivot);

    bool SetClip(const GraphicsPath* path);
    bool SetClip(const RectF& rect);
    bool ResetClip();

    bool DrawLine(const Pen* pen, PointF a, PointF b);
    bool DrawLines(const Pen* pen, const PointF* points, int count);
    bool DrawLines(const Pen* pen, const Point* points, int count);
    bool DrawBezier(const Pen* pen, PointF p1, PointF p2, PointF p3, PointF p4);
    bool DrawArc(const Pen* pen, const RectF& r, float start, float sweep);
    bool DrawArc(const Pen* pen, int x, int y, int w, int h, float start, float sweep);
    bool DrawRectangle(const Pen* pen, const RectF& r);
    bool DrawRectangle(const Pen* pen, float x, float y, float w, float h);
    bool DrawEllipse(const Pen* pen, const RectF& r);
    bool DrawEllipse(const Pen* pen, float x, float y, float w, float h);
    bool DrawEllipse(const Pen* pen, int x, int y, int w, int h);
    bool DrawPath(const Pen* pen, GraphicsPath* path);

    bool FillRectangle(const Brush* brush, const RectF& r);
    bool FillRectangle(const Brush* brush, float x, float y, float w, float h);
    bool FillPolygon(const Brush* brush, const PointF* points, int count);
    bool FillEllipse(const Brush* brush, const RectF& r);
    bool FillEllipse(const Brush* brush, int x, int y, int w, int h);
    bool FillEllipseWithRadialGradient(const LinearGradientBrush* brush, const RectF& r);
    bool FillEllipseWithRadialGradient(const LinearGradientBrush* brush, int x, int y, int w, int h);
    bool FillPath(const Brush* brush, const GraphicsPath* path, bool shadow = false, float dx = 0,
                  float dy = 0, bool = false, float = 0);
    static int FillAndDrawRoundRect(Graphics& g, Pen& pen, Brush& brush, bool outline, float x, float y,
                                    float w, float h, float radius) {
        GraphicsPath path;
        path.AddRoundRect(x, y, w, h, radius);
        g.FillPath(&brush, &path, false);
        if (outline)
            g.DrawPath(&pen, &path);
        return 1;
    }

    // Text.
    bool DrawString(const char* text, int length, const Font* font, const RectF& layout,
                    const StringFormat* format, const Brush* brush);
    bool DrawStringWithAttributes(const char* text, int length, const Font* font, const RectF& layout,
                                  const StringFormat* format, const Brush* brush,
                                  const std::vector<AttributedRange>& ranges, float lineSpacing);
    bool DrawAttributedString(const char* text, int length, const Font* font, const RectF& layout,
                              const StringFormat* format, const Brush* brush, DrawStringAttributes attributes,
                              Range range, float lineSpacing) {
        std::vector<AttributedRange> ranges{{attributes.colour, attributes.font, range.start, range.length}};
        return DrawStringWithAttributes(text, length, font, layout, format, brush, ranges, lineSpacing);
    }
    void MeasureString(const char* text, int length, const Font* font, const RectF& layout, RectF* out);
    void MeasureString(const char* text, int length, const Font* font, float lineSpacing, const RectF& layout,
                       RectF* out);
    void MeasureStringNoLinegap(const char* text, int length, const Font* font, const RectF& layout,
                                RectF* out);
    void MeasureString(const char* text, int length, const Font* font, const RectF& layout,
                       const StringFormat* format, RectF* out, int* fitted, int* lines);
    void MeasureString(const char* text, int length, const Font* font, SizeF layoutSize,
                       const StringFormat* format, SizeF* out);

    // Images.
    int DrawImage(Image* image, float x, float y, float w, float h);
    int DrawImage(Image* image, float x, float y, float sx, float sy, float w, float h, int unit);
    int DrawImageWithAlpha(Image* image, float x, float y, float w, float h, float alpha);
    int DrawImageFilter(Image*, float, float, float, float, const Color&) { return 0; }

private:
    bool DoDrawString(cairo_t* cr, const char* text, int length, const Font* font, const RectF& layout,
                      const StringFormat* format, const Brush* brush);
    HDC dc_ = nullptr;
    HDC ownedDc_ = nullptr;         // made for an image-backed bitmap
    HBITMAP ownedRecord_ = nullptr; // likewise
};

} // namespace Quendra::UI

namespace Quendra::GDIGraphics {
int ShadowUsingPathAndFill(Quendra::UI::Graphics& g, Quendra::UI::GraphicsPath& path,
                           Quendra::UI::SolidBrush& brush, int dx, int dy, int, float);
}

void CocoaShadowRectangle(HDC dc, const RECT* rect, int dx, int dy, int blur, float,
                          Quendra::UI::Color colour);
void CGContextAddRoundRect(cairo_t* cr, double x, double y, double w, double h, float radius);
void SelectClipRoundRect(WindowImpl* window, HDC dc, float radius, const RECT& rect);
void DeSelectClipRoundRect(WindowImpl* window, HDC dc);
// Whether the main display is a high-resolution one; the top-level window
// services set it from the monitors they find (1.0 until then).
bool DisplayIsRetina();
void SetMainDisplayScale(double scale);
