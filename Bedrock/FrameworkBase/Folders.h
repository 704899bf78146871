#pragma once

// Folders beyond single files: the per-user data folder, the program's own
// location, the temporary folder and temporary names, creating, copying,
// renaming, listing and deleting files and folder trees, and free space.
// Folders are created with mode 0777 (reduced by the umask). Nothing here
// throws except GetTempFilename; failures come back as results.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The per-user data folder ("Quendra Studio 11" under $XDG_DATA_HOME, by
// default ~/.local/share). The environment is read once per process. Every
// call makes sure the folder exists (errors ignored).
std::string GetHomeFolderMac();
std::string GetHomeFolderBase();
std::string GetProgramFolderUserDocuments();

// The running executable's path; "" when it does not fit 1024 bytes.
std::string GetModuleFilename();

namespace Quendra {

// Size of the caller buffers the program-folder queries fill.
inline constexpr std::size_t kPathBufferSize = 1040;

// The program folder into `buffer` (kPathBufferSize bytes): the override when
// set, else the executable's folder without a trailing separator. The flag is
// accepted and ignored.
void path_directory_programma(char* buffer, bool);
// The executable's path into `buffer` (kPathBufferSize bytes): 0 on success,
// -1 when it cannot be read or does not fit.
int MacGetExecutablePath(char* buffer);

} // namespace Quendra

namespace Quendra::FileNames {

inline constexpr const char* kUserDataFolderName = "Quendra Studio 11";

// The per-user data folder for the given environment values (either may be
// null): $XDG_DATA_HOME when absolute, else $HOME/.local/share, joined with
// the folder name. Touches nothing.
std::string UserDataFolderFor(const char* xdgDataHome, const char* home);

// ---------------------------------------------------------------- temporary folder and names

// $TMPDIR, else /tmp, always ending with "/".
std::string MacGetTempFolder();
std::string GetTempFolder();
std::string GetTempFolderT();
std::string GetUnixTempFolder();
std::string GetTempFolderRoot();
// Creates and returns a new empty file "qndratmp<n>.<extension>" in the
// temporary folder (n from 0). Throws std::runtime_error after 10000 taken
// or failing names.
std::string GetTempFilename(const std::string& extension);
// A fresh temporary name with nothing left under it.
std::string GetTempFilenameNoCreate();
// "quendra<n>.<extension>" in the temporary folder that no file has; nothing
// is created.
std::string GetUniqueTempFilename(const std::string& extension);

// ---------------------------------------------------------------- files and folders

// One mkdir; true when it created the folder.
bool CreateDirectory(const std::string& path);
// Creates every missing level; false for an empty path or when a level
// cannot be created.
bool CreateDirectories(const std::string& path);
// The system's existence test: the file opens for reading.
bool CheckFileExists(const std::string& path);
// Whether anything exists at the path, also when it may not be opened.
bool CheckFileExistsEvenIfNotAccessible(const std::string& path);
// Whether the path exists; only then sets isDirectory.
bool CheckPathIsDirectory(const std::string& path, bool& isDirectory);
// unlink; 0 on success.
int DeleteFileA(const char* path);
// Nothing is special on this platform: false, flag untouched.
bool IsSpecialFile(const std::string& path, bool& isSpecial);
bool IsSymlink(const std::string& path);
// chdir; 0 on success.
int QuendraSetCurrentDirectory(const char* path);

// Copies source to a destination that must not exist yet. 0 on success, -1
// on failure with errno of the failing call.
int cp(const char* destination, const char* source);

enum CopyFileError : std::int32_t {
    CopyFileErrorNone = 0,
    CopyFileErrorSourceMissing = 1,
    CopyFileErrorDestinationExists = 2,
    CopyFileErrorCopyFailed = 3,
};

// Copies a file. An existing destination fails with error 2 when
// failIfExists, else it is replaced. A destination that is the source itself
// is never deleted: that copy fails with error 3.
bool CopyFile(const std::string& source, const std::string& destination, bool failIfExists,
              CopyFileError* error);
// Copies a folder tree into destination (created when missing), replacing
// files of the same names. Reports nothing.
void CopyFolder(const std::string& source, const std::string& destination);
// Moves a file or folder. Across volumes it copies, and removes the source
// only when everything was copied. Returns whether the item was moved (a
// partial copy across volumes may remain at `to` when it was not).
bool Rename(const std::string& from, const std::string& to);
// Deletes a folder tree, the folder included, at most 20 levels below it.
// Symbolic links are removed, never followed.
void remove_dir_content(const char* folder, int depth);

// The names of the entries that are not folders (symbolic links included),
// in listing order; empty when the folder cannot be read.
std::vector<std::string> GetFolderFiles(const std::string& folder);
// The names of the subfolders, in listing order.
std::vector<std::string> GetFolderSubfolders(const std::string& folder);
// Step-wise listing behind a caller's cursor. With a null name: lists the
// folder's files into a list the cursor points to and returns their count.
// With a name buffer: moves the last remaining entry into it (strncpy, at
// most `size` bytes) and returns how many are left; when the list is already
// empty it is freed, the cursor cleared, and -1 returned.
int GetFolderFiles(const char* folder, char* name, int size, void** cursor);

// True when the folder cannot be opened or holds nothing.
bool IsFolderEmpty(const std::string& path);
// Whether a file lies anywhere in the tree; trees deeper than 50 levels count
// as holding files.
bool HasFiles(const std::string& folder, int depth);
// Deletes every subfolder that holds no file at any depth.
void CheckDeleteEmptyFolders(const std::string& folder);
// Bytes available to the user on the path's volume; -1 when unknown.
std::int64_t GetAvailableSpace(const std::string& path);

} // namespace Quendra::FileNames
