#include "Bedrock/FrameworkBase/Trash.h"

#include "Bedrock/FrameworkBase/DebugOutput.h"
#include "Bedrock/FrameworkBase/FileBase.h"
#include "Bedrock/FrameworkBase/Folders.h"
#include "Bedrock/FrameworkBase/PathUtils.h"
#include "Bedrock/FrameworkBase/QuendraException.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Quendra::FileNames;
using CorvaneNative::Utility::DateTime;

namespace {

constexpr std::uint32_t kShareRead = 1;

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void Report(const std::string& text) {
    Quendra::Debug::OutputDebugString(text.c_str());
}

} // namespace

// ---------------------------------------------------------------- TrashDB

TrashDB& TrashDB::Instance() {
    static TrashDB* const instance = new TrashDB();
    return *instance;
}

void TrashDB::Load(const std::string& folder) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    folder_ = folder;
    const std::string path = GetDBFile();
    if (!BrixFiles::FileExists(path.c_str())) {
        return;
    }
    BrixFiles::CFile file;
    try {
        file.DoCreate(path.c_str(), BrixFiles::kGenericRead, kShareRead, BrixFiles::kOpenExisting);
        std::int32_t version = 0;
        std::int32_t count = 0;
        file.ReadData(version);
        file.ReadData(count);
        for (std::int32_t i = 0; i < count; ++i) {
            std::string key = BrixFiles::DeSerializeCheckedString(file);
            std::int64_t ticks = 0;
            file.ReadData(ticks);
            std::string original = version > 1 ? BrixFiles::DeSerializeCheckedString(file) : std::string();
            entries_[std::move(key)] = {DateTime(ticks), std::move(original)};
        }
    } catch (const QuendraException& e) {
        Report("Trash database " + path + " is damaged; loaded up to the damage: " + e.GetMessage());
    }
    file.Close();
}

void TrashDB::Unload() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (folder_.empty()) {
        return;
    }
    const std::string path = GetDBFile();
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        Report("Cannot write the trash database " + path);
        return;
    }
    FILE* stream = ::fdopen(fd, "wb");
    if (stream == nullptr) {
        ::close(fd);
        ::unlink(temporary.c_str());
        Report("Cannot write the trash database " + path);
        return;
    }
    BrixFiles::CFile file(stream);
    bool written = false;
    try {
        file.WriteData(kVersion);
        file.WriteData(static_cast<std::int32_t>(entries_.size()));
        for (const auto& [key, value] : entries_) {
            BrixFiles::SerializeString(file, key);
            file.WriteData(value.first.Ticks());
            BrixFiles::SerializeString(file, value.second);
        }
        written = std::fflush(stream) == 0 && ::fsync(::fileno(stream)) == 0;
    } catch (const QuendraException&) {
        written = false;
    }
    written = file.Close() && written;
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        Report("Cannot write the trash database " + path);
        return;
    }
    SyncFolder(folder_);
    entries_.clear();
}

void TrashDB::InsertFile(const std::string& pathInTrash, const std::string& originalPath) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    entries_[pathInTrash] = {Now(), originalPath};
}

void TrashDB::DeleteFile(const std::string& pathInTrash) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    entries_.erase(pathInTrash);
}

bool TrashDB::GetFileOriginalPath(const std::string& pathInTrash, std::string& originalPath) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const auto found = entries_.find(pathInTrash);
    if (found == entries_.end()) {
        return false;
    }
    originalPath = found->second.second;
    return !originalPath.empty();
}

bool TrashDB::GetFileAdded(const std::string& pathInTrash, DateTime& added) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const auto found = entries_.find(pathInTrash);
    if (found == entries_.end()) {
        return false;
    }
    added = found->second.first;
    return true;
}

std::string TrashDB::GetDBFile() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return ComposePath(folder_, kFileName);
}

std::size_t TrashDB::GetEntryCount() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return entries_.size();
}

void TrashDB::SetClock(Clock clock) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    clock_ = clock;
}

DateTime TrashDB::Now() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return clock_ != nullptr ? clock_() : DateTime::Now();
}

// ---------------------------------------------------------------- moving in and out

namespace Quendra::FileNames {

std::string GetTrashFolderPath() {
    return ComposePath(GetHomeFolderMac(), "Trash");
}

bool IsTrashEmpty() {
    const std::string trash = GetTrashFolderPath();
    if (!CheckFileExistsEvenIfNotAccessible(trash)) {
        return true;
    }
    if (!GetFolderSubfolders(trash).empty()) {
        return false;
    }
    for (const std::string& name : GetFolderFiles(trash)) {
        if (name != TrashDB::kFileName) {
            return false;
        }
    }
    return true;
}

bool DeleteFileToRecycleBin(const std::string& path, bool loadDatabase) {
    TrashDB& database = TrashDB::Instance();
    const std::string trash = GetTrashFolderPath();
    if (!CheckFileExistsEvenIfNotAccessible(trash)) {
        CreateDirectories(trash);
    }
    if (loadDatabase) {
        database.Load(trash);
    }
    // A folder given with a trailing "/" keeps its name.
    std::string source = path;
    while (source.size() > 1 && source.back() == '/') {
        source.pop_back();
    }
    const std::string name = GetFilenameWithoutPath(source);
    std::string extension = GetExtension(name);
    if (extension == name) {
        extension.clear();
    }
    const std::string base = name.substr(0, name.size() - extension.size());
    const std::string destination = ComposeNewFilenameAndCheckExists(trash, base, extension);
    const bool moved = Rename(source, destination);
    database.InsertFile(destination, path);
    if (loadDatabase) {
        database.Unload();
    }
    return moved;
}

void DeleteFolderWithContents(const char* folder, bool, bool permanently) {
    if (permanently) {
        remove_dir_content(folder, 0);
        return;
    }
    TrashDB& database = TrashDB::Instance();
    database.Load(GetTrashFolderPath());
    DeleteFileToRecycleBin(folder, false);
    database.Unload();
}

bool CanPutBack(const std::string& pathInTrash) {
    TrashDB& database = TrashDB::Instance();
    database.Load(GetTrashFolderPath());
    std::string original;
    const bool known = database.GetFileOriginalPath(pathInTrash, original);
    database.Unload();
    return known;
}

bool PutBack(const std::string& pathInTrash) {
    TrashDB& database = TrashDB::Instance();
    database.Load(GetTrashFolderPath());
    std::string original;
    const bool known = database.GetFileOriginalPath(pathInTrash, original);
    // The record goes only with a successful move: an item that could not go
    // back (its folder gone, or something new in its place, which a move
    // would replace) stays in the trash and can still be put back later.
    if (known && !CheckFileExistsEvenIfNotAccessible(original) && Rename(pathInTrash, original)) {
        database.DeleteFile(pathInTrash);
    }
    database.Unload();
    return known;
}

} // namespace Quendra::FileNames

// ---------------------------------------------------------------- clean-up

void TouchFolder(const std::string& folder) {
    TrashDB& database = TrashDB::Instance();
    for (const std::string& name : GetFolderFiles(folder)) {
        database.InsertFile(ComposePath(folder, name), name);
    }
    for (const std::string& name : GetFolderSubfolders(folder)) {
        TouchFolder(ComposePath(folder, name));
    }
}

bool CleanupTrashFolder(const std::string& folder, bool emptyAll) {
    TrashDB& database = TrashDB::Instance();
    const DateTime expired(database.Now().Ticks() - kTrashExpiryTicks);
    bool deleted = false;
    for (const std::string& name : GetFolderFiles(folder)) {
        if (name == TrashDB::kFileName) {
            continue;
        }
        const std::string path = ComposePath(folder, name);
        DateTime added;
        if (!database.GetFileAdded(path, added)) {
            // Unknown to the database: kept, and expires 30 days from now.
            database.InsertFile(path, std::string());
            continue;
        }
        if (emptyAll || added < expired) {
            ::unlink(path.c_str());
            database.DeleteFile(path);
            deleted = true;
        }
    }
    for (const std::string& name : GetFolderSubfolders(folder)) {
        const std::string path = ComposePath(folder, name);
        if (emptyAll || CleanupTrashFolder(path, false)) {
            remove_dir_content(path.c_str(), 0);
            deleted = true;
        }
    }
    return deleted;
}

void CleanupTrashFolder(bool emptyAll, std::function<void()> onDone) {
    auto work = [emptyAll, onDone = std::move(onDone)] {
        try {
            TrashDB& database = TrashDB::Instance();
            const std::string trash = GetTrashFolderPath();
            database.Load(trash);
            CleanupTrashFolder(trash, emptyAll);
            CheckDeleteEmptyFolders(trash);
            database.Unload();
        } catch (const std::exception& e) {
            Report(std::string("Trash clean-up failed: ") + e.what());
        }
        if (onDone) {
            onDone();
        }
    };
    try {
        std::thread(std::move(work)).detach();
    } catch (const std::system_error& e) {
        throw std::system_error(e.code(), "thread constructor failed");
    }
}
