#pragma once

// Turns the font names the user interface uses (family names such as
// "Arial", PostScript-style names such as "Inter-Bold" or "Arial-BoldMT")
// into an installed family, a weight and a slant, through fontconfig.

#include <memory>
#include <pango/pango.h>
#include <string>

namespace Quendra::Gdi {

struct ResolvedFace {
    std::string family; // an installed family (or the name as given when none matched)
    // Parsed from the name's style part even when the family is not
    // installed, so that a stand-in family keeps the weight and slant.
    int weight = 400;
    bool italic = false;
    bool installed = false; // false: nothing installed answers to the name
};

// Cached per name; may allocate.
ResolvedFace ResolveFace(const std::string& name);

struct FontDescriptionFree {
    void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
using NativeFont = std::unique_ptr<PangoFontDescription, FontDescriptionFree>;

// A Pango description of the face at a size in points (1 point = 1 unit).
NativeFont MakeNativeFont(const ResolvedFace& face, double sizePoints);

// The Pango context every text call lays out with: resolution 72 (so 12
// points are 12 units), grey antialiasing, no hinting, unhinted metrics, so
// that measuring and drawing agree at any scale.
PangoContext* SharedTextContext();

} // namespace Quendra::Gdi
