#pragma once

// Path and file-name utilities. Paths are UTF-8 strings with "/" as the
// separator; where noted, "\" is accepted too, so that paths written by the
// Windows edition into older songs still work. Unless a function says
// otherwise it does not touch the file system, compares bytes exactly and
// never throws (other than std::bad_alloc).
//
// Vocabulary: the last component of a path is the text after its last "/";
// its extension is the text from the last "." of the last component.

#include "Bedrock/FrameworkBase/FileExtensions.h"

#include <string>
#include <vector>

// Appends the non-empty components between separators ("/" and "\").
void SplitPath(const std::string& path, std::vector<std::string>& components);

// Applies the leading ".." components of `relative` to `base` and joins what
// remains as "/a/b/...". Empty when nothing remains.
std::string GetAbsoluteFromRelativePath(const std::string& base, const std::string& relative);

// `path` relative to the folder `base`: "../" for each component of base past
// the common start, then each remaining component of path followed by "/".
// noCommonRoot stays true when not even the first component is shared.
// Components are compared without regard to case.
std::string GetRelativePath(const std::string& path, const std::string& base, bool& noCommonRoot);

namespace Quendra::FileNames {

// ---------------------------------------------------------------- joining and splitting

// Joins with exactly one "/" at the seam; an empty folder gives the name, an
// empty name gives folder + "/".
std::string ComposePath(const std::string& folder, const std::string& name);
// The folder with a trailing "/" (an empty folder stays empty).
std::string CheckFolderHasSeparator(const std::string& folder);
// The path up to and including its last "/"; empty when it has none.
std::string path_rimuovifilename(const std::string& path);
std::string GetPathWithoutFilename(const std::string& path);
// The path before its last "/" or "\"; the whole path when it has neither.
std::string GetFolderPathFromFilename(const std::string& path);
// The text after the last "/"; the whole path when it has none.
std::string GetFilenameWithoutPath(const std::string& path);
std::wstring GetFilenameWithoutPath(const std::wstring& path);
// Unchanged on this platform.
std::string GetPathRoot(const std::string& path);
std::string FormatDirectory(const std::string& path);
// Drops a "C:" drive prefix and turns every "\" into "/".
std::string ConvertPathToLocalSystem(const std::string& path);

// ---------------------------------------------------------------- extensions

// The extension with its dot. Without one (no "." in the last component) the
// whole path comes back unchanged: callers compare the result with the input.
std::string GetExtension(const std::string& path);
// The text after the last "." anywhere in the path; "" without a "."; "."
// when the path ends with the dot.
std::string GetExtensionWithoutDot(const std::string& path);
bool HasExtension(const std::string& path);
// The path without its extension, followed by newExtension exactly as passed
// (which should carry its dot).
std::string ExtensionChange(const std::string& path, const std::string& newExtension);
std::string RemoveExtension(const std::string& path);
// The path before its last "." anywhere; the whole path without a ".".
std::string GetFilenameWithoutExtension(const std::string& path);
// The path unchanged when it already ends with the extension (case-blind;
// ".wav", "wav" and "x.wav" all mean wav); otherwise the extension replaced by
// `extension` as passed.
std::string ForceExtension(const std::string& path, const std::string& extension);
// As ForceExtension, but a missing extension is appended to the whole path.
std::string CheckAppendExtension(const std::string& path, const std::string& extension);
// In place on a terminated buffer with room: cuts at the last "." and appends
// "." + newExtensionWithoutDot. Returns true.
bool extension_change(char* path, const char* newExtensionWithoutDot);
// The text inserted before the extension; a path without an extension gets
// the text at its end.
std::string AppendStringBeforeExtension(const std::string& path, const std::string& text);
// The text inserted before the last component.
std::string AppendStringBeforeFilename(const std::string& path, const std::string& text);

// ---------------------------------------------------------------- new names
// Each of these tests existence and may race with another process creating
// the same name before the caller does; only CreateNewFolderAndCheckExists
// creates what it returns.

// name + extension, else name + "1" + extension, name + "2" + ... : the first
// that does not exist as a file.
std::string ComposeNewFilenameAndCheckExists(const std::string& name, const std::string& extension);
// As above inside `folder`. The overload with a modifiable name leaves the
// joined folder + name in the caller's variable.
std::string ComposeNewFilenameAndCheckExists(const std::string& folder, std::string& name,
                                             const std::string& extension);
std::string ComposeNewFilenameAndCheckExists(const std::string& folder, const std::string& name,
                                             const std::string& extension);

// base + suffix for n = 0, else base + " " + n + suffix.
std::string ComposeNumberedFolder(const std::string& base, const std::string& suffix, int n);
// The first numbered form under which nothing at all exists.
std::string ComposeNewFolderAndCheckExists(const std::string& base, const std::string& suffix);
std::string ComposeNewFolderAndCheckExists(const std::string& parent, std::string& name,
                                           const std::string& suffix);
std::string ComposeNewFolderAndCheckExists(const std::string& parent, const std::string& name,
                                           const std::string& suffix);
// Creates the first free numbered folder (up to 10000 tries) and returns its
// path; "" when creation fails for another reason than a name taken meanwhile.
std::string CreateNewFolderAndCheckExists(const std::string& parent, std::string& name,
                                          const std::string& suffix);
std::string CreateNewFolderAndCheckExists(const std::string& parent, const std::string& name,
                                          const std::string& suffix);

// ---------------------------------------------------------------- absolute, relative and normal paths

// An absolute path: normalised as it is, or resolved against base (the
// current directory when base is null) first. An empty path stays empty.
std::string GetAbsolutePath(const std::string& path, const char* base);
// The real path when the path exists (symbolic links resolved); otherwise
// "." and ".." are resolved in the text.
std::string NormalizePath(const std::string& path);
// Unchanged: names are compared as stored.
std::string NormalizePathCase(const std::string& path);
bool CompareNormalizedPaths(const std::string& a, const std::string& b);
// Whether the path starts with the folder and a "/" (case-sensitive).
bool IsPathBelow(const std::string& path, const std::string& folder);
// The target relative to the folder of `reference` (a file), in `out`.
// False, with out untouched, when the two share no leading component.
bool GetPathRelativeToOtherFile(std::string& out, const std::string& reference, const std::string& target);

// ---------------------------------------------------------------- shell strings

// The path's bytes followed by two zero bytes (a double-terminated list).
std::vector<char> GetShellString(const std::string& path);
// The same, each byte widened on its own (only single-byte text is meaningful).
std::vector<wchar_t> GetShellWString(const std::string& path);

// ---------------------------------------------------------------- songs

// Whether the path ends with "." and one of the song-file extensions (case-blind).
bool IsSongFile(const std::string& path);
// Whether the folder holds the song-folder marker file.
bool IsSongFolder(const std::string& folder);

} // namespace Quendra::FileNames
