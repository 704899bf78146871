// The song model's language loader binds the library it picks through the
// window layer, as the studio wires it: the loader's hooks call
// BindResourcesDll and UnBindResourcesDll, and dialogs, the main menu and
// strings then come from the chosen library.

#include "PaneShim/WindowLayer/Menus.h"
#include "PaneShim/WindowLayer/ResourceDialogs.h"
#include "PaneShim/WindowLayer/WindowServices.h"
#include "PaneShim/WindowLayer/tests/WindowCoreTestSupport.h"
#include "QuendraCore/SongModel/LanguageLoader.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <string>

namespace {
std::string programFolder;
std::vector<std::string> errors;

class LanguageBindingTest : public WindowCoreTest {
protected:
    void SetUp() override {
        WindowCoreTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        // The program's folder holds the English library under Frameworks.
        char* folder = g_dir_make_tmp("quendra-lang-XXXXXX", nullptr);
        ASSERT_NE(folder, nullptr);
        programFolder = folder;
        g_free(folder);
        ASSERT_EQ(g_mkdir(frameworks().c_str(), 0700), 0);
        ASSERT_EQ(symlink(QUENDRA_TEST_LANGUAGE_LIBRARY, english().c_str()), 0);
        errors.clear();
        saved = Quendra::Language::GetHooks();
        Quendra::Language::Hooks& hooks = Quendra::Language::GetHooks();
        hooks = Quendra::Language::Hooks{};
        hooks.programFolder = [] { return programFolder; };
        hooks.loadLibrary = [](const char* path) { return Twinview::LoadLibrary(path); };
        hooks.bindResources = [](void* handle) { Twinview::BindResourcesDll(handle); };
        hooks.unbindResources = [] { Twinview::UnBindResourcesDll(); };
        hooks.reportError = [](const std::string& message, int) { errors.push_back(message); };
    }
    void TearDown() override {
        if (!IsSkipped()) {
            Twinview::UnBindResourcesDll();
            Quendra::Language::GetHooks() = saved;
            g_unlink(english().c_str());
            g_rmdir(frameworks().c_str());
            g_rmdir(programFolder.c_str());
        }
        WindowCoreTest::TearDown();
    }
    static std::string frameworks() { return programFolder + "/Frameworks"; }
    static std::string english() { return frameworks() + "/" + Quendra::Language::LibraryFileName("en"); }

    Quendra::Language::Hooks saved;
};

bool MainMenuHasFile() {
    const std::vector<MenuItem>* items = MenuItems(Twinview::MainMenu());
    return items && items->size() == 1 && items->front().text == "File";
}
} // namespace

TEST_F(LanguageBindingTest, TheLoaderBindsUnbindsAndRebindsThroughTheWindowLayer) {
    // A language without a library of its own falls back to English.
    carica_dll_risorse("it");
    ASSERT_NE(GetResourcesDllHandle(), nullptr);
    EXPECT_TRUE(errors.empty());
    EXPECT_STREQ(LoadResourceStringQuendra(20), "Seven");
    const DialogResourceRecord* settings = Twinview::FindDialogResource(100);
    ASSERT_NE(settings, nullptr) << "the library's dialogs are registered";
    EXPECT_STREQ(settings->title, "Settings");
    EXPECT_TRUE(MainMenuHasFile());

    // Loading the same language again unbinds, then binds the same library once more.
    carica_dll_risorse("it");
    EXPECT_STREQ(LoadResourceStringQuendra(20), "Seven");
    ASSERT_NE(Twinview::FindDialogResource(100), nullptr);
    EXPECT_EQ(Twinview::FindDialogResource(100)->next, nullptr) << "a rebind registers each dialog once";
    EXPECT_TRUE(MainMenuHasFile());

    // Without any library the old one is unbound: nothing is served from it.
    Quendra::Language::GetHooks().programFolder = [] { return programFolder + "/elsewhere"; };
    carica_dll_risorse("de");
    EXPECT_EQ(GetResourcesDllHandle(), nullptr);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("libLingora.de.so"), std::string::npos);
    EXPECT_STREQ(LoadResourceStringQuendra(20), "");
    EXPECT_EQ(Twinview::FindDialogResource(100), nullptr);
    EXPECT_EQ(Twinview::MainMenu(), nullptr);
}
