#pragma once

// The program's own trash: files, takes and folders the user deletes from a
// song are moved into the folder "Trash" of the per-user data folder, from
// where they can be put back and where they expire after 30 days. The
// database ".trash.db" inside it remembers for each item when it arrived and
// where it came from.
//
// Database file (little-endian): int32 version (2), int32 count, then count
// records in key order: the path inside the trash (counted string), the time
// added (int64 DateTime ticks) and, from version 2 on, the original path
// (counted string).

#include "Bedrock/FrameworkBase/DateTime.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

// The database. Its entries are a working copy, filled between a Load and the
// following Unload; the file is the lasting state. Every member takes the
// recursive lock, but a whole load-work-unload sequence is not locked: two
// sequences at once may see or save each other's entries.
class TrashDB {
public:
    using DateTime = CorvaneNative::Utility::DateTime;
    using Clock = DateTime (*)();

    static constexpr std::int32_t kVersion = 2;
    static constexpr const char* kFileName = ".trash.db";

    // The one database of the process. It is never destroyed, so that a
    // clean-up thread still running at exit never meets a dead object.
    static TrashDB& Instance();

    // Remembers the folder and adds the records of its database file to the
    // entries (replacing equal keys, keeping the rest). A damaged file loads
    // up to the damage; the damage is reported on the debug output.
    void Load(const std::string& folder);
    // Writes all entries to the database file and clears them. The file is
    // written beside the old one, flushed to disk and renamed over it, so a
    // failure or crash leaves the previous database whole. When it cannot be
    // written the entries stay in memory.
    void Unload();

    // Records the item as added now (inserting or replacing).
    void InsertFile(const std::string& pathInTrash, const std::string& originalPath);
    void DeleteFile(const std::string& pathInTrash);
    // True when the item is recorded with a non-empty original path.
    bool GetFileOriginalPath(const std::string& pathInTrash, std::string& originalPath);
    bool GetFileAdded(const std::string& pathInTrash, DateTime& added);
    std::string GetDBFile();
    std::size_t GetEntryCount();

    // The clock for "now"; tests set their own, null restores the system clock.
    void SetClock(Clock clock);
    DateTime Now();

private:
    TrashDB() = default;

    std::map<std::string, std::pair<DateTime, std::string>> entries_;
    std::string folder_;
    Clock clock_ = nullptr;
    std::recursive_mutex lock_;
};

// How long an item stays in the trash: 30 days, in DateTime ticks.
inline constexpr std::int64_t kTrashExpiryTicks = 30 * CorvaneNative::Utility::DateTime::kTicksPerDay;

namespace Quendra::FileNames {

std::string GetTrashFolderPath();
// True when the trash folder is missing or holds nothing but its database.
bool IsTrashEmpty();
// Moves a file or folder into the trash under a free name (numbered when
// taken) and records where it came from; with loadDatabase the database is
// loaded before and written after. Returns whether the item was moved (it is
// recorded either way).
bool DeleteFileToRecycleBin(const std::string& path, bool loadDatabase);
// permanently: deletes the tree at once; otherwise moves it into the trash.
// The middle flag is ignored.
void DeleteFolderWithContents(const char* folder, bool, bool permanently);
// Whether the original place of a trash item is known.
bool CanPutBack(const std::string& pathInTrash);
// Moves the item back to where it came from and forgets it. Returns whether
// its original place was known. When the move fails, or something else now
// lies at the original place (it is never replaced), the item stays in the
// trash with its record.
bool PutBack(const std::string& pathInTrash);

} // namespace Quendra::FileNames

// Records every file below the folder as added now, with its own name as the
// original path.
void TouchFolder(const std::string& folder);
// One clean-up pass over a folder of the trash: recorded files older than 30
// days (all recorded files with emptyAll) are deleted with their records;
// unrecorded files are only recorded, to expire 30 days after they were first
// seen. A subfolder is deleted whole with emptyAll, or when the pass through
// it deleted anything. Returns whether anything was deleted.
bool CleanupTrashFolder(const std::string& folder, bool emptyAll);
// Runs a clean-up of the whole trash on a detached thread (load, pass, delete
// subfolders left without files, unload), then calls onDone on that thread.
// Returns at once; throws std::system_error when no thread can be started.
void CleanupTrashFolder(bool emptyAll, std::function<void()> onDone);
