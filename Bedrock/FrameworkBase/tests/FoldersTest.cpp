#include "Bedrock/FrameworkBase/Folders.h"
#include "Bedrock/FrameworkBase/PathUtils.h"
#include "Bedrock/FrameworkBase/Platform.h"
#include "Bedrock/FrameworkBase/tests/TestFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace Quendra::FileNames;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// A socket file: listed as a file, but no copy of it can be opened.
void MakeSocketFile(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ::close(fd);
}

} // namespace

// ---------------------------------------------------------------- program and user folders

TEST(UserFoldersTest, DataFolderFollowsXdgDataHome) {
    struct Case {
        const char* xdgDataHome;
        const char* home;
        const char* folder;
    };
    const Case cases[] = {
        {"/x/data", "/h", "/x/data/Quendra Studio 11"},
        {"/x/data/", "/h", "/x/data/Quendra Studio 11"},
        {nullptr, "/h", "/h/.local/share/Quendra Studio 11"},
        {"", "/h", "/h/.local/share/Quendra Studio 11"},
        // A relative XDG_DATA_HOME is not valid and is ignored.
        {"rel/data", "/h", "/h/.local/share/Quendra Studio 11"},
        {nullptr, nullptr, "/.local/share/Quendra Studio 11"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UserDataFolderFor(c.xdgDataHome, c.home), c.folder)
            << (c.xdgDataHome ? c.xdgDataHome : "null") << " " << (c.home ? c.home : "null");
    }
}

TEST(UserFoldersTest, DataFolderIsCreatedInsideTheTestDataHome) {
    const std::string dataHome = std::getenv("XDG_DATA_HOME");
    const std::string folder = GetHomeFolderBase();
    EXPECT_EQ(folder, dataHome + "/Quendra Studio 11");
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(GetHomeFolderMac(), folder);
    EXPECT_EQ(GetProgramFolderUserDocuments(), folder);
    // Removed behind the program's back, it comes again with all its levels.
    fs::remove_all(dataHome);
    EXPECT_EQ(GetHomeFolderBase(), folder);
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST(UserFoldersTest, ExecutableAndProgramFolder) {
    const std::string executable = fs::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(GetModuleFilename(), executable);
    char buffer[Quendra::kPathBufferSize];
    ASSERT_EQ(Quendra::MacGetExecutablePath(buffer), 0);
    EXPECT_EQ(std::string(buffer), executable);
    Quendra::path_directory_programma(buffer, false);
    EXPECT_EQ(std::string(buffer), fs::path(executable).parent_path().string());

    Quendra::pathFolderOverride = "/qx-override/program";
    Quendra::path_directory_programma(buffer, true);
    Quendra::pathFolderOverride.clear();
    EXPECT_STREQ(buffer, "/qx-override/program");
}

// ---------------------------------------------------------------- temporary folder and names

class TempNamesTest : public TempDir {};

TEST_F(TempNamesTest, TemporaryFolderFromTmpdirEndsWithSlash) {
    {
        ScopedEnv tmpdir("TMPDIR", dir_.c_str());
        EXPECT_EQ(GetTempFolder(), dir_.string() + "/");
        EXPECT_EQ(MacGetTempFolder(), GetTempFolder());
        EXPECT_EQ(GetTempFolderT(), GetTempFolder());
        EXPECT_EQ(GetUnixTempFolder(), GetTempFolder());
        EXPECT_EQ(GetTempFolderRoot(), GetTempFolder());
    }
    {
        ScopedEnv tmpdir("TMPDIR", nullptr);
        EXPECT_EQ(GetTempFolder(), "/tmp/");
    }
    {
        ScopedEnv tmpdir("TMPDIR", "");
        EXPECT_EQ(GetTempFolder(), "/tmp/");
    }
}

TEST_F(TempNamesTest, TemporaryFilesSkipTakenNamesAndPlantedLinks) {
    ScopedEnv tmpdir("TMPDIR", dir_.c_str());
    WriteText(PathOf("qndratmp0.wav"), "taken");
    // A link planted under the next name must not be followed into its target.
    WriteText(PathOf("victim"), "precious");
    fs::create_symlink(PathOf("victim"), PathOf("qndratmp1.wav"));

    const std::string name = GetTempFilename("wav");
    EXPECT_EQ(name, PathOf("qndratmp2.wav"));
    EXPECT_TRUE(fs::is_regular_file(name));
    EXPECT_EQ(fs::file_size(name), 0u);
    EXPECT_EQ(ReadText(PathOf("qndratmp0.wav")), "taken");
    EXPECT_EQ(ReadText(PathOf("victim")), "precious");

    const std::string unused = GetTempFilenameNoCreate();
    EXPECT_EQ(unused, PathOf("qndratmp0.fld"));
    EXPECT_FALSE(fs::exists(unused));

    EXPECT_EQ(GetUniqueTempFilename("wav"), PathOf("quendra.wav"));
    WriteText(PathOf("quendra.wav"), "");
    EXPECT_EQ(GetUniqueTempFilename("wav"), PathOf("quendra1.wav"));
    EXPECT_FALSE(fs::exists(PathOf("quendra1.wav")));
}

TEST_F(TempNamesTest, TemporaryFileThrowsWhenNoNameCanBeCreated) {
    ScopedEnv tmpdir("TMPDIR", PathOf("missing").c_str());
    EXPECT_THROW(GetTempFilename("wav"), std::exception);
}

// ---------------------------------------------------------------- creating and testing

class FolderOpsTest : public TempDir {};

TEST_F(FolderOpsTest, CreateDirectoriesMakesEveryMissingLevel) {
    struct Case {
        std::string path;
        bool created;
    };
    WriteText(PathOf("file"), "");
    const Case cases[] = {
        {PathOf("a//b/c"), true},  {PathOf("a/b/c"), true}, {PathOf("t/u/"), true}, {"", false},
        {PathOf("file/x"), false}, {PathOf("file"), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CreateDirectories(c.path), c.created) << c.path;
    }
    EXPECT_TRUE(fs::is_directory(PathOf("a/b/c")));
    EXPECT_TRUE(fs::is_directory(PathOf("t/u")));

    EXPECT_TRUE(CreateDirectory(PathOf("one")));
    EXPECT_FALSE(CreateDirectory(PathOf("one")));
    EXPECT_FALSE(CreateDirectory(PathOf("x/y")));
}

TEST_F(FolderOpsTest, ExistenceAndKind) {
    WriteText(PathOf("f"), "");
    bool isDirectory = true;
    EXPECT_FALSE(CheckPathIsDirectory(PathOf("missing"), isDirectory));
    EXPECT_TRUE(isDirectory) << "left untouched";
    EXPECT_TRUE(CheckPathIsDirectory(PathOf("f"), isDirectory));
    EXPECT_FALSE(isDirectory);
    EXPECT_TRUE(CheckPathIsDirectory(dir_.string(), isDirectory));
    EXPECT_TRUE(isDirectory);

    EXPECT_TRUE(CheckFileExists(PathOf("f")));
    EXPECT_FALSE(CheckFileExists(PathOf("missing")));
    EXPECT_TRUE(CheckFileExistsEvenIfNotAccessible(PathOf("f")));
    EXPECT_FALSE(CheckFileExistsEvenIfNotAccessible(PathOf("missing")));
    bool special = true;
    EXPECT_FALSE(IsSpecialFile(PathOf("f"), special));
    EXPECT_TRUE(special);
    EXPECT_FALSE(IsSymlink(PathOf("f")));

    EXPECT_EQ(DeleteFileA(PathOf("f").c_str()), 0);
    EXPECT_NE(DeleteFileA(PathOf("f").c_str()), 0);

    const fs::path before = fs::current_path();
    EXPECT_EQ(QuendraSetCurrentDirectory(dir_.c_str()), 0);
    EXPECT_EQ(fs::current_path(), fs::canonical(dir_));
    EXPECT_NE(QuendraSetCurrentDirectory(PathOf("missing").c_str()), 0);
    fs::current_path(before);

    EXPECT_GT(GetAvailableSpace(dir_.string()), 0);
    EXPECT_EQ(GetAvailableSpace(PathOf("missing")), -1);
}

// ---------------------------------------------------------------- copying

TEST_F(FolderOpsTest, CpCopiesWholeFilesIntoNewDestinationsOnly) {
    std::string content;
    for (int i = 0; i < 10000; ++i) {
        content += static_cast<char>(i * 7);
    }
    WriteText(PathOf("src"), content);
    EXPECT_EQ(cp(PathOf("dst").c_str(), PathOf("src").c_str()), 0);
    EXPECT_EQ(ReadText(PathOf("dst")), content);

    errno = 0;
    EXPECT_EQ(cp(PathOf("dst").c_str(), PathOf("src").c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    errno = 0;
    EXPECT_EQ(cp(PathOf("other").c_str(), PathOf("missing").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(fs::exists(PathOf("other")));
}

TEST_F(FolderOpsTest, CopyFileReportsItsErrors) {
    WriteText(PathOf("src"), "new");
    WriteText(PathOf("dst"), "old");
    CopyFileError error = CopyFileErrorNone;

    EXPECT_FALSE(CopyFile(PathOf("src"), PathOf("dst"), true, &error));
    EXPECT_EQ(error, CopyFileErrorDestinationExists);
    EXPECT_EQ(ReadText(PathOf("src")), "new");
    EXPECT_EQ(ReadText(PathOf("dst")), "old");

    EXPECT_TRUE(CopyFile(PathOf("src"), PathOf("dst"), false, &error));
    EXPECT_EQ(ReadText(PathOf("dst")), "new");

    error = CopyFileErrorNone;
    EXPECT_FALSE(CopyFile(PathOf("missing"), PathOf("other"), false, &error));
    EXPECT_EQ(error, CopyFileErrorSourceMissing);
    EXPECT_FALSE(CopyFile(PathOf("missing"), PathOf("other"), false, nullptr));

    // A source that exists but cannot be read.
    MakeSocketFile(PathOf("sock"));
    error = CopyFileErrorNone;
    EXPECT_FALSE(CopyFile(PathOf("sock"), PathOf("other"), false, &error));
    EXPECT_EQ(error, CopyFileErrorCopyFailed);
}

TEST_F(FolderOpsTest, CopyFileOntoItselfKeepsTheFile) {
    WriteText(PathOf("take.wav"), "audio");
    fs::create_symlink(PathOf("take.wav"), PathOf("alias.wav"));
    for (const char* destination : {"take.wav", "alias.wav"}) {
        CopyFileError error = CopyFileErrorNone;
        EXPECT_FALSE(CopyFile(PathOf("take.wav"), PathOf(destination), false, &error)) << destination;
        EXPECT_EQ(error, CopyFileErrorCopyFailed);
        EXPECT_EQ(ReadText(PathOf("take.wav")), "audio") << destination;
    }
}

TEST_F(FolderOpsTest, CopyFolderCopiesTheTree) {
    fs::create_directories(PathOf("src/sub/deep"));
    WriteText(PathOf("src/a.wav"), "a");
    WriteText(PathOf("src/.hidden"), "h");
    WriteText(PathOf("src/sub/deep/b.wav"), "b");
    fs::create_directories(PathOf("dst"));
    WriteText(PathOf("dst/a.wav"), "old");

    CopyFolder(PathOf("src"), PathOf("dst"));
    EXPECT_EQ(ReadText(PathOf("dst/a.wav")), "a");
    EXPECT_EQ(ReadText(PathOf("dst/.hidden")), "h");
    EXPECT_EQ(ReadText(PathOf("dst/sub/deep/b.wav")), "b");
    EXPECT_EQ(ReadText(PathOf("src/sub/deep/b.wav")), "b");

    // Into one of its own subfolders: one level is copied, and it ends.
    CopyFolder(PathOf("src"), PathOf("src/sub"));
    EXPECT_EQ(ReadText(PathOf("src/sub/a.wav")), "a");
    EXPECT_FALSE(fs::exists(PathOf("src/sub/sub/sub")));
}

// ---------------------------------------------------------------- moving and deleting

TEST_F(FolderOpsTest, RenameOnOneVolume) {
    WriteText(PathOf("a.wav"), "a");
    EXPECT_TRUE(Rename(PathOf("a.wav"), PathOf("b.wav")));
    EXPECT_FALSE(fs::exists(PathOf("a.wav")));
    EXPECT_EQ(ReadText(PathOf("b.wav")), "a");

    fs::create_directories(PathOf("song/sub"));
    WriteText(PathOf("song/sub/t.wav"), "t");
    EXPECT_TRUE(Rename(PathOf("song"), PathOf("moved")));
    EXPECT_EQ(ReadText(PathOf("moved/sub/t.wav")), "t");

    // A folder cannot move into itself; nothing may be copied or deleted.
    EXPECT_FALSE(Rename(PathOf("moved"), PathOf("moved/sub/inner")));
    EXPECT_EQ(ReadText(PathOf("moved/sub/t.wav")), "t");
    EXPECT_FALSE(fs::exists(PathOf("moved/sub/inner")));
    // Onto a folder that holds something: refused, nothing merged or lost.
    fs::create_directories(PathOf("full"));
    WriteText(PathOf("full/t.wav"), "keep");
    EXPECT_FALSE(Rename(PathOf("moved/sub"), PathOf("full")));
    EXPECT_EQ(ReadText(PathOf("full/t.wav")), "keep");
    EXPECT_EQ(ReadText(PathOf("moved/sub/t.wav")), "t");
    EXPECT_FALSE(Rename(PathOf("missing"), PathOf("x")));
}

TEST_F(FolderOpsTest, RenameAcrossVolumes) {
    struct stat here;
    struct stat shm;
    if (::stat(dir_.c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
        GTEST_SKIP() << "needs /dev/shm on a volume of its own";
    }
    const fs::path other =
        fs::path("/dev/shm") / ("bedrock-" + std::to_string(::getpid()) + "-RenameAcrossVolumes");
    fs::remove_all(other);
    fs::create_directories(other);

    WriteText(PathOf("a.wav"), "a");
    EXPECT_TRUE(Rename(PathOf("a.wav"), (other / "a.wav").string()));
    EXPECT_FALSE(fs::exists(PathOf("a.wav")));
    EXPECT_EQ(ReadText((other / "a.wav").string()), "a");

    fs::create_directories(PathOf("song/sub"));
    WriteText(PathOf("song/sub/t.wav"), "t");
    EXPECT_TRUE(Rename(PathOf("song"), (other / "song").string()));
    EXPECT_FALSE(fs::exists(PathOf("song")));
    EXPECT_EQ(ReadText((other / "song/sub/t.wav").string()), "t");

    // A tree with an entry that cannot be copied stays where it was.
    fs::create_directories(PathOf("broken"));
    WriteText(PathOf("broken/t.wav"), "t");
    MakeSocketFile(PathOf("broken/sock"));
    EXPECT_FALSE(Rename(PathOf("broken"), (other / "broken").string()));
    EXPECT_EQ(ReadText(PathOf("broken/t.wav")), "t");
    EXPECT_TRUE(fs::exists(PathOf("broken/sock")));
    fs::remove_all(other);
}

TEST_F(FolderOpsTest, RemoveDirContentDeletesTheTreeButNeverFollowsLinks) {
    fs::create_directories(PathOf("tree/a/b"));
    WriteText(PathOf("tree/f"), "");
    WriteText(PathOf("tree/a/b/g"), "");
    fs::create_directories(PathOf("outside"));
    WriteText(PathOf("outside/precious.wav"), "keep");
    fs::create_directory_symlink(PathOf("outside"), PathOf("tree/a/link"));
    fs::create_symlink(PathOf("outside/precious.wav"), PathOf("tree/filelink"));

    remove_dir_content(PathOf("tree").c_str(), 0);
    EXPECT_FALSE(fs::exists(PathOf("tree")));
    EXPECT_EQ(ReadText(PathOf("outside/precious.wav")), "keep");
}

TEST_F(FolderOpsTest, RemoveDirContentStopsTwentyLevelsDown) {
    fs::path deep = dir_ / "tree";
    for (int level = 0; level < 23; ++level) {
        deep /= "d";
    }
    fs::create_directories(deep);
    WriteText((deep / "f").string(), "");
    WriteText(PathOf("tree/top"), "");
    remove_dir_content(PathOf("tree").c_str(), 0);
    EXPECT_FALSE(fs::exists(PathOf("tree/top")));
    EXPECT_TRUE(fs::exists(deep / "f"));
}

// ---------------------------------------------------------------- listing

TEST_F(FolderOpsTest, ListingsSeparateFilesFromFolders) {
    fs::create_directories(PathOf("f/sub"));
    WriteText(PathOf("f/a"), "");
    WriteText(PathOf("f/.hidden"), "");
    fs::create_directory_symlink(PathOf("f/sub"), PathOf("f/link"));
    EXPECT_EQ(Sorted(GetFolderFiles(PathOf("f"))), (std::vector<std::string>{".hidden", "a", "link"}));
    EXPECT_EQ(GetFolderSubfolders(PathOf("f")), (std::vector<std::string>{"sub"}));
    EXPECT_TRUE(GetFolderFiles(PathOf("missing")).empty());
    EXPECT_TRUE(GetFolderSubfolders(PathOf("missing")).empty());

    EXPECT_TRUE(IsFolderEmpty(PathOf("missing")));
    EXPECT_TRUE(IsFolderEmpty(PathOf("f/sub")));
    EXPECT_FALSE(IsFolderEmpty(PathOf("f")));
}

TEST_F(FolderOpsTest, StepwiseListingHandsOutEntriesFromTheEnd) {
    fs::create_directories(PathOf("f/sub"));
    WriteText(PathOf("f/a"), "");
    WriteText(PathOf("f/bcd"), "");
    const std::vector<std::string> listing = GetFolderFiles(PathOf("f"));
    ASSERT_EQ(listing.size(), 2u);

    void* cursor = nullptr;
    EXPECT_EQ(GetFolderFiles(PathOf("f").c_str(), nullptr, 0, &cursor), 2);
    char name[16];
    EXPECT_EQ(GetFolderFiles(nullptr, name, sizeof name, &cursor), 1);
    EXPECT_EQ(std::string(name), listing[1]);
    EXPECT_EQ(GetFolderFiles(nullptr, name, sizeof name, &cursor), 0);
    EXPECT_EQ(std::string(name), listing[0]);
    EXPECT_EQ(GetFolderFiles(nullptr, name, sizeof name, &cursor), -1);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(GetFolderFiles(nullptr, name, sizeof name, &cursor), -1);

    // A buffer too small gets the start of the name, unterminated.
    EXPECT_EQ(GetFolderFiles(PathOf("f").c_str(), nullptr, 0, &cursor), 2);
    char small[4] = {'x', 'x', 'x', 'x'};
    GetFolderFiles(nullptr, small, 2, &cursor);
    EXPECT_EQ(small[2], 'x');
    GetFolderFiles(nullptr, small, 2, &cursor);
    EXPECT_EQ(GetFolderFiles(nullptr, small, 2, &cursor), -1);
}

TEST_F(FolderOpsTest, HasFilesAndDeletingEmptyFolders) {
    fs::create_directories(PathOf("root/empty/deeper"));
    fs::create_directories(PathOf("root/full/deeper"));
    WriteText(PathOf("root/full/deeper/f"), "");
    WriteText(PathOf("root/top"), "");
    EXPECT_FALSE(HasFiles(PathOf("root/empty"), 0));
    EXPECT_TRUE(HasFiles(PathOf("root/full"), 0));
    EXPECT_FALSE(HasFiles(PathOf("missing"), 0));

    CheckDeleteEmptyFolders(PathOf("root"));
    EXPECT_FALSE(fs::exists(PathOf("root/empty")));
    EXPECT_TRUE(fs::exists(PathOf("root/full/deeper/f")));
    EXPECT_TRUE(fs::exists(PathOf("root/top")));

    // Past 50 levels a tree counts as holding files, without looking further.
    fs::path deep = dir_ / "chain";
    for (int level = 0; level < 60; ++level) {
        deep /= "d";
    }
    fs::create_directories(deep);
    EXPECT_TRUE(HasFiles(PathOf("chain"), 0));
    fs::path shallow = dir_ / "short";
    for (int level = 0; level < 40; ++level) {
        shallow /= "d";
    }
    fs::create_directories(shallow);
    EXPECT_FALSE(HasFiles(PathOf("short"), 0));
}
