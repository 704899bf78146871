// libFuzzer entry for the plug-in state readers: the input is read as a
// "PLUGDATAX" chunk, as a bare record and as a ".bi" preset; whatever comes
// back is saved again. The unit tests replay the saved corpus.

#include "Bedrock/FrameworkBase/FileBase.h"
#include "Bedrock/FrameworkBase/QuendraException.h"
#include "QuendraCore/PluginCore/PluginInstanceBuiltin.h"
#include "QuendraCore/PluginCore/PluginState.h"

#include <cstdint>
#include <vector>

namespace {

void SaveAgain(PluginInstance* instance) {
    if (instance == nullptr) {
        return;
    }
    try {
        BrixFiles::CMemoryFile out;
        out.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
        Quendra::PluginCore::SerializePluginChunk(*instance, out);
    } catch (const QuendraException&) {
    }
    instance->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    {
        BrixFiles::CMemoryFile file;
        file.Assign(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        SaveAgain(Quendra::PluginCore::DeSerializePluginChunk(file, 512, 44100));
    }
    if (bytes.size() > 13) {
        BrixFiles::CMemoryFile file;
        file.Assign(bytes.data() + 13, static_cast<std::int64_t>(bytes.size() - 13));
        try {
            SaveAgain(Quendra::PluginCore::DeSerializePluginRecord(file, 512, 44100, false));
        } catch (const QuendraException&) {
        }
    }
    {
        BrixFiles::CMemoryFile file;
        file.Assign(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        try {
            EffectIdent ident;
            if (PluginInstanceBuiltin::IsLegacyDirectXStream(file, &ident)) {
                SaveAgain(PluginInstanceBuiltin::DeSerializeLegacyDirectX(file, 512, 44100));
            }
        } catch (const QuendraException&) {
        }
    }
    return 0;
}
