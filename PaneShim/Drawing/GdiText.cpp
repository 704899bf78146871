#include "PaneShim/Drawing/GdiText.h"

#include "PaneShim/Drawing/GdiNative.h"
#include "PaneShim/Drawing/GraphicsFont.h"
#include "PaneShim/Drawing/IconGlyphs.h"

#include <cmath>
#include <cstring>
#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <map>
#include <pango/pangocairo.h>
#include <set>

namespace Quendra::Gdi {

long Utf16Length(const char* text, int bytes) {
    long units = 0;
    for (const char* p = text; p < text + bytes; p = g_utf8_next_char(p))
        units += g_utf8_get_char(p) > 0xFFFF ? 2 : 1;
    return units;
}

int Utf8BytesForUtf16Units(const char* text, int bytes, long units) {
    const char* p = text;
    long used = 0;
    while (p < text + bytes) {
        long n = g_utf8_get_char(p) > 0xFFFF ? 2 : 1;
        if (used + n > units)
            break;
        used += n;
        p = g_utf8_next_char(p);
    }
    return static_cast<int>(p - text);
}

PangoLayout* MakeTextLayout(const char* text, int bytes, const PangoFontDescription* font, bool underline,
                            int alignment, LineBreak mode, double width, double lineSpacing) {
    PangoLayout* layout = pango_layout_new(SharedTextContext());
    PangoAttrList* attrs = pango_attr_list_new();
    if (font && IsIconStandIn(font)) {
        std::string mapped(text ? text : "",
                           text ? (bytes < 0 ? std::strlen(text) : static_cast<std::size_t>(bytes)) : 0);
        ApplyIconGlyphs(mapped, attrs, font);
        pango_layout_set_text(layout, mapped.data(), static_cast<int>(mapped.size()));
    } else {
        pango_layout_set_text(layout, text, bytes);
    }
    if (font)
        pango_layout_set_font_description(layout, font);
    if (underline)
        pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    if (lineSpacing > 0)
        pango_layout_set_spacing(layout, static_cast<int>(lineSpacing * PANGO_SCALE));
    pango_layout_set_alignment(layout, alignment == 1   ? PANGO_ALIGN_CENTER
                                       : alignment == 2 ? PANGO_ALIGN_RIGHT
                                                        : PANGO_ALIGN_LEFT);
    if (width >= 0 && mode != LineBreak::Clip) {
        pango_layout_set_width(layout, static_cast<int>(std::max(width, 0.0) * PANGO_SCALE));
        if (mode == LineBreak::Wrap) {
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        } else {
            pango_layout_set_ellipsize(layout, mode == LineBreak::TruncateTail ? PANGO_ELLIPSIZE_END
                                                                               : PANGO_ELLIPSIZE_MIDDLE);
        }
    }
    return layout;
}

void LayoutSize(PangoLayout* layout, double* width, double* height) {
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    // A width-limited layout reports its lines' own extent, not the limit.
    *width = static_cast<double>(logical.width) / PANGO_SCALE;
    *height = static_cast<double>(logical.height) / PANGO_SCALE;
}

namespace {

NativeFont NativeFontFor(const char* face, double size, int weight) {
    ResolvedFace resolved = ResolveFace(face ? face : "");
    if (!resolved.installed)
        return NativeFont();
    if (weight > 600)
        resolved.weight = 700;
    return MakeNativeFont(resolved, size);
}

// A stand-in family for a face nobody installed, keeping the weight and
// slant its name carries ("Inter-Bold" becomes a bold stand-in).
NativeFont StandInFont(const char* standIn, const std::string& missing, double size, int weight) {
    ResolvedFace wanted = ResolveFace(missing);
    ResolvedFace resolved = ResolveFace(standIn);
    resolved.weight = weight > 600 ? 700 : wanted.weight;
    resolved.italic = wanted.italic;
    return MakeNativeFont(resolved, size);
}

// Where the layout of a clipped (unwrapped) text starts inside a rectangle
// of the given width, for the alignment.
double AlignOffset(PangoLayout* layout, int alignment, double boxWidth) {
    if (alignment == 0 || pango_layout_get_width(layout) >= 0)
        return 0;
    double w, h;
    LayoutSize(layout, &w, &h);
    return alignment == 1 ? (boxWidth - w) * 0.5 : boxWidth - w;
}

void ApplyRanges(PangoLayout* layout, const char* text, int wholeBytes, long cutUnits,
                 const std::vector<Quendra::UI::AttributedRange>& ranges) {
    PangoAttrList* attrs = pango_layout_get_attributes(layout);
    attrs = attrs ? pango_attr_list_copy(attrs) : pango_attr_list_new();
    for (const Quendra::UI::AttributedRange& r : ranges) {
        if (r.length == 0 || r.start + r.length > static_cast<std::uint64_t>(wholeBytes))
            continue;
        // Whole characters only: a byte offset inside a character widens to it.
        int startByte = static_cast<int>(r.start);
        int endByte = static_cast<int>(r.start + r.length);
        while (startByte > 0 && (static_cast<unsigned char>(text[startByte]) & 0xC0) == 0x80)
            --startByte;
        while (endByte < wholeBytes && (static_cast<unsigned char>(text[endByte]) & 0xC0) == 0x80)
            ++endByte;
        long e = Utf16Length(text, endByte);
        if (e > cutUnits)
            continue;
        Rgba c = RgbaFromArgb(r.colour);
        auto add = [&](PangoAttribute* attr) {
            attr->start_index = static_cast<guint>(startByte);
            attr->end_index = static_cast<guint>(endByte);
            pango_attr_list_insert(attrs, attr);
        };
        add(pango_attr_foreground_new(static_cast<guint16>(c.r * 65535), static_cast<guint16>(c.g * 65535),
                                      static_cast<guint16>(c.b * 65535)));
        add(pango_attr_foreground_alpha_new(static_cast<guint16>(std::max(1.0, c.a * 65535))));
        if (r.font) {
            NativeFont f = AppleFromGdiPlusFont(r.font);
            if (f)
                add(pango_attr_font_desc_new(f.get()));
        }
    }
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
}

} // namespace

FontImpl* GetTheSystemFont() {
    static FontImpl* font = FontImpl::Create("Arial", 12, 400, false, false);
    return font;
}

HFONT CreateFontA(int height, int, int, int orientation, int weight, DWORD, DWORD underline, DWORD, DWORD,
                  DWORD, DWORD, DWORD, DWORD, const char* face) {
    FontImpl* font = FontImpl::Create(face, height, weight, underline != 0, orientation != 0);
    if (!font->native) {
        delete font;
        return nullptr;
    }
    return font;
}

HFONT CreateFontIndirectA(const LOGFONTA* lf) {
    if (!lf)
        return nullptr;
    char face[33] = {};
    std::memcpy(face, lf->lfFaceName, sizeof(lf->lfFaceName));
    return FontImpl::Create(face, lf->lfHeight, lf->lfWeight, lf->lfUnderline != 0, false);
}

HFONT SelectObject(HDC dc, HFONT font) {
    if (!dc)
        return nullptr;
    HFONT previous = dc->font;
    dc->font = font;
    return previous;
}

HFONT SetFont(HDC dc, HFONT font) {
    return SelectObject(dc, font);
}

BOOL DeleteObject(HFONT font) {
    if (!font)
        return 0;
    delete font;
    return 1;
}

BOOL GetTextMetrics(HDC dc, TEXTMETRICA* metrics) {
    if (!dc || !dc->font || !metrics)
        return 0;
    metrics->tmHeight = dc->font->height;
    return 1;
}

COLORREF SetTextColor(HDC dc, COLORREF colour) {
    if (!dc)
        return 0;
    COLORREF previous = dc->textColour & 0xFFFFFF;
    dc->textColour = (colour & 0xFFFFFF) | 0xFF000000u;
    return previous;
}

COLORREF GetTextColor(HDC dc) {
    return dc ? dc->textColour & 0xFFFFFF : 0;
}

UINT SetTextAlign(HDC dc, UINT flags) {
    if (!dc)
        return 0;
    UINT previous = dc->textAlign;
    dc->textAlign = ((flags & TA_RIGHT) ? 1u : 0u) | ((flags & 0x18) ? 4u : 0u);
    return previous;
}

void DoDoDrawText(HDC dc, int l, int t, int r, int b, const char* text, int count, SIZE* size, UINT flags) {
    DoDoDrawText(dc, l, t, r, b, text, count, size, flags, nullptr, 0);
}

void DoDoDrawText(HDC dc, int l, int t, int r, int b, const char* text, int count, SIZE* size, UINT flags,
                  const std::vector<Quendra::UI::AttributedRange>* ranges, float lineSpacing) {
    if (!dc || !dc->font || !text)
        return;
    const int wholeBytes = static_cast<int>(std::strlen(text));
    if (!g_utf8_validate(text, wholeBytes, nullptr))
        return;
    long units = Utf16Length(text, wholeBytes);
    int bytes = wholeBytes;
    if (count >= 0 && count < units) {
        bytes = Utf8BytesForUtf16Units(text, wholeBytes, count);
        units = Utf16Length(text, bytes);
    }
    const bool measuring = size != nullptr;
    cairo_t* cr = dc->native;
    if (!measuring && !cr)
        return;

    const int alignment = (flags & DT_CENTER) ? 1 : (flags & DT_RIGHT) ? 2 : 0;
    const LineBreak mode = (flags & DT_END_ELLIPSIS)                     ? LineBreak::TruncateTail
                           : (flags & DT_PATH_ELLIPSIS)                  ? LineBreak::TruncateMiddle
                           : (flags & (DT_WORDBREAK | DT_WORD_ELLIPSIS)) ? LineBreak::Wrap
                                                                         : LineBreak::Clip;
    const PangoFontDescription* font = dc->font->native.get();
    NativeFont fallback;
    if (!font) {
        fallback = MakeNativeFont(ResolveFace("Helvetica"), std::fabs(dc->font->height * 0.8));
        font = fallback.get();
    }
    auto layoutFor = [&](LineBreak m, double width, int align) {
        PangoLayout* layout = MakeTextLayout(text, bytes, font, dc->font->underline, align, m, width,
                                             lineSpacing > 0 ? lineSpacing : 0);
        if (ranges && !ranges->empty())
            ApplyRanges(layout, text, wholeBytes, units, *ranges);
        return layout;
    };

    // Placement.
    double h = b - t + 1;
    double y = t;
    if (flags & (DT_RIGHT | DT_VCENTER | DT_BOTTOM)) {
        double w, th;
        PangoLayout* m =
            (flags & DT_SINGLELINE) ? layoutFor(LineBreak::Clip, -1, 0) : layoutFor(mode, r - l + 1, 0);
        LayoutSize(m, &w, &th);
        g_object_unref(m);
        if (flags & DT_VCENTER)
            y = t + (h - th) * 0.5 - 1;
        else if (flags & DT_BOTTOM)
            y = t + (h - th);
        if ((flags & DT_RIGHT) && r == -1) {
            r = l;
            l = static_cast<int>(l - w - 1);
            h = th;
        }
    }

    if (measuring) {
        double w, th;
        PangoLayout* m;
        bool wrapped = (flags & DT_WORDBREAK) && !(flags & DT_SINGLELINE) && r - l > 0;
        m = wrapped ? layoutFor(LineBreak::Wrap, r - l + 1, 0) : layoutFor(LineBreak::Clip, -1, 0);
        LayoutSize(m, &w, &th);
        g_object_unref(m);
        if (wrapped) {
            w = std::ceil(w);
            th = std::ceil(th);
        }
        size->cx = static_cast<LONG>(w);
        size->cy = static_cast<LONG>(th);
        return;
    }

    std::size_t depth = CurrentContextDepth();
    NativeSave(cr);
    PushCurrentContext(cr);
    if (dc->font->vertical) {
        cairo_translate(cr, l, t);
        cairo_rotate(cr, M_PI / 2);
        cairo_translate(cr, -l, -t);
    }
    SetSource(cr, RgbaFromAbgr(dc->textColour));
    PangoLayout* layout;
    if (r == -1) {
        layout = layoutFor(LineBreak::Clip, -1, alignment);
        cairo_move_to(cr, l, y);
    } else {
        double boxWidth = r - l + 1;
        layout = layoutFor(mode, boxWidth, alignment);
        cairo_rectangle(cr, l, y, boxWidth, h);
        cairo_clip(cr);
        cairo_move_to(cr, l + AlignOffset(layout, alignment, boxWidth), y);
    }
    DrawWithShadow(cr, [&](cairo_t* c) {
        if (c != cr) {
            double x0, y0;
            cairo_get_current_point(cr, &x0, &y0);
            cairo_move_to(c, x0, y0);
        }
        pango_cairo_show_layout(c, layout);
    });
    g_object_unref(layout);
    TruncateCurrentContexts(depth);
    NativeRestore(cr);
}

int DrawText(HDC dc, const char* text, int count, RECT* rect, UINT flags) {
    if (!rect)
        return 1;
    if (flags & DT_CALCRECT) {
        SIZE s{-1, -1};
        DoDoDrawText(dc, rect->left, rect->top, rect->right, rect->bottom, text, count, &s, flags);
        if (s.cx >= 0) {
            rect->right = rect->left + s.cx;
            rect->bottom = rect->top + s.cy;
        }
        return 1;
    }
    DoDoDrawText(dc, rect->left, rect->top, rect->right, rect->bottom, text, count, nullptr, flags);
    return 1;
}

int DrawAttributedText(HDC dc, const char* text, int count, RECT* rect, UINT flags,
                       const std::vector<Quendra::UI::AttributedRange>& ranges, float lineSpacing) {
    if (!rect)
        return 1;
    DoDoDrawText(dc, rect->left, rect->top, rect->right, rect->bottom, text, count, nullptr,
                 flags & ~DT_CALCRECT, &ranges, lineSpacing);
    return 1;
}

BOOL TextOut(HDC dc, int x, int y, const char* text, int count) {
    if (!dc)
        return 0;
    DoDoDrawText(dc, x, y, -1, -1, text, count, nullptr, dc->textAlign == 1 ? DT_RIGHT : 0);
    return 1;
}

BOOL DoTextOut(HDC dc, int x, int y, const char* text, int count) {
    return TextOut(dc, x, y, text, count);
}

BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, const char* text, UINT count,
                const int*) {
    if (!dc)
        return 0;
    if ((options & ETO_CLIPPED) && rect && dc->native) {
        NativeSave(dc->native);
        cairo_rectangle(dc->native, rect->left, rect->top, rect->right - rect->left,
                        rect->bottom - rect->top);
        cairo_clip(dc->native);
        TextOut(dc, x, y, text, static_cast<int>(count));
        NativeRestore(dc->native);
        return 1;
    }
    TextOut(dc, x, y, text, static_cast<int>(count));
    return 1;
}

BOOL GetTextExtentPoint32(HDC dc, const char* text, int count, SIZE* size) {
    if (!dc)
        return 0;
    if (size)
        DoDoDrawText(dc, 0, 0, -1, -1, text, count, size, 0);
    return 1;
}

int EnumFontFamiliesExA(HDC, LOGFONTA*, FONTENUMPROCA callback, LPARAM parameter, DWORD) {
    if (!callback)
        return 1;
    // Families in name order, each with the PostScript names of its members.
    std::map<std::string, std::set<std::string>> families;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_POSTSCRIPT_NAME, nullptr);
    if (FcFontSet* set = FcFontList(nullptr, pattern, os)) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* family = nullptr;
            FcChar8* ps = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch)
                continue;
            std::string member =
                FcPatternGetString(set->fonts[i], FC_POSTSCRIPT_NAME, 0, &ps) == FcResultMatch
                    ? reinterpret_cast<const char*>(ps)
                    : reinterpret_cast<const char*>(family);
            families[reinterpret_cast<const char*>(family)].insert(member);
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pattern);
    for (const auto& [family, members] : families) {
        for (const std::string& member : members) {
            LOGFONTA lf{};
            std::strncpy(lf.lfFaceName, member.c_str(), 31);
            TEXTMETRICA tm{};
            if (callback(&lf, &tm, 0, parameter) == 0)
                return 1;
        }
    }
    return 1;
}

} // namespace Quendra::Gdi

FontImpl* FontImpl::Create(const char* face, int height, int weight, bool underline, bool vertical) {
    auto* font = new FontImpl;
    font->faceName = face ? face : "";
    font->height = height;
    font->vertical = vertical;
    font->underline = underline;
    // The height is used as a size; a negative (character-height) value
    // gives the same size as its positive twin.
    double size = std::fabs(height * 0.8);
    font->native = Quendra::Gdi::NativeFontFor(face, size, weight);
    if (!font->native && Quendra::Gdi::ResolveFace("Helvetica").installed)
        font->native = Quendra::Gdi::StandInFont("Helvetica", font->faceName, size, weight);
    return font;
}

float CenterTextVertically(float top, float areaHeight, float textHeight) {
    return top + (areaHeight - textHeight) * 0.5f - 1;
}

void SetTextColorARGB(HDC dc, std::uint32_t abgr) {
    if (dc)
        dc->textColour = abgr;
}

Quendra::Gdi::NativeFont AppleFromGdiPlusFont(const Quendra::UI::Font* font) {
    using namespace Quendra::Gdi;
    if (!font)
        return MakeNativeFont(ResolveFace("Arial"), 12);
    ResolvedFace face = ResolveFace(font->GetFamilyName());
    if (!face.installed)
        return StandInFont("Arial", font->GetFamilyName(), font->GetSize(), 400);
    return MakeNativeFont(face, font->GetSize());
}
