#include "PaneShim/WindowLayer/Preferences.h"
#include "PaneShim/WindowLayer/ResourceDialogs.h"
#include "PaneShim/WindowLayer/UILanguage.h"
#include "PaneShim/WindowLayer/tests/WindowCoreTestSupport.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace {
// Points the configuration and data folders into a fresh folder of this test.
class PlatformServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        root = std::string(g_get_tmp_dir()) + "/quendra-services-" + std::to_string(getpid()) + "-" + name;
        g_mkdir_with_parents((root + "/config").c_str(), 0700);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    }
    void TearDown() override {
        Twinview::UnBindResourcesDll();
        SetCrashReporter(nullptr);
        const std::string command = "rm -rf '" + root + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    std::string FileText(const std::string& path) const {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string root;
};

} // namespace

TEST_F(PlatformServicesTest, PreferencesKeepTheirTypes) {
    EXPECT_EQ(MacReadPreferencesString("Missing"), "");
    EXPECT_EQ(MacReadPreferencesInt("Missing"), 0);
    unsigned value = 1234;
    EXPECT_FALSE(qekRegDWORDValue(0, 0, "Missing", &value));
    EXPECT_EQ(value, 1234u) << "left as the caller set it";

    EXPECT_TRUE(MacWritePreferencesString("Name", "Quendra Studio"));
    EXPECT_TRUE(MacWritePreferencesInt("Count", -7));
    value = 0xFFFFFFF0u;
    EXPECT_TRUE(qekRegDWORDValue(1, 0, "Flags", &value));
    value = 0;
    EXPECT_TRUE(qekRegDWORDValue(0, 0, "Flags", &value));
    EXPECT_EQ(value, 0xFFFFFFF0u);
    EXPECT_EQ(MacReadPreferencesString("Name"), "Quendra Studio");
    EXPECT_EQ(MacReadPreferencesInt("Count"), -7);
    EXPECT_EQ(MacReadPreferencesString("Count"), "") << "a number is not a string";
    MacWritePreferencesString("Number", "42");
    EXPECT_EQ(MacReadPreferencesInt("Number"), 42);
    MacDeletePreferencesString("Name");
    EXPECT_EQ(MacReadPreferencesString("Name"), "");
    MacFlushPreferencesString();
    EXPECT_NE(FileText(root + "/config/Quendra/preferences.ini").find("Count=-7"), std::string::npos);

    EXPECT_TRUE(MacWriteSharedPreferencesString("Group", "shared value"));
    EXPECT_EQ(MacReadSharedPreferencesString("Group"), "shared value");
    EXPECT_EQ(MacReadPreferencesString("Group"), "") << "the two stores are apart";
}

TEST_F(PlatformServicesTest, ADamagedPreferenceFileIsKeptAside) {
    g_mkdir_with_parents((root + "/config/Quendra").c_str(), 0700);
    const std::string path = root + "/config/Quendra/preferences.ini";
    std::ofstream(path) << "this is [not a key file\n\x01\x02";
    EXPECT_EQ(MacReadPreferencesString("Anything"), "");
    MacWritePreferencesString("Fresh", "yes");
    EXPECT_EQ(FileText(path + ".damaged"), "this is [not a key file\n\x01\x02");
    EXPECT_EQ(MacReadPreferencesString("Fresh"), "yes");
}

TEST_F(PlatformServicesTest, LoadStringRemovesMnemonics) {
    // The test language library's strings 1 to 8: "&File", "a&&b", "&&&&",
    // "Save & Exit", "End&", "abcdef", "&&&x", "R&&&D".
    ASSERT_TRUE(Twinview::BindResourcesDll(TestLanguageLibrary()));
    struct Case {
        UINT id;
        int size;
        const char* text;
        int result;
    };
    const Case cases[] = {
        {1, 64, "File", 5}, {2, 64, "a&b", 4}, {3, 64, "&", 4}, {4, 64, "Save & Exit", 11},
        {5, 64, "End", 4},  {6, 4, "abc", 4},  {6, 1, "", 1},   {7, 64, "&x", 4},
        {8, 64, "R&D", 5},  {99, 64, "", 0},
    };
    for (const Case& c : cases) {
        char buffer[64];
        std::memset(buffer, 'z', sizeof buffer);
        EXPECT_EQ(LoadString(nullptr, c.id, buffer, c.size), c.result) << "id " << c.id << " size " << c.size;
        EXPECT_STREQ(buffer, c.text) << "id " << c.id << " size " << c.size;
    }
    char untouched[4] = "abc";
    EXPECT_EQ(LoadString(nullptr, 1, untouched, 0), 0);
    EXPECT_STREQ(untouched, "abc");
}

TEST_F(PlatformServicesTest, RememberedLocations) {
    const std::string folder = root + "/chosen";
    g_mkdir_with_parents(folder.c_str(), 0700);
    SaveUserSelectedLocationBookmark((root + "/missing").c_str(), "gone");
    EXPECT_FALSE(ResolveStoredBookmark("gone").has_value());
    EXPECT_FALSE(DoAcquireSecurityScopedResource("gone"));

    SaveUserSelectedLocationBookmark(folder.c_str(), "loops");
    EXPECT_EQ(ResolveStoredBookmark("loops").value_or(""), folder);
    EXPECT_EQ(MacReadSharedPreferencesString("bookmark-loops"), folder);
    EXPECT_TRUE(DoAcquireSecurityScopedResource("loops"));
    EXPECT_TRUE(DoAcquireSecurityScopedResource("loops"));
    DoReleaseSecurityScopedResource("loops");
    DoReleaseSecurityScopedResource("");
    g_rmdir(folder.c_str());
    EXPECT_FALSE(ResolveStoredBookmark("loops").has_value())
        << "a location that went away no longer resolves";

    const std::string shared = DoGetSandboxedSharedFolder();
    EXPECT_EQ(shared, root + "/data/Quendra/Shared");
    EXPECT_TRUE(g_file_test(shared.c_str(), G_FILE_TEST_IS_DIR));
}

TEST_F(PlatformServicesTest, CrashReporterGetsItsKeysOnce) {
    struct Recording : CrashReporter {
        int starts = 0;
        std::map<std::string, std::string> keys;
        std::string userId;
        std::vector<std::string> lines;
        std::vector<std::pair<int, std::string>> nonFatal;
        void Start() override { ++starts; }
        void SetCustomKey(const std::string& k, const std::string& v) override { keys[k] = v; }
        void SetUserId(const std::string& id) override { userId = id; }
        void Log(const std::string& line) override { lines.push_back(line); }
        void RecordNonFatal(const std::string& domain, int code, const std::string& text) override {
            EXPECT_EQ(domain.substr(domain.size() - 9), ".nonfatal");
            nonFatal.emplace_back(code, text);
        }
    } reporter;
    SetCrashReporter(&reporter);
    CheckInitCrashReporter(0, false, "en", "u1");
    EXPECT_EQ(reporter.starts, 1);
    EXPECT_TRUE(reporter.keys.empty()) << "no build number, no keys";
    EXPECT_EQ(MacReadPreferencesString("NSApplicationCrashOnExceptions"), "true");
    CheckInitCrashReporter(1234, true, "de", "user-7");
    CheckInitCrashReporter(99, false, "fr", "other");
    EXPECT_EQ(reporter.starts, 1);
    EXPECT_EQ(reporter.keys,
              (std::map<std::string, std::string>{
                  {"build", "1234"}, {"isbeta", "Yes"}, {"language", "de"}, {"buildtype", "website"}}));
    EXPECT_EQ(reporter.userId, "user-7");
    CrashReporterLog("assertion failed");
    SendCrashReporterNonFatal("disk full", 28);
    EXPECT_EQ(reporter.lines, (std::vector<std::string>{"assertion failed"}));
    EXPECT_EQ(reporter.nonFatal, (std::vector<std::pair<int, std::string>>{{28, "disk full"}}));
}

TEST_F(PlatformServicesTest, SmallHolders) {
    EXPECT_NE(StartAutorelease(), nullptr);
    EndAutorelease();
    EXPECT_EQ(TutorialManager::Instance(), nullptr);
    struct Manager : TutorialManager {
        explicit Manager(TutorialStep** slot) { currentStepSlot = slot; }
    };
    TutorialStep* step = reinterpret_cast<TutorialStep*>(0x10);
    Manager manager(&step);
    TutorialManager::SetInstance(&manager);
    EXPECT_EQ(TutorialManager::Instance(), &manager);
    EXPECT_EQ(manager.GetCurrentStep(), step);
    EXPECT_EQ(Manager(nullptr).GetCurrentStep(), nullptr);
    TutorialManager::SetInstance(nullptr);
    EXPECT_EQ(LoadIcon(nullptr, "icon"), nullptr);
}

TEST(UILanguageTest, FirstMatchingPreferredLanguageWins) {
    struct Case {
        std::vector<std::string> preferred;
        int id;
    };
    const Case cases[] = {
        {{"pt-BR", "en-US"}, 15},
        {{"zh-Hans-CN"}, 19},
        {{"zh_CN"}, 0},
        {{"EN"}, 0},
        {{"sv-SE", "de-DE"}, 13},
        {{}, 0},
        {{"pl"}, 22},
        {{"ko-KR", "ja"}, 21},
        {{"nl-BE"}, 14},
        {{"id"}, 18},
        {{"tr-TR", "fr"}, 20},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DetermineLanguageFrom(c.preferred), c.id) << ::testing::PrintToString(c.preferred);
    }
}

TEST(UILanguageTest, DesktopLanguagesAreNormalised) {
    const char* saved = std::getenv("LANGUAGE");
    const std::string savedValue = saved ? saved : "";
    setenv("LANGUAGE", "pt_BR.UTF-8:en_US", 1);
    setenv("LC_ALL", "", 1);
    setenv("LC_MESSAGES", "", 1);
    const std::vector<std::string> languages = PreferredLanguages();
    ASSERT_FALSE(languages.empty());
    EXPECT_EQ(languages.front(), "pt-BR");
    EXPECT_EQ(GetUserDefaultUILanguage(), 15);
    if (saved) {
        setenv("LANGUAGE", savedValue.c_str(), 1);
    } else {
        unsetenv("LANGUAGE");
    }
}
