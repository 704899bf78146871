#include "Bedrock/FrameworkBase/FileBase.h"
#include "Bedrock/FrameworkBase/Folders.h"
#include "Bedrock/FrameworkBase/QuendraException.h"
#include "QuendraCore/PluginCore/PluginInstance.h"
#include "QuendraCore/PluginCore/PluginPresets.h"

using namespace Quendra::PluginCore;

namespace {

std::string PresetPath(const std::string& folder, const std::string& name, const presetSaveInfo& info) {
    return folder + "/" + name + info.extension;
}

} // namespace

std::vector<std::string> PluginInstance::loadPresetFileNames(bool global) {
    presetSaveInfo info;
    if (!SetInfoPresetToSave(info)) {
        return {};
    }
    return GetPluginPresets(info, global);
}

void PluginInstance::CachePresetFileNames(bool force) {
    const std::string key = Name();
    UserPresetNames().GetSync(
        key, [this] { return loadPresetFileNames(false); }, force);
    FactoryPresetNames().GetSync(
        key, [this] { return loadPresetFileNames(true); }, force);
}

int PluginInstance::GetNumPresetsStatic() {
    const auto* factory = FactoryPresetNames().GetCached(Name());
    return NumPresets() + (factory ? static_cast<int>(factory->size()) : 0);
}

int PluginInstance::GetNumPresetsDynamic() {
    return static_cast<int>(UserPresetNames()
                                .GetSync(
                                    Name(), [this] { return loadPresetFileNames(false); }, false)
                                .size());
}

std::string PluginInstance::GetPresetNameStatic(int index) {
    const int programs = NumPresets();
    if (index < programs) {
        return index >= 0 ? GetPresetName(index) : std::string();
    }
    const auto* factory = FactoryPresetNames().GetCached(Name());
    const auto file = static_cast<std::size_t>(index - programs);
    return factory && file < factory->size() ? (*factory)[file] : std::string();
}

std::string PluginInstance::GetPresetDynamicName(int index) {
    const auto& names = UserPresetNames().GetSync(
        Name(), [this] { return loadPresetFileNames(false); }, false);
    return index >= 0 && static_cast<std::size_t>(index) < names.size()
               ? names[static_cast<std::size_t>(index)]
               : std::string();
}

int PluginInstance::GetCurrentPreset() {
    const int statics = GetNumPresetsStatic();
    const int dynamics = GetNumPresetsDynamic();
    for (int j = 0; j < dynamics; ++j) {
        if (GetPresetDynamicName(j) == currentPresetName_) {
            return statics > 0 ? statics + j : j;
        }
    }
    for (int i = 0; i < statics; ++i) {
        if (GetPresetNameStatic(i) == currentPresetName_) {
            return i;
        }
    }
    return currentPreset_;
}

int PluginInstance::FindStaticPreset(const std::string& name) {
    const auto& factory = FactoryPresetNames().GetSync(
        Name(), [this] { return loadPresetFileNames(true); }, false);
    for (std::size_t i = 0; i < factory.size(); ++i) {
        if (factory[i] == name) {
            return NumPresets() + static_cast<int>(i);
        }
    }
    return -1;
}

bool PluginInstance::SetPresetStatic(int index) {
    if (index < NumPresets()) {
        return SetPreset(index);
    }
    return DoSetPresetFromFile(GetPresetNameStatic(index), true);
}

bool PluginInstance::DoSetPresetFromFile(const std::string& name, bool global) {
    bool loaded = false;
    presetSaveInfo info;
    if (IsSafePresetName(name) && SetInfoPresetToSave(info)) {
        const std::string path = PresetPath(GetPresetFilePath(global, info), name, info);
        try {
            BrixFiles::CFile file;
            file.DoCreate(path.c_str(), BrixFiles::kGenericRead, 1, BrixFiles::kOpenExisting);
            BrixFiles::CMemoryFile memory;
            memory.InitWithFile(&file);
            file.Close();
            loaded = DeSerializePreset(memory);
            currentPreset_ = GetCurrentPreset();
        } catch (const QuendraException&) {
            loaded = false;
        }
    }
    currentPresetName_ = name;
    updateView();
    return loaded;
}

bool PluginInstance::SetDynamicPreset(const std::string& name) {
    const bool loaded = DoSetPresetFromFile(name, false);
    updateView();
    return loaded;
}

bool PluginInstance::SetPresetOfAnyKind(int index) {
    OnBeginPresetGroupPointChangesUndo();
    const int statics = GetNumPresetsStatic();
    const bool ok =
        index >= statics ? SetDynamicPreset(GetPresetDynamicName(index - statics)) : SetPresetStatic(index);
    if (ok) {
        currentPreset_ = index;
        presetEdited_ = false;
    }
    OnEndPresetGroupPointChangesUndo();
    return ok;
}

void PluginInstance::SerializePreset(const std::string& path) {
    const std::vector<char> core = SerializeCore();
    BrixFiles::CFile file;
    file.DoCreate(path.c_str(), BrixFiles::kGenericRead | BrixFiles::kGenericWrite,
                  BrixFiles::kFileShareReadWrite, BrixFiles::kCreateAlways);
    file.Write(core.data(), static_cast<std::int64_t>(core.size()));
    file.Close();
}

bool PluginInstance::DoSavePreset(const std::string& name, int& current) {
    presetSaveInfo info;
    if (!SetInfoPresetToSave(info)) {
        return false;
    }
    const std::string folder = GetPresetFilePath(false, info);
    Quendra::FileNames::CreateDirectories(folder);
    SerializePreset(PresetPath(folder, name, info));
    current = GetCurrentPreset();
    return true;
}

bool PluginInstance::SavePresetWithoutDialog(const std::string& name) {
    presetEdited_ = false;
    if (!IsSafePresetName(name)) {
        return false;
    }
    CachePresetFileNames(false);
    for (int i = GetNumPresetsStatic() - 1; i >= 0; --i) {
        if (GetPresetNameStatic(i) == name) {
            return false;
        }
    }
    try {
        if (!DoSavePreset(name, currentPreset_)) {
            return false;
        }
    } catch (const QuendraException&) {
        return false;
    }
    currentPresetName_ = name;
    CachePresetFileNames(true);
    const int statics = GetNumPresetsStatic();
    const int dynamics = GetNumPresetsDynamic();
    for (int j = 0; j < dynamics; ++j) {
        if (GetPresetDynamicName(j) == name) {
            currentPreset_ = statics + j;
        }
    }
    return true;
}

bool PluginInstance::DoDeletePreset(const std::string& name) {
    presetSaveInfo info;
    if (IsSafePresetName(name) && SetInfoPresetToSave(info)) {
        GetPresetFolders().moveToTrash(PresetPath(GetPresetFilePath(false, info), name, info));
    }
    updateView();
    return true;
}

bool PluginInstance::DeletePresetWithoutDialog(int index) {
    const int statics = GetNumPresetsStatic();
    if (index < statics) {
        return false;
    }
    DoDeletePreset(GetPresetDynamicName(index - statics));
    CachePresetFileNames(true);
    currentPreset_ = 0;
    if (!SetPresetStatic(0)) {
        updateView();
    }
    return true;
}

void PluginInstance::UpdatePresets() {
    if (IsMissingOrInError()) {
        return;
    }
    presetGroups_.clear();
    const int statics = GetNumPresetsStatic();
    for (int i = 0; i < statics; ++i) {
        std::string name = GetPresetNameStatic(i);
        std::string category;
        const auto bar = name.find('|');
        if (IsBuiltin() && bar != std::string::npos && bar >= 1) {
            category = name.substr(0, bar - 1);
            name = bar + 2 <= name.size() ? name.substr(bar + 2) : std::string();
        }
        presetGroups_[category].push_back({i, name});
    }
    const int dynamics = GetNumPresetsDynamic();
    for (int j = 0; j < dynamics; ++j) {
        const std::string name = GetPresetDynamicName(j);
        presetGroups_[GetPresetDynamicCategory(name)].push_back({statics + j, name});
    }
}

void PluginInstance::ToggleAbState() {
    if (!IsAbToggleAvailable()) {
        return;
    }
    BrixFiles::CMemoryFile capture;
    capture.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    try {
        if (!SerializePresetRaw(capture)) {
            return;
        }
    } catch (const QuendraException&) {
        return;
    }
    AbState current;
    current.chunk = capture.ToVector<char>();
    if (current.chunk.empty()) {
        return;
    }
    current.preset = currentPreset_;
    current.presetName = currentPresetName_;
    current.edited = presetEdited_;
    if (abOther_.chunk.empty()) {
        abOther_ = current;
    }
    if (abOther_.chunk != current.chunk) {
        OnBeginPresetGroupPointChangesUndo();
        bool loaded = false;
        try {
            BrixFiles::CMemoryFile other;
            other.Assign(abOther_.chunk.data(), static_cast<std::int64_t>(abOther_.chunk.size()));
            loaded = DeSerializePreset(other);
        } catch (const QuendraException&) {
            loaded = false;
        }
        if (loaded) {
            SetDirty();
        }
        OnEndPresetGroupPointChangesUndo();
        if (!loaded) {
            return;
        }
    }
    currentPreset_ = abOther_.preset;
    currentPresetName_ = abOther_.presetName;
    presetEdited_ = abOther_.edited;
    abOther_ = std::move(current);
    abToggled_ = !abToggled_;
    updateView();
}
