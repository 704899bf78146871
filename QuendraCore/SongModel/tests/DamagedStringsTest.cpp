#include "Fakes.h"

#include "Bedrock/FrameworkBase/tests/HeapProbe.h"
#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"
#include "QuendraCore/SongModel/EffectIdent.h"
#include "QuendraCore/SongModel/Marker.h"
#include "QuendraCore/SongModel/ProgramVersionData.h"
#include "QuendraCore/SongModel/Surround.h"

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <memory>
#include <string>

using BrixFiles::CMemoryFile;

namespace {

// A saved record cut where one of its counted strings begins, followed by 7
// bytes declaring a 2 GiB string.
std::string CutAtStringAndDamage(const CMemoryFile& saved, const std::string& text) {
    const std::string bytes(reinterpret_cast<const char*>(saved.GetData()),
                            static_cast<std::size_t>(saved.GetLength()));
    const std::int32_t count = static_cast<std::int32_t>(text.size()) + 1;
    const std::string counted = std::string(reinterpret_cast<const char*>(&count), 4) + text;
    const std::size_t at = bytes.find(counted);
    if (at == std::string::npos) {
        ADD_FAILURE() << "the saved record does not hold " << text;
        return bytes;
    }
    return bytes.substr(0, at) + std::string("\xFF\xFF\xFF\x7F"
                                             "abc",
                                             7);
}

struct ReaderCase {
    const char* name;
    std::string text; // a counted string the writer puts in the record
    std::function<void(CMemoryFile&)> write;
    std::function<void(BrixFiles::CFileBase&)> read;
};

} // namespace

TEST(DamagedSongStrings, EveryReaderThrowsAndReservesNothingOnAHugeCount) {
    const ReaderCase cases[] = {
        {"plug-in identity", "Delay",
         [](CMemoryFile& file) {
             EffectIdent(Quendra::EffectType::Clap, "Delay", "com.maker.delay", 3).Serialize(file);
         },
         [](BrixFiles::CFileBase& file) { delete EffectIdent::DeSerialize(file); }},
        {"marker", "Intro",
         [](CMemoryFile& file) {
             CMarker marker(48000, 0x00FF8040);
             marker.name = "Intro";
             marker.SerializeToFile(&file);
         },
         [](BrixFiles::CFileBase& file) { delete Quendra::Serializable::DeSerializeItem(&file); }},
        {"surround type", "Quad",
         [](CMemoryFile& file) { SurroundType("Quad", std::list<SurroundSpeaker*>{}).Serialize(file); },
         [](BrixFiles::CFileBase& file) {
             SurroundType read("", std::list<SurroundSpeaker*>{});
             read.DeSerialize(file);
         }},
        {"program version", Quendra::ProgramServices::kVersion,
         [](CMemoryFile& file) { Quendra::SerializeProgramVersionData(&file, 1); },
         [](BrixFiles::CFileBase& file) {
             std::unique_ptr<Quendra::ProgramVersionData> data(
                 Quendra::DeSerializeProgramVersionData(&file, 1));
         }},
    };
    for (const ReaderCase& c : cases) {
        CMemoryFile saved;
        saved.Assign(nullptr, CMemoryFile::kNewWritable);
        c.write(saved);
        Quendra::Testing::HeapWatchingFile damaged(CutAtStringAndDamage(saved, c.text));
        EXPECT_THROW(c.read(damaged), QuendraException) << c.name;
        EXPECT_LT(damaged.PeakGrowth(), std::size_t{1} << 20) << c.name;
    }
}
