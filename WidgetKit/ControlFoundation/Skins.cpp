#include "WidgetKit/ControlFoundation/Skins.h"

#include "Bedrock/FrameworkBase/FileBase.h"
#include "Bedrock/FrameworkBase/Folders.h"
#include "Bedrock/FrameworkBase/Trash.h"
#include "PaneShim/Drawing/GdiText.h"
#include "WidgetKit/ControlFoundation/Colors.h"
#include "WidgetKit/ControlFoundation/SkinPaths.h"
#include "WidgetKit/ControlFoundation/WidgetKitContext.h"
#include "WidgetKit/UIServices/UIServicesEvents.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <strings.h>

namespace Quendra::UI {

Skins* Skins::_instance = nullptr;
std::string Skins::currentSkinName = Skins::kDefaultSkinName;

namespace {

using ColorId::UIColors;

// Closes a file stream however the block is left.
struct ClosingFile {
    BrixFiles::CFile file;
    ~ClosingFile() { file.Close(); }
};

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

bool SameName(const std::string& a, const std::string& b) {
    return ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

struct RoleFaces {
    const char* handleFace;
    const char* drawingFace;
    const char* drawingBoldFace;
};

// Faces by role; the names resolve through the window layer's font lookup.
const RoleFaces kRoleFaces[] = {
    {"Inter", "Inter", "Inter-Bold"},
    {"Monaco", "Monaco", "Monaco"},
    {"Monaco", "Monaco", "Monaco"},
    {"Roboto", "Roboto", "Roboto"},
    {"Oxygen", "Oxygen", "Oxygen"},
    {"Font Awesome 5 Free Solid", "Font Awesome 5 Free Solid", "Font Awesome 5 Free Solid"},
    {"fontawesome4", "fontawesome4", "fontawesome4"},
};
constexpr int kRoleCount = static_cast<int>(sizeof kRoleFaces / sizeof kRoleFaces[0]);

const char* const kElementFilters[] = {
    "All",       "Accent",    "Audio",       "Aux",        "Axis",           "Background",      "Control",
    "Effects",   "Evolution", "Group",       "Instrument", "List Box",       "Marker",          "Master",
    "Menu",      "MIDI",      "Mixer",       "Part",       "Piano",          "Plugin",          "Rewire",
    "Scrollbar", "Select",    "Signal Path", "Plovera",    "Step Sequencer", "Surround Panner", "Text",
    "Timeline",  "Wave",      "Window",
};

std::string UserDataFile(const char* name) {
    return GetHomeFolderBase() + "/" + name;
}

} // namespace

// ---------------------------------------------------------------- skin data

void SkinData::Read(BrixFiles::CFileBase& file) {
    auto readCount = [&file](std::int64_t recordSize) {
        std::int32_t count = 0;
        file.ReadData(count);
        // A count the rest of the file cannot hold is damage, not a reason to read on.
        if (count < 0 || static_cast<std::int64_t>(count) * recordSize > file.GetSizeLeft())
            throw QuendraException("Error reading data");
        return count;
    };
    std::int32_t version = 0;
    file.ReadData(version);
    for (std::int32_t i = 0, n = readCount(8); i < n; ++i) {
        std::int32_t id = 0;
        std::uint32_t value = 0;
        file.ReadData(id);
        file.ReadData(value);
        colours[id] = value;
    }
    for (std::int32_t i = 0, n = readCount(8); i < n; ++i) {
        std::int32_t id = 0, alpha = 0;
        file.ReadData(id);
        file.ReadData(alpha);
        alphas[id] = alpha;
    }
    for (std::uint8_t& flag : flags)
        file.ReadData(flag);
    file.ReadData(revision);
    ints.clear();
    for (std::int32_t i = 0, n = readCount(4); i < n; ++i) {
        std::int32_t value = 0;
        file.ReadData(value);
        ints.push_back(value);
    }
    for (std::int32_t i = 0, n = readCount(8); i < n; ++i) {
        std::int32_t key = 0;
        file.ReadData(key);
        const std::int32_t length = readCount(1);
        std::string bytes;
        for (std::int32_t b = 0; b < length; ++b) {
            char c = 0;
            file.ReadData(c);
            bytes.push_back(c);
        }
        blobs[key] = std::move(bytes);
    }
}

void SkinData::Write(BrixFiles::CFileBase& file) const {
    file.WriteData(std::int32_t{1});
    file.WriteData(static_cast<std::int32_t>(colours.size()));
    for (const auto& [id, value] : colours) {
        file.WriteData(id);
        file.WriteData(value);
    }
    file.WriteData(static_cast<std::int32_t>(alphas.size()));
    for (const auto& [id, alpha] : alphas) {
        file.WriteData(id);
        file.WriteData(alpha);
    }
    for (std::uint8_t flag : flags)
        file.WriteData(flag);
    file.WriteData(revision);
    file.WriteData(static_cast<std::int32_t>(ints.size()));
    for (std::int32_t value : ints)
        file.WriteData(value);
    file.WriteData(static_cast<std::int32_t>(blobs.size()));
    for (const auto& [key, bytes] : blobs) {
        file.WriteData(key);
        file.WriteData(static_cast<std::int32_t>(bytes.size()));
        if (!bytes.empty() && file.Write(bytes.data(), static_cast<std::int64_t>(bytes.size())) <
                                  static_cast<std::int64_t>(bytes.size()))
            throw QuendraException("Error writing data");
    }
}

void SkinData::Apply() {
    if (revision <= 7) {
        // Settings of older releases: the piano-roll background and the control
        // outline derive from the window background and the divider colour.
        for (int id : {12, 77}) {
            colours.erase(id);
            alphas.erase(id);
        }
        if (auto background = colours.find(ColorId::BackgroundWindows); background != colours.end()) {
            const COLORREF c = background->second;
            auto darker = [](BYTE v) { return static_cast<BYTE>(std::max<int>(v, 10) - 10); };
            colours[ColorId::BackgroundPianoRoll] =
                RGB(darker(GetRValue(c)), darker(GetGValue(c)), darker(GetBValue(c)));
        }
        if (auto divider = colours.find(ColorId::DividerSplittersGridBorders); divider != colours.end())
            colours[ColorId::ControlsOutline] = divider->second;
        for (int id : {149, 82, 97}) {
            colours.erase(id);
            alphas.erase(id);
        }
    }
    Colors* table = Colors::Instance();
    table->ResizeColors(static_cast<int>(std::max(colours.size(), alphas.size())));
    // Ids outside the table would write past it; a damaged file loses them.
    auto inTable = [table](std::int32_t id) { return id >= 0 && id < table->Count(); };
    for (const auto& [id, value] : colours) {
        if (inTable(id))
            *table->GetInfo(static_cast<UIColors>(id))->value = value;
    }
    for (const auto& [id, alpha] : alphas) {
        if (inTable(id))
            table->GetInfo(static_cast<UIColors>(id))->alpha = alpha;
    }
    const std::pair<UIColors, UIColors> fillIns[] = {{ColorId::Icons, ColorId::Text},
                                                     {ColorId::IconsDisabled, ColorId::TextDisabled},
                                                     {ColorId::IconsDark, ColorId::TextDark}};
    for (const auto& [target, source] : fillIns) {
        auto from = colours.find(source);
        if (colours.count(target) == 0 && from != colours.end())
            *table->GetInfo(target)->value = from->second;
    }
}

// ---------------------------------------------------------------- skins and selection

Skins::Skins() : skinData_(std::make_unique<SkinData>()) {
    UIServices::GetEvents()->ScreenConfigurationChanged.Add([this] { SkinChangedSequence(); });
}

std::string Skins::GetSkinsFolder() const {
    return GetHomeFolderBase() + "/Skins";
}

std::vector<std::string> Skins::GetSkinsFolders() const {
    return {GetSkinsFolder(), ProgramFolderGraphicsGlobal("")};
}

std::vector<std::string> Skins::GetInstalledSkins() const {
    std::vector<std::string> names;
    for (const std::string& folder : GetSkinsFolders()) {
        for (const std::string& name : FileNames::GetFolderSubfolders(folder))
            AddInstalledSkin(names, name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

int Skins::SkinOrder(const std::string& name) const {
    const auto names = GetInstalledSkins();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (SameName(names[i], name))
            return static_cast<int>(i);
    }
    return -1;
}

void Skins::SelectSkin(const std::string& name, bool load) {
    if (!SkinExists(name))
        return;
    currentSkinName = name;
    if (load)
        LoadSelectedSkinData();
}

void Skins::SelectSkin(int index) {
    const auto names = GetInstalledSkins();
    if (index >= 0 && index < static_cast<int>(names.size()))
        SelectSkin(names[index], true);
}

int Skins::GetCurrentSkinNum() const {
    return std::max(SkinOrder(currentSkinName), 0);
}

int Skins::GetDefaultSkinId() const {
    return std::max(SkinOrder(kDefaultSkinName), 0);
}

bool Skins::IsCurrentSkinDefault() const {
    std::string folder;
    return SkinsIsDefaultSkin(currentSkinName, folder);
}

void Skins::LoadSelectedSkinData() {
    Colors::Instance()->Defaults();
    if (SameName(currentSkinName, kDefaultSkinName))
        skinData_ = std::make_unique<SkinData>();
    else
        LoadSkinData(ProgramFolderGraphics() + "/" + kSkinDataFile);
}

void Skins::LoadSkinData(const std::string& path) {
    try {
        ClosingFile in;
        in.file.DoCreate(path.c_str(), BrixFiles::kGenericRead, 1, BrixFiles::kOpenExisting);
        auto data = std::make_unique<SkinData>();
        data->Read(in.file);
        data->Apply();
        skinData_ = std::move(data);
    } catch (const QuendraException&) {
        ShowSkinMessage("Error loading skin settings. Please try to reinstall the program.");
    }
}

void Skins::SaveSkinData(const std::string& path, bool) {
    Colors* table = Colors::Instance();
    for (int id = 0; id < ColorId::NumColors; ++id) {
        auto* entry = table->GetInfo(static_cast<UIColors>(id));
        skinData_->colours[id] = *entry->value;
        skinData_->alphas[id] = entry->alpha;
    }
    try {
        ClosingFile out;
        out.file.DoCreate(path.c_str(), BrixFiles::kGenericRead | BrixFiles::kGenericWrite, 0,
                          BrixFiles::kCreateAlways);
        skinData_->Write(out.file);
    } catch (const QuendraException& error) {
        if (!error.GetMessage().empty())
            ShowSkinMessage(error.GetMessage());
    }
}

void Skins::SaveCurrent() {
    SaveSkinData(UserDataFile(kSkinDataFile));
}

void Skins::SaveSkinSelection() {
    if (FILE* file = std::fopen(UserDataFile(kSkinSelectionFile).c_str(), "wb")) {
        std::fwrite(currentSkinName.data(), 1, currentSkinName.size(), file);
        std::fclose(file);
    }
    if (currentSkinName >= std::string("Light Theme"))
        skinData_->flags[3] = 1;
}

void Skins::SaveSkinToFolder(const std::string& folder, bool copyGraphics) {
    if (copyGraphics)
        FileNames::CopyFolder(ProgramFolderGraphics(), folder);
    SaveSkinData(folder + "/" + kSkinDataFile);
}

void Skins::SaveAs(const std::string& name) {
    std::string shipped;
    if (SkinsIsDefaultSkin(name, shipped))
        return;
    const std::string folder = ProgramFolderGraphicsUser(name);
    FileNames::CreateDirectories(folder);
    SaveSkinToFolder(folder, true);
    currentSkinName = name;
    SaveSkinSelection();
}

void Skins::DeleteSkin(int index) {
    const auto names = GetInstalledSkins();
    if (index < 0 || index >= static_cast<int>(names.size()))
        return;
    std::string shipped;
    if (SkinsIsDefaultSkin(names[index], shipped))
        return;
    FileNames::DeleteFileToRecycleBin(GetSkinsFolder() + "/" + names[index], true);
}

void Skins::SetFromConfigurationFile(bool preInit) {
    FileNames::CreateDirectories(GetSkinsFolder());
    std::string name;
    if (FILE* file = std::fopen(UserDataFile(kSkinSelectionFile).c_str(), "rb")) {
        char line[1040] = {};
        if (std::fgets(line, sizeof line, file))
            name = line;
        std::fclose(file);
    }
    if (name.empty())
        name = kDefaultSkinName;
    SelectSkin(name, false);
    const std::string current = UserDataFile(kSkinDataFile);
    if (FileNames::CheckFileExists(current))
        LoadSkinData(current);
    if (skinData_->revision < SkinData::kCurrentRevision) {
        LoadSelectedSkinData();
        skinData_->revision = SkinData::kCurrentRevision;
        if (!preInit)
            SaveCurrent();
    } else {
        skinData_->revision = SkinData::kCurrentRevision;
    }
    SkinLoaded.Invoke();
}

void Skins::SkinChangedSequence() {
    BeforeSkinChanged.Invoke();
    SkinChanged.Invoke();
    AfterSkinChanged.Invoke();
    UIServices::InvalidateAllWindows();
}

std::string Skins::GetSkinElementsFilter(int index) {
    return index >= 0 && index <= 30 ? kElementFilters[index] : "All";
}

// ---------------------------------------------------------------- fonts

Skins::FontWhich Skins::GetFontWhich(const std::string& family) {
    const std::string name = Lower(family);
    auto has = [&name](const char* word) { return name.find(word) != std::string::npos; };
    if (has("dejavu") || has("monaco"))
        return FontMonospace;
    if (has("roboto"))
        return FontRoboto;
    if (has("oxygen"))
        return FontOxygen;
    if (has("awesome"))
        return has("4") ? FontAwesome4 : FontAwesome5;
    return FontInter;
}

Font* Skins::CreateGdiPlusFont(float scale, const std::string& family, int size, int style, int unit, bool) {
    const float pixels = (unit == UnitPixel ? 1.0f : scale) * static_cast<float>(size);
    return new Font(family.c_str(), pixels, style, UnitPixel);
}

SkinFonts* Skins::GetFonts(float scale, FontWhich which, int size, int unit, FontWeight weight) {
    Environment* host = Controls::WidgetKitContext::GetEnvironment();
    const float factor = host ? host->GetPreferenceFontSizeMultiplier() : 1.0f;
    return DoGetFonts(scale, which, static_cast<int>(static_cast<float>(size) * factor), unit, weight);
}

SkinFonts* Skins::DoGetFonts(float scale, FontWhich which, int size, int unit, FontWeight weight) {
    const bool bold = weight == FontWeightBold && which == FontInter;
    auto& byRequest = fontCache_[which * 2 + (bold ? 1 : 0)];
    const auto key = std::make_tuple(static_cast<int>(100.0f * scale + 0.5f), size, unit);
    auto found = byRequest.find(key);
    if (found != byRequest.end())
        return found->second.get();

    auto entry = std::make_unique<SkinFonts>();
    if (which >= 0 && which < kRoleCount) {
        const RoleFaces& faces = kRoleFaces[which];
        const int height = unit == UnitPixel ? size : static_cast<int>(scale * static_cast<float>(size));
        entry->font =
            Gdi::CreateFontA(height, 0, 0, 0, bold ? 700 : 400, 0, 0, 0, 0, 0, 0, 0, 0, faces.handleFace);
        if (which == FontMonaco || which == FontMonospace)
            entry->gdiplusFont =
                new Font("Monaco", scale * static_cast<float>(size), FontStyleRegular, UnitPixel);
        else
            entry->gdiplusFont = CreateGdiPlusFont(scale, bold ? faces.drawingBoldFace : faces.drawingFace,
                                                   size, FontStyleRegular, unit);
        const FontRequest request{which, bold ? FontWeightBold : FontWeightRegular, size, unit, scale};
        fontRegistry_[entry->font] = request;
        fontRegistry_[entry->gdiplusFont] = request;
    }
    SkinFonts* result = entry.get();
    byRequest.emplace(key, std::move(entry));
    return result;
}

const Skins::FontRequest* Skins::FindRequest(const void* font) const {
    auto found = fontRegistry_.find(font);
    return found == fontRegistry_.end() ? nullptr : &found->second;
}

SkinFonts* Skins::RescaledFonts(float scale, const void* font) {
    const FontRequest* request = FindRequest(font);
    if (!request || request->scale == scale)
        return nullptr;
    const int size = request->unit == UnitPixel
                         ? static_cast<int>(static_cast<float>(request->size) * scale / request->scale + 0.5f)
                         : request->size;
    return DoGetFonts(scale, request->which, size, request->unit, request->weight);
}

Font* Skins::RescaleFont(float scale, Font* font) {
    SkinFonts* fonts = RescaledFonts(scale, font);
    return fonts ? fonts->gdiplusFont : font;
}

FontImpl* Skins::RescaleFont(float scale, FontImpl* font) {
    SkinFonts* fonts = RescaledFonts(scale, font);
    return fonts ? fonts->font : font;
}

FontImpl* Skins::GetHFontFromGdiPlusFont(float scale, Font* font) {
    if (!font)
        return nullptr;
    const FontRequest* request = FindRequest(font);
    const float oldScale = request ? request->scale : scale;
    const bool bold = (font->GetStyle() & FontStyleBold) != 0;
    SkinFonts* fonts = DoGetFonts(oldScale, GetFontWhich(font->GetFamilyName()),
                                  static_cast<int>(font->GetSize() / oldScale), UnitPoint,
                                  bold ? FontWeightBold : FontWeightRegular);
    return RescaleFont(scale, fonts->font);
}

Font* Skins::GetGdiPlusFontFromHFont(float scale, FontImpl* font) {
    if (!font)
        return nullptr;
    const FontRequest* request = FindRequest(font);
    const float oldScale = request ? request->scale : scale;
    const Font asDrawn(nullptr, font);
    const bool bold = (asDrawn.GetStyle() & FontStyleBold) != 0;
    SkinFonts* fonts = DoGetFonts(oldScale, GetFontWhich(asDrawn.GetFamilyName()),
                                  static_cast<int>(asDrawn.GetSize() / oldScale), UnitPoint,
                                  bold ? FontWeightBold : FontWeightRegular);
    return RescaleFont(scale, fonts->gdiplusFont);
}

} // namespace Quendra::UI

std::string Quendra::GetCurrentSkinName() {
    return UI::Skins::currentSkinName;
}
