#include "QuendraCore/AudioFiles/tests/TestSupport.h"
#include "QuendraCore/SongModel/tests/Bytes.h"
#include "QuendraCore/TrackContent/TrackItemComposite.h"
#include "QuendraCore/TrackContent/tests/Parts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using songtest::Append;
using songtest::AppendString;
using trackcontent::MakePart;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Save(TrackItem& item) {
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    Quendra::SerializeChunkInfo chunk(&file, 1);
    item.Serialize(chunk);
    return file.ToVector<std::uint8_t>();
}

template <typename T = TrackItem>
std::unique_ptr<T> Load(Bytes bytes) {
    BrixFiles::CMemoryFile file;
    file.Assign(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    Quendra::DeSerializeChunkInfo chunk(&file, true);
    std::unique_ptr<Quendra::Serializable> object(Quendra::Serializable::DeSerializeItem(chunk));
    auto* typed = dynamic_cast<T*>(object.get());
    if (typed != nullptr) {
        object.release();
    }
    return std::unique_ptr<T>(typed);
}

// Writes a block: int64 length, int32 version, body.
Bytes Block(std::int32_t version, const Bytes& body) {
    Bytes out;
    Append<std::int64_t>(out, static_cast<std::int64_t>(12 + body.size()));
    Append<std::int32_t>(out, version);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes BaseBlock(std::int32_t classId) {
    Bytes body;
    Append<std::int32_t>(body, classId);
    Append<std::int32_t>(body, 1);
    return Block(1, body);
}

void AppendTime(Bytes& out, std::int64_t value) {
    Append<std::int64_t>(out, value);
    Append<std::int64_t>(out, 0);
}

// A TrackItem body of a given version for a part named "a.wav".
Bytes ItemBody(std::int32_t version, std::int64_t offsetSamples, std::int64_t multiValue,
               std::int32_t multiMode) {
    Bytes body;
    AppendString(body, "a.wav");
    AppendTime(body, offsetSamples);
    AppendTime(body, 300); // length
    body.push_back(1);     // locked
    AppendTime(body, 20);  // indent
    Append<std::int32_t>(body, 4);
    body.push_back(0);   // first flag
    AppendTime(body, 0); // remainder
    StreamingSpeedAndDirection speed(0, 1.0f);
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&speed);
    Bytes speedBytes(32, 0);
    std::memcpy(&speedBytes[0], raw, 16);
    speedBytes[16] = 1;
    std::memcpy(&speedBytes[20], &speed.cookedSpeed, 4);
    std::memcpy(&speedBytes[24], &speed.cookedPitch, 4);
    std::memcpy(&speedBytes[28], &speed.sampleRateRatio, 4);
    body.insert(body.end(), speedBytes.begin(), speedBytes.end());
    if (version >= 2) {
        Append<std::int32_t>(body, 77); // group id
        body.push_back(1);              // selected
    }
    if (version >= 5) {
        Append<std::int64_t>(body, multiValue);
        Append<std::int32_t>(body, multiMode);
    }
    return body;
}

// A TrackItemPart body up to `version`.
Bytes PartBody(std::int32_t version, std::int32_t uniqueId) {
    Bytes body;
    Append<std::int32_t>(body, 1);
    Append<float>(body, 5.0f);
    Append<std::int32_t>(body, 2);
    Append<float>(body, 6.0f);
    Append<std::int32_t>(body, -30); // volume
    Append<std::int32_t>(body, 1);   // muted
    AppendString(body, "note");
    Append<std::uint32_t>(body, 0xFF00FF00u);
    Append<std::int32_t>(body, 2); // take index
    if (version >= 2) {
        Append<std::int32_t>(body, 8);
        Append<std::int32_t>(body, 9);
    }
    if (version >= 3) {
        Append<std::int64_t>(body, 40);
        Append<std::int64_t>(body, 50);
    }
    if (version >= 4) {
        Append<std::int32_t>(body, 1);
        Append<std::int32_t>(body, 4);
    }
    if (version >= 5) {
        Append<std::int32_t>(body, 0);
        body.push_back(1);
    }
    if (version >= 6) {
        Append<std::int32_t>(body, 0); // the single tempo-follow flag
    }
    if (version >= 7) {
        Append<float>(body, 98.5f);
    }
    if (version >= 8) {
        Append<std::int32_t>(body, uniqueId);
    }
    if (version >= 9) {
        Append<std::int32_t>(body, 1);
        Append<std::int32_t>(body, 0);
    }
    if (version >= 10) {
        Append<float>(body, 12.5f);
        Append<std::int32_t>(body, 1);
    }
    return body;
}

Bytes PartBytes(std::int32_t itemVersion, std::int32_t partVersion, std::int32_t uniqueId = 3,
                std::int64_t multiValue = 1000, std::int32_t multiMode = 0) {
    Bytes out = BaseBlock(12);
    const Bytes item = Block(itemVersion, ItemBody(itemVersion, 1000, multiValue, multiMode));
    out.insert(out.end(), item.begin(), item.end());
    const Bytes part = Block(partVersion, PartBody(partVersion, uniqueId));
    out.insert(out.end(), part.begin(), part.end());
    return out;
}

TrackItemPart* FullPart() {
    TrackItemPart* part = MakePart(12345, 6789, 3, 1.5f, "/songs/take one.wav");
    part->SetIndent(222);
    part->SetLocked(true);
    part->SetGroupId(9);
    part->SetSelected(true);
    part->SetSpeedLengthRemainder(2);
    part->SetTranspose(-3.0f);
    part->SetCrossfade(Quendra::CrossfadeStart, Quendra::CrossfadeData(2, 441.0f));
    part->SetCrossfade(Quendra::CrossfadeEnd, Quendra::CrossfadeData(3, 882.0f));
    part->SetVolume(-45, ChannelPart(), false);
    part->SetIsMuted(true, ChannelPart());
    part->SetComments("keep this take");
    part->SetColor(0x00AABBCC);
    part->SetColorEnabled(true);
    part->SetTakeIndex(4);
    part->SetGhostSourceId(17);
    part->SetFadeIn(100, ChannelPart(), false);
    part->SetFadeOut(200, ChannelPart(), false);
    part->SetFadeCurve(FadeKind::Out, EnveloperIntepolation::slowEnd, ChannelPart());
    part->SetCustomBpm(97.0f, false);
    part->SetFollowGlobalBpmForOffset(false);
    part->SetPhaseAlignementOffsetRaw(33.0f);
    return part;
}

} // namespace

TEST(TrackItemSavedForm, PartRoundTripsByteForByte) {
    std::unique_ptr<TrackItemPart> part(FullPart());
    const Bytes saved = Save(*part);
    auto loaded = Load<TrackItemPart>(saved);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Save(*loaded), saved);
    EXPECT_EQ(loaded->GetName(), "/songs/take one.wav");
    EXPECT_EQ(loaded->GetOffset(), 12345);
    EXPECT_EQ(loaded->GetIndent(), 222);
    EXPECT_EQ(loaded->GetLength(), 6789);
    EXPECT_EQ(loaded->GetUniqueId(), part->GetUniqueId());
    EXPECT_EQ(loaded->GetComments(), "keep this take");
    EXPECT_EQ(loaded->GetCrossfade(Quendra::CrossfadeEnd), Quendra::CrossfadeData(3, 882.0f));
    EXPECT_EQ(loaded->GetFadeCurve(FadeKind::Out), EnveloperIntepolation::slowEnd);
    EXPECT_FLOAT_EQ(loaded->GetDirection().pitch, -3.0f);
    EXPECT_EQ(loaded->GetFileLengthCache(), -1);
    EXPECT_TRUE(loaded->GetPerPixelPartGainCache().empty());
}

TEST(TrackItemSavedForm, PartIsWrittenBlockByBlockInFieldOrder) {
    const Bytes expected = PartBytes(5, 10, 3);
    auto loaded = Load<TrackItemPart>(expected);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetOffset(), 1000);
    EXPECT_EQ(loaded->GetGroupId(), 77);
    EXPECT_TRUE(loaded->IsSelected());
    EXPECT_EQ(loaded->GetFadeOutRaw(), 50);
    EXPECT_EQ(loaded->GetFollowGlobalBpmForSpeedRaw(), 1);
    EXPECT_FALSE(loaded->GetFollowGlobalBpmForOffset());
    EXPECT_FLOAT_EQ(loaded->GetPhaseAlignementOffset(true), 12.5f);
    EXPECT_EQ(Save(*loaded), expected);
}

TEST(TrackItemSavedForm, ItemsInTickModeKeepTheirMusicalPosition) {
    auto loaded = Load<TrackItemPart>(PartBytes(5, 10, 3, 960, TimeUnitMulti::Ticks));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetOffsetMulti().GetMode(), TimeUnitMulti::Ticks);
    EXPECT_EQ(loaded->GetOffsetMulti().GetValue(), 960);
    EXPECT_EQ(loaded->GetOffsetTicks(), 960);
}

TEST(TrackItemSavedForm, OlderBlocksReadTheFieldsTheyHold) {
    auto v4 = Load<TrackItemPart>(PartBytes(4, 6));
    ASSERT_NE(v4, nullptr);
    EXPECT_EQ(v4->GetOffset(), 1000) << "below version 5 the offset comes from the sample value";
    EXPECT_EQ(v4->GetOffsetMulti().GetMode(), TimeUnitMulti::Samples);
    EXPECT_EQ(v4->GetFollowGlobalBpmForSpeedRaw(), 0) << "the single flag sets both";
    EXPECT_FALSE(v4->GetFollowGlobalBpmForOffset());
    EXPECT_FALSE(v4->HasCustomBpm());

    auto v1 = Load<TrackItemPart>(PartBytes(1, 1));
    ASSERT_NE(v1, nullptr);
    EXPECT_EQ(v1->GetGroupId(), -1);
    EXPECT_EQ(v1->GetGhostSourceId(), -1);
    EXPECT_EQ(v1->GetFadeInRaw(), 0);
    EXPECT_EQ(v1->GetTakeIndex(), 2);
}

TEST(TrackItemSavedForm, ReadIdsRaiseThePartCounterAboveThem) {
    const std::int32_t keep = TrackItemPart::lastPartItemUniqueId;
    for (const auto& [id, counter] : {std::pair{41, 42}, std::pair{5, 10}}) {
        TrackItemPart part;
        TrackItemPart::lastPartItemUniqueId = 10;
        Bytes bytes = PartBytes(5, 10, id);
        BrixFiles::CMemoryFile file;
        file.Assign(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        Quendra::DeSerializeChunkInfo chunk(&file, true);
        part.DeSerialize(chunk);
        EXPECT_EQ(part.GetUniqueId(), id);
        EXPECT_EQ(TrackItemPart::lastPartItemUniqueId, counter) << id;
    }
    TrackItemPart::lastPartItemUniqueId = std::max(keep, TrackItemPart::lastPartItemUniqueId);
}

TEST(TrackItemSavedForm, NewerBlocksAreReadAndTheirExtraFieldsSkipped) {
    Bytes newer = BaseBlock(12);
    Bytes item = ItemBody(5, 1000, 1000, 0);
    Append<std::int64_t>(item, 0x1234); // a field of a later version
    const Bytes itemBlock = Block(6, item);
    newer.insert(newer.end(), itemBlock.begin(), itemBlock.end());
    Bytes part = PartBody(10, 3);
    Append<std::int64_t>(part, 0x5678);
    const Bytes partBlock = Block(11, part);
    newer.insert(newer.end(), partBlock.begin(), partBlock.end());
    Bytes two = newer;
    two.insert(two.end(), newer.begin(), newer.end());

    BrixFiles::CMemoryFile file;
    file.Assign(two.data(), static_cast<std::int64_t>(two.size()));
    for (int i = 0; i < 2; ++i) {
        Quendra::DeSerializeChunkInfo chunk(&file, true);
        std::unique_ptr<Quendra::Serializable> object(Quendra::Serializable::DeSerializeItem(chunk));
        auto* loaded = dynamic_cast<TrackItemPart*>(object.get());
        ASSERT_NE(loaded, nullptr) << i;
        EXPECT_EQ(loaded->GetOffset(), 1000);
        EXPECT_EQ(loaded->GetVolume(), -30);
    }
    EXPECT_EQ(file.GetCurrentPosition(), static_cast<std::int64_t>(two.size()));
}

TEST(TrackItemSavedForm, NestedBlocksReadWhileTheReverseFlagIsSet) {
    // Each level's header first, its base blocks inside it.
    const Bytes itemInner = ItemBody(5, 1000, 700, 0);
    Bytes itemLevel = BaseBlock(12);
    itemLevel.insert(itemLevel.end(), itemInner.begin(), itemInner.end());
    Bytes partLevel = Block(5, itemLevel);
    const Bytes partBody = PartBody(10, 3);
    partLevel.insert(partLevel.end(), partBody.begin(), partBody.end());
    const Bytes nested = Block(10, partLevel);

    std::unique_ptr<TrackItemPart> part(new TrackItemPart());
    BrixFiles::CMemoryFile file;
    Bytes copy = nested;
    file.Assign(copy.data(), static_cast<std::int64_t>(copy.size()));
    Quendra::DeSerializeChunkInfo chunk(&file, true);
    TrackItem::ReverseTrackItemDeserialization = true;
    EXPECT_NO_THROW(part->DeSerialize(chunk));
    TrackItem::ReverseTrackItemDeserialization = false;
    EXPECT_EQ(part->GetOffset(), 700);
    EXPECT_EQ(part->GetVolume(), -30);
    EXPECT_EQ(file.GetCurrentPosition(), static_cast<std::int64_t>(nested.size()));
}

TEST(TrackItemSavedForm, ContainersRoundTripWithNestedAndEmptyContainers) {
    TrackItemComposite outer("track");
    outer.AddItem(FullPart());
    auto* inner = new TrackItemComposite();
    inner->AddItem(MakePart(5, 10));
    outer.AddItem(inner);
    outer.AddItem(new TrackItemComposite());
    const Bytes saved = Save(outer);
    auto loaded = Load<TrackItemComposite>(saved);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetItemCount(), 3);
    EXPECT_EQ(loaded->GetName(), "track");
    EXPECT_EQ(loaded->GetItem(1)->GetComposite()->GetItemCount(), 1);
    EXPECT_EQ(loaded->GetItem(2)->GetComposite()->GetItemCount(), 0);
    EXPECT_EQ(Save(*loaded), saved);
}

TEST(TrackItemSavedForm, DamagedDataThrowsWithoutCrashing) {
    TrackItemComposite outer("track");
    outer.AddItem(FullPart());
    outer.AddItem(MakePart(5, 10));
    const Bytes saved = Save(outer);
    for (std::size_t cut = 0; cut < saved.size(); ++cut) {
        Bytes shorter(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_THROW(Load<TrackItemComposite>(shorter), QuendraException) << cut;
    }

    // A count far beyond the data, and an item of an unknown class.
    const Bytes empty = Save(*std::make_unique<TrackItemComposite>());
    Bytes huge = empty;
    const std::size_t countAt = huge.size() - 4;
    const std::int32_t manyItems = 0x7FFFFFFF;
    std::memcpy(&huge[countAt], &manyItems, 4);
    EXPECT_THROW(Load<TrackItemComposite>(huge), QuendraException);

    Bytes unknown = Save(outer);
    // The first item's base block holds its class id right after its header.
    const Bytes outerHead = Save(*std::make_unique<TrackItemComposite>("track"));
    const std::size_t firstItem = outerHead.size();
    const std::int32_t strange = 9999;
    std::memcpy(&unknown[firstItem + 12], &strange, 4);
    EXPECT_THROW(Load<TrackItemComposite>(unknown), QuendraException);

    // A string count larger than the stream.
    Bytes longName = Save(*std::unique_ptr<TrackItemPart>(MakePart(0, 10)));
    const std::size_t nameAt = 20 + 12;
    const std::int32_t bigCount = 1 << 30;
    std::memcpy(&longName[nameAt], &bigCount, 4);
    EXPECT_THROW(Load<TrackItemPart>(longName), QuendraException);
}

TEST(StreamingSpeedSavedForm, FullAndShortFormsHoldTheirFields) {
    StreamingSpeedAndDirection speed(1, 1.25f);
    speed.pitch = 2.0f;
    speed.transposeMode = Quendra::TransposeRepitch;
    speed.sampleRateRatio = 0.5f;
    speed.CookSpeedAndTranspose();
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    speed.SerializeAll(file);
    EXPECT_EQ(file.GetLength(), 32);
    speed.Serialize(file);
    EXPECT_EQ(file.GetLength(), 48);
    file.Seek(0, BrixFiles::kSeekBegin);
    StreamingSpeedAndDirection full;
    full.DeSerializeAll(file);
    EXPECT_TRUE(full.SameSettings(speed));
    EXPECT_EQ(full.cookedSpeed, speed.cookedSpeed);
    std::unique_ptr<StreamingSpeedAndDirection> brief(StreamingSpeedAndDirection::DeSerialize(file));
    EXPECT_EQ(brief->direction, 1);
    EXPECT_FALSE(brief->compensateSamplingFreq);
    EXPECT_NEAR(brief->cookedSpeed, 1.25 * std::pow(2.0, 2.0 / 12.0), 1e-5);
}

class LegacyPartRecord : public AudioFilesTest::TempDirTest {};

TEST_F(LegacyPartRecord, LengthIsLimitedByTheWholeFile) {
    const std::string path = PathOf("old.wav");
    ASSERT_TRUE(AudioFilesTest::WriteFile(path, AudioFilesTest::MakeFormat(1, 16, false, 44100),
                                          std::vector<std::uint8_t>(2400, 0)));
    std::unique_ptr<TrackItemPart> part(MakePart(3000, 1000, 0, 1.0f, path));
    part->SetIndent(500);
    part->SetLocked(true);
    const parte record = TrackItemToParte(part.get());
    EXPECT_EQ(record.offset, 3000u);
    EXPECT_EQ(record.indent, 500u);
    EXPECT_EQ(record.length, 1000);
    EXPECT_EQ(record.flags, 1u);
    std::unique_ptr<TrackItemPart> back(TrackItemFromParte(record, 3));
    EXPECT_EQ(back->GetLength(), 1000);
    EXPECT_EQ(back->GetIndent(), 500);
    EXPECT_EQ(back->GetZOrder(), -3);
    EXPECT_TRUE(back->IsLocked());

    part->SetLength(5000);
    EXPECT_EQ(TrackItemToParte(part.get()).length, 1200);

    std::unique_ptr<TrackItemPart> missing(MakePart(0, 777));
    EXPECT_EQ(TrackItemToParte(missing.get()).length, 777);
    const parte none = TrackItemToParte(nullptr);
    EXPECT_EQ(none.name[0], 0);
    EXPECT_EQ(none.length, 0);
}

TEST(TrackItemSavedForm, ContainersReadBackFromTheBufferTheyWereWrittenTo) {
    TrackItemComposite outer("written and read in place");
    outer.AddItem(FullPart());
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    outer.SerializeToFile(&file);
    file.Seek(0, BrixFiles::kSeekBegin);
    std::unique_ptr<Quendra::Serializable> back(Quendra::Serializable::DeSerializeItem(&file));
    auto* container = dynamic_cast<TrackItemComposite*>(back.get());
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->GetName(), "written and read in place");
    EXPECT_EQ(container->GetItem(0)->GetWavefile()->GetComments(), "keep this take");
}
