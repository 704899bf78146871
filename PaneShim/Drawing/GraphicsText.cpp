#include "Bedrock/FrameworkBase/Platform.h"
#include "PaneShim/Drawing/Bitmap.h"
#include "PaneShim/Drawing/GdiNative.h"
#include "PaneShim/Drawing/Graphics.h"

#include <cmath>
#include <cstring>
#include <glib.h>
#include <pango/pangocairo.h>

using namespace Quendra::Gdi;

namespace Quendra::UI {

namespace {

int Alignment(const StringFormat* f) {
    return f && f->alignment == 1 ? 1 : f && f->alignment == 2 ? 2 : 0;
}

LineBreak DrawLineBreak(const StringFormat* f) {
    int trimming = f ? f->trimming : 0;
    if (trimming == 3 || trimming == 4)
        return LineBreak::TruncateTail;
    if (trimming == 5)
        return LineBreak::TruncateMiddle;
    if (f && (f->flags & StringFormatFlagsNoWrap))
        return LineBreak::TruncateMiddle;
    if (trimming == 1)
        return LineBreak::Clip;
    return LineBreak::Wrap;
}

// The size of the whole text laid out in width (wrapped, or as the mode
// says), or nothing for text that is not UTF-8.
bool Measure(const char* text, const Font* font, double width, LineBreak mode, int alignment, double spacing,
             bool tight, double* w, double* h) {
    *w = *h = 0;
    if (!text)
        return true;
    int bytes = static_cast<int>(std::strlen(text));
    if (!g_utf8_validate(text, bytes, nullptr))
        return true;
    NativeFont nf = AppleFromGdiPlusFont(font);
    if (!nf)
        return false;
    // A width of 0 or less sets no limit.
    if (width <= 0)
        width = -1;
    PangoLayout* layout = MakeTextLayout(text, bytes, nf.get(), false, alignment, mode, width, spacing);
    if (tight) {
        // The glyphs' own box of the first line.
        PangoRectangle ink;
        pango_layout_line_get_extents(pango_layout_get_line_readonly(layout, 0), &ink, nullptr);
        *w = static_cast<double>(ink.width) / PANGO_SCALE;
        *h = static_cast<double>(ink.height) / PANGO_SCALE;
    } else {
        LayoutSize(layout, w, h);
    }
    g_object_unref(layout);
    return true;
}

} // namespace

Font::Font(const char* family, float size, int style, int unit)
    : familyName_(family ? family : ""), unit_(unit), style_(style) {
    if (unit == UnitPoint)
        size *= GetUIScaleFactor();
    size_ = AdjustFontSize(size, familyName_);
}

Font::Font(HDC, HFONT font)
    : familyName_(font ? font->faceName : ""),
      size_(AdjustFontSize(font ? static_cast<float>(font->height) : 0.0f, familyName_)) {}

float Font::AdjustFontSize(float size, const std::string& name) {
    static const char* const larger[] = {"Inter",      "Arial",      "Roboto",     "Oxygen",
                                         "Inter-Bold", "Montserrat", "Rubik-Bold", "Helvetica"};
    if (size <= 2)
        return size;
    for (const char* n : larger) {
        if (name == n)
            return size - 2;
    }
    if (name.find("awesome") != std::string::npos || name.find("Awesome") != std::string::npos)
        return size - 2;
    return size;
}

bool Graphics::DoDrawString(cairo_t* cr, const char* text, int length, const Font* font,
                            const RectF& layoutRect, const StringFormat* format, const Brush* brush) {
    NativeFont nf = AppleFromGdiPlusFont(font);
    if (!nf || !text)
        return false;
    int whole = static_cast<int>(std::strlen(text));
    if (!g_utf8_validate(text, whole, nullptr))
        return false;
    // A length counts UTF-16 units; -1 (as unsigned, the largest) keeps all.
    // A cut inside a character keeps the whole character.
    long units = Utf16Length(text, whole);
    int bytes = whole;
    if (static_cast<unsigned long>(static_cast<long>(length)) < static_cast<unsigned long>(units)) {
        bytes = Utf8BytesForUtf16Units(text, whole, length);
        if (bytes < whole && Utf16Length(text, bytes) < length)
            bytes = static_cast<int>(g_utf8_next_char(text + bytes) - text);
        // Combining marks stay with their base character.
        while (bytes < whole) {
            gunichar c = g_utf8_get_char(text + bytes);
            GUnicodeType t = g_unichar_type(c);
            if (t != G_UNICODE_NON_SPACING_MARK && t != G_UNICODE_SPACING_MARK &&
                t != G_UNICODE_ENCLOSING_MARK)
                break;
            bytes = static_cast<int>(g_utf8_next_char(text + bytes) - text);
        }
    }
    const int alignment = Alignment(format);
    const LineBreak mode = DrawLineBreak(format);
    const bool underline = font && font->GetStyle() == FontStyleUnderline;
    const int outline = font ? font->GetOutlineWidth() : 0;

    double th = 0;
    if (bytes > 0) {
        PangoLayout* m =
            MakeTextLayout(text, bytes, nf.get(), underline, alignment, LineBreak::Wrap, layoutRect.Width, 0);
        double w;
        LayoutSize(m, &w, &th);
        g_object_unref(m);
    }
    double y = layoutRect.Y, height = layoutRect.Height;
    int lineAlignment = format ? format->lineAlignment : 0;
    if (lineAlignment == 2) {
        y = layoutRect.Y + layoutRect.Height - th;
    } else if (lineAlignment == 1) {
        y = layoutRect.Y + (layoutRect.Height - th) * 0.5 - 1;
        height = std::max<double>(layoutRect.Height, th);
    }

    PangoLayout* layout =
        MakeTextLayout(text, bytes, nf.get(), underline, alignment, mode, layoutRect.Width, 0);
    double offset = 0;
    if (mode == LineBreak::Clip && alignment != 0) {
        double w, h;
        LayoutSize(layout, &w, &h);
        offset = alignment == 1 ? (layoutRect.Width - w) * 0.5 : layoutRect.Width - w;
    }
    Rgba colour = RgbaFromArgb(brush ? brush->GetColor().GetValue() : 0xFF000000u);
    NativeSave(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, layoutRect.X, y, layoutRect.Width, height);
    cairo_clip(cr);
    DrawWithShadow(cr, [&](cairo_t* c) {
        cairo_new_path(c);
        cairo_move_to(c, layoutRect.X + offset, y);
        SetSource(c, colour);
        if (outline == 0) {
            pango_cairo_show_layout(c, layout);
            return;
        }
        pango_cairo_layout_path(c, layout);
        cairo_fill_preserve(c);
        cairo_set_source_rgb(c, 0, 0, 0);
        cairo_set_line_width(c, std::fabs(outline) * (font ? font->GetSize() : 12) / 100.0);
        cairo_stroke(c);
    });
    NativeRestore(cr);
    g_object_unref(layout);
    return true;
}

bool Graphics::DrawString(const char* text, int length, const Font* font, const RectF& layout,
                          const StringFormat* format, const Brush* brush) {
    if (dc_ && dc_->native) {
        DrawOnCGContext scope(dc_);
        return DoDrawString(dc_->native, text, length, font, layout, format, brush);
    }
    if (dc_ && dc_->bitmap && dc_->bitmap->nativeImage) {
        // Text into an image-backed bitmap draws into its picture.
        cairo_t* cr = cairo_create(dc_->bitmap->nativeImage);
        PushCurrentContext(cr);
        DoDrawString(cr, text, length, font, layout, format, brush);
        PopCurrentContext();
        cairo_destroy(cr);
        return true;
    }
    return false;
}

bool Graphics::DrawStringWithAttributes(const char* text, int length, const Font* font, const RectF& layout,
                                        const StringFormat* format, const Brush* brush,
                                        const std::vector<AttributedRange>& ranges, float lineSpacing) {
    DrawOnCGContext scope(dc_);
    if (!dc_)
        return true;
    UINT flags = 0;
    int alignment = format ? format->alignment : 0, lineAlignment = format ? format->lineAlignment : 0;
    int trimming = format ? format->trimming : 0;
    flags |= alignment == 1 ? DT_CENTER : alignment == 2 ? DT_RIGHT : 0;
    flags |= lineAlignment == 1 ? DT_VCENTER : lineAlignment == 2 ? DT_BOTTOM : 0;
    flags |= trimming == 3   ? DT_END_ELLIPSIS
             : trimming == 5 ? DT_PATH_ELLIPSIS
             : trimming == 4 ? DT_WORD_ELLIPSIS
             : trimming == 1 ? 0
                             : DT_WORDBREAK;
    std::uint32_t argb = brush ? brush->GetColor().GetValue() : 0xFF000000u;
    dc_->textColour = (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFF) | ((argb & 0xFF) << 16);
    HFONT made = CreateFontA(font ? static_cast<int>(font->GetSize()) : 12, 0, 0, 0, 400, 0,
                             font && font->GetStyle() == FontStyleUnderline, 0, 0, 0, 0, 0, 0,
                             font ? font->GetFamilyName().c_str() : "Arial");
    HFONT previous = SelectObject(dc_, made);
    DoDoDrawText(dc_, static_cast<int>(layout.X), static_cast<int>(layout.Y),
                 static_cast<int>(layout.X + layout.Width), static_cast<int>(layout.Y + layout.Height), text,
                 length, nullptr, flags, &ranges, lineSpacing);
    SelectObject(dc_, previous);
    DeleteObject(made);
    return true;
}

void Graphics::MeasureString(const char* text, int, const Font* font, const RectF& layout, RectF* out) {
    MeasureString(text, 0, font, 0.0f, layout, out);
}

void Graphics::MeasureString(const char* text, int, const Font* font, float lineSpacing, const RectF& layout,
                             RectF* out) {
    double w, h;
    if (out && Measure(text, font, layout.Width, LineBreak::Wrap, 0, lineSpacing, false, &w, &h)) {
        out->Width = static_cast<float>(w);
        out->Height = static_cast<float>(h);
    }
}

void Graphics::MeasureStringNoLinegap(const char* text, int, const Font* font, const RectF& layout,
                                      RectF* out) {
    double w, h;
    if (out && Measure(text, font, layout.Width, LineBreak::Wrap, 0, 0, true, &w, &h)) {
        out->Width = static_cast<float>(w);
        out->Height = static_cast<float>(h);
    }
}

void Graphics::MeasureString(const char* text, int, const Font* font, const RectF& layout,
                             const StringFormat* format, RectF* out, int*, int*) {
    int trimming = format ? format->trimming : 0;
    LineBreak mode = trimming == 3 || trimming == 4 ? LineBreak::TruncateTail
                     : trimming == 5                ? LineBreak::TruncateMiddle
                                                    : LineBreak::Wrap;
    double w, h;
    if (out && Measure(text, font, layout.Width, mode, Alignment(format), 0, false, &w, &h))
        *out = RectF(layout.X, layout.Y, static_cast<float>(w), static_cast<float>(h));
}

void Graphics::MeasureString(const char* text, int length, const Font* font, SizeF layoutSize,
                             const StringFormat* format, SizeF* out) {
    RectF measured;
    MeasureString(text, length, font,
                  RectF(0, 0, static_cast<float>(layoutSize.Width), static_cast<float>(layoutSize.Height)),
                  format, &measured, nullptr, nullptr);
    if (out) {
        out->Width = static_cast<std::int32_t>(measured.Width);
        out->Height = static_cast<std::int32_t>(measured.Height);
    }
}

} // namespace Quendra::UI
