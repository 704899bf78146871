#pragma once

// Helpers for the saved forms of the track content: one-byte booleans,
// 16-byte time values, counted strings whose count is checked against what
// the stream holds, and the block readers of the item hierarchy.

#include "Bedrock/FrameworkBase/FileBase.h"
#include "QuendraCore/SongModel/Serializable.h"
#include "QuendraCore/TimeBase/TimeValues.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Quendra::SavedForm {

inline void WriteByteBool(BrixFiles::CFileBase& file, bool value) {
    file.WriteData<std::uint8_t>(value ? 1 : 0);
}
inline bool ReadByteBool(BrixFiles::CFileBase& file) {
    std::uint8_t value = 0;
    file.ReadData(value);
    return value != 0;
}
inline void WriteTime(BrixFiles::CFileBase& file, TimeUnit value) {
    file.WriteData(TimeUnitSerialized(value));
}
inline TimeUnit ReadTime(BrixFiles::CFileBase& file) {
    TimeUnitSerialized value;
    file.ReadData(value);
    return value.ToTimeUnit();
}
inline void WriteString(BrixFiles::CFileBase& file, const std::string& text) {
    const std::int32_t count = static_cast<std::int32_t>(text.size()) + 1;
    file.WriteData(count);
    if (!text.empty() && file.Write(text.data(), static_cast<std::int64_t>(text.size())) !=
                             static_cast<std::int64_t>(text.size())) {
        throw QuendraException("Error writing data");
    }
    file.WriteData<char>(0);
}
// A negative count gives the empty string; a count beyond the end of the
// stream is damaged data (QuendraException), never a large allocation.
std::string ReadString(BrixFiles::CFileBase& file);
// `count` bytes read in pieces (none for a count of 0 or less); throws on a
// short read.
std::vector<std::uint8_t> ReadBytesChecked(BrixFiles::CFileBase& file, std::int32_t count);
// Throws when a count read from a stream is negative or, on a stream that
// knows its size, cannot fit in what is left given the smallest entry size.
// Readers never reserve by a count alone.
void CheckCount(BrixFiles::CFileBase& file, std::int64_t count, std::int64_t minEntryBytes);

// Reads one level of the item hierarchy: normally the base levels first and
// then this level's block; while the nested-reading switch of the items is
// set, this level's header first, the base levels inside it, then the body.
void ReadItemLevel(DeSerializeChunkInfo& chunk, const std::function<void()>& readBase,
                   const std::function<void(BrixFiles::CFileBase&, std::int32_t)>& readBody);

} // namespace Quendra::SavedForm

namespace Quendra::SavedForm {

// A tagged chunk of the song file: the tag's 9 characters and a 32-bit size
// of what follows, patched when the body is written.
template <typename Body>
void WriteTaggedChunk(BrixFiles::CFileBase& file, const char (&tag)[10], Body&& body) {
    if (file.Write(tag, 9) != 9) {
        throw QuendraException("Error writing data");
    }
    const std::int64_t sizeAt = file.GetCurrentPosition();
    file.WriteData<std::uint32_t>(0);
    body();
    const std::int64_t end = file.GetCurrentPosition();
    file.Seek(sizeAt, BrixFiles::kSeekBegin);
    file.WriteData<std::uint32_t>(static_cast<std::uint32_t>(end - sizeAt - 4));
    file.Seek(end, BrixFiles::kSeekBegin);
}

// Reads a tagged chunk's header, checks the tag and the size against the
// stream, runs `body` and leaves the stream at the chunk's end.
template <typename Body>
void ReadTaggedChunk(BrixFiles::CFileBase& file, const char (&tag)[10], Body&& body) {
    char found[10] = {};
    if (file.Read(found, 9) != 9) {
        throw QuendraException("Error reading data");
    }
    if (std::string(found, 9) != std::string(tag, 9)) {
        throw QuendraException(std::string("Requested chunk ") + tag +
                               " different from chunk on file = " + found);
    }
    std::uint32_t size = 0;
    file.ReadData(size);
    const std::int64_t start = file.GetCurrentPosition();
    if (static_cast<std::int64_t>(size) > file.GetSizeLeft()) {
        throw QuendraException("Error reading data");
    }
    body(static_cast<std::int64_t>(size));
    file.Seek(start + size, BrixFiles::kSeekBegin);
}

} // namespace Quendra::SavedForm
