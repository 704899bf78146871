#pragma once

// A host environment for the control-foundation tests, and a private
// per-user data folder and program folder for the whole test program.

#include "QuendraCore/SongModel/StripeID.h"
#include "WidgetKit/ControlFoundation/WidgetKitContext.h"

#include <map>
#include <string>

namespace ControlFoundationTest {

class FakeEnvironment : public Quendra::Environment {
public:
    std::string GetGraphicsItemPath(std::string itemName) override { return graphicsFolder + "/" + itemName; }
    std::string GetPreferenceSetting(std::string key) override { return settings[key]; }
    void SetPreferenceSetting(std::string key, std::string value) override { settings[key] = value; }
    int GetDontAskAgainResult(std::string key) override {
        auto found = answers.find(key);
        return found == answers.end() ? -1 : found->second;
    }
    void SetDontAskAgainResult(std::string key, int answer) override { answers[key] = answer; }
    HIMAGELIST GetDefaultImagelist(float) override { return nullptr; }
    std::string GetString(int id) override { return "string " + std::to_string(id); }
    HINSTANCE GetResourcesDllHandle(bool) override { return nullptr; }
    COLORREF GetMainUIColor() override { return 0x00322B28; }
    bool IsMainColorCustom() override { return true; }
    std::string GetSkinFolder() override { return graphicsFolder; }
    StripeIDType GetStripeIdType(StripeID&) override { return StripeIDType(); }
    float GetPreferenceFontSizeMultiplier() override { return fontSizeFactor; }

    std::string graphicsFolder = "/skins";
    float fontSizeFactor = 1.0f;
    std::map<std::string, std::string> settings;
    std::map<std::string, int> answers;
};

// The test program's own per-user data folder (set before anything reads
// it) and a program folder "<root>/program/bin" whose share/Skins holds the
// built-in skins "Default" and "Shipped".
struct TestFolders {
    std::string root;
    std::string userData;
    std::string builtInSkins;
};
const TestFolders& Folders();

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

} // namespace ControlFoundationTest
