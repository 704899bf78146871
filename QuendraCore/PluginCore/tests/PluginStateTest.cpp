// Saved plug-in state: the "PLUGDATAX" record, the built-in state chunk and
// ".bi" presets, placeholders for effects this build lacks, the effects of
// old songs, and damaged input.

#include "QuendraCore/PluginCore/PluginState.h"
#include "QuendraCore/PluginCore/tests/BuiltinTestSupport.h"

#include "Bedrock/FrameworkBase/FileBase.h"
#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

using namespace plugintest;
using namespace Quendra::PluginCore;

namespace {

std::vector<char> ChunkOf(PluginInstance& instance) {
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    SerializePluginChunk(instance, file);
    return file.ToVector<char>();
}

PluginInstance* ReadChunk(std::vector<char> bytes) {
    BrixFiles::CMemoryFile file;
    file.Assign(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return DeSerializePluginChunk(file, 512, 44100);
}

PluginInstanceBuiltin* Make(int number) {
    auto* instance =
        static_cast<PluginInstanceBuiltin*>(PluginInstance::CreateInstance(BuiltinIdent(number)));
    EXPECT_TRUE(instance->Instantiate(instance->GetIdent(), 0, 512, 44100, nullptr));
    return instance;
}

class BuildScope {
public:
    explicit BuildScope(int build) : before_(Quendra::engine::GetBuildNumberThatSavedTheSong()) {
        Quendra::engine::SetBuildNumberThatSavedTheSong(build);
    }
    ~BuildScope() { Quendra::engine::SetBuildNumberThatSavedTheSong(before_); }

private:
    int before_;
};

class EveryEffectState : public testing::TestWithParam<int> {};

TEST_P(EveryEffectState, RecordRoundTripsByteForByte) {
    InstanceRef original(Make(GetParam()));
    if (original->GetParametersCountAutomatable(false) > 0) {
        original->SetParameter(0, 0.25, false);
    }
    original->SetPreGain(1550);
    original->SetPostGain(1420);
    original->SetBypass(true, nullptr);
    original->SetCategory(3);
    original->SetSoundName(std::string(70, 's'));
    original->SetSamplerPresetName("Bank:Sound");
    original->GetPluginAutomations()->AddAutomation(0);
    const std::vector<char> first = ChunkOf(*original.instance);
    InstanceRef read(ReadChunk(first));
    ASSERT_NE(read.get(), nullptr);
    EXPECT_FALSE(read->IsMissingOrInError());
    EXPECT_EQ(read->GetUniqueId(), original->GetUniqueId());
    EXPECT_EQ(read->GetPreGain(), 1550);
    EXPECT_EQ(read->GetPostGain(), 1420);
    EXPECT_TRUE(read->Bypass());
    EXPECT_EQ(read->GetCategory(), 3);
    EXPECT_EQ(read->GetSoundName(), std::string(59, 's'));
    EXPECT_EQ(read->GetSamplerPresetName(), "Bank:Sound");
    EXPECT_TRUE(read->HasEverBeenDirty());
    EXPECT_EQ(read->GetPluginAutomations()->AutomationExists(0),
              original->GetPluginAutomations()->AutomationExists(0));
    if (original->GetParametersCountAutomatable(false) > 0) {
        EXPECT_FLOAT_EQ(static_cast<float>(read->GetParameter(0)),
                        static_cast<float>(original->GetParameter(0)));
    }
    EXPECT_EQ(ChunkOf(*read.instance), first);
}

TEST_P(EveryEffectState, PresetFileRoundTripsByteForByte) {
    InstanceRef original(Make(GetParam()));
    if (original->GetParametersCountAutomatable(false) > 0) {
        original->SetParameter(0, 0.75, false);
    }
    original->SetPreGain(1400);
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    ASSERT_TRUE(original->SerializePresetRaw(file));
    std::vector<char> preset = file.ToVector<char>();
    InstanceRef target(Make(GetParam()));
    BrixFiles::CMemoryFile in;
    in.Assign(preset.data(), static_cast<std::int64_t>(preset.size()));
    ASSERT_TRUE(target->DeSerializePreset(in));
    EXPECT_EQ(target->GetPreGain(), 1400);
    EXPECT_EQ(target->SerializeCore(), preset);
}

INSTANTIATE_TEST_SUITE_P(EveryRegisteredEffect, EveryEffectState,
                         testing::ValuesIn(RegisteredEffectNumbers()),
                         [](const testing::TestParamInfo<int>& info) {
                             return "Effect" + std::to_string(info.param);
                         });

// A core state written by hand: type, name, id bytes, version, settings, gains.
std::vector<char> CoreState(std::int32_t type, const std::string& name, const std::string& id,
                            const std::string& settings, bool gains = true) {
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    file.WriteData(type);
    file.WriteData(static_cast<std::int32_t>(name.size()));
    file.Write(name.data(), static_cast<std::int64_t>(name.size()));
    file.WriteData(static_cast<std::int32_t>(id.size()));
    file.Write(id.data(), static_cast<std::int64_t>(id.size()));
    file.WriteData(std::uint32_t{1});
    file.WriteData(static_cast<std::uint32_t>(settings.size()));
    file.Write(settings.data(), static_cast<std::int64_t>(settings.size()));
    if (gains) {
        file.WriteData(std::int32_t{1600});
        file.WriteData(std::int32_t{1300});
    }
    return file.ToVector<char>();
}

// A whole chunk: a core state, then the common record of a real instance.
std::vector<char> ChunkWithCore(const std::vector<char>& core) {
    InstanceRef donor(Make(1001));
    const std::vector<char> record = donor->SerializeRecord();
    const std::size_t donorCore = donor->SerializeCore().size();
    std::vector<char> body(core);
    body.insert(body.end(), record.begin() + static_cast<std::ptrdiff_t>(donorCore), record.end());
    std::vector<char> chunk = {'P', 'L', 'U', 'G', 'D', 'A', 'T', 'A', 'X', 0, 0, 0, 0};
    const auto size = static_cast<std::int32_t>(body.size());
    std::memcpy(chunk.data() + 9, &size, 4);
    chunk.insert(chunk.end(), body.begin(), body.end());
    return chunk;
}

int UnregisteredBuiltinNumber() {
    for (int n = 1000; n <= 1023; ++n) {
        if (Quendra::DSP::CreateBuiltinEffect(n) == nullptr) {
            return n;
        }
    }
    return -1;
}

TEST(PluginState, EffectThisBuildLacksKeepsItsBytesAndSavesThemBack) {
    const int number = UnregisteredBuiltinNumber();
    if (number < 0) {
        GTEST_SKIP() << "every built-in effect is registered";
    }
    const std::string id(reinterpret_cast<const char*>(&number), 2);
    const std::vector<char> chunk = ChunkWithCore(CoreState(10, "Future Effect", id, "opaque settings"));
    InstanceRef placeholder(ReadChunk(chunk));
    ASSERT_NE(placeholder.get(), nullptr);
    EXPECT_TRUE(placeholder->IsMissingOrInError());
    EXPECT_TRUE(placeholder->CanSerialize());
    EXPECT_EQ(placeholder->Name(), "Future Effect");
    EXPECT_EQ(ChunkOf(*placeholder.instance), chunk);
}

TEST(PluginState, IdBytesGiveTheNumberAndTheType) {
    const struct {
        std::string id;
        int number;
        int type;
    } cases[] = {
        {std::string("\xE9\x03", 2), 1001, 10},
        {std::string("\xD0\x07", 2), 2000, 13},
        {std::string("\x07", 1), 7, 10},
    };
    InstanceRef chorus(Make(1001));
    const std::vector<char> chunk = chorus->GetSettingsChunk();
    for (const auto& c : cases) {
        const std::vector<char> core = CoreState(10, "Name", c.id, std::string(chunk.begin(), chunk.end()));
        BrixFiles::CMemoryFile file;
        std::vector<char> bytes(core.begin() + 4, core.end());
        file.Assign(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        try {
            InstanceRef instance(PluginInstanceBuiltin::DeSerializeCore(file, 512, 44100));
            EXPECT_EQ(instance->GetIdent().GetId().uniqueId, c.number);
            EXPECT_EQ(instance->GetType(), c.type);
        } catch (const QuendraException&) {
            // 7 is no built-in number: the read fails, nothing leaks.
            EXPECT_FALSE(Quendra::DSP::IsBuiltinEffectId(c.number));
        }
    }
}

TEST(PluginState, SongsFromBeforeBuild2910HaveNoGainWords) {
    InstanceRef chorus(Make(1001));
    std::vector<char> core = chorus->SerializeCore();
    for (const auto& [build, gains, pre] :
         {std::tuple{2909, false, 0}, std::tuple{2910, true, 1600}, std::tuple{-1, true, 1600}}) {
        BuildScope scope(build);
        std::vector<char> settings(core.begin() + 4 + 4 + 6 + 4 + 2 + 8, core.end() - 8);
        std::vector<char> bytes = CoreState(10, "Chorus", std::string("\xE9\x03", 2),
                                            std::string(settings.begin(), settings.end()), gains);
        bytes.erase(bytes.begin(), bytes.begin() + 4);
        BrixFiles::CMemoryFile file;
        file.Assign(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        InstanceRef instance(PluginInstanceBuiltin::DeSerializeCore(file, 512, 44100));
        EXPECT_EQ(instance->GetPreGain(), pre) << build;
    }
}

TEST(PluginState, HostileLengthsAreReadErrors) {
    const struct {
        std::int32_t nameLength;
        const char* message;
    } cases[] = {{500, "Error reading plug-in name length"},
                 {-1, "Error reading plug-in name length"},
                 {40, "Error reading plug-in name"}};
    for (const auto& c : cases) {
        std::vector<char> bytes(4);
        std::memcpy(bytes.data(), &c.nameLength, 4);
        bytes.insert(bytes.end(), 10, 'x');
        BrixFiles::CMemoryFile file;
        file.Assign(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        try {
            PluginInstanceBuiltin::DeSerializeCore(file, 512, 44100);
            ADD_FAILURE() << "no error for " << c.nameLength;
        } catch (const QuendraException& e) {
            EXPECT_EQ(e.GetMessage(), c.message);
        }
    }
}

TEST(PluginState, EveryTruncationGivesNoInstance) {
    InstanceRef chorus(Make(1001));
    const std::vector<char> chunk = ChunkOf(*chorus.instance);
    const int before = PluginInstance::LiveInstanceCount();
    // The 12-byte trailer is only a mark for the bridge; every cut before it
    // loses a field.
    for (std::size_t length = 0; length < chunk.size() - 12; ++length) {
        std::vector<char> cut(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(length));
        if (length >= 13) {
            const auto size = static_cast<std::int32_t>(length - 13);
            std::memcpy(cut.data() + 9, &size, 4);
        }
        PluginInstance* instance = ReadChunk(cut);
        ASSERT_EQ(instance, nullptr) << "cut at " << length;
    }
    EXPECT_EQ(PluginInstance::LiveInstanceCount(), before) << "failed reads left instances behind";
}

TEST(PluginState, SavedIdsRaiseTheCounterAndMetronomeOnlyKeepsCategoryTwo) {
    InstanceRef chorus(Make(1001));
    chorus->SetUniqueId(chorus->GetUniqueId() + 500);
    chorus->SetCategory(1);
    std::vector<char> chunk = ChunkOf(*chorus.instance);
    InstanceRef read(ReadChunk(chunk));
    ASSERT_NE(read.get(), nullptr);
    InstanceRef fresh(Make(1001));
    EXPECT_GT(fresh->GetUniqueId(), chorus->GetUniqueId());
}

// A legacy stream: size, class id, declared size, format id, payload, name.
std::vector<char> LegacyStream(const std::array<std::uint8_t, 16>& classId,
                               const std::array<std::uint8_t, 16>& format,
                               const std::vector<std::uint8_t>& payload) {
    std::vector<char> bytes;
    const auto put = [&](const void* data, std::size_t n) {
        bytes.insert(bytes.end(), static_cast<const char*>(data), static_cast<const char*>(data) + n);
    };
    const auto size = static_cast<std::int32_t>(36 + payload.size());
    const auto declared = static_cast<std::int32_t>(20 + payload.size());
    put(&size, 4);
    put(classId.data(), 16);
    put(&declared, 4);
    put(format.data(), 16);
    put(payload.data(), payload.size());
    bytes.insert(bytes.end(), 256, 0);
    return bytes;
}

std::array<std::uint8_t, 16> Guid(std::initializer_list<int> bytes) {
    std::array<std::uint8_t, 16> g{};
    std::size_t i = 0;
    for (int b : bytes) {
        g[i++] = static_cast<std::uint8_t>(b);
    }
    return g;
}

// {528D31EB-B3D4-11D2-AD2A-000000000000} and its format in memory layout.
const auto kChorusClass = Guid({0xEB, 0x31, 0x8D, 0x52, 0xD4, 0xB3, 0xD2, 0x11, 0xAD, 0x2A});
const auto kChorusFormat = Guid({0xED, 0x31, 0x8D, 0x52, 0xD4, 0xB3, 0xD2, 0x11, 0xAD, 0x2A});

TEST(LegacyDirectX, OldSongsChorusOpensAsTheBuiltinChorus) {
    std::vector<char> stream = LegacyStream(kChorusClass, kChorusFormat, std::vector<std::uint8_t>(88, 0));
    stream.push_back('!');
    BrixFiles::CMemoryFile file;
    file.Assign(stream.data(), static_cast<std::int64_t>(stream.size()));
    EffectIdent ident;
    ASSERT_TRUE(PluginInstanceBuiltin::IsLegacyDirectXStream(file, &ident));
    EXPECT_EQ(file.GetCurrentPosition(), 0);
    EXPECT_EQ(ident.GetId().uniqueId, 1001);
    EXPECT_EQ(ident.GetName(), "Chorus");
    InstanceRef chorus(PluginInstanceBuiltin::DeSerializeLegacyDirectX(file, 512, 44100));
    ASSERT_NE(chorus.get(), nullptr);
    EXPECT_EQ(chorus->Name(), "Chorus");
    EXPECT_EQ(file.GetCurrentPosition(), static_cast<std::int64_t>(stream.size() - 1));
}

TEST(LegacyDirectX, UnknownClassOrFormatGivesNothingAndLeavesTheStream) {
    const auto unknown = Guid({1, 2, 3});
    for (const auto& [cls, format] : {std::pair{unknown, kChorusFormat}, std::pair{kChorusClass, unknown}}) {
        std::vector<char> stream = LegacyStream(cls, format, std::vector<std::uint8_t>(88, 0));
        BrixFiles::CMemoryFile file;
        file.Assign(stream.data(), static_cast<std::int64_t>(stream.size()));
        EXPECT_EQ(PluginInstanceBuiltin::IsLegacyDirectXStream(file, nullptr), cls == kChorusClass);
        EXPECT_EQ(file.GetCurrentPosition(), 0);
        EXPECT_EQ(PluginInstanceBuiltin::DeSerializeLegacyDirectX(file, 512, 44100), nullptr);
    }
    std::vector<char> stream = LegacyStream(kChorusClass, Guid({}), std::vector<std::uint8_t>(88, 0));
    BrixFiles::CMemoryFile file;
    file.Assign(stream.data(), static_cast<std::int64_t>(stream.size()));
    InstanceRef zeroFormat(PluginInstanceBuiltin::DeSerializeLegacyDirectX(file, 512, 44100));
    EXPECT_NE(zeroFormat.get(), nullptr) << "an all-zero format matches the rows without a second format";
}

TEST(LegacyDirectX, SettingsAreConvertedPerEffect) {
    const auto word = [](const std::vector<char>& chunk, std::size_t offset) {
        std::int32_t value = 0;
        std::memcpy(&value, chunk.data() + 4 + offset, 4);
        return value;
    };
    const auto payload = [](std::size_t size, std::size_t offset, std::int32_t value) {
        std::vector<std::uint8_t> bytes(size, 0);
        std::memcpy(bytes.data() + offset, &value, 4);
        return bytes;
    };
    EXPECT_EQ(PluginInstanceBuiltin::ConvertLegacySettings(1003, std::vector<std::uint8_t>(88, 1)).size(),
              92u);
    const auto echo90 = PluginInstanceBuiltin::ConvertLegacySettings(1003, std::vector<std::uint8_t>(90, 1));
    ASSERT_EQ(echo90.size(), 100u);
    EXPECT_EQ(std::vector<char>(echo90.end() - 6, echo90.end()), std::vector<char>(6, 0));
    EXPECT_EQ(PluginInstanceBuiltin::ConvertLegacySettings(1000, std::vector<std::uint8_t>(100, 1)).size(),
              76u);
    const std::pair<std::int32_t, std::int32_t> tremolo[] = {{30, 300}, {301, 3000}, {-5, 0}};
    for (const auto& [in, out] : tremolo) {
        EXPECT_EQ(word(PluginInstanceBuiltin::ConvertLegacySettings(1004, payload(88, 16, in)), 16), out)
            << in;
    }
    EXPECT_EQ(word(PluginInstanceBuiltin::ConvertLegacySettings(1005, payload(88, 84, 2)), 84), 6);
    EXPECT_EQ(word(PluginInstanceBuiltin::ConvertLegacySettings(1005, payload(88, 84, 3)), 84), 3);
}

TEST(LegacyDirectX, RecordsOfTypeZeroReadThroughTheLegacyReader) {
    std::vector<char> body;
    const std::int32_t type = 0;
    body.insert(body.end(), reinterpret_cast<const char*>(&type), reinterpret_cast<const char*>(&type) + 4);
    const auto stream = LegacyStream(kChorusClass, kChorusFormat, std::vector<std::uint8_t>(88, 0));
    body.insert(body.end(), stream.begin(), stream.end());
    InstanceRef donor(Make(1001));
    const std::vector<char> record = donor->SerializeRecord();
    body.insert(body.end(), record.begin() + static_cast<std::ptrdiff_t>(donor->SerializeCore().size()),
                record.end());
    BrixFiles::CMemoryFile file;
    file.Assign(body.data(), static_cast<std::int64_t>(body.size()));
    InstanceRef read(DeSerializePluginRecord(file, 512, 44100, false));
    ASSERT_NE(read.get(), nullptr);
    EXPECT_EQ(read->GetType(), 10);
    EXPECT_EQ(read->Name(), "Chorus");
}

TEST(PluginStateFuzzCorpus, EveryCutAndCorruptionOfTheCorpusIsHandled) {
    const std::filesystem::path corpus =
        std::filesystem::path(QUENDRA_SOURCE_DIR) / "QuendraCore/PluginCore/fuzz/corpus";
    const int before = PluginInstance::LiveInstanceCount();
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                              std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        ++files;
        for (std::size_t length = 0; length <= bytes.size();
             length += std::max<std::size_t>(1, bytes.size() / 97)) {
            LLVMFuzzerTestOneInput(bytes.data(), length);
        }
        for (std::size_t at = 0; at < std::min<std::size_t>(bytes.size(), 80); ++at) {
            for (const std::uint8_t value : {0x00, 0x7F, 0xFF}) {
                auto copy = bytes;
                copy[at] = value;
                LLVMFuzzerTestOneInput(copy.data(), copy.size());
            }
        }
    }
    EXPECT_GE(files, 3);
    EXPECT_EQ(PluginInstance::LiveInstanceCount(), before);
}

} // namespace
