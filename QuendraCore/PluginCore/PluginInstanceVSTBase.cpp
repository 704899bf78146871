#include "QuendraCore/PluginCore/PluginInstanceVSTBase.h"

#include "Bedrock/FrameworkBase/QuendraException.h"
#include "QuendraCore/PluginCore/MixerPrecision.h"

#include <filesystem>

namespace {

constexpr std::int32_t kMaxIdentityBytes = 499;

std::string IdTextOf(const EffectIdent& ident) {
    switch (ident.GetType()) {
    case Quendra::EffectType::Vst2:
    case Quendra::EffectType::Vst2Instrument:
    case Quendra::EffectType::Vst2Midi:
        return ident.GetId().GetVstIdString();
    case Quendra::EffectType::Clap:
    case Quendra::EffectType::ClapInstrument:
    case Quendra::EffectType::ClapMidi:
        return ident.GetStringIdText();
    default:
        return ident.GetId().GetCLSIDString();
    }
}

Quendra::EffectType RecordFormat(Quendra::EffectType type) {
    switch (type) {
    case Quendra::EffectType::Vst2Instrument:
    case Quendra::EffectType::Vst2Midi:
        return Quendra::EffectType::Vst2;
    case Quendra::EffectType::Vst3Midi:
        return Quendra::EffectType::Vst3;
    case Quendra::EffectType::ClapInstrument:
    case Quendra::EffectType::ClapMidi:
        return Quendra::EffectType::Clap;
    default:
        return type;
    }
}

std::string ReadIdentityText(BrixFiles::CFileBase& file, const char* lengthError) {
    std::int32_t length = 0;
    if (file.Read(&length, 4) < 4) {
        throw QuendraException(lengthError);
    }
    if (length < 0 || length > kMaxIdentityBytes) {
        throw QuendraException("Error reading VST plug-in ID");
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    if (length > 0 && file.Read(text.data(), length) < length) {
        throw QuendraException("Error reading VST plug-in ID");
    }
    return text;
}

void WriteText(BrixFiles::CFileBase& file, const std::string& text) {
    file.WriteData(static_cast<std::int32_t>(text.size()));
    if (!text.empty() && file.Write(text.data(), static_cast<std::int64_t>(text.size())) <
                             static_cast<std::int64_t>(text.size())) {
        throw QuendraException("Error writing data");
    }
}

bool InstalledVst3(const char* classId) {
    return vst_runtime_infoGetFromID(EffectIdent(Quendra::EffectType::Vst3, "", classId, 2)) != nullptr;
}

} // namespace

std::vector<vst_runtime_info>& PublishedScanRecords() {
    static std::vector<vst_runtime_info> records;
    return records;
}

const vst_runtime_info* vst_runtime_infoGetFromID(const EffectIdent& ident) {
    const Quendra::EffectType format = RecordFormat(ident.GetType());
    const std::string id = IdTextOf(ident);
    for (const vst_runtime_info& record : PublishedScanRecords()) {
        if (record.GetType() == format && !record.id.empty() && record.id == id) {
            return &record;
        }
    }
    return nullptr;
}

EffectIdent DeSerializeVSTPluginId(BrixFiles::CFileBase& file, Quendra::EffectType type, std::string& name) {
    name = ReadIdentityText(file, "Error reading VST plug-in name length");
    std::string id = ReadIdentityText(file, "Error reading VST plug-in ID length");
    if (name.find("Guitar Amp") != std::string::npos && id == "{AD40DA7C-618A-4614-B551-145646882D2D}") {
        id = "{B0146312-AEED-4E4A-8688-8385D8311DA1}";
    } else if (name.find("Halvorin") != std::string::npos && id == "{B0146312-AEED-4E4A-8688-8385D8311DA1}") {
        id = "{F22E6756-9DA3-4FE3-A606-14BDE2AAA691}";
    }
    if (type == Quendra::EffectType::Vst2) {
        struct Successor {
            bool matches;
            const char* name;
            const char* classId;
        };
        const Successor successors[] = {
            {name == "Quendra Graphic EQ" || name == "Quendra LinearPhaseFaderbank" || id == "QDR4",
             "Quendra Graphic EQ", "{4038FF2C-E3D6-41E0-8F66-C13FC8A5ECFC}"},
            {name == "Quendra Multiband Compressor" || name == "Quendra Multi Band Compressor" ||
                 id == "QDR3",
             "Quendra Multiband Compressor", "{12A8AF8F-1411-4B99-A6FC-227F53827C19}"},
        };
        for (const Successor& successor : successors) {
            if (successor.matches && InstalledVst3(successor.classId)) {
                name = successor.name;
                return EffectIdent(Quendra::EffectType::Vst3, name, successor.classId, 2);
            }
        }
    }
    return EffectIdent(type, name, id.c_str(), 2);
}

bool PluginInstanceVSTBase::Instantiate(const EffectIdent& ident, int keepMissing, int blockSize,
                                        int sampleRate, Channel* channel) {
    const vst_runtime_info* record = vst_runtime_infoGetFromID(ident);
    if (record == nullptr) {
        loaded_ = false;
        return keepMissing != 0;
    }
    modulePath_ = record->path;
    name_ = record->name;
    vendor_ = record->vendor;
    blockSize_ = blockSize;
    sampleRate_ = sampleRate;
    loaded_ = DoInstantiate(ident, *record, blockSize, sampleRate, channel);
    return loaded_;
}

bool PluginInstanceVSTBase::InitProcessingInternal(const tWAVEFORMATEX& format, long maxFrames,
                                                   bool internalFlag, Channel* channel) {
    PluginInstance::InitProcessingInternal(format, maxFrames, internalFlag, channel);
    connectedOutputs_ = GetPhysicalOutputsCount(false);
    if (IsMissingOrInError() || !DoInitProcessingInternal(format, maxFrames, channel)) {
        return false;
    }
    blockSize_ = static_cast<int>(maxFrames);
    InitProcessor(maxFrames);
    return true;
}

void PluginInstanceVSTBase::ResetProcessingInternal() {
    if (!IsMissingOrInError()) {
        DoResetProcessingInternal();
    }
}

std::vector<char> PluginInstanceVSTBase::SerializeCore() {
    if (IsMissingOrInError()) {
        return PluginInstance::SerializeCore();
    }
    std::lock_guard<std::recursive_mutex> guard(ProcessingLock());
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    file.WriteData(static_cast<std::int32_t>(GetType()));
    WriteText(file, Name());
    WriteText(file, IdTextOf(GetIdent()));
    DoSerializeCore(file);
    return file.ToVector<char>();
}

PluginInstance* PluginInstanceVSTBase::DeSerializeCore(BrixFiles::CFileBase& file, Quendra::EffectType type,
                                                       int blockSize, int sampleRate) {
    std::string name;
    const EffectIdent ident = DeSerializeVSTPluginId(file, type, name);
    PluginInstance* created = PluginInstance::CreateInstance(ident);
    auto* instance = dynamic_cast<PluginInstanceVSTBase*>(created);
    if (instance == nullptr) {
        if (created != nullptr) {
            created->Release();
        }
        return nullptr;
    }
    try {
        if (!instance->Instantiate(ident, 1, blockSize, sampleRate, nullptr)) {
            throw QuendraException("");
        }
        if (instance->IsMissingOrInError()) {
            instance->name_ = name;
            return instance;
        }
        if (type == Quendra::EffectType::Vst2 && ident.GetType() == Quendra::EffectType::Vst3) {
            instance->DeSerializeCoreFinishFromVst2(file);
        } else {
            instance->DeSerializeCoreFinish(file);
        }
        return instance;
    } catch (const QuendraException&) {
        instance->Release();
        return nullptr;
    }
}

std::string PluginInstanceVSTBase::GetFactoryPresetsFolder() const {
    std::string path = modulePath_;
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) {
        path.pop_back();
    }
    if (path.empty()) {
        return {};
    }
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        return path + "/Contents/Resources/Presets";
    }
    return std::filesystem::path(path).parent_path().string() + "/Presets";
}

int PluginInstanceVSTBase::GetPresetIdFromDynamic(int index) {
    const int statics = GetNumPresetsStatic();
    return index + (statics < 2 ? 1 : statics);
}
