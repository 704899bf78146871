#pragma once

// The song manager's bookkeeping of one song while the audio threads may
// hold it. Every song carries one, out of reach of everything but the song
// manager: the audio side of the hand-over only reads the song itself and
// keeps its counts here.

#include <atomic>
#include <cstdint>

class Song;

namespace Quendra {

enum class DiskLoadingResyncPolicy : std::int32_t { ResyncNone = 0, ResyncFull = 1, ResyncLight = 2 };

namespace SongManager {

// Reaches a song's record; defined by the song manager alone.
class HandOver;

struct HandOverRecord {
    HandOverRecord() = default;
    HandOverRecord(const HandOverRecord&) = delete;
    HandOverRecord& operator=(const HandOverRecord&) = delete;

    // How many of the mixing slot, the disk-loading slot and the
    // pending-for-disk-loading slot hold the song.
    std::atomic<std::int32_t> useCount{0};
    // The resynchronisation a cooked copy asks of the disk loader, fired
    // once when the mixing thread takes it.
    DiskLoadingResyncPolicy resync = DiskLoadingResyncPolicy::ResyncNone;
    // Link of the list of songs waiting for deletion; written by the thread
    // that retires the song before it publishes it to the list.
    Song* retiredNext = nullptr;
};

} // namespace SongManager
} // namespace Quendra
