#pragma once

// Preset folders, file names and the two process-wide caches of preset file
// names (the user's presets and the factory presets), keyed by plug-in name.
// Every instance numbers its presets in one list: the plug-in's own programs,
// then the factory files, then the user's files. Preset names become file
// names, so a name that could leave its folder ("/", "\", "." or "..") or
// that is empty is refused everywhere.

#include <functional>
#include <map>
#include <string>
#include <vector>

struct presetSaveInfo {
    std::string kindFolder;
    std::string pluginFolder;
    std::string extension;     // with its dot
    std::string bareExtension; // without
};

// One entry of the grouped preset list.
struct PluginPreset {
    int index = 0;
    std::string name;
};

using PluginPresetGroups = std::map<std::string, std::vector<PluginPreset>>;

namespace Quendra::PluginCore {

// Where presets live: the user root (the per-user data folder) and the
// factory root (the program's "Presets" folder), and how a deleted preset
// goes to the trash. Tests point them elsewhere.
struct PresetFolders {
    std::function<std::string()> userRoot;
    std::function<std::string()> factoryRoot;
    std::function<bool(const std::string& path)> moveToTrash;
};
PresetFolders& GetPresetFolders();
// The defaults above.
void ResetPresetFolders();

// False for names that are empty or could lead out of the preset folder.
bool IsSafePresetName(const std::string& name);

// root / kind folder / plug-in folder.
std::string GetPresetFilePath(bool global, const presetSaveInfo& info);
// The preset names of a folder: files ending in "." + bare extension
// (without regard to case), without it, sorted by byte order.
std::vector<std::string> GetPluginPresets(const presetSaveInfo& info, bool global);

// The caches of preset names per plug-in name (UI thread only).
class PresetNameCache {
public:
    // The names when loaded; null otherwise (never touches the disk).
    const std::vector<std::string>* GetCached(const std::string& key) const;
    // Loads when missing or not loaded, or always with force.
    const std::vector<std::string>&
    GetSync(const std::string& key, const std::function<std::vector<std::string>()>& loader, bool force);
    void Clear() { entries_.clear(); }

private:
    struct Entry {
        bool loaded = false;
        std::vector<std::string> names;
    };
    std::map<std::string, Entry> entries_;
};
PresetNameCache& UserPresetNames();
PresetNameCache& FactoryPresetNames();

// Splits "Group | Name" built-in names and "{Group}" names; as the menus do.
void SplitPresetString(const std::string& text, std::string& group, std::string& name);
std::string GetPresetNameFromList(int index, const PluginPresetGroups& presets, std::string& category);
int GetCurrentPresetIndexFromList(const std::string& name, const PluginPresetGroups& presets);

} // namespace Quendra::PluginCore
