// Scan records and the scan-data file: the binary form, the reading rules for
// records written before the last fields existed, names, kinds and types.

#include "QuendraCore/PluginCore/ScanData.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

vst_runtime_info Sample(const std::string& name) {
    vst_runtime_info info;
    info.name = name;
    info.path = "/usr/lib/vst3/" + name + ".vst3";
    info.id = "{01234567-89AB-CDEF-0123-456789ABCDEF}";
    info.vendor = "Vendor";
    info.instrumentKind = 1;
    info.productName = name + " product";
    info.subPath = "sub";
    info.category = 4;
    info.fileTime = 133000000000000000;
    info.pluginVersion = 7;
    info.delay = 64;
    info.inputs = 2;
    info.outputs = 6;
    info.reserved[10] = 0xAB;
    info.sdkVersion = 3700;
    info.classIndex = 2;
    info.pluginsInModule = 3;
    info.subCategory = "Fx|Instrument";
    info.subPluginId = 11;
    info.architecture = 2;
    info.canSendMidi = true;
    return info;
}

std::vector<char> Bytes(const vst_runtime_info& info) {
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    info.Serialize(file);
    return file.ToVector<char>();
}

std::unique_ptr<vst_runtime_info> Read(std::vector<char> bytes) {
    BrixFiles::CMemoryFile file;
    file.Assign(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return vst_runtime_info::DeSerialize(file);
}

TEST(ScanRecord, EveryFieldRoundTrips) {
    const vst_runtime_info original = Sample("Synth");
    const auto read = Read(Bytes(original));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(Bytes(*read), Bytes(original));
    EXPECT_EQ(read->reserved[10], 0xAB);
    EXPECT_EQ(read->subPluginId, 11);
    EXPECT_TRUE(read->canSendMidi);
    EXPECT_EQ(read->ToString(), original.ToString());
}

TEST(ScanRecord, RecordsWithoutTheLastFieldsReadWithTheirDefaults) {
    vst_runtime_info original = Sample("Old");
    std::vector<char> bytes = Bytes(original);
    // Drop fields 19 and 20 (8 bytes before the MIDI byte) and fix the size.
    bytes.erase(bytes.end() - 9, bytes.end() - 1);
    const auto size = static_cast<std::int32_t>(bytes.size() - 13);
    std::memcpy(bytes.data() + 9, &size, 4);
    const auto read = Read(bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->subPluginId, -1);
    EXPECT_EQ(read->architecture, 0);
    EXPECT_EQ(read->subCategory, "Fx|Instrument");
}

TEST(ScanRecord, DamageGivesNoRecord) {
    const std::vector<char> bytes = Bytes(Sample("Cut"));
    for (std::size_t length :
         {std::size_t{0}, std::size_t{5}, std::size_t{13}, std::size_t{40}, bytes.size() - 230}) {
        EXPECT_EQ(Read(std::vector<char>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length))),
                  nullptr)
            << length;
    }
    std::vector<char> otherTag = bytes;
    otherTag[0] = 'X';
    EXPECT_EQ(Read(otherTag), nullptr);
}

TEST(ScanRecord, NamesKindsAndTypes) {
    vst_runtime_info info;
    info.name = "Plug";
    const struct {
        std::int32_t sdk;
        std::int32_t architecture;
        const char* display;
        Quendra::EffectType type;
    } cases[] = {
        {300, 2, "Plug [VST3]", Quendra::EffectType::Vst3},
        {299, 1, "Plug [32 bit]", Quendra::EffectType::Vst2},
        {0, 0, "Plug [32 bit]", Quendra::EffectType::Vst2},
        {-1, 2, "Plug", Quendra::EffectType::Clap},
        {3700, -1, "Plug [VST3] [32 bit]", Quendra::EffectType::Vst3},
    };
    for (const auto& c : cases) {
        info.sdkVersion = c.sdk;
        info.architecture = c.architecture;
        EXPECT_EQ(info.GetName(false), c.display);
        EXPECT_EQ(info.GetName(true), "Plug");
        EXPECT_EQ(info.GetType(), c.type);
    }
    const struct {
        std::int32_t kind;
        bool alsoBoth;
        bool instrument;
    } kinds[] = {{0, true, false}, {1, false, true}, {2, false, false}, {2, true, true}, {256, false, true}};
    for (const auto& k : kinds) {
        info.instrumentKind = k.kind;
        EXPECT_EQ(info.IsInstrument(k.alsoBoth), k.instrument) << k.kind;
    }
    info.id.clear();
    EXPECT_NE(info.ToString().find("ID: Empty - plugin will not be available\n"), std::string::npos);
}

class ScanFile : public testing::Test {
protected:
    void TearDown() override { std::filesystem::remove(path); }
    std::string path = (std::filesystem::temp_directory_path() /
                        ("quendra-scan-" + std::to_string(::getpid()) + "-" +
                         testing::UnitTest::GetInstance()->current_test_info()->name() + ".dat"))
                           .string();
};

TEST_F(ScanFile, LoadsCurrentVersionAndStopsAtTheFirstDamagedRecord) {
    save_vst_file(path, {Sample("A"), Sample("B"), Sample("C")});
    std::vector<vst_runtime_info> list;
    ASSERT_TRUE(load_vst_file(path, list));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].name, "B");

    // Damage the second record's tag.
    std::vector<char> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::size_t first = Bytes(Sample("A")).size();
    bytes[8 + first] = 'Z';
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    list.clear();
    ASSERT_TRUE(load_vst_file(path, list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "A");
}

TEST_F(ScanFile, OtherVersionsAndMissingFilesCountAsEmpty) {
    std::vector<vst_runtime_info> list;
    EXPECT_FALSE(load_vst_file(path, list));
    {
        std::ofstream out(path, std::ios::binary);
        const std::int32_t header[2] = {10005, 1};
        out.write(reinterpret_cast<const char*>(header), sizeof header);
    }
    EXPECT_FALSE(load_vst_file(path, list));
    EXPECT_TRUE(list.empty());
}

} // namespace
