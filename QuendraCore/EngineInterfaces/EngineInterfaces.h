#pragma once

// The engine's three interfaces to its host program, the registry that holds
// them and a few process-wide engine values.
//
// The host program (the studio application, or the plug-in bridge) implements
// the interfaces and registers them at start-up, before any song exists. Each
// operation here answers with the neutral value a host without that service
// gives (the bridge's answers), so a host overrides what it offers and an
// operation added later does not break existing hosts. Only the operations the
// engine calls so far are declared; new ones are appended in their place.

#include "Bedrock/FrameworkBase/Win32Types.h"

#include <cstdint>
#include <mutex>
#include <string>

class Song;
class Channel;
class ChannelManager;
class PluginsDataBase;
class EffectIdent;
class tempo_map;
class ObserverNotifyEvent;

namespace Quendra {
enum class EffectType : std::int32_t;
namespace Model {
template <typename T>
class Iterator;
}
} // namespace Quendra

using StripeMode = std::uint16_t;
using StripeType = std::int32_t;

namespace Quendra::engine {

class EngineClientAbstract {
public:
    // The song shown and edited in the timeline.
    virtual Song* GetCurrentEditingSong() { return nullptr; }
    // The play-thread mutex; the mixing engine holds it while it grows its
    // per-channel static data.
    virtual std::mutex* GetPlayThreadLock() { return nullptr; }
    virtual ~EngineClientAbstract() = default;
};

class EnginePropertiesAbstract {
public:
    // The tempo map of the calling thread's song.
    virtual tempo_map* GetTempoMap() { return nullptr; }
    virtual int GetGlobalTicksPerQuarter() { return 960; }
    virtual int* GetGlobalSamplingFrequencyPtr() { return &samplingFrequency_; }
    virtual int GetGlobalSamplingFrequency() { return *GetGlobalSamplingFrequencyPtr(); }
    virtual int GetAuxBusNum() { return 0; }
    virtual void SetAuxBusNum(int) {}
    // Number of output devices; one master channel each.
    virtual int GetNumSchedePlay() { return 1; }
    // Non-zero when output device k is enabled.
    virtual int GetChannelsEnabledPlay(int) { return 1; }
    virtual bool GetRainbow() { return false; }
    virtual std::uint32_t GetColore(unsigned) { return 0; }
    virtual bool AddSendsForAllAuxsToNewTracks() { return false; }
    // Default crossfade shape of new parts (0 none, 1 linear, 2 logarithmic,
    // 3 smooth) and its length.
    virtual int IsDefaultCrossfadeModeLog() { return 0; }
    virtual float GetDefaultCrossfadeLength() { return 0.0f; }
    // Bit 0 playing, bit 1 recording, bit 2 live input on.
    virtual int GetStreamingState() { return 0; }
    virtual std::string GetPreferenceSetting(std::string) { return {}; }
    virtual void SetPreferenceSetting(std::string, std::string) {}
    virtual ~EnginePropertiesAbstract() = default;
    virtual std::string GetOutputAudioDeviceName(int) { return {}; }
    virtual bool RunningUnderBridge() { return false; }
    virtual bool WantBoostedPan() { return false; }
    virtual bool WantStereoPanChannelsUnlinked() { return false; }
    // Pan law configured for the stripe mode.
    virtual int GetGlobalPanLawChannel(StripeMode) { return 0; }
    // The pan depth in dB (attenuation at the centre).
    virtual double GetGlobalPanDepth() { return 3.0; }
    // Moves a track step by step from one index to another.
    virtual void MoveTrack(Song*, int, int, bool) {}

private:
    int samplingFrequency_ = 44100;
};

class RefactoringFacadeAbstract {
public:
    virtual HWND GetMainProgramWindow() { return nullptr; }
    // Off the main thread: hands the event to the main thread and returns
    // true. On the main thread: returns false and does nothing.
    virtual bool UIDispatcherInvokeIfRequired(ObserverNotifyEvent*) { return false; }
    // A new, empty plug-in chain for the channel; the channel owns it.
    virtual PluginsDataBase* CreatePluginsData(Channel*) { return nullptr; }
    // Iterator over installed plug-ins of a type, owned by the caller; null
    // when there is no list.
    virtual Model::Iterator<EffectIdent>* CreatePluginIterator(EffectType) { return nullptr; }
    // One 32-bit flag per master output (32 of them), 0 meaning disabled;
    // null means all enabled.
    virtual const std::int32_t* GetChannelsEnabledRec() { return nullptr; }
    // A position in the current time format.
    virtual std::string GetSamplesTimeString(std::int64_t& samples) { return std::to_string(samples); }
    virtual std::string GetResourceString(int) { return {}; }
    virtual ~RefactoringFacadeAbstract() = default;
    virtual bool IsTimelimeShowingStripeType(StripeType) { return true; }
    // Queues a window message for the main window; it is delivered later on
    // the main thread. Must not allocate: the audio side may call it.
    virtual void PostMessageToMainWindow(UINT, WPARAM, LPARAM) {}
};

void InitEngineProperties(EnginePropertiesAbstract* properties);
void InitEngine();
void InitEngineClient(EngineClientAbstract* client);
void InitRefactoringFacade(RefactoringFacadeAbstract* facade);
EnginePropertiesAbstract* GetEngineProperties();
EngineClientAbstract* GetEngineClient();
RefactoringFacadeAbstract* GetRefactoringFacade();

// The plug-in scanner's subscription to the instances' scan-required event is
// made here once the plug-in core exists; until then this hook stays empty.
using PluginsScanInitHook = void (*)();
void SetPluginsScanInitHook(PluginsScanInitHook hook);

bool IsOfflineMixdownInProgress();
bool IsMixdownInProgressUI();
void SetOfflineMixdownInProgress(bool running);
void SetMixdownInProgressUI(bool running);
bool MustProcessVumeters(Channel* channel);
void SetBuildNumberThatSavedTheSong(int build);
int GetBuildNumberThatSavedTheSong();

} // namespace Quendra::engine

int QuendraVoicesGetPolyphony();
void QuendraVoicesSetPolyphony(int polyphony);

namespace Quendra {

class ProgramServices {
public:
    static constexpr const char* kVersion = "11.0.0";
    static constexpr const char* kBuild = "11580";
    static constexpr const char* kBuildDate = "20/11/2026";

    static ProgramServices& Instance();
    std::string GetVersionNumberWithPlatform() const;
    std::string GetVersionNumberAndBuildWithPlatform() const;
    std::string GetVersionNumberAndBuildWithPlatformCompact() const;
};

} // namespace Quendra
