#include "Bedrock/FrameworkBase/PathUtils.h"

#include "Bedrock/FrameworkBase/Win32File.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Whether path ends with "." + extension (case-blind) and is longer than the
// extension.
bool EndsWithDotExtension(const std::string& path, const std::string& extension) {
    if (path.size() < extension.size() + 1) {
        return false;
    }
    const std::size_t start = path.size() - extension.size() - 1;
    return path[start] == '.' &&
           strncasecmp(path.data() + start + 1, extension.data(), extension.size()) == 0;
}

// The bare extension of an extension argument: ".wav", "wav" and "x.wav"
// all give "wav".
std::string BareExtension(const std::string& extension) {
    const std::size_t dot = extension.rfind('.');
    return dot == std::string::npos ? extension : extension.substr(dot + 1);
}

// Where the extension of the last component starts, or npos without one.
std::size_t ExtensionDot(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return std::string::npos;
    }
    return dot;
}

bool PathExists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

std::string CurrentDirectory() {
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    return cwd ? std::string(cwd.get()) : std::string();
}

} // namespace

void SplitPath(const std::string& path, std::vector<std::string>& components) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || IsSeparator(path[i])) {
            if (i > start) {
                components.push_back(path.substr(start, i - start));
            }
            start = i + 1;
        }
    }
}

std::string GetAbsoluteFromRelativePath(const std::string& base, const std::string& relative) {
    std::vector<std::string> baseParts;
    std::vector<std::string> relativeParts;
    SplitPath(base, baseParts);
    SplitPath(relative, relativeParts);
    std::size_t skip = 0;
    while (skip < relativeParts.size() && relativeParts[skip] == "..") {
        if (!baseParts.empty()) {
            baseParts.pop_back();
        }
        ++skip;
    }
    std::string result;
    for (const std::string& part : baseParts) {
        result += "/" + part;
    }
    for (std::size_t i = skip; i < relativeParts.size(); ++i) {
        result += "/" + relativeParts[i];
    }
    return result;
}

std::string GetRelativePath(const std::string& path, const std::string& base, bool& noCommonRoot) {
    std::vector<std::string> pathParts;
    std::vector<std::string> baseParts;
    SplitPath(path, pathParts);
    SplitPath(base, baseParts);
    noCommonRoot = true;
    std::size_t common = 0;
    while (common < pathParts.size() && common < baseParts.size() &&
           EqualNoCase(pathParts[common], baseParts[common])) {
        ++common;
    }
    if (common > 0) {
        noCommonRoot = false;
    }
    std::string result;
    for (std::size_t i = common; i < baseParts.size(); ++i) {
        result += "../";
    }
    for (std::size_t i = common; i < pathParts.size(); ++i) {
        result += pathParts[i] + "/";
    }
    return result;
}

namespace Quendra::FileNames {

std::string ComposePath(const std::string& folder, const std::string& name) {
    if (folder.empty()) {
        return name;
    }
    const bool folderHasSlash = folder.back() == '/';
    const bool nameHasSlash = !name.empty() && name.front() == '/';
    if (folderHasSlash && nameHasSlash) {
        return folder + name.substr(1);
    }
    if (folderHasSlash || nameHasSlash) {
        return folder + name;
    }
    return folder + "/" + name;
}

std::string CheckFolderHasSeparator(const std::string& folder) {
    if (folder.empty() || folder.back() == '/') {
        return folder;
    }
    return folder + "/";
}

std::string path_rimuovifilename(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string GetPathWithoutFilename(const std::string& path) {
    return path_rimuovifilename(path);
}

std::string GetFolderPathFromFilename(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(0, separator);
}

std::string GetFilenameWithoutPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::wstring GetFilenameWithoutPath(const std::wstring& path) {
    const std::size_t slash = path.rfind(L'/');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::string GetPathRoot(const std::string& path) {
    return path;
}

std::string FormatDirectory(const std::string& path) {
    return path;
}

std::string ConvertPathToLocalSystem(const std::string& path) {
    std::string result = path;
    if (result.size() >= 3 && result[1] == ':' && result[2] == '\\') {
        result.erase(0, 2);
    }
    for (char& c : result) {
        if (c == '\\') {
            c = '/';
        }
    }
    return result;
}

std::string GetExtension(const std::string& path) {
    const std::size_t dot = ExtensionDot(path);
    return dot == std::string::npos ? path : path.substr(dot);
}

std::string GetExtensionWithoutDot(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos) {
        return {};
    }
    if (dot + 1 == path.size()) {
        return ".";
    }
    return path.substr(dot + 1);
}

bool HasExtension(const std::string& path) {
    return path.find('.') != std::string::npos;
}

std::string ExtensionChange(const std::string& path, const std::string& newExtension) {
    const std::size_t dot = ExtensionDot(path);
    return (dot == std::string::npos ? path : path.substr(0, dot)) + newExtension;
}

std::string RemoveExtension(const std::string& path) {
    return ExtensionChange(path, std::string());
}

std::string GetFilenameWithoutExtension(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(0, dot);
}

std::string ForceExtension(const std::string& path, const std::string& extension) {
    if (EndsWithDotExtension(path, BareExtension(extension))) {
        return path;
    }
    return ExtensionChange(path, extension);
}

std::string CheckAppendExtension(const std::string& path, const std::string& extension) {
    if (EndsWithDotExtension(path, BareExtension(extension))) {
        return path;
    }
    return path + extension;
}

bool extension_change(char* path, const char* newExtensionWithoutDot) {
    char* dot = std::strrchr(path, '.');
    if (dot != nullptr) {
        *dot = 0;
    }
    std::strcat(path, ".");
    std::strcat(path, newExtensionWithoutDot);
    return true;
}

std::string AppendStringBeforeExtension(const std::string& path, const std::string& text) {
    const std::string extension = GetExtension(path);
    if (extension == path) {
        // No extension: the text goes at the end rather than doubling the path.
        return path + text;
    }
    return path.substr(0, path.size() - extension.size()) + text + extension;
}

std::string AppendStringBeforeFilename(const std::string& path, const std::string& text) {
    return ComposePath(path_rimuovifilename(path), text + GetFilenameWithoutPath(path));
}

std::string ComposeNewFilenameAndCheckExists(const std::string& name, const std::string& extension) {
    std::string candidate = name + extension;
    for (unsigned long n = 1; BrixFiles::FileExists(candidate.c_str()); ++n) {
        candidate = name + std::to_string(n) + extension;
    }
    return candidate;
}

std::string ComposeNewFilenameAndCheckExists(const std::string& folder, std::string& name,
                                             const std::string& extension) {
    if (!folder.empty()) {
        name = CheckFolderHasSeparator(folder) + name;
    }
    return ComposeNewFilenameAndCheckExists(name, extension);
}

std::string ComposeNewFilenameAndCheckExists(const std::string& folder, const std::string& name,
                                             const std::string& extension) {
    std::string joined = name;
    return ComposeNewFilenameAndCheckExists(folder, joined, extension);
}

std::string ComposeNumberedFolder(const std::string& base, const std::string& suffix, int n) {
    if (n == 0) {
        return base + suffix;
    }
    return base + " " + std::to_string(n) + suffix;
}

std::string ComposeNewFolderAndCheckExists(const std::string& base, const std::string& suffix) {
    std::string candidate = base + suffix;
    for (int n = 1; PathExists(candidate); ++n) {
        candidate = ComposeNumberedFolder(base, suffix, n);
    }
    return candidate;
}

std::string ComposeNewFolderAndCheckExists(const std::string& parent, std::string& name,
                                           const std::string& suffix) {
    if (!parent.empty()) {
        name = ComposePath(parent, name);
    }
    return ComposeNewFolderAndCheckExists(name, suffix);
}

std::string ComposeNewFolderAndCheckExists(const std::string& parent, const std::string& name,
                                           const std::string& suffix) {
    std::string joined = name;
    return ComposeNewFolderAndCheckExists(parent, joined, suffix);
}

std::string CreateNewFolderAndCheckExists(const std::string& parent, std::string& name,
                                          const std::string& suffix) {
    if (!parent.empty()) {
        name = ComposePath(parent, name);
    }
    constexpr int kMaxCandidates = 10000;
    for (int n = 0; n < kMaxCandidates; ++n) {
        const std::string candidate = ComposeNumberedFolder(name, suffix, n);
        if (PathExists(candidate)) {
            continue;
        }
        if (::mkdir(candidate.c_str(), 0777) == 0) {
            return candidate;
        }
        if (!PathExists(candidate)) {
            return {};
        }
        // Created by someone else meanwhile: try the next number.
    }
    return {};
}

std::string CreateNewFolderAndCheckExists(const std::string& parent, const std::string& name,
                                          const std::string& suffix) {
    std::string joined = name;
    return CreateNewFolderAndCheckExists(parent, joined, suffix);
}

std::string GetAbsolutePath(const std::string& path, const char* base) {
    if (path.empty()) {
        return path;
    }
    if (path.front() == '/') {
        return NormalizePath(path);
    }
    const std::string baseFolder = base != nullptr ? std::string(base) : CurrentDirectory();
    std::string absolute = path;
    if (!baseFolder.empty()) {
        absolute = GetAbsoluteFromRelativePath(baseFolder, path);
    }
    return NormalizePath(absolute);
}

std::string NormalizePath(const std::string& path) {
    if (!path.empty()) {
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
        if (real) {
            return std::string(real.get());
        }
    }
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string> parts;
    SplitPath(path, parts);
    std::vector<std::string> kept;
    for (const std::string& part : parts) {
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
            } else if (!absolute) {
                kept.push_back(part);
            }
            continue;
        }
        kept.push_back(part);
    }
    std::string result = absolute ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) {
            result += "/";
        }
        result += kept[i];
    }
    if (!kept.empty() && !path.empty() && path.back() == '/') {
        result += "/";
    }
    return result;
}

std::string NormalizePathCase(const std::string& path) {
    return path;
}

bool CompareNormalizedPaths(const std::string& a, const std::string& b) {
    return NormalizePathCase(a) == NormalizePathCase(b);
}

bool IsPathBelow(const std::string& path, const std::string& folder) {
    const std::string prefix = CheckFolderHasSeparator(folder);
    return path.compare(0, prefix.size(), prefix) == 0;
}

bool GetPathRelativeToOtherFile(std::string& out, const std::string& reference, const std::string& target) {
    const std::string absoluteTarget = GetAbsolutePath(target, reference.c_str());
    bool noCommonRoot = true;
    const std::string relativeFolder =
        GetRelativePath(path_rimuovifilename(absoluteTarget), path_rimuovifilename(reference), noCommonRoot);
    if (noCommonRoot) {
        return false;
    }
    out = relativeFolder + GetFilenameWithoutPath(absoluteTarget);
    return true;
}

std::vector<char> GetShellString(const std::string& path) {
    std::vector<char> result(path.begin(), path.end());
    result.push_back(0);
    result.push_back(0);
    return result;
}

std::vector<wchar_t> GetShellWString(const std::string& path) {
    std::vector<wchar_t> result;
    result.reserve(path.size() + 2);
    for (char c : path) {
        std::mbstate_t state{};
        wchar_t wide = 0;
        const std::size_t used = std::mbrtowc(&wide, &c, 1, &state);
        // A byte that is not a character on its own becomes the replacement
        // character, never a terminator in the middle of the list.
        result.push_back(used == 1 ? wide : wchar_t(0xFFFD));
    }
    result.push_back(0);
    result.push_back(0);
    return result;
}

bool IsSongFile(const std::string& path) {
    for (const std::string& extension : SongFileExtensions) {
        if (EndsWithDotExtension(path, extension)) {
            return true;
        }
    }
    return false;
}

bool IsSongFolder(const std::string& folder) {
    if (folder.empty()) {
        return false;
    }
    return BrixFiles::FileExists(ComposePath(folder, SongFolderMarkerFile).c_str());
}

} // namespace Quendra::FileNames
