#include "Bedrock/FrameworkBase/PathUtils.h"
#include "Bedrock/FrameworkBase/tests/TestFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace Quendra::FileNames;
namespace fs = std::filesystem;

// ---------------------------------------------------------------- joining and splitting

TEST(PathJoinTest, ComposePathPutsExactlyOneSlashAtTheSeam) {
    struct Case {
        const char* folder;
        const char* name;
        const char* joined;
    };
    const Case cases[] = {
        {"a/", "/b", "a/b"}, {"a", "b", "a/b"},     {"", "b", "b"},   {"a", "", "a/"},
        {"a/", "b", "a/b"},  {"a", "/b", "a/b"},    {"a/", "", "a/"}, {"", "/b", "/b"},
        {"/", "/", "/"},     {"a//", "/b", "a//b"}, {"", "", ""},     {"C:\\x", "y", "C:\\x/y"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ComposePath(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
    }
}

TEST(PathJoinTest, SplitPathTakesBothSeparatorsAndDropsEmptyComponents) {
    struct Case {
        const char* path;
        std::vector<std::string> components;
    };
    const Case cases[] = {
        {"", {}},
        {"/", {}},
        {"\\\\//", {}},
        {"/a//b\\c/", {"a", "b", "c"}},
        {"C:\\Songs\\a.sng", {"C:", "Songs", "a.sng"}},
        {"./..", {".", ".."}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> out = {"kept"};
        SplitPath(c.path, out);
        std::vector<std::string> expected = {"kept"};
        expected.insert(expected.end(), c.components.begin(), c.components.end());
        EXPECT_EQ(out, expected) << c.path;
    }
}

TEST(PathJoinTest, TakingPathsApart) {
    struct Case {
        const char* path;
        const char* withoutFilename;  // path_rimuovifilename / GetPathWithoutFilename
        const char* folderOfFilename; // GetFolderPathFromFilename
        const char* filename;         // GetFilenameWithoutPath
    };
    const Case cases[] = {
        {"/a/b.wav", "/a/", "/a", "b.wav"},
        {"b.wav", "", "b.wav", "b.wav"},
        {"/a/", "/a/", "/a", ""},
        {"/", "/", "", ""},
        {"", "", "", ""},
        {"C:\\x\\y.wav", "", "C:\\x", "C:\\x\\y.wav"},
        {"a\\b/c", "a\\b/", "a\\b", "c"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(path_rimuovifilename(c.path), c.withoutFilename) << c.path;
        EXPECT_EQ(GetPathWithoutFilename(c.path), c.withoutFilename) << c.path;
        EXPECT_EQ(GetFolderPathFromFilename(c.path), c.folderOfFilename) << c.path;
        EXPECT_EQ(GetFilenameWithoutPath(std::string(c.path)), c.filename) << c.path;
    }
    EXPECT_EQ(GetFilenameWithoutPath(std::wstring(L"/a/\u00e9.wav")), L"\u00e9.wav");
    EXPECT_EQ(GetFilenameWithoutPath(std::wstring(L"/a/")), L"");
}

TEST(PathJoinTest, FolderSeparatorsAndLocalForms) {
    EXPECT_EQ(CheckFolderHasSeparator(""), "");
    EXPECT_EQ(CheckFolderHasSeparator("a"), "a/");
    EXPECT_EQ(CheckFolderHasSeparator("a/"), "a/");
    EXPECT_EQ(FormatDirectory("a\\b"), "a\\b");
    EXPECT_EQ(GetPathRoot("/x/y"), "/x/y");

    struct Case {
        const char* path;
        const char* local;
    };
    const Case cases[] = {
        {"C:\\Songs\\a.sng", "/Songs/a.sng"},
        {"Songs\\a", "Songs/a"},
        {"C:", "C:"},
        {"C:/x", "C:/x"},
        {"\\\\server\\x", "//server/x"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConvertPathToLocalSystem(c.path), c.local) << c.path;
    }
}

// ---------------------------------------------------------------- extensions

TEST(ExtensionTest, ReadingAndRemovingExtensions) {
    struct Case {
        const char* path;
        const char* extension;        // GetExtension: whole path when there is none
        const char* extensionNoDot;   // GetExtensionWithoutDot: any "." counts
        const char* removed;          // RemoveExtension
        const char* withoutExtension; // GetFilenameWithoutExtension: any "." counts
        bool hasExtension;
    };
    const Case cases[] = {
        {"song.SNG", ".SNG", "SNG", "song", "song", true},
        {"dir.x/file", "dir.x/file", "x/file", "dir.x/file", "dir", true},
        {"a.b/c", "a.b/c", "b/c", "a.b/c", "a", true},
        {"name.", ".", ".", "name", "name", true},
        {"README", "README", "", "README", "README", false},
        {".hidden", ".hidden", "hidden", "", "", true},
        {"a/b.tar.gz", ".gz", "gz", "a/b.tar", "a/b.tar", true},
        {"", "", "", "", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetExtension(c.path), c.extension) << c.path;
        EXPECT_EQ(GetExtensionWithoutDot(c.path), c.extensionNoDot) << c.path;
        EXPECT_EQ(RemoveExtension(c.path), c.removed) << c.path;
        EXPECT_EQ(GetFilenameWithoutExtension(c.path), c.withoutExtension) << c.path;
        EXPECT_EQ(HasExtension(c.path), c.hasExtension) << c.path;
    }
}

TEST(ExtensionTest, ChangingForcingAndAppendingExtensions) {
    struct Case {
        const char* path;
        const char* extension;
        const char* changed; // ExtensionChange
        const char* forced;  // ForceExtension
        const char* checked; // CheckAppendExtension
    };
    const Case cases[] = {
        {"take.WAV", ".wav", "take.wav", "take.WAV", "take.WAV"},
        // The extension is used exactly as passed.
        {"take.aif", "wav", "takewav", "takewav", "take.aifwav"},
        {"take.aif", ".wav", "take.wav", "take.wav", "take.aif.wav"},
        {"dir.d/take", ".wav", "dir.d/take.wav", "dir.d/take.wav", "dir.d/take.wav"},
        // A name of just the dot and the extension already has it; a name not
        // longer than the extension does not.
        {".wav", "wav", "wav", ".wav", ".wav"},
        {"wav", ".wav", "wav.wav", "wav.wav", "wav.wav"},
        // x.wav as the extension argument means wav for the test.
        {"a.WAV", "x.wav", "ax.wav", "a.WAV", "a.WAV"},
        {"a.sng", "", "a", "a", "a.sng"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtensionChange(c.path, c.extension), c.changed) << c.path << " " << c.extension;
        EXPECT_EQ(ForceExtension(c.path, c.extension), c.forced) << c.path << " " << c.extension;
        EXPECT_EQ(CheckAppendExtension(c.path, c.extension), c.checked) << c.path << " " << c.extension;
    }
    const std::string longExtension(60, 'e');
    EXPECT_EQ(ForceExtension("a." + longExtension, longExtension), "a." + longExtension);
}

TEST(ExtensionTest, ExtensionChangeInPlaceCutsAtTheLastDotAnywhere) {
    struct Case {
        const char* path;
        const char* changed;
    };
    const Case cases[] = {{"a.b.c", "a.b.x"}, {"noext", "noext.x"}, {"dir.d/f", "dir.x"}, {"", ".x"}};
    for (const Case& c : cases) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s", c.path);
        EXPECT_TRUE(extension_change(buffer, "x"));
        EXPECT_STREQ(buffer, c.changed) << c.path;
    }
}

TEST(ExtensionTest, InsertingTextBeforeExtensionAndFilename) {
    EXPECT_EQ(AppendStringBeforeExtension("a/take.wav", "_1"), "a/take_1.wav");
    EXPECT_EQ(AppendStringBeforeExtension("a/take.wav", ""), "a/take.wav");
    // Without an extension the text goes at the end (the path is not doubled).
    EXPECT_EQ(AppendStringBeforeExtension("README", "_1"), "README_1");
    EXPECT_EQ(AppendStringBeforeExtension("dir.d/file", "_1"), "dir.d/file_1");
    EXPECT_EQ(AppendStringBeforeFilename("/a/b.wav", "x_"), "/a/x_b.wav");
    EXPECT_EQ(AppendStringBeforeFilename("b.wav", "x_"), "x_b.wav");
}

TEST(ExtensionTest, ExtensionTablesKeepTheirIndexes) {
    ASSERT_EQ(Quendra::FileExtensionStrings.size(), 33u);
    EXPECT_EQ(Quendra::FileExtensionStrings[0], "");
    EXPECT_EQ(Quendra::FileExtensionStrings[1], Quendra::FileExtensionSng);
    EXPECT_EQ(Quendra::FileExtensionStrings[5], "txt");
    EXPECT_EQ(Quendra::FileExtensionStrings[17], Quendra::FileExtensionFlac);
    EXPECT_EQ(Quendra::FileExtensionStrings[27], Quendra::FileExtensionSngFolder);
    EXPECT_EQ(Quendra::FileExtensionStrings[29], "dawproject");
    EXPECT_EQ(Quendra::FileExtensionStrings[32], Quendra::FileExtensionSfz);
    EXPECT_EQ(Quendra::AudioAndMidiFileExtensionsString.size(), 18u);
    EXPECT_EQ(Quendra::AudioAndMidiFileExtensionsString.back(), "sxw");
}

// ---------------------------------------------------------------- absolute, relative and normal paths

TEST(RelativePathTest, AbsoluteFromRelative) {
    struct Case {
        const char* base;
        const char* relative;
        const char* absolute;
    };
    const Case cases[] = {
        {"/u/x/c", "../a", "/u/x/a"},    {"/u", "../../a", "/a"}, {"/u", "..", ""},
        {"/u/x", "a/./b", "/u/x/a/./b"}, {"u\\x", "a", "/u/x/a"}, {"/u/x", "a/../b", "/u/x/a/../b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetAbsoluteFromRelativePath(c.base, c.relative), c.absolute) << c.base << " " << c.relative;
    }
}

TEST(RelativePathTest, RelativeToAFolder) {
    struct Case {
        const char* path;
        const char* base;
        const char* relative;
        bool noCommonRoot;
    };
    const Case cases[] = {
        {"/u/x/a/b", "/u/x/c", "../a/b/", false},
        {"/v/a", "/u/x", "../../v/a/", true},
        {"/U/X/a", "/u/x", "a/", false},
        {"/u/x", "/u/x", "", false},
        {"", "", "", true},
    };
    for (const Case& c : cases) {
        bool noCommonRoot = !c.noCommonRoot;
        EXPECT_EQ(GetRelativePath(c.path, c.base, noCommonRoot), c.relative) << c.path << " " << c.base;
        EXPECT_EQ(noCommonRoot, c.noCommonRoot) << c.path << " " << c.base;
    }
}

TEST(RelativePathTest, NormalizingMissingPathsByText) {
    struct Case {
        const char* path;
        const char* normal;
    };
    const Case cases[] = {
        {"qx-missing/./b/../../../c", "../c"},
        {"/qx-missing/../../c", "/c"},
        {"qx-missing/x/", "qx-missing/x/"},
        {"/qx-missing/./", "/qx-missing/"},
        {"../../qx-missing", "../../qx-missing"},
        {"qx-missing/..", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NormalizePath(c.path), c.normal) << c.path;
    }
}

TEST(RelativePathTest, PathsBelowAndComparisons) {
    EXPECT_FALSE(IsPathBelow("/a/bc", "/a/b"));
    EXPECT_TRUE(IsPathBelow("/a/b/c", "/a/b"));
    EXPECT_TRUE(IsPathBelow("/a/b/c", "/a/b/"));
    EXPECT_FALSE(IsPathBelow("/a/b", "/a/b"));
    EXPECT_FALSE(IsPathBelow("/A/b/c", "/a/b"));
    EXPECT_TRUE(IsPathBelow("x", ""));
    EXPECT_TRUE(CompareNormalizedPaths("/a/b", "/a/b"));
    EXPECT_FALSE(CompareNormalizedPaths("/A/b", "/a/b"));
    EXPECT_EQ(NormalizePathCase("/A/b"), "/A/b");
}

TEST(RelativePathTest, PathRelativeToAnotherFile) {
    std::string out = "untouched";
    EXPECT_TRUE(GetPathRelativeToOtherFile(out, "/qx-u/x/c/song.sng", "/qx-u/x/a/b/t.wav"));
    EXPECT_EQ(out, "../a/b/t.wav");
    EXPECT_TRUE(GetPathRelativeToOtherFile(out, "/qx-u/x/song.sng", "/qx-u/x/t.wav"));
    EXPECT_EQ(out, "t.wav");
    out = "untouched";
    EXPECT_FALSE(GetPathRelativeToOtherFile(out, "/qx-u/song.sng", "/qx-v/t.wav"));
    EXPECT_EQ(out, "untouched");
}

class NormalPathFilesTest : public TempDir {};

TEST_F(NormalPathFilesTest, ExistingPathsResolveLinksAndRelativePathsUseTheBase) {
    const fs::path real = dir_ / "real";
    fs::create_directories(real);
    WriteText((real / "f.wav").string(), "x");
    fs::create_directory_symlink(real, dir_ / "link");
    const std::string canonical = fs::canonical(real / "f.wav").string();
    EXPECT_EQ(NormalizePath((dir_ / "link/./f.wav").string()), canonical);
    EXPECT_EQ(GetAbsolutePath((dir_ / "link/../real/f.wav").string(), nullptr), canonical);
    EXPECT_EQ(GetAbsolutePath("link/f.wav", dir_.c_str()), canonical);

    EXPECT_EQ(GetAbsolutePath("", nullptr), "");
    EXPECT_EQ(GetAbsolutePath("rel/x", "/qx-base/q"), "/qx-base/q/rel/x");
    EXPECT_EQ(GetAbsolutePath("../x", "/qx-base/q"), "/qx-base/x");
    EXPECT_EQ(GetAbsolutePath("/qx-a/./b", nullptr), "/qx-a/b");
    EXPECT_EQ(GetAbsolutePath("qx-missing", nullptr), (fs::current_path() / "qx-missing").string());
}

// ---------------------------------------------------------------- shell strings and songs

TEST(ShellStringTest, DoubleTerminated) {
    EXPECT_EQ(GetShellString("ab"), (std::vector<char>{'a', 'b', 0, 0}));
    EXPECT_EQ(GetShellString(""), (std::vector<char>{0, 0}));
    EXPECT_EQ(GetShellWString("ab"), (std::vector<wchar_t>{L'a', L'b', 0, 0}));
    // A byte that is not a character on its own never ends the list early.
    const std::vector<wchar_t> wide = GetShellWString("\xC3\xA9");
    ASSERT_EQ(wide.size(), 4u);
    EXPECT_NE(wide[0], 0);
    EXPECT_NE(wide[1], 0);
}

TEST(SongFileTest, SongFilesAreKnownByExtensionCaseBlind) {
    struct Case {
        const char* path;
        bool song;
    };
    const Case cases[] = {
        {"x.SNGW", true},  {"x.sng.bak", false}, {"sng", false},   {".sng", true},
        {"a/b.Omf", true}, {"x.txt", true},      {"x.wav", false}, {"x.sgw", true},
        {"x.edl", true},   {"", false},          {"x.aaf", true},  {"xsng", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsSongFile(c.path), c.song) << c.path;
    }
}

// ---------------------------------------------------------------- names that exist and new names

class NewNamesTest : public TempDir {};

TEST_F(NewNamesTest, SongFolderHasTheMarkerFile) {
    EXPECT_FALSE(IsSongFolder(""));
    EXPECT_FALSE(IsSongFolder(dir_.string()));
    WriteText(PathOf("Quendra.db"), "");
    EXPECT_TRUE(IsSongFolder(dir_.string()));
    EXPECT_TRUE(IsSongFolder(dir_.string() + "/"));
}

TEST_F(NewNamesTest, NumberedFileNames) {
    const std::string track = PathOf("Track");
    EXPECT_EQ(ComposeNewFilenameAndCheckExists(track, ".wav"), track + ".wav");
    WriteText(track + ".wav", "");
    WriteText(track + "1.wav", "");
    EXPECT_EQ(ComposeNewFilenameAndCheckExists(track, ".wav"), track + "2.wav");
    EXPECT_FALSE(fs::exists(track + "2.wav")) << "nothing is created";

    // In a folder: the caller's name variable receives the joined path.
    std::string name = "Track";
    EXPECT_EQ(ComposeNewFilenameAndCheckExists(dir_.string(), name, ".wav"), track + "2.wav");
    EXPECT_EQ(name, track);
    EXPECT_EQ(ComposeNewFilenameAndCheckExists(dir_.string() + "/", "Track", ".wav"), track + "2.wav");
    EXPECT_EQ(ComposeNewFilenameAndCheckExists("", "qx-none", ".wav"), "qx-none.wav");
}

TEST_F(NewNamesTest, NumberedFolderNames) {
    EXPECT_EQ(ComposeNumberedFolder("S", "", 0), "S");
    EXPECT_EQ(ComposeNumberedFolder("S", ".x", 3), "S 3.x");

    const std::string song = PathOf("Song");
    EXPECT_EQ(ComposeNewFolderAndCheckExists(song, ""), song);
    fs::create_directory(song);
    EXPECT_EQ(ComposeNewFolderAndCheckExists(song, ""), song + " 1");
    // A file counts as taken as well as a folder.
    WriteText(song + " 1", "");
    EXPECT_EQ(ComposeNewFolderAndCheckExists(song, ""), song + " 2");
    WriteText(song + ".wav", "");
    EXPECT_EQ(ComposeNewFolderAndCheckExists(song, ".wav"), song + " 1.wav");

    std::string name = "Song";
    EXPECT_EQ(ComposeNewFolderAndCheckExists(dir_.string(), name, ""), song + " 2");
    EXPECT_EQ(name, song);
    EXPECT_FALSE(fs::exists(song + " 2"));
}

TEST_F(NewNamesTest, CreatingNumberedFolders) {
    const std::string song = PathOf("Song");
    EXPECT_EQ(CreateNewFolderAndCheckExists(dir_.string(), "Song", ""), song);
    EXPECT_EQ(CreateNewFolderAndCheckExists(dir_.string(), "Song", ""), song + " 1");
    EXPECT_TRUE(fs::is_directory(song + " 1"));
    std::string name = "Song";
    EXPECT_EQ(CreateNewFolderAndCheckExists(dir_.string(), name, ".x"), song + ".x");
    EXPECT_EQ(name, song);
    // A parent that does not exist: the first candidate cannot be created.
    EXPECT_EQ(CreateNewFolderAndCheckExists(PathOf("missing"), "Song", ""), "");
}
