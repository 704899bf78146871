// Saved forms of track items and containers, and the legacy part record.

#include "QuendraCore/AudioFiles/FileWave.h"
#include "QuendraCore/TrackContent/SavedForm.h"
#include "QuendraCore/TrackContent/TrackItemComposite.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

namespace Quendra::SavedForm {

std::string ReadString(BrixFiles::CFileBase& file) {
    std::int32_t count = 0;
    file.ReadData(count);
    const std::vector<std::uint8_t> bytes = ReadBytesChecked(file, count);
    const auto zero = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return std::string(bytes.begin(), zero);
}

std::vector<std::uint8_t> ReadBytesChecked(BrixFiles::CFileBase& file, std::int32_t count) {
    constexpr std::int32_t kPiece = 64 * 1024;
    std::vector<std::uint8_t> bytes;
    std::int32_t left = count;
    while (left > 0) {
        const std::int32_t piece = std::min(left, kPiece);
        const std::size_t at = bytes.size();
        bytes.resize(at + static_cast<std::size_t>(piece));
        if (file.Read(bytes.data() + at, piece) != piece) {
            throw QuendraException("Error reading data");
        }
        left -= piece;
    }
    return bytes;
}

void CheckCount(BrixFiles::CFileBase& file, std::int64_t count, std::int64_t minEntryBytes) {
    if (count < 0) {
        throw QuendraException("Error reading data");
    }
    // Streams that know their size reject impossible counts at once; the
    // others fail on the first short read.
    const std::int64_t left = file.GetSizeLeft();
    if (left > 0 && count > left / std::max<std::int64_t>(minEntryBytes, 1)) {
        throw QuendraException("Error reading data");
    }
}

void ReadItemLevel(DeSerializeChunkInfo& chunk, const std::function<void()>& readBase,
                   const std::function<void(BrixFiles::CFileBase&, std::int32_t)>& readBody) {
    if (TrackItem::ReverseTrackItemDeserialization) {
        DeSerializeChunkInfo own(chunk.file);
        own.ReadHeader();
        readBase();
        readBody(*own.file, own.version);
    } else {
        readBase();
        DeSerializeChunkInfo own(chunk.file);
        own.ReadHeader();
        readBody(*own.file, own.version);
    }
}

} // namespace Quendra::SavedForm

namespace {

using namespace Quendra::SavedForm;

constexpr std::int32_t kItemVersion = 5;
constexpr std::int32_t kPartVersion = 10;
constexpr std::int32_t kCompositeVersion = 1;

} // namespace

void TrackItem::Serialize(Quendra::SerializeChunkInfo& chunk) {
    Serializable::Serialize(chunk);
    Quendra::WriteNestedChunk(chunk.file, kItemVersion,
                              [this](Quendra::SerializeChunkInfo& block) { SerializeItemBody(*block.file); });
}

void TrackItem::DeSerialize(Quendra::DeSerializeChunkInfo& chunk) {
    ReadItemLevel(
        chunk, [this, &chunk] { Serializable::DeSerialize(chunk); },
        [this](BrixFiles::CFileBase& file, std::int32_t version) { DeSerializeItemBody(file, version); });
}

void TrackItem::SerializeItemBody(BrixFiles::CFileBase& file) {
    WriteString(file, name_);
    WriteTime(file, GetOffset());
    WriteTime(file, length_);
    WriteByteBool(file, locked_);
    WriteTime(file, indent_);
    file.WriteData(zOrder_);
    WriteByteBool(file, firstFlag_);
    WriteTime(file, speedRemainder_);
    direction_->SerializeAll(file);
    file.WriteData(groupId_);
    WriteByteBool(file, selected_);
    offset_.Serialize(file);
}

void TrackItem::DeSerializeItemBody(BrixFiles::CFileBase& file, std::int32_t version) {
    name_ = ReadString(file);
    const TimeUnit offsetSamples = ReadTime(file);
    length_ = ReadTime(file);
    locked_ = ReadByteBool(file);
    indent_ = ReadTime(file);
    file.ReadData(zOrder_);
    firstFlag_ = ReadByteBool(file);
    speedRemainder_ = ReadTime(file);
    direction_->DeSerializeAll(file);
    if (version >= 2) {
        file.ReadData(groupId_);
        selected_ = ReadByteBool(file);
    }
    if (version >= 5) {
        offset_.DeSerialize(file);
    } else {
        offset_ = TimeUnitMulti(TimeUnitMulti::Samples, offsetSamples);
    }
}

void TrackItemPart::Serialize(Quendra::SerializeChunkInfo& chunk) {
    TrackItem::Serialize(chunk);
    Quendra::WriteNestedChunk(chunk.file, kPartVersion,
                              [this](Quendra::SerializeChunkInfo& block) { SerializePartBody(*block.file); });
}

void TrackItemPart::DeSerialize(Quendra::DeSerializeChunkInfo& chunk) {
    ReadItemLevel(
        chunk, [this, &chunk] { TrackItem::DeSerialize(chunk); },
        [this](BrixFiles::CFileBase& file, std::int32_t version) { DeSerializePartBody(file, version); });
}

void TrackItemPart::SerializePartBody(BrixFiles::CFileBase& file) {
    file.WriteData(crossfade_[0]);
    file.WriteData(crossfade_[1]);
    file.WriteData(volume_);
    file.WriteData(muted_);
    WriteString(file, comments_);
    file.WriteData(colour_);
    file.WriteData(takeIndex_);
    file.WriteData(ghostSourceId_);
    file.WriteData(ghostTargetId_);
    file.WriteData<std::int64_t>(fadeIn_);
    file.WriteData<std::int64_t>(fadeOut_);
    file.WriteData(fadeInCurve_);
    file.WriteData(fadeOutCurve_);
    file.WriteData(followKey_);
    WriteByteBool(file, version5Flag_);
    file.WriteData(legacyFollowBpm_);
    file.WriteData(customBpm_);
    file.WriteData(uniqueId_);
    file.WriteData(followBpmForSpeed_);
    file.WriteData(followBpmForOffset_);
    file.WriteData(phaseAlignOffset_);
    file.WriteData(phaseAlignEnabled_);
}

void TrackItemPart::DeSerializePartBody(BrixFiles::CFileBase& file, std::int32_t version) {
    file.ReadData(crossfade_[0]);
    file.ReadData(crossfade_[1]);
    file.ReadData(volume_);
    file.ReadData(muted_);
    comments_ = ReadString(file);
    file.ReadData(colour_);
    file.ReadData(takeIndex_);
    if (version >= 2) {
        file.ReadData(ghostSourceId_);
        file.ReadData(ghostTargetId_);
    }
    if (version >= 3) {
        file.ReadData(fadeIn_);
        file.ReadData(fadeOut_);
    }
    if (version >= 4) {
        file.ReadData(fadeInCurve_);
        file.ReadData(fadeOutCurve_);
    }
    if (version >= 5) {
        file.ReadData(followKey_);
        version5Flag_ = ReadByteBool(file);
    }
    if (version >= 6) {
        file.ReadData(legacyFollowBpm_);
        followBpmForOffset_ = legacyFollowBpm_;
        followBpmForSpeed_ = legacyFollowBpm_;
    }
    if (version >= 7) {
        file.ReadData(customBpm_);
    }
    if (version >= 8) {
        file.ReadData(uniqueId_);
        if (uniqueId_ < std::numeric_limits<std::int32_t>::max()) {
            lastPartItemUniqueId = std::max(lastPartItemUniqueId, uniqueId_ + 1);
        }
    }
    if (version >= 9) {
        file.ReadData(followBpmForSpeed_);
        file.ReadData(followBpmForOffset_);
    }
    if (version >= 10) {
        file.ReadData(phaseAlignOffset_);
        file.ReadData(phaseAlignEnabled_);
    }
    fileLengthCache_ = -1;
}

void TrackItemComposite::Serialize(Quendra::SerializeChunkInfo& chunk) {
    TrackItem::Serialize(chunk);
    Quendra::WriteNestedChunk(chunk.file, kCompositeVersion,
                              [this, &chunk](Quendra::SerializeChunkInfo& block) {
                                  std::int32_t count = 0;
                                  for (TrackItem* item : items_) {
                                      count += item != nullptr ? 1 : 0;
                                  }
                                  block.file->WriteData(count);
                                  for (TrackItem* item : items_) {
                                      if (item != nullptr) {
                                          Quendra::SerializeChunkInfo itemChunk(block.file, chunk.version);
                                          itemChunk.detached = chunk.detached;
                                          item->Serialize(itemChunk);
                                      }
                                  }
                              });
}

void TrackItemComposite::DeSerialize(Quendra::DeSerializeChunkInfo& chunk) {
    ReadItemLevel(
        chunk, [this, &chunk] { TrackItem::DeSerialize(chunk); },
        [this](BrixFiles::CFileBase& file, std::int32_t) {
            std::int32_t count = 0;
            file.ReadData(count);
            // The smallest item is a base block and an item block.
            CheckCount(file, count, 24);
            for (std::int32_t i = 0; i < count; ++i) {
                Quendra::DeSerializeChunkInfo itemChunk(&file, true);
                std::unique_ptr<Serializable> object(Serializable::DeSerializeItem(itemChunk));
                auto* item = dynamic_cast<TrackItem*>(object.get());
                if (item == nullptr) {
                    // Without its own frame an unknown item cannot be
                    // skipped; reading on would misread what follows.
                    throw QuendraException("Unknown item in a parts container");
                }
                object.release();
                items_.push_back(item);
            }
        });
}

namespace {

// Limits a legacy record's length to the whole file the record names.
std::int32_t LegacyLength(const char* name, std::uint32_t recordIndent, TimeUnit requested) {
    std::string path(name, strnlen(name, 260));
    CFileWave file(1, path, CFileWave::kOpenRead);
    const TimeUnit fileLength =
        file.IsOpen() && !file.HasError() ? file.GetLengthSamples() : std::numeric_limits<TimeUnit>::max();
    const TimeUnit room =
        fileLength == std::numeric_limits<TimeUnit>::max() ? fileLength : fileLength - recordIndent;
    const TimeUnit stored = requested == -1 || requested > room ? room : requested;
    return static_cast<std::int32_t>(static_cast<std::uint64_t>(stored) & 0xFFFFFFFFu);
}

} // namespace

parte TrackItemToParte(TrackItem* item) {
    parte record;
    std::memset(&record, 0, sizeof record);
    if (item == nullptr) {
        return record;
    }
    const std::string name = item->GetName();
    std::memcpy(record.name, name.data(), std::min<std::size_t>(name.size(), sizeof record.name));
    record.offset = static_cast<std::uint32_t>(item->GetOffset());
    record.length = LegacyLength(record.name, record.indent, item->GetLength());
    record.indent = static_cast<std::uint32_t>(item->GetIndent());
    record.flags = item->IsLocked() ? 1u : 0u;
    return record;
}

TrackItemPart* TrackItemFromParte(const parte& record, int index) {
    auto* part = new TrackItemPart();
    part->SetName(std::string(record.name, strnlen(record.name, sizeof record.name)), false);
    part->SetOffset(static_cast<TimeUnit>(record.offset));
    part->SetLength(record.length, true);
    part->SetIndent(static_cast<TimeUnit>(record.indent));
    part->SetLocked((record.flags & 1u) != 0);
    part->SetZOrder(-index);
    return part;
}

namespace {
Quendra::SerializableRegistration<TrackItemComposite> registerComposite(TrackContentClassIds::Composite);
Quendra::SerializableRegistration<TrackItemPart> registerPart(TrackContentClassIds::Part);
} // namespace
