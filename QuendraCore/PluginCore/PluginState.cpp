#include "QuendraCore/PluginCore/PluginState.h"

#include "Bedrock/FrameworkBase/FileBase.h"
#include "Bedrock/FrameworkBase/QuendraException.h"
#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"
#include "QuendraCore/PluginCore/XyGroups.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace Quendra::PluginCore {

namespace {

constexpr char kChunkTag[9] = {'P', 'L', 'U', 'G', 'D', 'A', 'T', 'A', 'X'};
constexpr std::int32_t kXyMarker = 23;
constexpr std::int32_t kExtensionMarker = 48948234;
constexpr std::int32_t kExtensionVersion = 23;
constexpr std::int32_t kXyVersion = 4;
constexpr int kReservedZeros = 816;
// Old records may hold envelopes of their own; more is damage.
constexpr std::int32_t kMaxOldEnvelopes = 100000;

std::map<Quendra::EffectType, CoreStateReader>& CoreReaders() {
    static std::map<Quendra::EffectType, CoreStateReader> readers;
    return readers;
}

LegacyStateReader& LegacyReader() {
    static LegacyStateReader reader = nullptr;
    return reader;
}

bool RunningUnderBridge() {
    auto* properties = Quendra::engine::GetEngineProperties();
    return properties != nullptr && properties->RunningUnderBridge();
}

void WriteFixedText(BrixFiles::CFileBase& file, const std::string& text, std::size_t width) {
    std::vector<char> field(width, 0);
    std::memcpy(field.data(), text.data(), std::min<std::size_t>(text.size(), 59));
    if (file.Write(field.data(), static_cast<std::int64_t>(width)) < static_cast<std::int64_t>(width)) {
        throw QuendraException("Error writing data");
    }
}

std::string ReadFixedText(BrixFiles::CFileBase& file, std::size_t width) {
    std::vector<char> field(width, 0);
    if (file.Read(field.data(), static_cast<std::int64_t>(width)) < static_cast<std::int64_t>(width)) {
        throw QuendraException("Error reading data");
    }
    return std::string(field.data(), strnlen(field.data(), width));
}

template <typename T>
T Read(BrixFiles::CFileBase& file) {
    T value{};
    file.ReadData(value);
    return value;
}

void SkipBytes(BrixFiles::CFileBase& file, std::int64_t count) {
    if (count < 0 || count > file.GetSizeLeft()) {
        throw QuendraException("Error reading data");
    }
    file.Seek(count, BrixFiles::kSeekCurrent);
}

// The envelopes of records from before automations had their own form;
// read past them (the envelopes they describe were never kept).
void SkipOldEnvelopes(BrixFiles::CFileBase& file) {
    const auto count = Read<std::int32_t>(file);
    if (count < 0 || count > kMaxOldEnvelopes) {
        throw QuendraException("Error reading data");
    }
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint8_t header[20];
        if (file.Read(header, 20) < 20) {
            throw QuendraException("Error reading data");
        }
        std::int32_t nodes = 0;
        std::memcpy(&nodes, header + 12, 4);
        if (nodes < 0) {
            throw QuendraException("Error reading data");
        }
        SkipBytes(file, static_cast<std::int64_t>(nodes) * 8);
    }
}

} // namespace

void RegisterCoreStateReader(Quendra::EffectType type, CoreStateReader reader) {
    CoreReaders()[type] = reader;
}

void RegisterLegacyStateReader(LegacyStateReader reader) {
    LegacyReader() = reader;
}

void SerializePluginChunk(PluginInstance& instance, BrixFiles::CFileBase& file) {
    const std::vector<char> body =
        instance.IsMissingOrInError() ? instance.GetSavedStateBytes() : instance.SerializeRecord();
    if (file.Write(kChunkTag, 9) < 9) {
        throw QuendraException("Error writing data");
    }
    file.WriteData(static_cast<std::int32_t>(body.size()));
    if (!body.empty() && file.Write(body.data(), static_cast<std::int64_t>(body.size())) <
                             static_cast<std::int64_t>(body.size())) {
        throw QuendraException("Error writing data");
    }
}

PluginInstance* DeSerializePluginRecord(BrixFiles::CFileBase& file, int blockSize, int sampleRate,
                                        bool keepSavedIds) {
    const auto type = static_cast<Quendra::EffectType>(Read<std::int32_t>(file));
    PluginInstance* instance = nullptr;
    const auto reader = CoreReaders().find(type);
    if (reader != CoreReaders().end()) {
        instance = reader->second(file, type, blockSize, sampleRate);
    } else if (type == Quendra::EffectType::DirectX && LegacyReader() != nullptr) {
        instance = LegacyReader()(file, blockSize, sampleRate);
    }
    if (instance == nullptr) {
        return nullptr;
    }
    try {
        instance->DeSerializeCommon(file, type, keepSavedIds);
    } catch (const QuendraException&) {
        // A plug-in that could not be loaded left its own state unread, so
        // the common record may not parse; the placeholder still keeps the
        // whole record and writes it back.
        if (!instance->IsMissingOrInError()) {
            instance->Release();
            throw;
        }
    }
    return instance;
}

PluginInstance* DeSerializePluginChunk(BrixFiles::CFileBase& file, int blockSize, int sampleRate) {
    char tag[9];
    std::int32_t size = 0;
    if (file.Read(tag, 9) < 9 || file.Read(&size, 4) < 4) {
        return nullptr;
    }
    if (size <= 0 || size > file.GetSizeLeft()) {
        return nullptr;
    }
    if (std::memcmp(tag, kChunkTag, 9) != 0) {
        file.Seek(size, BrixFiles::kSeekCurrent);
        return nullptr;
    }
    std::vector<char> body(static_cast<std::size_t>(size));
    if (file.Read(body.data(), size) < size) {
        return nullptr;
    }
    BrixFiles::CMemoryFile memory;
    memory.Assign(body.data(), size);
    PluginInstance* instance = nullptr;
    try {
        instance = DeSerializePluginRecord(memory, blockSize, sampleRate, true);
    } catch (const QuendraException&) {
        return nullptr;
    }
    if (instance != nullptr && instance->IsMissingOrInError()) {
        instance->SetSavedStateBytes(std::move(body));
    }
    return instance;
}

} // namespace Quendra::PluginCore

using namespace Quendra::PluginCore;

std::vector<char> PluginInstance::SerializeCore() {
    throw QuendraException("Error saving: plug-in corrupted, try removing it first");
}

std::vector<char> PluginInstance::SerializeRecord() {
    const std::vector<char> core = SerializeCore();
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    if (!core.empty()) {
        file.Write(core.data(), static_cast<std::int64_t>(core.size()));
    }
    const auto bridged = static_cast<std::uint32_t>(RunningUnderBridge() ? 1 : 0);
    file.WriteData(std::int32_t{0});
    file.WriteData(static_cast<std::int32_t>(GetPreGain()));
    file.WriteData(static_cast<std::int32_t>(GetPostGain()));
    file.WriteData(static_cast<std::uint8_t>(bypass_.load() ? 1 : 0));
    file.WriteData(static_cast<std::int32_t>(currentPreset_));
    file.WriteData(static_cast<std::int32_t>(category_));
    WriteFixedText(file, soundName_, 60);
    file.WriteData(static_cast<std::uint32_t>(uniqueId_));
    WriteFixedText(file, samplerPresetName_, 100);
    file.WriteData(kXyMarker);
    file.WriteData(kExtensionMarker);
    const std::vector<char> zeros(kReservedZeros, 0);
    file.Write(zeros.data(), kReservedZeros);
    file.WriteData(kIsBridgedMagic);
    file.WriteData(bridged);
    file.WriteData(std::uint32_t{64});
    file.WriteData(kXyVersion);
    if (WantsXySerialization()) {
        file.WriteData(xyValues_[0]);
        file.WriteData(xyValues_[1]);
        SerializeGroup(file, currentXyGroup_);
        file.WriteData(xyValues_[2]);
    }
    file.WriteData(static_cast<std::int32_t>(xyList_.size()));
    for (std::int32_t value : xyList_) {
        file.WriteData(value);
    }
    file.WriteData(kExtensionVersion);
    automations_.Serialize(file);
    file.WriteData(carriedValue_);
    file.WriteData(static_cast<std::int8_t>(carriedFlag_ ? 1 : 0));
    file.WriteData(static_cast<std::int8_t>(docked_ ? 1 : 0));
    file.WriteData(static_cast<std::int32_t>(araArchive_.size()));
    if (!araArchive_.empty()) {
        file.Write(araArchive_.data(), static_cast<std::int64_t>(araArchive_.size()));
    }
    file.WriteData(kIsBridgedMagic);
    file.WriteData(bridged);
    file.WriteData(std::uint32_t{64});
    return file.ToVector<char>();
}

void PluginInstance::AdoptSavedUniqueId(std::int32_t id) {
    uniqueId_ = id;
    RaiseUniqueIdCounter(id);
}

void PluginInstance::DeSerializeCommon(BrixFiles::CFileBase& file, Quendra::EffectType type,
                                       bool keepSavedIds) {
    SkipOldEnvelopes(file);
    preGain_.store(Read<std::int32_t>(file));
    postGain_.store(Read<std::int32_t>(file));
    bypass_.store(Read<std::uint8_t>(file) != 0);
    currentPreset_ = Read<std::int32_t>(file);
    category_ = Read<std::int32_t>(file);
    soundName_ = ReadFixedText(file, 60);
    const auto savedId = static_cast<std::int32_t>(Read<std::uint32_t>(file));
    if (keepSavedIds) {
        AdoptSavedUniqueId(savedId);
    }
    samplerPresetName_ = ReadFixedText(file, 100);
    const auto xyMarker = Read<std::int32_t>(file);
    const auto extensionMarker = Read<std::int32_t>(file);
    SkipBytes(file, kReservedZeros + 12);
    if (category_ == 2) {
        SetCategory(2);
    }
    if (xyMarker == kXyMarker) {
        const auto version = Read<std::int32_t>(file);
        const bool wantsXy = type != Quendra::EffectType::DirectX && WantsXySerialization();
        if (version > 0) {
            if (version < 3 || wantsXy) {
                xyValues_[0] = Read<std::int32_t>(file);
                xyValues_[1] = Read<std::int32_t>(file);
                DeserializeGroup(file, currentXyGroup_);
                xyValues_[2] = Read<std::int32_t>(file);
            }
            if (version > 3) {
                const auto count = Read<std::int32_t>(file);
                if (count < 0 || count > file.GetSizeLeft() / 4) {
                    throw QuendraException("Error reading data");
                }
                xyList_.resize(static_cast<std::size_t>(count));
                for (auto& value : xyList_) {
                    value = Read<std::int32_t>(file);
                }
            }
        }
    } else {
        xyValues_[0] = 1;
    }
    if (extensionMarker == kExtensionMarker) {
        const auto version = Read<std::int32_t>(file);
        if (version >= 20) {
            automations_.DeSerialize(file);
            carriedValue_ = Read<std::int32_t>(file);
        }
        if (version >= 21) {
            carriedFlag_ = Read<std::int8_t>(file) != 0;
        }
        if (version >= 22) {
            docked_ = Read<std::int8_t>(file) != 0;
        }
        if (version >= 23) {
            const auto length = Read<std::int32_t>(file);
            if (length < 0 || length > file.GetSizeLeft()) {
                throw QuendraException("Error reading data");
            }
            araArchive_.resize(static_cast<std::size_t>(length));
            if (length > 0 && file.Read(araArchive_.data(), length) < length) {
                throw QuendraException("Error reading data");
            }
        }
    }
    SetHasEverBeenDirty();
}
