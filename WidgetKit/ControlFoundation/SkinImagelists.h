#pragma once

// Image lists and cursors made from skin images: the standard icon lists per
// interface scale (plain, hover, checked and accent variants of one strip),
// the transport and mixer-button lists, and cursors by Win32 id from skin
// pictures. Lists are made on first request and live for the process; a
// skin change marks them stale and the next request refills the same lists,
// so handles held by controls stay valid. Main thread only.

#include "Bedrock/FrameworkBase/Win32Types.h"
#include "PaneShim/Drawing/Bitmap.h"
#include "PaneShim/Drawing/GdiCursor.h"

#include <string>

// A skin image scaled to the interface scale (the caller owns it); null when
// the file cannot be read.
HBITMAP GetSkinBitmap(float scale, std::string name, int = 0, int = 0);

namespace qek_wutl {
// Loads the file and scales it by scale; width and height receive its size
// in device-independent pixels (untouched when the file cannot be read).
HBITMAP GetBitmapScaledToDip(float scale, std::string path, int& width, int& height);
inline std::string GetBitmapFilenameAccordingToDPI(std::string name, WindowImpl* = nullptr,
                                                   float* = nullptr) {
    return name;
}
} // namespace qek_wutl

inline int GetImagelistColors() {
    return 32;
}
inline bool UseAlphaBitmap() {
    return true;
}

struct StdImagelists {
    HIMAGELIST standard = nullptr;
    HIMAGELIST hover = nullptr;
    HIMAGELIST checked = nullptr;
    HIMAGELIST accent = nullptr;
    bool loaded = false;
};

// The lists of one scale (scales within half a percent share them), filled
// from the skin's "qndra4.png" with 24-point icons.
StdImagelists& StdImagelistsFor(float scale);

namespace Imagelists {
HIMAGELIST GetDefault(float scale);
HIMAGELIST GetChecked(WindowImpl* = nullptr);
HIMAGELIST GetAccent(WindowImpl* = nullptr);
} // namespace Imagelists

HIMAGELIST GetImagelistTransport();
HIMAGELIST GetImagelistMixer(WindowImpl* = nullptr);
inline void ExtractAssetsFolder(std::string) {}

// Marks every skin image list stale when the skin changes or loads.
struct _ImagelistUpdater {
    void OnSkinChanged0();
};

namespace Quendra::UIServices {
// The skin's cursor for the Win32 ids it supplies, else the window layer's.
HCURSOR LoadCursor(void* module, const char* id);
} // namespace Quendra::UIServices

// A cursor from a skin picture; null when the file cannot be read.
HCURSOR LoadSkinCursor(const char* fileName, bool centred);
