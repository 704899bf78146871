#include "Bedrock/FrameworkBase/Folders.h"

#include "Bedrock/FrameworkBase/PathUtils.h"
#include "Bedrock/FrameworkBase/Platform.h"
#include "Bedrock/FrameworkBase/Win32File.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace Quendra::FileNames;

namespace {

constexpr mode_t kFolderMode = 0777;

bool PathExists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// Reads the executable's path into buffer (of `size` bytes); false when it
// cannot be read or does not fit.
bool ReadExecutablePath(char* buffer, std::size_t size) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer, size);
    if (length < 0 || static_cast<std::size_t>(length) >= size) {
        if (size > 0) {
            buffer[0] = 0;
        }
        return false;
    }
    buffer[length] = 0;
    return true;
}

// Calls visit(name, isFolder) for each entry other than "." and "..".
// Symbolic links and other kinds are not folders. Returns false when the
// folder cannot be opened.
bool ListFolder(const std::string& folder, const std::function<void(const char*, bool)>& visit) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return false;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            // Some file systems do not report the kind in the listing.
            struct stat info;
            isFolder = ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISDIR(info.st_mode);
        }
        visit(entry->d_name, isFolder);
    }
    ::closedir(dir);
    return true;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first;
    struct stat second;
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Copies a tree; true when every file and folder was copied. Both listings
// are taken before the destination is created, so copying a folder into one
// of its own subfolders cannot recurse without end.
bool CopyTree(const std::string& source, const std::string& destination) {
    const std::vector<std::string> files = GetFolderFiles(source);
    const std::vector<std::string> folders = GetFolderSubfolders(source);
    bool complete = ::mkdir(destination.c_str(), kFolderMode) == 0 || errno == EEXIST;
    for (const std::string& name : files) {
        complete &= CopyFile(ComposePath(source, name), ComposePath(destination, name), false, nullptr);
    }
    for (const std::string& name : folders) {
        complete &= CopyTree(ComposePath(source, name), ComposePath(destination, name));
    }
    return complete;
}

// Writes all of `length` bytes, continuing partial writes and retrying
// interrupted ones.
bool WriteAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------- program and user folders

std::string GetHomeFolderMac() {
    // The environment is read once; the folder is re-created on each call in
    // case something removed it meanwhile.
    static const std::string folder = UserDataFolderFor(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    CreateDirectories(folder);
    return folder;
}

std::string GetHomeFolderBase() {
    return GetHomeFolderMac();
}

std::string GetProgramFolderUserDocuments() {
    return GetHomeFolderMac();
}

std::string GetModuleFilename() {
    char buffer[1024];
    return ReadExecutablePath(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

namespace Quendra {

void path_directory_programma(char* buffer, bool) {
    if (!pathFolderOverride.empty()) {
        std::snprintf(buffer, kPathBufferSize, "%s", pathFolderOverride.c_str());
        return;
    }
    if (MacGetExecutablePath(buffer) != 0) {
        return;
    }
    if (char* slash = std::strrchr(buffer, '/')) {
        *slash = 0;
    }
    const std::size_t length = std::strlen(buffer);
    if (length > 0 && buffer[length - 1] == '\\') {
        buffer[length - 1] = 0;
    }
}

int MacGetExecutablePath(char* buffer) {
    return ReadExecutablePath(buffer, kPathBufferSize) ? 0 : -1;
}

} // namespace Quendra

namespace Quendra::FileNames {

std::string UserDataFolderFor(const char* xdgDataHome, const char* home) {
    // A relative XDG_DATA_HOME is invalid and ignored, as the XDG rules say.
    const std::string base = xdgDataHome != nullptr && xdgDataHome[0] == '/'
                                 ? std::string(xdgDataHome)
                                 : std::string(home != nullptr ? home : "") + "/.local/share";
    return ComposePath(base, kUserDataFolderName);
}

// ---------------------------------------------------------------- temporary folder and names

std::string MacGetTempFolder() {
    const char* tmpdir = std::getenv("TMPDIR");
    return CheckFolderHasSeparator(tmpdir != nullptr && tmpdir[0] != 0 ? tmpdir : "/tmp");
}

std::string GetTempFolder() {
    return MacGetTempFolder();
}

std::string GetTempFolderT() {
    return MacGetTempFolder();
}

std::string GetUnixTempFolder() {
    return MacGetTempFolder();
}

std::string GetTempFolderRoot() {
    return GetPathWithoutFilename(MacGetTempFolder());
}

std::string GetTempFilename(const std::string& extension) {
    const std::string stem = ComposePath(MacGetTempFolder(), "qndratmp");
    constexpr int kMaxCandidates = 10000;
    for (int n = 0; n < kMaxCandidates; ++n) {
        const std::string candidate = stem + std::to_string(n) + "." + extension;
        // Exclusive creation: in a shared temporary folder a name taken by
        // anyone, or a planted symbolic link, is skipped, never opened.
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
    }
    throw std::runtime_error("No temporary file name is free");
}

std::string GetTempFilenameNoCreate() {
    const std::string name = GetTempFilename("fld");
    ::unlink(name.c_str());
    return name;
}

std::string GetUniqueTempFilename(const std::string& extension) {
    return ComposeNewFilenameAndCheckExists(MacGetTempFolder(), "quendra", "." + extension);
}

// ---------------------------------------------------------------- files and folders

bool CreateDirectory(const std::string& path) {
    return ::mkdir(path.c_str(), kFolderMode) == 0;
}

bool CreateDirectories(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    auto ensure = [](const std::string& level) { return PathExists(level) || CreateDirectory(level); };
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        if (path[slash - 1] != '/' && !ensure(path.substr(0, slash))) {
            return false;
        }
    }
    return ensure(path);
}

bool CheckFileExists(const std::string& path) {
    return BrixFiles::FileExists(path.c_str());
}

bool CheckFileExistsEvenIfNotAccessible(const std::string& path) {
    return PathExists(path);
}

bool CheckPathIsDirectory(const std::string& path, bool& isDirectory) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        return false;
    }
    isDirectory = S_ISDIR(info.st_mode);
    return true;
}

int DeleteFileA(const char* path) {
    return ::unlink(path);
}

bool IsSpecialFile(const std::string&, bool&) {
    return false;
}

bool IsSymlink(const std::string&) {
    return false;
}

int QuendraSetCurrentDirectory(const char* path) {
    return ::chdir(path);
}

int cp(const char* destination, const char* source) {
    const int in = ::open(source, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return -1;
    }
    const int out = ::open(destination, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) {
        const int saved = errno;
        ::close(in);
        errno = saved;
        return -1;
    }
    char buffer[4096];
    int failure = 0;
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 || (got > 0 && !WriteAll(out, buffer, static_cast<std::size_t>(got)))) {
            failure = errno;
            break;
        }
        if (got == 0) {
            break;
        }
    }
    ::close(in);
    // close() can be where a full disk is reported.
    if (::close(out) != 0 && failure == 0) {
        failure = errno;
    }
    if (failure != 0) {
        errno = failure;
        return -1;
    }
    return 0;
}

bool CopyFile(const std::string& source, const std::string& destination, bool failIfExists,
              CopyFileError* error) {
    if (BrixFiles::FileExists(destination.c_str())) {
        if (failIfExists) {
            if (error) {
                *error = CopyFileErrorDestinationExists;
            }
            return false;
        }
        // Deleting the destination first would delete the source itself.
        if (SameFile(source, destination)) {
            if (error) {
                *error = CopyFileErrorCopyFailed;
            }
            return false;
        }
        ::unlink(destination.c_str());
    }
    if (cp(destination.c_str(), source.c_str()) == 0) {
        return true;
    }
    if (error) {
        *error =
            CheckFileExistsEvenIfNotAccessible(source) ? CopyFileErrorCopyFailed : CopyFileErrorSourceMissing;
    }
    return false;
}

void CopyFolder(const std::string& source, const std::string& destination) {
    CopyTree(source, destination);
}

bool Rename(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) {
        return true;
    }
    // Only a move to another volume is done by copying: any other refusal
    // (a folder into itself, onto a non-empty folder) must not turn into a
    // copy followed by deleting the source.
    if (errno != EXDEV) {
        return false;
    }
    bool isDirectory = false;
    if (!CheckPathIsDirectory(from, isDirectory)) {
        return false;
    }
    if (isDirectory) {
        if (!CopyTree(from, to)) {
            return false;
        }
        remove_dir_content(from.c_str(), 0);
        return true;
    }
    if (!CopyFile(from, to, false, nullptr)) {
        return false;
    }
    ::unlink(from.c_str());
    return true;
}

void remove_dir_content(const char* folder, int depth) {
    constexpr int kMaxDepth = 20;
    const std::string base = folder;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    ListFolder(base, [&](const char* name, bool) {
        const std::string path = base + "/" + name;
        // lstat: a symbolic link is removed itself; what it points to is
        // never entered.
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0) {
            return;
        }
        (S_ISDIR(info.st_mode) ? folders : files).push_back(path);
    });
    for (const std::string& path : files) {
        ::unlink(path.c_str());
    }
    for (const std::string& path : folders) {
        if (::rmdir(path.c_str()) != 0 && depth < kMaxDepth) {
            remove_dir_content(path.c_str(), depth + 1);
        }
    }
    ::rmdir(folder);
}

std::vector<std::string> GetFolderFiles(const std::string& folder) {
    std::vector<std::string> names;
    ListFolder(folder, [&](const char* name, bool isFolder) {
        if (!isFolder) {
            names.emplace_back(name);
        }
    });
    return names;
}

std::vector<std::string> GetFolderSubfolders(const std::string& folder) {
    std::vector<std::string> names;
    ListFolder(folder, [&](const char* name, bool isFolder) {
        if (isFolder) {
            names.emplace_back(name);
        }
    });
    return names;
}

int GetFolderFiles(const char* folder, char* name, int size, void** cursor) {
    if (cursor == nullptr) {
        return -1;
    }
    if (name == nullptr) {
        auto* list = new std::vector<std::string>(GetFolderFiles(std::string(folder ? folder : "")));
        *cursor = list;
        return static_cast<int>(list->size());
    }
    auto* list = static_cast<std::vector<std::string>*>(*cursor);
    if (list == nullptr) {
        return -1;
    }
    if (list->empty()) {
        delete list;
        *cursor = nullptr;
        return -1;
    }
    if (size > 0) {
        std::strncpy(name, list->back().c_str(), static_cast<std::size_t>(size));
    }
    list->pop_back();
    return static_cast<int>(list->size());
}

bool IsFolderEmpty(const std::string& path) {
    bool empty = true;
    ListFolder(path, [&](const char*, bool) { empty = false; });
    return empty;
}

bool HasFiles(const std::string& folder, int depth) {
    constexpr int kMaxDepth = 50;
    if (depth > kMaxDepth) {
        return true;
    }
    if (!GetFolderFiles(folder).empty()) {
        return true;
    }
    for (const std::string& name : GetFolderSubfolders(folder)) {
        if (HasFiles(ComposePath(folder, name), depth + 1)) {
            return true;
        }
    }
    return false;
}

void CheckDeleteEmptyFolders(const std::string& folder) {
    for (const std::string& name : GetFolderSubfolders(folder)) {
        const std::string path = ComposePath(folder, name);
        if (!HasFiles(path, 0)) {
            remove_dir_content(path.c_str(), 0);
        }
    }
}

std::int64_t GetAvailableSpace(const std::string& path) {
    struct statvfs info;
    if (::statvfs(path.c_str(), &info) != 0) {
        return -1;
    }
    // Available blocks are counted in fragment-size units on Linux.
    return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

} // namespace Quendra::FileNames
