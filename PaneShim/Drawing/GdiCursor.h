#pragma once

// Cursors: the Win32 cursor identifiers the user interface uses, and
// cursors loaded from image files. A cursor is a description (a named
// system shape, or a picture with a hot spot) that the top-level window
// services turn into a platform cursor when they set it.

#include "Bedrock/FrameworkBase/Win32Types.h"

#include <cairo.h>
#include <string>

class CursorImpl {
public:
    CursorImpl() = default;
    ~CursorImpl();
    CursorImpl(const CursorImpl&) = delete;
    CursorImpl& operator=(const CursorImpl&) = delete;

    std::string name;                 // a CSS cursor name, empty for a picture
    cairo_surface_t* image = nullptr; // owned
    double scale = 1.0;
    int hotX = 0;
    int hotY = 0;
};

namespace Quendra::Gdi {
// The identifier is the Win32 resource number passed as a pointer value.
HCURSOR LoadCursor(void* module, const char* id);
// Cached per path for the life of the process.
HCURSOR LoadCursorFromFile(const std::string& path, bool centred, float = 0);
} // namespace Quendra::Gdi
