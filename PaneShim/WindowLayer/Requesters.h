#pragma once

// File requesters: choosing files to open, a file to save and a folder,
// through the desktop's file chooser, run modally. Extension lists come as
// pairs of zero-terminated strings ("Audio files", "*.wav;*.aif", ...)
// ended by an empty string. Main thread only.

#include <functional>
#include <string>
#include <vector>

namespace Twinview {
inline constexpr int kSaveFileBufferSize = 52000;
inline constexpr int kFolderBufferSize = 1040;

// The chosen file as a full path; with allowMultiple and more than one
// chosen, the folder followed by the names, each zero-terminated, ended by
// an empty string. Null when cancelled. The caller frees it with free().
char* BrowseForFiles(const char* title, const char* initialDir, const char* initialFile, bool allowMultiple,
                     const char* extensions);
// True when a file was chosen; its path goes to the buffer (empty otherwise).
bool BrowseForSaveFile(const char* title, const char* initialDir, const char* initialFile,
                       const char* extensions, char* buffer, int size);
bool BrowseForDirectory(const char* title, const char* initialDir, char* buffer, int size);

// The requester on screen (a GtkFileChooserDialog), or null; tests and the
// demo answer it from an idle callback.
void* CurrentRequester();

// Without a desktop there is no chooser: an answerer installed here stands
// in for the user (the chosen paths, empty to cancel).
using RequesterAnswerer =
    std::function<std::vector<std::string>(const std::string& title, bool save, bool folder)>;
void SetRequesterAnswerer(RequesterAnswerer answerer);
} // namespace Twinview
