#include "Fakes.h"

#include "QuendraCore/SongModel/LanguageLoader.h"
#include "QuendraCore/SongModel/WindowPlacement.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace songtest;
namespace Lang = Quendra::Language;
namespace WP = Quendra::WindowPlacement;

namespace {

// A registry, a system language and a set of library files, for one test.
struct LanguageWorld {
    static inline std::map<std::string, std::string> registry;
    static inline int systemLanguage = 0;
    static inline std::vector<std::string> present;
    static inline std::vector<std::string> attempts;
    static inline int binds = 0;
    static inline int unbinds = 0;
    static inline std::vector<std::string> errors;

    LanguageWorld() {
        registry.clear();
        present.clear();
        attempts.clear();
        errors.clear();
        binds = unbinds = 0;
        systemLanguage = 0;
        hIstanza = nullptr;
        auto& h = Lang::GetHooks();
        h.readRegistry = [](const std::string& path) { return registry[path]; };
        h.writeRegistry = [](const std::string& path, const std::string& value) { registry[path] = value; };
        h.determineLanguage = [] { return systemLanguage; };
        h.programFolder = [] { return std::string("/opt/quendra"); };
        h.loadLibrary = [](const char* path) -> void* {
            attempts.emplace_back(path);
            for (const std::string& file : present) {
                if (file == path) {
                    return const_cast<std::string*>(&file);
                }
            }
            return nullptr;
        };
        h.bindResources = [](void*) { ++binds; };
        h.unbindResources = [] { ++unbinds; };
        h.reportError = [](const std::string& message, int) { errors.push_back(message); };
    }
    ~LanguageWorld() {
        Lang::GetHooks() = {};
        hIstanza = nullptr;
    }
    static std::string Loaded() { return hIstanza ? *static_cast<std::string*>(hIstanza) : std::string(); }
};

} // namespace

TEST(LanguageLoader, SystemFrenchIsChosenSavedAndLoadedFromFrameworks) {
    LanguageWorld world;
    LanguageWorld::systemLanguage = 11;
    LanguageWorld::present = {"/opt/quendra/Frameworks/libLingora.fr.so"};
    LoadResourcesDll();
    EXPECT_EQ(LanguageWorld::registry[Lang::kRegistryPath], "fr");
    EXPECT_EQ(LanguageWorld::Loaded(), "/opt/quendra/Frameworks/libLingora.fr.so");
    EXPECT_EQ(LanguageWorld::binds, 1);
    EXPECT_FALSE(languageRequiresWideText);

    // The same code again rebinds without loading.
    LanguageWorld::attempts.clear();
    carica_dll_risorse("fr");
    EXPECT_TRUE(LanguageWorld::attempts.empty());
    EXPECT_EQ(LanguageWorld::unbinds, 1);
    EXPECT_EQ(LanguageWorld::binds, 2);
}

TEST(LanguageLoader, JapaneseSystemLoadsEnglishAndMissingLibraryFallsBack) {
    LanguageWorld world;
    LanguageWorld::systemLanguage = 17;
    LanguageWorld::present = {"libLingora.en.so"};
    EXPECT_EQ(GetQuendraCurrentLanguage(), "en");
    EXPECT_EQ(LanguageWorld::registry[Lang::kRegistryPath], "en");

    WriteConfigurationLanguageToRegistry("ja");
    LoadResourcesDll();
    EXPECT_TRUE(languageRequiresWideText);
    EXPECT_EQ(LanguageWorld::Loaded(), "libLingora.en.so");
    EXPECT_EQ(LanguageWorld::attempts, (std::vector<std::string>{"/opt/quendra/Frameworks/libLingora.ja.so",
                                                                 "libLingora.ja.so", "libLingora.en.so"}));
    EXPECT_TRUE(LanguageWorld::errors.empty());
    // The saved code stays the loaded language: loading it again only rebinds.
    LanguageWorld::attempts.clear();
    carica_dll_risorse("ja");
    EXPECT_TRUE(LanguageWorld::attempts.empty());
}

TEST(LanguageLoader, NothingFoundIsReported) {
    LanguageWorld world;
    carica_dll_risorse("de");
    EXPECT_EQ(GetResourcesDllHandle(), nullptr);
    ASSERT_EQ(LanguageWorld::errors.size(), 1u);
    EXPECT_EQ(LanguageWorld::errors[0], "Cannot find resources dll: libLingora.de.so");
    EXPECT_EQ(LanguageWorld::binds, 1);
}

TEST(LanguageLoader, RealDlopenOfAMissingFileFails) {
    Lang::GetHooks() = {};
    Lang::GetHooks().programFolder = [] { return std::string("/nonexistent"); };
    carica_dll_risorse("xx");
    EXPECT_EQ(GetResourcesDllHandle(), nullptr);
    Lang::GetHooks() = {};
}

// ---------------------------------------------------------- window placement

namespace {

struct Screen {
    static inline std::map<HWND, RECT> windows;
    static inline std::vector<RECT> screens;
    static inline RECT full{0, 0, 1000, 800};
    static inline bool tutorial = false;
    static inline HWND main = reinterpret_cast<HWND>(0x100);
    static inline std::vector<UINT> flags;

    Screen() {
        windows.clear();
        flags.clear();
        screens = {{0, 0, 1000, 800}};
        tutorial = false;
        auto& h = WP::GetHooks();
        h.displays = [] { return screens; };
        h.getWindowRect = [](HWND w, RECT* r) -> BOOL {
            *r = windows[w];
            return 1;
        };
        h.setWindowPos = [](HWND w, HWND, int x, int y, int, int, UINT f) -> BOOL {
            flags.push_back(f);
            if (!(f & WP::kNoMove)) {
                RECT& r = windows[w];
                const LONG width = r.right - r.left;
                const LONG height = r.bottom - r.top;
                r = {x, y, x + width, y + height};
            }
            return 1;
        };
        h.showWindow = [](HWND, int) -> BOOL { return 1; };
        h.tutorialRunning = [] { return tutorial; };
        h.getWindowScreenRect = [](HWND w, bool) { return w == main ? RECT{0, 0, 2000, 1000} : full; };
        h.getFullScreenRect = [](bool) { return full; };
    }
    ~Screen() { WP::GetHooks() = {}; }
};

HWND Window(int n) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(n));
}

class MainWindowFacade : public FakeFacade {
public:
    HWND GetMainProgramWindow() override { return Screen::main; }
};

} // namespace

TEST(WindowPlacement, OffscreenAndTinyWindowsAreCentred) {
    Screen screen;
    Screen::windows[Window(1)] = {800, 100, 1200, 300};
    EXPECT_TRUE(CheckWindowIsNotOutsideScreen(Window(1)));
    EXPECT_EQ(Screen::windows[Window(1)].left, 300);
    EXPECT_EQ(Screen::windows[Window(1)].top, 300);
    EXPECT_EQ(Screen::windows[Window(1)].right - Screen::windows[Window(1)].left, 400);

    Screen::windows[Window(2)] = {10, 10, 15, 15};
    EXPECT_TRUE(CheckWindowIsNotOutsideScreen(Window(2)));
    Screen::windows[Window(3)] = {10, 10, 15, 210};
    EXPECT_FALSE(CheckWindowIsNotOutsideScreen(Window(3)));

    Screen::flags.clear();
    mostrafinestra(Window(3));
    EXPECT_EQ(Screen::flags,
              (std::vector<UINT>{WP::kNoSize | WP::kNoMove, WP::kNoSize | WP::kNoMove | WP::kShowWindow}));
}

TEST(WindowPlacement, TutorialCentresOnMainWindowAndDefaultRect) {
    Screen screen;
    Host host;
    MainWindowFacade facade;
    Quendra::engine::InitRefactoringFacade(&facade);
    Screen::tutorial = true;
    Screen::windows[Window(1)] = {1900, 900, 2100, 1000};
    Screen::screens = {{0, 0, 4000, 4000}};
    EXPECT_TRUE(CheckWindowIsNotOutsideScreen(Window(1)));
    EXPECT_EQ(Screen::windows[Window(1)].left, 900);
    EXPECT_EQ(Screen::windows[Window(1)].top, 450);

    Screen::windows[Screen::main] = {0, 0, 2000, 1000};
    const RECT r = GetDefaultWindowRectCenterOnMainWindow();
    EXPECT_EQ(r.right - r.left, 1400);
    EXPECT_EQ(r.bottom - r.top, 700);
    EXPECT_EQ(r.left, 300);
    EXPECT_EQ(r.top, 150);
    Quendra::engine::InitRefactoringFacade(&host.facade);
}
