#include "PaneShim/Drawing/FontResolve.h"

#include "PaneShim/Drawing/IconGlyphs.h"

#include <algorithm>
#include <cctype>
#include <fontconfig/fontconfig.h>
#include <map>
#include <pango/pangocairo.h>
#include <set>
#include <utility>
#include <vector>

namespace Quendra::Gdi {

namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Family names compare without case and spaces, so that the family part of
// a PostScript name ("LiberationSans") finds "Liberation Sans".
std::string Key(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c != ' ')
            out += static_cast<char>(std::tolower(c));
    }
    return out;
}

// Installed families by key.
const std::map<std::string, std::string>& InstalledFamilies() {
    static const std::map<std::string, std::string> families = [] {
        std::map<std::string, std::string> out;
        FcPattern* pattern = FcPatternCreate();
        FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
        if (FcFontSet* set = FcFontList(nullptr, pattern, os)) {
            for (int i = 0; i < set->nfont; ++i) {
                FcChar8* family = nullptr;
                for (int n = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, n, &family) == FcResultMatch;
                     ++n)
                    out.emplace(Key(reinterpret_cast<const char*>(family)),
                                reinterpret_cast<const char*>(family));
            }
            FcFontSetDestroy(set);
        }
        FcObjectSetDestroy(os);
        FcPatternDestroy(pattern);
        return out;
    }();
    return families;
}

// Faces the user interface names that Debian replaces with metric twins.
const std::map<std::string, std::vector<std::string>>& Aliases() {
    static const std::map<std::string, std::vector<std::string>> aliases = {
        {"arial", {"Liberation Sans", "DejaVu Sans"}},
        {"helvetica", {"Liberation Sans", "DejaVu Sans"}},
        {"helveticaneue", {"Liberation Sans", "DejaVu Sans"}},
        {"lucidagrande", {"DejaVu Sans"}},
        {"sfpro", {"DejaVu Sans"}},
        {".applesystemuifont", {"DejaVu Sans"}},
        {"times", {"Liberation Serif", "DejaVu Serif"}},
        {"timesnewroman", {"Liberation Serif", "DejaVu Serif"}},
        {"courier", {"Liberation Mono", "DejaVu Sans Mono"}},
        {"couriernew", {"Liberation Mono", "DejaVu Sans Mono"}},
        {"monaco", {"DejaVu Sans Mono", "Liberation Mono"}},
        {"menlo", {"DejaVu Sans Mono", "Liberation Mono"}},
        // The interface's faces as Debian ships them. Font Awesome 5 is not
        // packaged: Fork Awesome stands in (see IconGlyphs.h for the code
        // points it draws differently).
        {"oxygen", {"Oxygen-Sans", "Oxygen Sans"}},
        {"fontawesome5freesolid", {"forkawesome", "FontAwesome"}},
        {"fontawesome5free", {"forkawesome", "FontAwesome"}},
        {"fontawesome4", {"FontAwesome", "forkawesome"}},
    };
    return aliases;
}

// Style words of PostScript names, longest first so "SemiBold" wins over "Bold".
const std::vector<std::pair<std::string, int>>& WeightWords() {
    static const std::vector<std::pair<std::string, int>> words = {
        {"extralight", 200}, {"ultralight", 200}, {"extrabold", 800}, {"ultrabold", 800}, {"semibold", 600},
        {"demibold", 600},   {"regular", 400},    {"medium", 500},    {"normal", 400},    {"roman", 400},
        {"heavy", 900},      {"black", 900},      {"light", 300},     {"thin", 100},      {"bold", 700},
        {"book", 400},       {"demi", 600},
    };
    return words;
}

// Parses a style suffix such as "BoldItalic" or "SemiBoldMT"; false when
// some part of it is not a style word.
bool ParseStyle(std::string style, int& weight, bool& italic) {
    style = Lower(style);
    for (const char* tail : {"psmt", "mt", "ps"}) {
        std::string t = tail;
        if (style.size() > t.size() && style.compare(style.size() - t.size(), t.size(), t) == 0) {
            style.erase(style.size() - t.size());
            break;
        }
    }
    int w = 400;
    bool it = false;
    while (!style.empty()) {
        bool matched = false;
        for (const char* slant : {"italic", "oblique"}) {
            std::string s = slant;
            if (style.compare(0, s.size(), s) == 0) {
                it = true;
                style.erase(0, s.size());
                matched = true;
                break;
            }
        }
        if (matched)
            continue;
        for (const auto& [word, value] : WeightWords()) {
            if (style.compare(0, word.size(), word) == 0) {
                w = value;
                style.erase(0, word.size());
                matched = true;
                break;
            }
        }
        if (!matched)
            return false;
    }
    weight = w;
    italic = it;
    return true;
}

bool FindInstalled(const std::string& family, std::string& installed) {
    std::string key = Key(family);
    auto lookup = [&](const std::string& k) {
        auto found = InstalledFamilies().find(k);
        if (found != InstalledFamilies().end()) {
            installed = found->second;
            return true;
        }
        auto alias = Aliases().find(k);
        if (alias == Aliases().end())
            return false;
        for (const std::string& candidate : alias->second) {
            auto hit = InstalledFamilies().find(Key(candidate));
            if (hit != InstalledFamilies().end()) {
                installed = hit->second;
                return true;
            }
        }
        return false;
    };
    if (lookup(key))
        return true;
    // "ArialMT", "TimesNewRomanPSMT".
    for (const std::string tail : {"psmt", "mt"}) {
        if (key.size() > tail.size() + 2 && key.compare(key.size() - tail.size(), tail.size(), tail) == 0 &&
            lookup(key.substr(0, key.size() - tail.size())))
            return true;
    }
    return false;
}

ResolvedFace Resolve(const std::string& name) {
    ResolvedFace face;
    face.family = name;
    if (FindInstalled(name, face.family)) {
        face.installed = true;
        return face;
    }
    // "Family-Style" and "Family Style" forms.
    for (char separator : {'-', ' '}) {
        std::size_t at = name.rfind(separator);
        if (at == std::string::npos || at == 0 || at + 1 >= name.size())
            continue;
        int weight = 400;
        bool italic = false;
        if (!ParseStyle(name.substr(at + 1), weight, italic))
            continue;
        ResolvedFace inner = Resolve(name.substr(0, at));
        inner.weight = std::max(inner.weight, weight);
        inner.italic = inner.italic || italic;
        if (inner.installed)
            return inner;
        // Not installed, but the style is known: a fallback face keeps it.
        face.weight = inner.weight;
        face.italic = inner.italic;
    }
    return face;
}

} // namespace

ResolvedFace ResolveFace(const std::string& name) {
    static std::map<std::string, ResolvedFace> cache;
    auto found = cache.find(name);
    if (found != cache.end())
        return found->second;
    ResolvedFace face = Resolve(name);
    cache.emplace(name, face);
    return face;
}

NativeFont MakeNativeFont(const ResolvedFace& face, double sizePoints) {
    NativeFont d(pango_font_description_new());
    pango_font_description_set_family(d.get(), face.family.c_str());
    pango_font_description_set_weight(d.get(), static_cast<PangoWeight>(face.weight));
    pango_font_description_set_style(d.get(), face.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_font_description_set_size(d.get(), static_cast<int>(std::max(sizePoints, 0.0) * PANGO_SCALE + 0.5));
    return d;
}

PangoContext* SharedTextContext() {
    // One font map of our own, held for the life of the process (text is
    // laid out on the main thread only).
    static PangoFontMap* fontMap = pango_cairo_font_map_new();
    static PangoContext* context = [] {
        PangoContext* ctx = pango_font_map_create_context(fontMap);
        pango_cairo_context_set_resolution(ctx, 72.0);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(ctx, options);
        cairo_font_options_destroy(options);
        InstallIconRenderer(ctx);
        return ctx;
    }();
    return context;
}

} // namespace Quendra::Gdi
