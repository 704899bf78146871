#include "WidgetKit/ControlFoundation/SkinPaths.h"

#include "Bedrock/FrameworkBase/Folders.h"
#include "Bedrock/FrameworkBase/Win32File.h"
#include "PaneShim/WindowLayer/Dialogs.h"
#include "WidgetKit/ControlFoundation/Skins.h"

#include <sys/stat.h>

namespace Quendra {

namespace {

// The folder of the program's bundled resources, under ProgramFolderGlobal().
constexpr const char* kSkinsResources = "/share/Skins/";

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool OpensForReading(const std::string& path) {
    FILE* file = ::CreateFile(path.c_str(), BrixFiles::kGenericRead, BrixFiles::kFileShareReadWrite, 0,
                              BrixFiles::kOpenExisting, BrixFiles::kFileAttributeNormal);
    if (!BrixFiles::IsValidHandle(file))
        return false;
    ::CloseHandle(file);
    return !IsFolder(path);
}

} // namespace

std::string ProgramFolderGlobal(bool) {
    char buffer[kPathBufferSize] = {};
    path_directory_programma(buffer, false);
    std::string folder = buffer;
    const auto slash = folder.rfind('/');
    if (slash != std::string::npos)
        folder.erase(slash);
    return folder;
}

std::string ProgramFolderGraphicsGlobal(std::string name) {
    return ProgramFolderGlobal() + kSkinsResources + name;
}

std::string ProgramFolderGraphicsUser(std::string name) {
    return GetHomeFolderBase() + "/Skins/" + name;
}

bool SkinsIsDefaultSkin(std::string name, std::string& folder) {
    folder = ProgramFolderGraphicsGlobal(name);
    return IsFolder(folder);
}

std::string ProgramFolderGraphics() {
    const std::string name = GetCurrentSkinName();
    if (name.empty())
        ShowSkinMessage("Error retrieving current skin");
    std::string folder;
    if (SkinsIsDefaultSkin(name, folder))
        return folder;
    return ProgramFolderGraphicsUser(name);
}

std::string GetGraphicsItemPathDefaultSkin(std::string fileName) {
    return ProgramFolderGraphicsGlobal(UI::Skins::kDefaultSkinName) + "/" + fileName;
}

std::string GetGraphicsItemPath(std::string fileName) {
    const std::string path = ProgramFolderGraphics() + "/" + fileName;
    if (OpensForReading(path))
        return path;
    return GetGraphicsItemPathDefaultSkin(fileName);
}

namespace {
SkinMessageHandler skinMessageHandler = nullptr;
} // namespace

void ShowSkinMessage(const std::string& text) {
    if (skinMessageHandler)
        skinMessageHandler(text);
    else
        ::MessageBox(nullptr, text.c_str(), "", MB_OK);
}

void SetSkinMessageHandler(SkinMessageHandler handler) {
    skinMessageHandler = handler;
}

} // namespace Quendra
