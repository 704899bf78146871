#include "WidgetKit/ControlFoundation/SkinImagelists.h"

#include "Bedrock/FrameworkBase/Platform.h"
#include "PaneShim/Drawing/Hdc.h"
#include "WidgetKit/ControlFoundation/Colors.h"
#include "WidgetKit/ControlFoundation/SkinPaths.h"
#include "WidgetKit/ControlFoundation/Skins.h"

#include <cstdint>
#include <map>

namespace {

std::map<int, StdImagelists>& ListsByScale() {
    static auto* lists = new std::map<int, StdImagelists>();
    return *lists;
}

struct SingleList {
    HIMAGELIST list = nullptr;
    bool created = false;
};
SingleList& TransportList() {
    static SingleList list;
    return list;
}
SingleList& MixerList() {
    static SingleList list;
    return list;
}

// Empties a list that exists, else makes it.
void ClearOrCreate(HIMAGELIST& list, int cx, int cy, UINT flags, int initial, int grow) {
    if (list)
        ImageList_Remove(list, -1);
    else
        list = ImageList_Create(cx, cy, flags, initial, grow);
}

// Follows the skin from the library's start.
const bool updaterBound = [] {
    static _ImagelistUpdater updater;
    Quendra::UI::Skins* skins = Quendra::UI::Skins::Instance();
    skins->BeforeSkinChanged.Add([] { updater.OnSkinChanged0(); });
    skins->SkinLoaded.Add([] { updater.OnSkinChanged0(); });
    return true;
}();

} // namespace

HBITMAP GetSkinBitmap(float scale, std::string name, int, int) {
    int width = 0, height = 0;
    return qek_wutl::GetBitmapScaledToDip(scale, Quendra::GetGraphicsItemPath(name), width, height);
}

HBITMAP qek_wutl::GetBitmapScaledToDip(float scale, std::string path, int& width, int& height) {
    HBITMAP bitmap = Quendra::Gdi::LoadImage(nullptr, path.c_str(), 0, 0, 0, 0);
    if (!bitmap)
        return nullptr;
    Quendra::Gdi::DoScaleBitmap(bitmap, scale, false);
    std::int32_t size[2] = {};
    Quendra::Gdi::GetObject(bitmap, sizeof size, size);
    const double factor = GetBitmapScaleFactor(bitmap);
    width = static_cast<int>(size[0] / factor);
    height = static_cast<int>(size[1] / factor);
    return bitmap;
}

StdImagelists& StdImagelistsFor(float scale) {
    (void)updaterBound;
    StdImagelists& lists = ListsByScale()[static_cast<int>(100.0f * scale + 0.5f)];
    if (lists.loaded)
        return lists;
    const int size = static_cast<int>(24.0f * scale);
    for (HIMAGELIST* list : {&lists.standard, &lists.hover, &lists.checked, &lists.accent})
        ClearOrCreate(*list, size, size, 33, 0, 100);
    if (HBITMAP strip = GetSkinBitmap(scale, "qndra4.png")) {
        ImageList_AddMasked(lists.standard, strip, RGB(255, 0, 255));
        HBITMAP black = Quendra::Gdi::ReplaceColors(strip, 0);
        ImageList_AddMasked(lists.checked, black, RGB(255, 0, 255));
        Quendra::Colors* colours = Quendra::Colors::Instance();
        const bool followsSystem =
            *colours->GetInfo(Quendra::ColorId::ThemeAccent2)->value == Quendra::kFollowSystemColor;
        HBITMAP accent = Quendra::Gdi::ReplaceColors(
            strip, followsSystem ? 0 : colours->Get(Quendra::ColorId::ThemeAccent2));
        ImageList_AddMasked(lists.accent, accent, RGB(255, 0, 255));
        Quendra::Gdi::DeleteObject(accent);
        Quendra::Gdi::DeleteObject(black);
        Quendra::Gdi::DeleteObject(strip);
    }
    lists.loaded = true;
    return lists;
}

HIMAGELIST Imagelists::GetDefault(float scale) {
    return StdImagelistsFor(scale).standard;
}
HIMAGELIST Imagelists::GetChecked(WindowImpl*) {
    return StdImagelistsFor(GetUIScaleFactor()).checked;
}
HIMAGELIST Imagelists::GetAccent(WindowImpl*) {
    return StdImagelistsFor(GetUIScaleFactor()).accent;
}

HIMAGELIST GetImagelistTransport() {
    (void)updaterBound;
    SingleList& transport = TransportList();
    if (!transport.created) {
        const std::string path = Quendra::GetGraphicsItemPath("qndra3xp.png");
        ClearOrCreate(transport.list, 55, 30, 32, 0, 100);
        HBITMAP strip = Quendra::Gdi::LoadImage(nullptr, path.c_str(), 1, 0, 0, 1);
        ImageList_Add(transport.list, strip, nullptr);
        Quendra::Gdi::DeleteObject(strip);
        transport.created = true;
    }
    return transport.list;
}

HIMAGELIST GetImagelistMixer(WindowImpl*) {
    (void)updaterBound;
    SingleList& mixer = MixerList();
    if (!mixer.created) {
        mixer.created = true;
        ClearOrCreate(mixer.list, 14, 11, 33, 20, 20);
        HBITMAP strip = GetSkinBitmap(GetUIScaleFactor(), "MixerButtons.png");
        ImageList_Add(mixer.list, strip, nullptr);
        Quendra::Gdi::DeleteObject(strip);
    }
    return mixer.list;
}

void _ImagelistUpdater::OnSkinChanged0() {
    TransportList().created = false;
    for (auto& [key, lists] : ListsByScale())
        lists.loaded = false;
    MixerList().created = false;
}

namespace {

struct SkinCursor {
    std::uintptr_t id;
    const char* file;
    bool centred;
};

const SkinCursor kSkinCursors[] = {
    {139, "CurDragDrop.png", false},           {203, "CurPaint.png", false},
    {207, "CursorSelectVolumeMac.png", false}, {209, "CursorChangeOffsetMac.png", false},
    {210, "CursorAddMac.png", false},          {211, "CursorVolumeMac.png", false},
    {40287, "CursorFlexMac.png", true},        {40289, "CursorPlayMac.png", false},
    {40290, "CurMoveVolumeNode.png", false},
};

} // namespace

HCURSOR Quendra::UIServices::LoadCursor(void* module, const char* id) {
    const auto number = reinterpret_cast<std::uintptr_t>(id);
    for (const SkinCursor& cursor : kSkinCursors) {
        if (cursor.id == number) {
            if (HCURSOR skinCursor = LoadSkinCursor(cursor.file, cursor.centred))
                return skinCursor;
            break;
        }
    }
    return Quendra::Gdi::LoadCursor(module, id);
}

HCURSOR LoadSkinCursor(const char* fileName, bool centred) {
    return Quendra::Gdi::LoadCursorFromFile(Quendra::GetGraphicsItemPath(fileName), centred, 1);
}
