#include "WidgetKit/ControlFoundation/tests/TestEnvironment.h"

#include "Bedrock/FrameworkBase/Folders.h"
#include "Bedrock/FrameworkBase/Platform.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace ControlFoundationTest {

namespace {

TestFolders MakeFolders() {
    char pattern[] = "/tmp/quendra-controls-XXXXXX";
    TestFolders folders;
    folders.root = ::mkdtemp(pattern) ? pattern : "/tmp/quendra-controls";
    ::setenv("XDG_DATA_HOME", (folders.root + "/data").c_str(), 1);
    Quendra::pathFolderOverride = folders.root + "/program/bin";
    Quendra::FileNames::CreateDirectories(Quendra::pathFolderOverride);
    folders.builtInSkins = folders.root + "/program/share/Skins";
    Quendra::FileNames::CreateDirectories(folders.builtInSkins + "/Default");
    Quendra::FileNames::CreateDirectories(folders.builtInSkins + "/Shipped");
    folders.userData = Quendra::FileNames::UserDataFolderFor((folders.root + "/data").c_str(), nullptr);
    static std::string removeAtExit;
    removeAtExit = folders.root;
    std::atexit([] { Quendra::FileNames::remove_dir_content(removeAtExit.c_str(), 0); });
    return folders;
}

// Made before any test runs, so the data folder is ours from the first read.
const TestFolders kFolders = MakeFolders();

} // namespace

const TestFolders& Folders() {
    return kFolders;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace ControlFoundationTest
