#pragma once

// Skins and the fonts of the user interface. A skin is a folder (the user's,
// under the per-user data folder's Skins/, or built in) whose SkinV10.dat
// overrides entries of the colour table; the user's current settings and the
// selected skin's name live in the per-user data folder. Fonts are asked for
// by role, size, unit, weight and display scale and cached for the life of
// the process as a pair: a GDI font handle and a drawing-context font.
// Main thread only, no locks.

#include "Bedrock/FrameworkBase/Delegate.h"
#include "Bedrock/FrameworkBase/Win32Types.h"
#include "PaneShim/Drawing/GraphicsFont.h"
#include "PaneShim/Drawing/GraphicsTypes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

class FontImpl;

namespace BrixFiles {
class CFileBase;
}

namespace Quendra::UI {

// One skin's settings, as stored in SkinV10.dat.
class SkinData {
public:
    static constexpr std::uint8_t kCurrentRevision = 16;

    std::map<std::int32_t, std::uint32_t> colours; // id -> COLORREF cell (or the follow-system marker)
    std::map<std::int32_t, std::int32_t> alphas;
    std::uint8_t flags[4] = {};
    std::uint8_t revision = 0;
    std::vector<std::int32_t> ints = {55, 55, 55, 55, 38, 55};
    std::map<std::int32_t, std::string> blobs;

    // Throws QuendraException "Error reading data" on a short or damaged file.
    void Read(BrixFiles::CFileBase& file);
    // Throws QuendraException on a short write.
    void Write(BrixFiles::CFileBase& file) const;
    // Writes the settings into the colour table (after upgrading settings of
    // older releases); ids the settings do not mention keep their values.
    void Apply();
};

// A cached font pair; owned by the cache, never deleted by callers.
struct SkinFonts {
    FontImpl* font = nullptr;
    Font* gdiplusFont = nullptr;
};

class Skins {
public:
    static constexpr const char* kDefaultSkinName = "Default";
    static constexpr const char* kSkinDataFile = "SkinV10.dat";
    static constexpr const char* kSkinSelectionFile = "Skin.txt";

    enum FontWhich : int {
        FontInter = 0,
        FontMonaco = 1,
        FontMonospace = 2,
        FontRoboto = 3,
        FontOxygen = 4,
        FontAwesome5 = 5,
        FontAwesome4 = 6,
    };
    enum FontWeight : int { FontWeightRegular = 0, FontWeightBold = 1 };

    // The process's skins; every library shares it through this variable.
    static Skins* _instance;
    static Skins* Instance() {
        if (!_instance)
            _instance = new Skins();
        return _instance;
    }

    // ------------------------------------------------------------ skins and selection
    std::string GetSkinsFolder() const;
    std::vector<std::string> GetSkinsFolders() const;
    // Both folders' skins, sorted by byte value; a name in both appears twice.
    std::vector<std::string> GetInstalledSkins() const;
    int SkinOrder(const std::string& name) const;
    bool SkinExists(const std::string& name) const { return SkinOrder(name) != -1; }
    void SelectSkin(const std::string& name, bool load);
    void SelectSkin(int index);
    int GetCurrentSkinNum() const;
    int GetDefaultSkinId() const;
    bool IsCurrentSkinDefault() const;
    void LoadSelectedSkinData();
    void LoadSkinData(const std::string& path);
    void SaveSkinData(const std::string& path, bool = false);
    void SaveCurrent();
    void SaveSkinSelection();
    void SaveSkinToFolder(const std::string& folder, bool copyGraphics);
    void SaveAs(const std::string& name);
    void DeleteSkin(int index);
    static void AddInstalledSkin(std::vector<std::string>& list, const std::string& name) {
        list.push_back(name);
    }
    void SetFromConfigurationFilePreInit() { SetFromConfigurationFile(true); }
    void SetFromConfigurationFilePostInit() { SetFromConfigurationFile(false); }
    void SetFromConfigurationFile(bool preInit);
    void SkinChangedSequence();
    void ResetOnScreenConfigurationChanged() {}
    static bool UseDarkIcons() { return false; }
    static bool UseLightTheme() { return false; }
    static std::string GetSkinElementsFilter(int index);
    static int GetNumSkinElementsFilter() { return 31; }

    SkinData& GetSkinData() { return *skinData_; }

    // ------------------------------------------------------------ fonts
    // The size is first multiplied by the host's font-size factor.
    SkinFonts* GetFonts(float scale, FontWhich which, int size, int unit, FontWeight weight);
    SkinFonts* DoGetFonts(float scale, FontWhich which, int size, int unit, FontWeight weight);
    FontImpl* GetUIGdiFont(float scale, FontWhich which, int size, int unit) {
        return GetFonts(scale, which, size, unit, FontWeightRegular)->font;
    }
    FontImpl* GetUIGdiFont(float scale, FontWhich which, int size, FontWeight weight, int unit) {
        return GetFonts(scale, which, size, unit, weight)->font;
    }
    Font* GetUIGdiPlusFont(float scale, FontWhich which, int size, int unit) {
        return GetFonts(scale, which, size, unit, FontWeightRegular)->gdiplusFont;
    }
    Font* GetUIGdiPlusFont(float scale, FontWhich which, int size, FontWeight weight, int unit) {
        return GetFonts(scale, which, size, unit, weight)->gdiplusFont;
    }
    Font* GetUIGdiPlusFont(float scale, const std::string& family, int size, int weight, int unit) {
        return GetFonts(scale, GetFontWhich(family), size, unit,
                        weight > 400 ? FontWeightBold : FontWeightRegular)
            ->gdiplusFont;
    }
    static FontWhich GetFontWhich(const std::string& family);
    // A new drawing font in pixels: size x scale, unscaled for unit 2.
    static Font* CreateGdiPlusFont(float scale, const std::string& family, int size, int style, int unit,
                                   bool = false);
    Font* RescaleFont(float scale, Font* font);
    FontImpl* RescaleFont(float scale, FontImpl* font);
    FontImpl* GetHFontFromGdiPlusFont(float scale, Font* font);
    Font* GetGdiPlusFontFromHFont(float scale, FontImpl* font);

    Vov::Delegate<> BeforeSkinChanged;
    Vov::Delegate<> SkinChanged;
    Vov::Delegate<> AfterSkinChanged;
    Vov::Delegate<> SkinLoaded;

    // The current skin's name ("Default" at start).
    static std::string currentSkinName;

private:
    Skins();

    struct FontRequest {
        FontWhich which;
        FontWeight weight;
        int size;
        int unit;
        float scale;
    };
    const FontRequest* FindRequest(const void* font) const;
    // The cached pair of a cached font's request at another scale; null when
    // the font is not the cache's or already at that scale.
    SkinFonts* RescaledFonts(float scale, const void* font);

    std::unique_ptr<SkinData> skinData_;
    std::map<int, std::map<std::tuple<int, int, int>, std::unique_ptr<SkinFonts>>> fontCache_;
    std::map<const void*, FontRequest> fontRegistry_;
};

inline std::string GetFontName(std::string name) {
    return name;
}

} // namespace Quendra::UI

namespace Quendra {
std::string GetCurrentSkinName();
}
