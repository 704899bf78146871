#pragma once

// The engine's three interfaces to its host program, the registry that holds
// them and a few process-wide engine values.
//
// The host program (the studio application, or the plug-in bridge) implements
// the interfaces and registers them at start-up, before any song exists. The
// operations, their order and their types are fixed; each answers here with
// the neutral value a host without that service gives (nothing done, false,
// 0, null or an empty text unless noted), so a host overrides what it offers.
// Positions are TimeUnit values (std::int64_t) and spans TimeUnitSpan
// (TimeUnitSpanT<std::int64_t>), spelled out here because the time base
// itself includes this header.

#include "Bedrock/FrameworkBase/Win32Types.h"
#include "SignalCore/EffectFramework/WaveFormatRecord.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class Song;
class Channel;
class ChannelManager;
class ChannelDeleter;
class CUndo;
class PluginsDataBase;
class PluginInstance;
class PluginInstanceBuiltin;
class PluginEditor;
class BuiltinEditor;
class EffectIdent;
class SongTrackSelection;
class StripeID;
class tempo_map;
class ObserverNotifyEvent;
template <typename T>
struct TimeUnitSpanT;

namespace QuendraWorkingFormat {
struct Out_format;
}

namespace Quendra {
enum class EffectType : std::int32_t;
enum class SongFileType : std::int32_t;
enum class PathTransformMode : std::int32_t;
class JobWithProgress;
class MessageInfo;
class TicksPerQuarterConversion;
class TimeSelection;
namespace Model {
template <typename T>
class Iterator;
}
namespace MIDI {
class FlyingFadersBase;
}
namespace ThreadUtils {
class Dispatch;
}
} // namespace Quendra

using StripeMode = std::uint16_t;
using StripeType = std::int32_t;

namespace Quendra::engine {

// A plug-in's handler of the store's product-ready event.
using StoreProductReadyHandler = std::pair<PluginInstance*, void (PluginInstance::*)(int, std::string)>;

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
    // The default crossfade shape: 3 when the preference is 2, 1 when it is
    // 1, else 2.
    virtual int IsDefaultCrossfadeModeLog() { return 2; }
    virtual float GetDefaultCrossfadeLength() { return 0.5f; }
    // The top of the volume drawing range: 10 to the power 2 / r, r the
    // second value of the facade's volume drawing range (100 without one).
    virtual double GetVolDrawMax();
    // Bit 0 playing, bit 1 recording, bit 2 live input on.
    virtual int GetStreamingState() { return 0; }
    virtual std::int64_t GetPlaybackPosition() { return 0; }
    // The processing position.
    virtual std::int64_t GetCursorPosition() { return 0; }
    virtual std::string GetPreferenceSetting(std::string) { return {}; }
    virtual void SetPreferenceSetting(std::string, std::string) {}
    // Blocks until the channel is mixed in the current cycle.
    virtual void MixingWaitForChannel(StripeID&) {}
    virtual ~EnginePropertiesAbstract() = default;
    virtual CUndo* GetUndoManager() { return nullptr; }
    // Records fader moves into automation.
    virtual Quendra::MIDI::FlyingFadersBase* GetFlyingFaders() { return nullptr; }
    virtual std::string GetOutputAudioDeviceName(int) { return {}; }
    virtual int GetPluginsWindowZMode() { return 0; }
    virtual std::string GetPluginCaption(PluginInstance*, Channel*) { return {}; }
    // Bypasses or enables the plug-in through an undoable command.
    virtual void SetEffectBypass(PluginInstance*, bool, Channel*) {}
    // The sample pointers of the instrument's child output pair.
    virtual void* GetBufferChild(PluginInstance*, int, Channel*) { return nullptr; }
    virtual bool WorkingUnderTheBridge(PluginInstance*, Channel*) { return false; }
    virtual bool RunningUnderBridge() { return false; }
    virtual bool WantBoostedPan() { return false; }
    virtual bool WantStereoPanChannelsUnlinked() { return false; }
    // Pan law configured for the stripe mode.
    virtual int GetGlobalPanLawChannel(StripeMode) { return 0; }
    // The pan depth in dB (attenuation at the centre).
    virtual double GetGlobalPanDepth() { return 3.0; }
    // The recording-input format records (64 of them).
    virtual QuendraWorkingFormat::Out_format* GetPreferenzeVu_formato_in() { return nullptr; }
    virtual int GetTimebase() { return 0; }
    // Runs the job while a blocking progress window shows.
    virtual void BlockingActivityMonitor(Quendra::JobWithProgress*) {}
    virtual void EnableUndockedWindow(bool) {}
    // Adds a message to the activity list.
    virtual void PushMessage(const Quendra::MessageInfo&) {}
    // A new generated name for a recorded file.
    virtual std::string PrendinomeInventa(std::uint64_t) { return {}; }
    virtual std::string GetMyDocumentsFolder() { return {}; }
    virtual bool GetGlobalTrackEchoEnable() { return false; }
    // The factory (true) or user (false) drum-kit folder of the store.
    virtual std::string GetStoreDrumKitsFolder(bool) { return {}; }
    virtual void OpenStore() {}
    virtual void TrackCommandEvent(std::string, int, int) {}
    virtual void TrackCommandEventStr(std::string, std::string, std::string) {}
    virtual bool BypassGlobalSpeedAndTranspose() { return false; }
    // Editor objects, owned by the caller.
    virtual BuiltinEditor* CreateBuiltinEditor(PluginInstanceBuiltin*) { return nullptr; }
    virtual PluginEditor* CreateGenericEditor(PluginEditor*) { return nullptr; }
    virtual void InputRoutingChangedFromEngine() {}
    virtual void CheckMetronomeIsOff() {}
    virtual void DrumsKitSelectedByQuendraBeats(PluginInstance*) {}
    // Reads a MIDI file into a new channel; further results come back
    // through the references.
    virtual bool ReadMIDIFileFillChannel(std::string, std::shared_ptr<Channel>&, float&, int&, bool&, bool) {
        return false;
    }
    // True when the MIDI channel has an instrument afterwards.
    virtual bool DoAddQuendraInstrumentToMIDIChannel(Channel*, bool, bool) { return false; }
    virtual bool ReadSSPlaylistFileFillSSChannel(std::string, std::shared_ptr<Channel>&) { return false; }
    virtual PluginInstance* GetBridgedPlugin() { return nullptr; }
    // Moves a track step by step from one index to another.
    virtual void MoveTrack(Song*, int, int, bool) {}
    virtual bool IsRecordingOrCountin() { return false; }
    virtual bool QuendraLooperEnabled() { return false; }
    virtual void EffectShellSelectPluginCheckIsOpen(PluginInstance*, bool) {}
    virtual void ResizeEffectShellToFitEditorOnAuResize(PluginInstance*) {}

private:
    int samplingFrequency_ = 44100;
};

class RefactoringFacadeAbstract {
public:
    virtual void SetStreamingOrigin(std::int64_t) {}
    virtual void AdjustTimeStart(std::int64_t, int) {}
    // The span between the loop markers; empty here.
    virtual TimeUnitSpanT<std::int64_t> GetLoopSpanFromMarkers();
    virtual void SetLoopMarkers(TimeUnitSpanT<std::int64_t>&) {}
    virtual void LaunchDownloadBanks() {}
    virtual void ShowSoundfontMissingError(std::string) {}
    virtual void OpenPureDataTutorial() {}
    virtual void GroupsUpdate() {}
    virtual void groups_catchup() {}
    virtual void groups_remove(int) {}
    virtual void groups_insert(Channel*, int) {}
    virtual HWND GetMainProgramWindow() { return nullptr; }
    // The recording format; all fields zero here.
    virtual WAVEFORMATEX GetDefaultWaveformat() { return {}; }
    // Off the main thread: hands the event to the main thread and returns
    // true. On the main thread: returns false and does nothing.
    virtual bool UIDispatcherInvokeIfRequired(ObserverNotifyEvent*) { return false; }
    // Runs the job at once on the main thread, or posts it there.
    virtual void UIDispatcherInvokeNowOrBeginIfRequired(Quendra::ThreadUtils::Dispatch*) {}
    virtual Quendra::TicksPerQuarterConversion* GetTicksPerQuarterConversion() { return nullptr; }
    // A new, empty plug-in chain for the channel; the channel owns it.
    virtual PluginsDataBase* CreatePluginsData(Channel*) { return nullptr; }
    // Iterator over installed plug-ins of a type, owned by the caller; null
    // when there is no list.
    virtual Model::Iterator<EffectIdent>* CreatePluginIterator(EffectType) { return nullptr; }
    // Deleters owned by the caller.
    virtual ChannelDeleter* CreateChannelDeleter() { return nullptr; }
    virtual ChannelDeleter* CreateChannelDeleterSong(int, int) { return nullptr; }
    // One 32-bit flag per master output (32 of them), 0 meaning disabled;
    // null means all enabled.
    virtual const std::int32_t* GetChannelsEnabledRec() { return nullptr; }
    // A position in the current time format.
    virtual std::string GetSamplesTimeString(std::int64_t& samples) { return std::to_string(samples); }
    // The zoom modifier key is held.
    virtual bool IsShortcutKeyPressed() { return false; }
    virtual void OnSongTrackSelectionChanged() {}
    virtual void SaveLoadRegisterOnNewProject(SongTrackSelection*) {}
    virtual void ExecuteSelectionUndoChangeCommand(Quendra::TimeSelection*,
                                                   const TimeUnitSpanT<std::int64_t>&,
                                                   const TimeUnitSpanT<std::int64_t>&) {}
    virtual std::string GetResourceString(int) { return {}; }
    // Feeds a MIDI message into the MIDI input path, posted (true) or at once.
    virtual void PostMIDIEvent(int, unsigned, bool) {}
    // Audio side: posts the event to the main thread without allocating.
    virtual void NotifyMidiEventGeneratedByPlugin(unsigned) {}
    virtual void RecordMidiEventGeneratedByPlugin(int, int, unsigned) {}
    // Redraws all views (from a thread when the flag is true).
    virtual void RefreshAll(int, bool) {}
    virtual int GetCurrentFramesPerBuffer() { return 0; }
    virtual int GetMidiConnectMode() { return 0; }
    virtual bool GetMidiMuteVol0() { return false; }
    virtual bool GetSettingMediateVolume() { return false; }
    virtual bool InitializeManagedModule() { return true; }
    virtual bool CheckIfMarkerIsForTransient(std::string) { return false; }
    virtual ~RefactoringFacadeAbstract() = default;
    // Lets the user abort a running mixdown.
    virtual void CheckAbortMixdown() {}
    virtual bool IsTimelimeShowingStripeType(StripeType) { return true; }
    virtual bool IsIRAddOnInstalled(std::string) { return false; }
    // Looks up the file of an add-on's impulse response; true when it exists.
    virtual bool GetIRAddOnPathCheckExists(int, std::string, std::string, std::string&, std::string&) {
        return false;
    }
    virtual void ReportMissingSoundfontCheckOpenStore(std::vector<std::string>, std::string) {}
    virtual int GetOutputBufferMaxSize() { return 0; }
    // Copies the sound-font folder into the buffer (at most the length).
    virtual void GetAddonSoundfontPath(char*, int) {}
    // Converts a compressed audio file to a wave file, feeding decoded blocks
    // to the callback; true when it converted.
    virtual bool
    WaveFromCompressedNoDelegate(std::string&, bool, bool, bool,
                                 std::function<void(char*, int, const WAVEFORMATEX&, bool, int)>) {
        return false;
    }
    virtual void WaveFromCompressedAbortConversion(std::string) {}
    // Replace an add-on path by its tag before saving, and back after loading.
    virtual void CheckSerializeAddOnResourcePath(std::string&, bool) {}
    virtual void CheckDeserializeAddOnResourcePath(std::string&) {}
    virtual void ActiveNotesChangedFromQuendraVoices(PluginInstance*, std::vector<int>&, bool, bool) {}
    // Queues an initialisation step for the program's start-up; not run here.
    virtual void StaticGlobalVariablesInitQueuePush(const std::function<void()>&) {}
    virtual void TriggerMIDIRewind(StripeID);
    // True when the version changed.
    virtual bool CheckSetDefaultSoundfontVersion(int) { return false; }
    // Looks up a sound font by id; true when it exists, with its paths and
    // names in the references.
    virtual bool GetSoundfontCheckExists(int, int, std::string, bool, bool, bool&, std::string&, std::string&,
                                         std::string&) {
        return false;
    }
    // Runs the function with the engine stopped and restarts it; not run here.
    virtual void StopRestartCompletelyFromEngine(std::function<void()>) {}
    virtual bool IsBridgeModule() { return false; }
    virtual void AddToStoreProductReadyDelegate(StoreProductReadyHandler) {}
    virtual void RemoveFromStoreProductReadyDelegate(StoreProductReadyHandler) {}
    // Copies an imported file into a folder; the new path.
    virtual std::string CopyImportedFileToFolder(std::string, std::string) { return {}; }
    virtual bool CheckSongFolderCreated() { return false; }
    virtual std::string GetFolderForSongElementFile(Quendra::SongFileType) { return {}; }
    // Deletes the loop browser's preview files except the given ones.
    virtual void CleanupLoopBrowserPreviewFolder(std::vector<std::string>) {}
    virtual std::string GetSongFolder() { return {}; }
    // The path relative to (or inside) the song folder; unchanged here.
    virtual std::string CheckTransformPathToSong(std::string path, Quendra::PathTransformMode) {
        return path;
    }
    // The sample's new path in the user preset storage; unchanged here.
    virtual std::string MoveSampleToUserPresetStorage(std::string path, std::string) { return path; }
    // Audio side: posts a video position without allocating.
    virtual void VideoSyncSetPositionFromThread(std::int64_t) {}
    virtual bool IsCountinPressed() { return false; }
    virtual bool IsMultithreadedProcessingEnabled() { return false; }
    virtual void SetModified() {}
    virtual bool IsFromLoopLibraries(std::string) { return false; }
    // Offers to copy audio files into the song folder and calls back with
    // the resulting paths; here the files stay where they are.
    virtual void CheckCopyAudioFileToSongFolder(std::vector<std::string> files, Quendra::SongFileType,
                                                std::function<void(std::vector<std::string>)> done, bool) {
        if (done) {
            done(std::move(files));
        }
    }
    virtual HWND GetEffectShellEditorArea() { return nullptr; }
    // Downloads a URL into memory, with a completion and a progress callback.
    virtual void DownloadURLToMemFile(std::string, std::vector<char>&, std::function<void(std::string&)>,
                                      std::function<void(float, std::vector<char>&)>, std::string) {}
    virtual void CheckStartAudioEngine() {}
    virtual void ShowAU3View(PluginInstance*, HWND) {}
    virtual void CloseAU3View(PluginInstance*) {}
    virtual int GetPreferenzeDrawVolLog() { return 0; }
    // The volume drawing range.
    virtual std::pair<std::int32_t, std::int32_t> GetPreferenzeVolDrawRange() { return {0, 1}; }
    virtual bool GetConfigurationEnablePanVolumeAutomations() { return false; }
    virtual void StartPlaybackFromEngine() {}
    virtual void StopPlaybackFromEngine() {}
    virtual void SetLoopFromEngine(bool) {}
    // Moves the playback position to seconds x sampling frequency.
    virtual void SetPositionInSecondsFromEngine(double) {}
    // Sets the time selection from a start and a length in seconds.
    virtual void SetSelectionSpanInSecondsFromEngine(double, double) {}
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
