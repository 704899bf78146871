#include "PaneShim/Drawing/GdiCursor.h"

#include "PaneShim/Drawing/Bitmap.h"

#include <cstdint>
#include <map>

CursorImpl::~CursorImpl() {
    if (image)
        cairo_surface_destroy(image);
}

namespace Quendra::Gdi {

HCURSOR LoadCursor(void*, const char* id) {
    // Cursors live for the whole process, as the system's own do.
    static auto& cursors = *new std::map<std::uintptr_t, CursorImpl*>;
    static const std::map<std::uintptr_t, const char*> names = {
        {32512, "default"},   {32642, "crosshair"}, {32643, "crosshair"},
        {32644, "ew-resize"}, {32645, "ns-resize"}, {32646, "grab"},
        {32649, "grab"},      {32652, "pointer"},   {32700, "grabbing"},
    };
    auto key = reinterpret_cast<std::uintptr_t>(id);
    auto name = names.find(key);
    if (name == names.end())
        return nullptr;
    CursorImpl*& cursor = cursors[key];
    if (!cursor) {
        cursor = new CursorImpl;
        cursor->name = name->second;
    }
    return cursor;
}

HCURSOR LoadCursorFromFile(const std::string& path, bool centred, float) {
    static auto& cache = *new std::map<std::string, CursorImpl*>;
    auto found = cache.find(path);
    if (found != cache.end())
        return found->second;
    double scale = 1.0;
    std::string chosen = Quendra::UI::ChooseRetinaTwin(path, &scale);
    cairo_surface_t* image = Quendra::UI::LoadImageSurface(chosen);
    if (!image)
        return nullptr;
    auto* cursor = new CursorImpl;
    cursor->image = image;
    cursor->scale = scale;
    int height = static_cast<int>(cairo_image_surface_get_height(image) / scale);
    cursor->hotX = cursor->hotY = centred ? height / 2 : 4;
    cache.emplace(path, cursor);
    return cursor;
}

} // namespace Quendra::Gdi
