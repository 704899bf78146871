#include "PaneShim/Drawing/IconGlyphs.h"

#include <librsvg/rsvg.h>
#include <pango/pangocairo.h>

#include <strings.h>

namespace Quendra::Gdi {

namespace {

// Our own icons, drawn black on a 24 x 24 box; the text colour replaces the
// black when they are drawn.
struct OwnIcon {
    char32_t codePoint;
    const char* svg;
};

const OwnIcon kOwnIcons[] = {
    // Noise: bars of uneven height.
    {0xF576,
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
     R"(<path d="M2 10h2.5v5H2zM6 4h2.5v16H6zM10 8h2.5v9H10zM14 2h2.5v20H14zM18 7h2.5v11H18z"/></svg>)"},
    // Rectangle selection: a dashed frame.
    {0xF5CB, R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
             R"(<rect x="3" y="5" width="18" height="14" fill="none" stroke="#000" stroke-width="2.5" )"
             R"(stroke-dasharray="4 2.5"/></svg>)"},
    // Lasso selection: a dashed loop with its tail.
    {0xF5EE, R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
             R"(<ellipse cx="12" cy="10" rx="9.5" ry="6.5" fill="none" stroke="#000" stroke-width="2.5" )"
             R"(stroke-dasharray="4 2.5"/><path d="M8 16c-2.5 2-1.5 5 2 6" fill="none" stroke="#000" )"
             R"(stroke-width="2.5"/></svg>)"},
    // Guarded: a hammer.
    {0xF6E3, R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
             R"(<g transform="rotate(-45 12 12) "><rect x="5" y="3" width="14" height="6" rx="1.5"/>)"
             R"(<rect x="10.5" y="9" width="3" height="13" rx="1"/></g></svg>)"},
    // Square wave.
    {0xF83E, R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
             R"(<path d="M1.5 13V5h8v14h5V5h8" fill="none" stroke="#000" stroke-width="2.6" )"
             R"(stroke-linejoin="miter"/></svg>)"},
};

// Code points whose picture the stand-in has under another code point.
const std::pair<char32_t, char32_t> kGlyphMap[] = {
    {0xF117, 0xF0C9}, // a menu of choices: the bars
    {0xF2EA, 0xF0E2}, // undo (counter-clockwise arrow)
    {0xF2ED, 0xF1F8}, // trash
    {0xF304, 0xF040}, // pencil
    {0xF362, 0xF0EC}, // exchange arrows
};

// One renderer handle per own icon, made on first use and kept.
RsvgHandle* IconHandle(const OwnIcon& icon) {
    static RsvgHandle* handles[sizeof kOwnIcons / sizeof kOwnIcons[0]] = {};
    const std::size_t index = static_cast<std::size_t>(&icon - kOwnIcons);
    if (!handles[index]) {
        handles[index] = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(icon.svg),
                                                   std::char_traits<char>::length(icon.svg), nullptr);
    }
    return handles[index];
}

void RenderOwnIcon(cairo_t* cr, PangoAttrShape* shape, gboolean doPath, gpointer) {
    if (doPath || !shape->data)
        return;
    const auto* icon = static_cast<const OwnIcon*>(shape->data);
    RsvgHandle* handle = IconHandle(*icon);
    if (!handle)
        return;
    double x = 0, y = 0;
    cairo_get_current_point(cr, &x, &y);
    const PangoRectangle& box = shape->ink_rect;
    RsvgRectangle viewport{
        x + static_cast<double>(box.x) / PANGO_SCALE, y + static_cast<double>(box.y) / PANGO_SCALE,
        static_cast<double>(box.width) / PANGO_SCALE, static_cast<double>(box.height) / PANGO_SCALE};
    // Drawn as a mask of the current source, so the icon takes the text colour.
    cairo_save(cr);
    cairo_push_group(cr);
    rsvg_handle_render_document(handle, cr, &viewport, nullptr);
    cairo_pattern_t* mask = cairo_pop_group(cr);
    cairo_mask(cr, mask);
    cairo_pattern_destroy(mask);
    cairo_restore(cr);
}

void EncodeThreeBytes(char* out, char32_t c) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
}

} // namespace

IconGlyph MapIconCodePoint(char32_t codePoint) {
    for (const auto& [from, to] : kGlyphMap) {
        if (from == codePoint)
            return {to, nullptr};
    }
    for (const OwnIcon& icon : kOwnIcons) {
        if (icon.codePoint == codePoint)
            return {0xFFFC, icon.svg};
    }
    return {codePoint, nullptr};
}

bool IsIconStandIn(const PangoFontDescription* font) {
    const char* family = font ? pango_font_description_get_family(font) : nullptr;
    return family && ::strcasecmp(family, kIconStandInFamily) == 0;
}

void ApplyIconGlyphs(std::string& text, PangoAttrList* attrs, const PangoFontDescription* font) {
    if (!IsIconStandIn(font))
        return;
    const double size = static_cast<double>(pango_font_description_get_size(font));
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        if ((b0 & 0xF0) != 0xE0)
            continue;
        const char32_t c = (static_cast<char32_t>(b0 & 0x0F) << 12) |
                           (static_cast<char32_t>(static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) |
                           (static_cast<unsigned char>(text[i + 2]) & 0x3F);
        const IconGlyph glyph = MapIconCodePoint(c);
        if (glyph.codePoint == c)
            continue;
        EncodeThreeBytes(&text[i], glyph.codePoint);
        if (glyph.svg && attrs) {
            const OwnIcon* icon = nullptr;
            for (const OwnIcon& own : kOwnIcons) {
                if (own.svg == glyph.svg)
                    icon = &own;
            }
            // An em box standing on the baseline like the font's glyphs.
            const int em = static_cast<int>(size * 8 / 7);
            PangoRectangle ink{0, -static_cast<int>(size), static_cast<int>(size), static_cast<int>(size)};
            PangoRectangle logical{0, -static_cast<int>(size), em, static_cast<int>(size)};
            PangoAttribute* attr =
                pango_attr_shape_new_with_data(&ink, &logical, const_cast<OwnIcon*>(icon), nullptr, nullptr);
            attr->start_index = static_cast<guint>(i);
            attr->end_index = static_cast<guint>(i + 3);
            pango_attr_list_insert(attrs, attr);
        }
        i += 2;
    }
}

void InstallIconRenderer(PangoContext* context) {
    pango_cairo_context_set_shape_renderer(context, &RenderOwnIcon, nullptr, nullptr);
}

} // namespace Quendra::Gdi
