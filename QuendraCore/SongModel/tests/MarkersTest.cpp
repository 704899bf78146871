#include "Fakes.h"

#include "QuendraCore/SongModel/Marker.h"
#include "QuendraCore/SongModel/Song.h"

#include "Bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace songtest;
using BrixFiles::CMemoryFile;

namespace {

CMarker Sample() {
    CMarker marker(48000, 0x00FF8040);
    marker.firstText = "first";
    marker.name = "Intro";
    marker.thirdText = "third";
    marker.type = CMarker::SongStart;
    marker.attribute = 7;
    return marker;
}

std::vector<std::uint8_t> MarkerBody(std::int32_t version, bool withColour) {
    std::vector<std::uint8_t> body;
    AppendString(body, "first");
    AppendString(body, "Intro");
    AppendString(body, "third");
    body.push_back(1);
    Append<std::int64_t>(body, 48000);
    Append<std::int32_t>(body, 0);
    Append<std::int32_t>(body, 0);
    Append<std::int32_t>(body, 7);
    Append<std::int32_t>(body, 3);
    if (withColour) {
        Append<std::uint32_t>(body, 0x00FF8040);
    }
    std::vector<std::uint8_t> chunk;
    Append<std::int64_t>(chunk, static_cast<std::int64_t>(body.size() + 12));
    Append<std::int32_t>(chunk, version);
    chunk.insert(chunk.end(), body.begin(), body.end());
    return chunk;
}

std::vector<std::uint8_t> WholeMarker(const std::vector<std::uint8_t>& own) {
    std::vector<std::uint8_t> inner;
    Append<std::int64_t>(inner, 20);
    Append<std::int32_t>(inner, 1);
    Append<std::int32_t>(inner, 14);
    Append<std::int32_t>(inner, 2);
    inner.insert(inner.end(), own.begin(), own.end());
    std::vector<std::uint8_t> outer;
    Append<std::int64_t>(outer, static_cast<std::int64_t>(inner.size() + 12));
    Append<std::int32_t>(outer, 1);
    outer.insert(outer.end(), inner.begin(), inner.end());
    return outer;
}

} // namespace

TEST(Markers, SerializedFormMatchesGoldenBytesAndRoundTrips) {
    CMemoryFile file;
    file.Assign(nullptr, CMemoryFile::kNewWritable);
    CMarker written = Sample();
    written.SerializeToFile(&file);
    const auto golden = WholeMarker(MarkerBody(2, true));
    ASSERT_EQ(static_cast<std::size_t>(file.GetLength()), golden.size());
    EXPECT_EQ(0, std::memcmp(file.GetData(), golden.data(), golden.size()));

    file.Seek(0, BrixFiles::kSeekBegin);
    std::unique_ptr<Quendra::Serializable> read(Quendra::Serializable::DeSerializeItem(&file));
    auto* marker = dynamic_cast<CMarker*>(read.get());
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->name, "Intro");
    EXPECT_EQ(marker->firstText, "first");
    EXPECT_EQ(marker->thirdText, "third");
    EXPECT_EQ(marker->position, 48000);
    EXPECT_EQ(marker->type, CMarker::SongStart);
    EXPECT_EQ(marker->attribute, 7);
    EXPECT_EQ(marker->colour, 0x00FF8040u);
}

TEST(Markers, VersionOneChunkKeepsConstructedColour) {
    auto bytes = WholeMarker(MarkerBody(1, false));
    CMemoryFile file;
    file.Assign(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    CMarker marker(0, 0x123);
    marker.DeSerializeFromFile(&file);
    EXPECT_EQ(marker.colour, 0x123u);
    EXPECT_EQ(marker.name, "Intro");
    EXPECT_EQ(file.GetCurrentPosition(), static_cast<std::int64_t>(bytes.size()));
}

TEST(Markers, TruncatedChunkThrows) {
    auto bytes = WholeMarker(MarkerBody(2, true));
    bytes.resize(bytes.size() - 6);
    CMemoryFile file;
    file.Assign(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    EXPECT_THROW(delete Quendra::Serializable::DeSerializeItem(&file), QuendraException);
}

TEST(Markers, LegacyRecordKeepsTextsAndCutsPosition) {
    CMarker marker = Sample();
    marker.position = (std::int64_t{1} << 32) + 5;
    marker.name = std::string(300, 'n');
    const MarkerSerialize record = marker.Serialize();
    EXPECT_EQ(record.name[255], 0);
    const CMarker back = CMarker::DeSerialize(record);
    EXPECT_EQ(back.position, 5);
    EXPECT_EQ(back.name, std::string(255, 'n'));
    EXPECT_EQ(back.firstText, "first");
    EXPECT_EQ(back.thirdText, "third");
    EXPECT_EQ(back.colour, marker.colour);
    EXPECT_EQ(back.type, CMarker::Ordinary);
    EXPECT_EQ(back.attribute, 0);

    MarkerSerialize negative = record;
    negative.position = -20;
    EXPECT_EQ(CMarker::DeSerialize(negative).position, -20);
}

TEST(Markers, DisplayNameFallsBackToPosition) {
    Host host;
    CMarker marker(1234, 0);
    EXPECT_EQ(marker.GetNameForDisplay(), "Marker at 1234");
    marker.name = "Verse";
    EXPECT_EQ(marker.GetNameForDisplay(), "Verse");
}

TEST(SongMarkers, SpecialMarkersOnceAndUniquePositions) {
    Host host;
    Song song;
    song.AddMarker(500, "b", CMarker::Ordinary, 0, true);
    song.AddMarker(100, "a", CMarker::LoopStart, 0, false);
    song.AddMarker(300, "c", CMarker::LoopStart, 0, false);
    song.AddMarker(500, "d", CMarker::Ordinary, 0, true);
    EXPECT_EQ(song.GetMarkerList().size(), 2u);
    song.AddMarker(500, "e", CMarker::Ordinary, 0, false);
    std::vector<TimeUnit> positions;
    Quendra::Model::IteratorPtr<CMarker*> it(song.GetMarkers());
    for (; !it->IsDone(); it->Next()) {
        positions.push_back(it->CurrentItem()->position);
    }
    EXPECT_EQ(positions, (std::vector<TimeUnit>{300, 500, 500}));

    song.AddMarker(900, "end", CMarker::SongEnd, 0, false);
    song.TempoDefaults();
    ASSERT_EQ(song.GetMarkerList().size(), 1u);
    EXPECT_EQ(song.GetMarkerList()[0].type, CMarker::LoopStart);
}

TEST(SongMarkers, ConformRescalesMarkersAndTempoDefaults) {
    Host host;
    host.properties.rate = 44100;
    Song song;
    EXPECT_EQ(song.GetTempoMap().size(), 2u);
    song.AddMarker(44100, "", CMarker::Ordinary, 0, false);
    host.properties.rate = 48000;
    EXPECT_TRUE(song.ConformToCurrentSamplingFrequency());
    EXPECT_EQ(song.GetMarkerList()[0].position, 48000);
    EXPECT_FALSE(song.ConformToCurrentSamplingFrequency());
    EXPECT_EQ(song.GetMarkerList()[0].position, 48000);

    Quendra::Model::IteratorPtr<TempoChange*> tempos(song.GetRithms(TempoChange::Tempo));
    ASSERT_FALSE(tempos->IsDone());
    EXPECT_EQ(tempos->CurrentItem()->tempo, 120000);
    tempos->Next();
    EXPECT_TRUE(tempos->IsDone());
}
