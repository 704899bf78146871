// Presets: one numbered list of programs, factory files and user files;
// saving, loading, deleting, the name caches, the "Default" rule, A/B, and
// preset names that must not leave their folder.

#include "QuendraCore/PluginCore/tests/BuiltinTestSupport.h"

#include "Bedrock/FrameworkBase/FileBase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace plugintest;
using namespace Quendra::PluginCore;
namespace fs = std::filesystem;

namespace {

class Presets : public testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("quendra-presets-" + std::to_string(::getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "trash");
        GetPresetFolders().userRoot = [this] { return (root / "user").string(); };
        GetPresetFolders().factoryRoot = [this] { return (root / "factory").string(); };
        GetPresetFolders().moveToTrash = [this](const std::string& path) {
            fs::rename(path, root / "trash" / fs::path(path).filename());
            return true;
        };
        UserPresetNames().Clear();
        FactoryPresetNames().Clear();
    }
    void TearDown() override {
        ResetPresetFolders();
        UserPresetNames().Clear();
        FactoryPresetNames().Clear();
        fs::remove_all(root);
    }
    PluginInstanceBuiltin* Make() {
        auto* instance =
            static_cast<PluginInstanceBuiltin*>(PluginInstance::CreateInstance(BuiltinIdent(1001)));
        EXPECT_TRUE(instance->Instantiate(instance->GetIdent(), 0, 512, 44100, nullptr));
        return instance;
    }
    // As in a new session: the name caches know nothing yet.
    static void FreshCaches() {
        UserPresetNames().Clear();
        FactoryPresetNames().Clear();
    }
    fs::path Folder(const char* kind) const { return root / kind / "BuiltInPreset" / "Chorus"; }
    // A preset file of a chorus whose first parameter is value.
    void WritePreset(const char* kind, const std::string& file, double value) {
        InstanceRef source(Make());
        source->SetParameter(0, value, false);
        fs::create_directories(Folder(kind));
        BrixFiles::CMemoryFile memory;
        memory.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
        ASSERT_TRUE(source->SerializePresetRaw(memory));
        const auto bytes = memory.ToVector<char>();
        std::ofstream(Folder(kind) / file, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        FreshCaches();
    }

    fs::path root;
};

TEST_F(Presets, ProgramsFactoryAndUserFilesMakeOneNumberedList) {
    WritePreset("factory", "Wide.bi", 0.9);
    WritePreset("factory", "Vocals | Bright.BI", 0.8);
    WritePreset("factory", "Old.bi.bak", 0.1);
    WritePreset("user", "Mine.bi", 0.3);
    InstanceRef chorus(Make());
    const int programs = chorus->NumPresets();
    WritePreset("factory", "Late.bi", 0.5);
    EXPECT_EQ(chorus->GetNumPresetsStatic(), programs) << "counting never lists a folder";
    chorus->CachePresetFileNames(false);
    ASSERT_EQ(chorus->GetNumPresetsStatic(), programs + 3);
    EXPECT_EQ(chorus->GetPresetNameStatic(programs), "Late");
    EXPECT_EQ(chorus->GetPresetNameStatic(programs + 1), "Vocals | Bright");
    EXPECT_EQ(chorus->GetPresetNameStatic(programs + 2), "Wide");
    ASSERT_EQ(chorus->GetNumPresetsDynamic(), 1);
    EXPECT_EQ(chorus->GetPresetDynamicName(0), "Mine");
    EXPECT_EQ(chorus->FindStaticPreset("Wide"), programs + 2);

    chorus->UpdatePresets();
    std::string category;
    EXPECT_EQ(GetPresetNameFromList(programs + 1, chorus->GetPresetGroups(), category), "Bright");
    EXPECT_EQ(category, "Vocals");
    EXPECT_EQ(GetPresetNameFromList(programs + 3, chorus->GetPresetGroups(), category), "Mine");
    EXPECT_EQ(category, "User");

    ASSERT_TRUE(chorus->SetPresetOfAnyKind(programs + 3));
    EXPECT_NEAR(chorus->GetParameter(0), 0.3, 1e-6);
    EXPECT_EQ(chorus->GetCurrentPreset(), programs + 3);
    ASSERT_TRUE(chorus->SetPresetOfAnyKind(programs + 2));
    EXPECT_NEAR(chorus->GetParameter(0), 0.9, 1e-6);
    EXPECT_EQ(chorus->GetCurrentPresetName(), "Wide");
}

TEST_F(Presets, SavedPresetJoinsTheListAndLoadsBack) {
    InstanceRef chorus(Make());
    chorus->SetParameter(0, 0.42, false);
    ASSERT_TRUE(chorus->SavePresetWithoutDialog("Warm"));
    EXPECT_TRUE(fs::exists(Folder("user") / "Warm.bi"));
    const int statics = chorus->GetNumPresetsStatic();
    ASSERT_EQ(chorus->GetNumPresetsDynamic(), 1);
    EXPECT_EQ(chorus->GetCurrentPreset(), statics);
    chorus->SetParameter(0, 0.9, false);
    ASSERT_TRUE(chorus->SetPresetOfAnyKind(statics));
    EXPECT_NEAR(chorus->GetParameter(0), 0.42, 1e-6);
}

TEST_F(Presets, NamesOfProgramsFactoryFilesAndPathsAreRefused) {
    WritePreset("factory", "Wide.bi", 0.9);
    InstanceRef chorus(Make());
    std::vector<std::string> refused = {"Wide",      "",    ".",     "..",
                                        "../escape", "a/b", "..\\x", std::string("a\0b", 3)};
    if (chorus->NumPresets() > 0) {
        refused.push_back(chorus->GetPresetName(0));
    }
    for (const std::string& name : refused) {
        EXPECT_FALSE(chorus->SavePresetWithoutDialog(name)) << name;
    }
    EXPECT_FALSE(fs::exists(Folder("user")) && !fs::is_empty(Folder("user")));
    EXPECT_FALSE(fs::exists(root / "user" / "BuiltInPreset" / "escape.bi"));
    EXPECT_FALSE(chorus->DoSetPresetFromFile("../Chorus/Wide", true));
}

TEST_F(Presets, DeletingMovesAUserFileToTheTrashAndSelectsTheFirstPreset) {
    WritePreset("user", "Mine.bi", 0.3);
    InstanceRef chorus(Make());
    chorus->CachePresetFileNames(false);
    const int statics = chorus->GetNumPresetsStatic();
    EXPECT_FALSE(chorus->DeletePresetWithoutDialog(statics - 1));
    EXPECT_TRUE(fs::exists(Folder("user") / "Mine.bi"));
    ASSERT_TRUE(chorus->DeletePresetWithoutDialog(statics));
    EXPECT_FALSE(fs::exists(Folder("user") / "Mine.bi"));
    EXPECT_TRUE(fs::exists(root / "trash" / "Mine.bi"));
    EXPECT_EQ(chorus->GetNumPresetsDynamic(), 0);
}

TEST_F(Presets, DefaultRulePrefersTheFactoryFileNamedDefault) {
    WritePreset("factory", "Default.bi", 0.61);
    InstanceRef chorus(Make());
    EXPECT_EQ(chorus->GetDefaultPreset(), chorus->NumPresets());
    EXPECT_NEAR(chorus->GetParameter(0), 0.61, 1e-6);
    EXPECT_EQ(chorus->GetCurrentPresetName(), "Default");
}

TEST_F(Presets, AbToggleSwapsBetweenTwoStates) {
    InstanceRef chorus(Make());
    chorus->SetParameter(0, 0.2, false);
    chorus->ToggleAbState();
    EXPECT_TRUE(chorus->IsAbToggled());
    EXPECT_NEAR(chorus->GetParameter(0), 0.2, 1e-6) << "the first toggle changes nothing";
    chorus->SetParameter(0, 0.7, false);
    chorus->ToggleAbState();
    EXPECT_NEAR(chorus->GetParameter(0), 0.2, 1e-6);
    chorus->ToggleAbState();
    EXPECT_NEAR(chorus->GetParameter(0), 0.7, 1e-6);
    const bool toggled = chorus->IsAbToggled();
    chorus->ToggleAbState();
    chorus->ToggleAbState();
    EXPECT_EQ(chorus->IsAbToggled(), toggled);
}

TEST(PresetStrings, BracedGroupsAndListLookups) {
    std::string group;
    std::string name;
    SplitPresetString("Pad {Warm} 1", group, name);
    EXPECT_EQ(group, "Warm");
    EXPECT_EQ(name, "Pad  1");
    SplitPresetString("Plain }{", group, name);
    EXPECT_EQ(group, "");
    EXPECT_EQ(name, "Plain }{");
    PluginPresetGroups groups = {{"", {{0, "A"}}}, {"User", {{3, "B"}}}};
    EXPECT_EQ(GetCurrentPresetIndexFromList("B", groups), 3);
    EXPECT_EQ(GetCurrentPresetIndexFromList("C", groups), -1);
}

} // namespace
