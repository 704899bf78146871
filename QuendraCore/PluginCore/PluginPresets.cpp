#include "QuendraCore/PluginCore/PluginPresets.h"

#include "Bedrock/FrameworkBase/Folders.h"
#include "Bedrock/FrameworkBase/Trash.h"

#include <algorithm>
#include <cctype>

namespace Quendra::PluginCore {

namespace {

std::string Join(const std::string& a, const std::string& b) {
    if (a.empty()) {
        return b;
    }
    return a.back() == '/' ? a + b : a + "/" + b;
}

bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) {
        return false;
    }
    return std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

} // namespace

namespace {

PresetFolders DefaultPresetFolders() {
    PresetFolders defaults;
    defaults.userRoot = [] { return GetHomeFolderBase(); };
    defaults.factoryRoot = [] {
        const std::string module = GetModuleFilename();
        const auto slash = module.rfind('/');
        return (slash == std::string::npos ? std::string(".") : module.substr(0, slash)) + "/Presets";
    };
    defaults.moveToTrash = [](const std::string& path) {
        return Quendra::FileNames::DeleteFileToRecycleBin(path, true);
    };
    return defaults;
}

} // namespace

PresetFolders& GetPresetFolders() {
    static PresetFolders folders = DefaultPresetFolders();
    return folders;
}

void ResetPresetFolders() {
    GetPresetFolders() = DefaultPresetFolders();
}

bool IsSafePresetName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

std::string GetPresetFilePath(bool global, const presetSaveInfo& info) {
    const PresetFolders& folders = GetPresetFolders();
    const std::string root = global ? folders.factoryRoot() : folders.userRoot();
    std::string path = Join(Join(root, info.kindFolder), info.pluginFolder);
    if (global && info.pluginFolder == "Midi Harmonizer") {
        for (std::size_t at = path.find("Midi"); at != std::string::npos; at = path.find("Midi", at + 5)) {
            path.replace(at, 4, "Vocal");
        }
    }
    return path;
}

std::vector<std::string> GetPluginPresets(const presetSaveInfo& info, bool global) {
    static const char* const kHarmonizerSkipped[] = {"Major 1st Inv 8ve down", "Major 2nd Inv 8ve down",
                                                     "Major Classic 8ve down", "Major Phat",
                                                     "Minor 1st Inv 8ve down", "Play keyboard (MIDI input)"};
    const bool harmonizer = global && info.pluginFolder == "Midi Harmonizer";
    const std::string suffix = "." + info.bareExtension;
    std::vector<std::string> names;
    for (const std::string& file : Quendra::FileNames::GetFolderFiles(GetPresetFilePath(global, info))) {
        if (file.size() < info.bareExtension.size() + 1 || !EndsWithNoCase(file, suffix)) {
            continue;
        }
        const auto dot = file.rfind('.');
        std::string name = dot == std::string::npos ? file : file.substr(0, dot);
        if (harmonizer && std::find(std::begin(kHarmonizerSkipped), std::end(kHarmonizerSkipped), name) !=
                              std::end(kHarmonizerSkipped)) {
            continue;
        }
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

const std::vector<std::string>* PresetNameCache::GetCached(const std::string& key) const {
    const auto found = entries_.find(key);
    return found != entries_.end() && found->second.loaded ? &found->second.names : nullptr;
}

const std::vector<std::string>&
PresetNameCache::GetSync(const std::string& key, const std::function<std::vector<std::string>()>& loader,
                         bool force) {
    Entry& entry = entries_[key];
    if (force || !entry.loaded) {
        entry.names = loader();
        entry.loaded = true;
    }
    return entry.names;
}

PresetNameCache& UserPresetNames() {
    static PresetNameCache cache;
    return cache;
}

PresetNameCache& FactoryPresetNames() {
    static PresetNameCache cache;
    return cache;
}

void SplitPresetString(const std::string& text, std::string& group, std::string& name) {
    const auto open = text.find('{');
    const auto close = text.find('}');
    if (open != std::string::npos && close != std::string::npos && open < close) {
        group = text.substr(open + 1, close - open - 1);
        name = text.substr(0, open) + text.substr(close + 1);
    } else {
        group.clear();
        name = text;
    }
}

std::string GetPresetNameFromList(int index, const PluginPresetGroups& presets, std::string& category) {
    for (const auto& [key, entries] : presets) {
        for (const PluginPreset& preset : entries) {
            if (preset.index == index) {
                category = key;
                return preset.name;
            }
        }
    }
    return {};
}

int GetCurrentPresetIndexFromList(const std::string& name, const PluginPresetGroups& presets) {
    for (const auto& [key, entries] : presets) {
        for (const PluginPreset& preset : entries) {
            if (preset.name == name) {
                return preset.index;
            }
        }
    }
    return -1;
}

} // namespace Quendra::PluginCore
