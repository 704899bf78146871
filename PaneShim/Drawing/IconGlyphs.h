#pragma once

// The icon face of the interface ("Font Awesome 5 Free Solid") is drawn with
// Fork Awesome, which keeps Font Awesome 4's code points. The code points
// the interface uses that Fork Awesome lacks or draws differently are mapped
// here: most to the 4.7 glyph of the same picture, a few to small vector
// icons of our own, drawn in the text colour at the size of the text. Every
// text layout in the stand-in face goes through this one table.

#include <pango/pango.h>

#include <cstdint>
#include <string>

namespace Quendra::Gdi {

// The installed family that stands in for the icon face.
inline constexpr const char* kIconStandInFamily = "forkawesome";

// What a code point of the icon face becomes: itself, another glyph of the
// stand-in font, or one of our own vector icons (svg not null).
struct IconGlyph {
    char32_t codePoint = 0;
    const char* svg = nullptr;
};
IconGlyph MapIconCodePoint(char32_t codePoint);

// Whether a font description's family is the icon stand-in.
bool IsIconStandIn(const PangoFontDescription* font);

// Rewrites mapped code points of UTF-8 text in place (every mapped code
// point and its replacement take three bytes, so offsets keep their meaning)
// and adds a shape attribute for each own icon to attrs.
void ApplyIconGlyphs(std::string& text, PangoAttrList* attrs, const PangoFontDescription* font);

// Draws the own icons of laid-out text; installed on the shared text context.
void InstallIconRenderer(PangoContext* context);

} // namespace Quendra::Gdi
