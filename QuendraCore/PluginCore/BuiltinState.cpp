#include "Bedrock/FrameworkBase/FileBase.h"
#include "Bedrock/FrameworkBase/QuendraException.h"
#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"
#include "QuendraCore/PluginCore/PluginInstanceBuiltin.h"
#include "QuendraCore/PluginCore/PluginState.h"
#include "SignalCore/ChannelEQ/MultiBandDynEq.h"
#include "SignalCore/Dynamics/Compressor.h"
#include "SignalCore/EffectFramework/EffectFactory.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Name and id fields longer than this are damage.
constexpr std::int32_t kMaxNameBytes = 500;
// Settings chunks beyond what is left of the stream are damage.
constexpr std::uint32_t kStateVersion = 1;

std::string ReadCounted(BrixFiles::CFileBase& file, const char* lengthError, const char* textError) {
    std::int32_t length = 0;
    if (file.Read(&length, 4) < 4) {
        throw QuendraException(lengthError);
    }
    if (length < 0 || length >= kMaxNameBytes) {
        throw QuendraException(lengthError);
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    if (length > 0 && file.Read(text.data(), length) < length) {
        throw QuendraException(textError);
    }
    return text;
}

void WriteCounted(BrixFiles::CFileBase& file, const std::string& text) {
    file.WriteData(static_cast<std::int32_t>(text.size()));
    if (!text.empty() && file.Write(text.data(), static_cast<std::int64_t>(text.size())) <
                             static_cast<std::int64_t>(text.size())) {
        throw QuendraException("Error writing data");
    }
}

PluginInstance* ReadBuiltinCore(BrixFiles::CFileBase& file, Quendra::EffectType, int blockSize,
                                int sampleRate) {
    return PluginInstanceBuiltin::DeSerializeCore(file, blockSize, sampleRate);
}

PluginInstance* ReadLegacy(BrixFiles::CFileBase& file, int blockSize, int sampleRate) {
    return PluginInstanceBuiltin::DeSerializeLegacyDirectX(file, blockSize, sampleRate);
}

[[maybe_unused]] const bool registered = [] {
    Quendra::PluginCore::RegisterCoreStateReader(Quendra::EffectType::Builtin, ReadBuiltinCore);
    Quendra::PluginCore::RegisterCoreStateReader(Quendra::EffectType::BuiltinMidi, ReadBuiltinCore);
    Quendra::PluginCore::RegisterLegacyStateReader(ReadLegacy);
    return true;
}();

using Guid = std::array<std::uint8_t, 16>;

// A class id in the Windows memory layout (first three groups little-endian).
Guid WindowsGuid(const char* text) {
    Guid bytes{};
    Quendra::ClsidFromString(text, bytes);
    std::reverse(bytes.begin(), bytes.begin() + 4);
    std::reverse(bytes.begin() + 4, bytes.begin() + 6);
    std::reverse(bytes.begin() + 6, bytes.begin() + 8);
    return bytes;
}

struct LegacyRow {
    Guid classId;
    Guid firstFormat;
    Guid secondFormat;
    int number;
    const char* name;
};

const std::array<LegacyRow, 7>& LegacyRows() {
    static const std::array<LegacyRow, 7> rows = {{
        {WindowsGuid("{1ECD83F0-AFC3-11D2-AD16-000000000000}"),
         WindowsGuid("{1ECD83F2-AFC3-11D2-AD16-000000000000}"), Guid{}, 1004, "Tremolo"},
        {WindowsGuid("{528D31EB-B3D4-11D2-AD2A-000000000000}"),
         WindowsGuid("{528D31ED-B3D4-11D2-AD2A-000000000000}"), Guid{}, 1001, "Chorus"},
        {WindowsGuid("{FFAFCAC1-B146-11D2-AD1D-000000000000}"),
         WindowsGuid("{FFAFCAC4-B146-11D2-AD1D-000000000000}"), Guid{}, 1003, "Echo"},
        {WindowsGuid("{E86B9D61-ADBC-11D3-AFD4-9CD8B54C1163}"),
         WindowsGuid("{E86B9D63-ADBC-11D3-AFD4-9CD8B54C1163}"), Guid{}, 1005, "Pitch Shift"},
        {WindowsGuid("{23BC0041-1057-11D3-AE57-000000000000}"),
         WindowsGuid("{23BC0043-1057-11D3-AE57-000000000000}"), Guid{}, 1000, "Reverb"},
        {WindowsGuid("{DFECAC91-C33C-11D2-AD88-000000000000}"),
         WindowsGuid("{0DF289F7-C7BF-4D06-95E8-5457BFB32BE3}"),
         WindowsGuid("{DFECAC93-C33C-11D2-AD88-000000000000}"), 1002, "Compressor"},
        {WindowsGuid("{9CA119E8-0EC8-4D1F-8F29-03EE89613AA2}"),
         WindowsGuid("{8021C787-6D66-4316-A688-C2DD8FA0DC98}"),
         WindowsGuid("{B8F8FBE5-A0ED-4359-8717-FF9029362FBA}"), 1012, "Dynamic EQ"},
    }};
    return rows;
}

// One legacy stream as read: its row, settings format and payload.
struct LegacyDxStream {
    const LegacyRow* row = nullptr;
    Guid format{};
    std::vector<std::uint8_t> raw;
    std::size_t payloadOffset = 0;
    std::size_t payloadLength = 0;
    const char* error = nullptr;
};

LegacyDxStream ReadLegacyDxStream(BrixFiles::CFileBase& file, bool peek) {
    LegacyDxStream stream;
    const std::int64_t start = file.GetCurrentPosition();
    bool whole = false;
    std::int32_t size = 0;
    Guid classId{};
    if (file.Read(&size, 4) < 4) {
        stream.error = "Error reading legacy DirectX plug-in data size";
    } else if (size < 16 || file.Read(classId.data(), 16) < 16) {
        stream.error = "Error reading legacy DirectX plug-in data";
    } else {
        whole = true;
        for (const LegacyRow& row : LegacyRows()) {
            if (row.classId == classId) {
                stream.row = &row;
                break;
            }
        }
    }
    if (stream.row != nullptr) {
        const std::int64_t rest = static_cast<std::int64_t>(size) - 16;
        if (rest > file.GetSizeLeft()) {
            stream.error = "Error reading legacy DirectX plug-in data";
        } else {
            stream.raw.assign(classId.begin(), classId.end());
            stream.raw.resize(static_cast<std::size_t>(size));
            char name[256];
            if (file.Read(stream.raw.data() + 16, rest) < rest) {
                stream.error = "Error reading legacy DirectX plug-in data";
            } else if (file.Read(name, 256) < 256) {
                stream.error = "Error reading legacy DirectX plug-in name";
            } else if (size < 36) {
                stream.error = "Error reading legacy DirectX plug-in data";
            } else {
                std::int32_t declared = 0;
                std::memcpy(&declared, stream.raw.data() + 16, 4);
                std::memcpy(stream.format.data(), stream.raw.data() + 20, 16);
                stream.payloadOffset = 36;
                stream.payloadLength = static_cast<std::size_t>(size - 36);
                if (declared >= 20 && static_cast<std::size_t>(declared - 20) < stream.payloadLength) {
                    stream.payloadLength = static_cast<std::size_t>(declared - 20);
                }
            }
        }
    }
    if (peek || stream.row == nullptr || !whole) {
        file.Seek(start, BrixFiles::kSeekBegin);
    }
    return stream;
}

EffectIdent LegacyIdent(const LegacyRow& row) {
    EffectIdent ident;
    ident.SetType(Quendra::EffectType::Builtin);
    ident.SetName(row.name);
    ident.GetId().uniqueId = row.number;
    return ident;
}

// The settings chunk of the built-in effect that replaces a legacy one:
// four zero bytes, then the legacy record padded or cut to the effect's size.
std::vector<char> ConvertLegacyPayload(int number, const std::uint8_t* payload, std::size_t length) {
    std::size_t size = 88;
    if (number == 1000) {
        size = 72;
    } else if (number == 1003) {
        size = 96;
    }
    std::vector<std::uint8_t> buffer(size, 0);
    std::memcpy(buffer.data(), payload, std::min(length, size));
    const auto word = [&](std::size_t offset) -> std::int32_t& {
        return *reinterpret_cast<std::int32_t*>(buffer.data() + offset);
    };
    if (number == 1005 && word(84) == 2) {
        word(84) = 6;
    }
    if (number == 1004) {
        for (std::size_t offset : {std::size_t{16}, std::size_t{20}}) {
            const std::int32_t value = word(offset);
            word(offset) = value > 300 ? 3000 : std::max(value * 10, 0);
        }
    }
    if (number == 1003 && length == 88) {
        buffer.resize(88);
    }
    std::vector<char> chunk(4, 0);
    chunk.insert(chunk.end(), buffer.begin(), buffer.end());
    return chunk;
}

} // namespace

std::vector<char> PluginInstanceBuiltin::SerializeCore() {
    if (!GetEffect()) {
        return PluginInstance::SerializeCore();
    }
    std::lock_guard<std::recursive_mutex> guard(ProcessingLock());
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    file.WriteData(static_cast<std::int32_t>(GetType()));
    WriteCounted(file, GetIdent().GetName());
    WriteCounted(file, GetIdent().GetId().GetVstIdString());
    file.WriteData(kStateVersion);
    const std::vector<char> settings = GetSettingsChunk();
    file.WriteData(static_cast<std::uint32_t>(settings.size()));
    if (!settings.empty()) {
        file.Write(settings.data(), static_cast<std::int64_t>(settings.size()));
    }
    file.WriteData(static_cast<std::int32_t>(GetPreGain()));
    file.WriteData(static_cast<std::int32_t>(GetPostGain()));
    return file.ToVector<char>();
}

PluginInstanceBuiltin* PluginInstanceBuiltin::DeSerializeCore(BrixFiles::CFileBase& file, int blockSize,
                                                              int sampleRate) {
    const std::string name =
        ReadCounted(file, "Error reading plug-in name length", "Error reading plug-in name");
    const std::string id = ReadCounted(file, "Error reading plug-in ID length", "Error reading plug-in ID");
    std::int32_t number = 0;
    std::memcpy(&number, id.data(), std::min<std::size_t>(id.size(), 4));
    EffectIdent ident;
    ident.SetType(number == 2000 || number == 2001 ? Quendra::EffectType::BuiltinMidi
                                                   : Quendra::EffectType::Builtin);
    ident.SetName(name);
    ident.GetId().uniqueId = number;
    auto* instance = static_cast<PluginInstanceBuiltin*>(PluginInstance::CreateInstance(ident));
    if (instance == nullptr) {
        throw QuendraException("Error creating plug-in instance");
    }
    try {
        std::uint32_t version = 0;
        file.ReadData(version);
        std::uint32_t length = 0;
        file.ReadData(length);
        if (length > file.GetSizeLeft()) {
            throw QuendraException("Error reading plug-in data");
        }
        std::vector<char> settings(length);
        if (length > 0 && file.Read(settings.data(), length) < length) {
            throw QuendraException("Error reading plug-in data");
        }
        std::int32_t pre = 0;
        std::int32_t post = 0;
        const int build = Quendra::engine::GetBuildNumberThatSavedTheSong();
        if (build >= 2910 || build == -1) {
            if (file.Read(&pre, 4) < 4) {
                throw QuendraException("Error reading plug-in preGain data");
            }
            if (file.Read(&post, 4) < 4) {
                throw QuendraException("Error reading plug-in postGain data");
            }
        }
        if (!instance->Instantiate(ident, 1, blockSize, sampleRate, nullptr)) {
            if (!Quendra::DSP::IsBuiltinEffectId(number)) {
                throw QuendraException("");
            }
            // A built-in effect this build does not have: a placeholder
            // that keeps the saved bytes and writes them back.
        } else {
            instance->SetSettingsChunk(std::move(settings));
        }
        instance->SetPreGain(pre);
        instance->SetPostGain(post);
        return instance;
    } catch (...) {
        instance->Release();
        throw;
    }
}

bool PluginInstanceBuiltin::IsLegacyDirectXStream(BrixFiles::CFileBase& file, EffectIdent* ident) {
    const LegacyDxStream stream = ReadLegacyDxStream(file, true);
    if (stream.row != nullptr && ident != nullptr) {
        *ident = LegacyIdent(*stream.row);
    }
    return stream.row != nullptr;
}

PluginInstanceBuiltin* PluginInstanceBuiltin::DeSerializeLegacyDirectX(BrixFiles::CFileBase& file,
                                                                       int blockSize, int sampleRate) {
    const LegacyDxStream stream = ReadLegacyDxStream(file, false);
    if (stream.error != nullptr) {
        throw QuendraException(stream.error);
    }
    if (stream.row == nullptr) {
        return nullptr;
    }
    const LegacyRow& row = *stream.row;
    if (stream.format != row.firstFormat && stream.format != row.secondFormat) {
        return nullptr;
    }
    const EffectIdent ident = LegacyIdent(row);
    auto* instance = static_cast<PluginInstanceBuiltin*>(PluginInstance::CreateInstance(ident));
    if (instance == nullptr || !instance->Instantiate(ident, 1, blockSize, sampleRate, nullptr)) {
        if (instance != nullptr) {
            instance->Release();
        }
        throw QuendraException("");
    }
    const std::uint8_t* payload = stream.raw.data() + stream.payloadOffset;
    if (row.number == 1002) {
        if (auto* compressor = dynamic_cast<Quendra::DSP::Compressor*>(instance->GetEffect())) {
            compressor->SetSettingsFromLegacyDirectX(payload, stream.payloadLength);
        }
    } else if (row.number == 1012) {
        Quendra::DSP::SetMultiBandDynEqFromLegacyDirectX(
            instance->GetEffect(), stream.format == row.secondFormat, reinterpret_cast<const char*>(payload),
            stream.payloadLength);
    } else {
        instance->SetSettingsChunk(ConvertLegacyPayload(row.number, payload, stream.payloadLength));
    }
    return instance;
}

std::vector<char> PluginInstanceBuiltin::ConvertLegacySettings(int number,
                                                               const std::vector<std::uint8_t>& payload) {
    return ConvertLegacyPayload(number, payload.data(), payload.size());
}

bool PluginInstanceBuiltin::SerializePresetRaw(BrixFiles::CFileBase& file) {
    const std::vector<char> chunk = SerializeCore();
    return file.Write(chunk.data(), static_cast<std::int64_t>(chunk.size())) ==
           static_cast<std::int64_t>(chunk.size());
}

bool PluginInstanceBuiltin::DeSerializePreset(BrixFiles::CFileBase& file) {
    std::int32_t type = 0;
    if (file.Read(&type, 4) < 4) {
        throw QuendraException("Error reading plug-in name type");
    }
    PluginInstanceBuiltin* temporary = DeSerializeCore(file, 0, 0);
    if (temporary == nullptr) {
        return false;
    }
    if (temporary->GetEffect() != nullptr) {
        SetSettingsChunk(temporary->GetSettingsChunk());
    }
    SetPreGain(temporary->GetPreGain());
    SetPostGain(temporary->GetPostGain());
    temporary->Release();
    return true;
}
