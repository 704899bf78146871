#pragma once

// What the native-controls library needs of the program that hosts it (skin
// paths, preference values, strings, the main colour, channel facts), asked
// through one interface every host implements and registers once at start-up.

#include "Bedrock/FrameworkBase/Win32Types.h"
#include "PaneShim/Drawing/Bitmap.h"

#include <cstdint>
#include <functional>
#include <string>

class Channel;
class StripeID;
class StripeIDType;

namespace Quendra {

// The user's volume and send ranges for the volume controls.
struct PreferenceRanges {
    std::int32_t sendMax = 1000;
    std::int32_t sendMin = 100;
    std::int32_t volumeMax = 1000;
    std::int32_t volumeMin = 100;
    std::int32_t masterSendMax = 1000;
    std::int32_t masterSendMin = 100;
    std::int32_t reserved1 = 0;
    std::int32_t reserved2 = 16383;
};

class Environment {
public:
    virtual std::string GetGraphicsItemPath(std::string itemName) = 0;
    virtual std::string GetPreferenceSetting(std::string key) = 0;
    virtual void SetPreferenceSetting(std::string key, std::string value) = 0;
    // -1 when no answer is stored.
    virtual int GetDontAskAgainResult(std::string key) = 0;
    virtual void SetDontAskAgainResult(std::string key, int answer) = 0;
    virtual HIMAGELIST GetDefaultImagelist(float scale) = 0;
    virtual std::string GetString(int id) = 0;
    virtual HINSTANCE GetResourcesDllHandle(bool programModule) = 0;
    virtual COLORREF GetMainUIColor() = 0;
    virtual bool IsMainColorCustom() = 0;
    virtual ~Environment() = default;
    virtual std::string GetSkinFolder() = 0;
    virtual void GetValueAtCursor(std::string caption, std::string& value,
                                  std::function<void(std::string)> onValue) {}
    virtual PreferenceRanges GetPreferenceRanges() { return PreferenceRanges(); }
    virtual StripeIDType GetStripeIdType(StripeID& stripe) = 0;
    virtual bool IsCurrentSongMidiTrack(StripeID& stripe) { return false; }
    virtual bool IsMidiChannel(Channel* channel) { return false; }
    // 0 tracks, 1 masters, 2 aux, 3 groups and instruments; -1 unknown.
    virtual int GetChannelStripeMode(Channel* channel) { return -1; }
    virtual Channel* GetChannelForVolumeControl(StripeID& stripe) { return nullptr; }
    virtual void AddOnShutdownDelegate(std::function<void()> onShutdown) {}
    // Every skin font size is multiplied by it.
    virtual float GetPreferenceFontSizeMultiplier() { return 1.0f; }
    virtual bool IsBridgeModule() { return false; }
    virtual void LoadSpectrumSettings() {}
};

namespace Controls {

// The process's link to its host. The host owns the environment.
class WidgetKitContext {
public:
    static WidgetKitContext* Instance();
    static Environment* GetEnvironment();
    // Replaces any earlier environment and routes the controls library's
    // skin-path lookup to it.
    void SetEnvironment(Environment* environment);

private:
    WidgetKitContext() = default;
    Environment* environment_ = nullptr;
};

} // namespace Controls

// The registered environment's skin graphics path of a name.
std::string DoGetGraphicsItemPath(std::string name);

// Module facts for window-class registration.
class Modules {
public:
    virtual ~Modules() = default;
    virtual std::string GetRegisterClassErrorMsg() = 0;
    virtual HINSTANCE GetMain() = 0;
    // This library's own, made once.
    static Modules* GetImpl();
};

class ModulesImplWidgetKit : public Modules {
public:
    std::string GetRegisterClassErrorMsg() override { return "Can't register window class"; }
    HINSTANCE GetMain() override { return nullptr; }
};

} // namespace Quendra

// Drawing needs no start-up on this platform.
inline void GdiPlusInit() {}
