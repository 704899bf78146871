#pragma once

// A plug-in instance: the one object through which the engine, a channel's
// plug-in chain and the user interface see any effect or instrument, whatever
// its format. The base keeps the identity, a process-wide unique id, the
// reference count, bypass, gains, dirty state, the MIDI queues and the
// parameter automations, and wraps every block in the processing lock; the
// format classes load and drive the real plug-in. Instances are created
// through the factory registered for their effect type and deleted by their
// last Release.

#include "QuendraCore/PluginCore/MidiQueues.h"
#include "QuendraCore/PluginCore/PluginPresets.h"
#include "QuendraCore/SongModel/EffectIdent.h"
#include "QuendraCore/TimeBase/PluginAutomation.h"
#include "SignalCore/EffectFramework/WaveFormatRecord.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Channel;
class ChannelManager;
class PluginsDataBase;
class PluginInstance;
class Command;

namespace BrixFiles {
class CMemoryFile;
}

namespace Quendra::PluginCore {
class ParamsChangesCollector;
}

namespace Quendra::PluginCore {

// The block of one channel as the mixer hands it over: one pointer per
// channel, addressing float samples when bitDepth is 32 and double samples
// when it is 64.
struct BuffersPointersTypeAll {
    void* const* channels = nullptr;
    int channelCount = 0;
    int bitDepth = 64;
};

// The sidechain buffers of one input bus as the mixer fills them.
struct SidechainChannelInfo {
    void* const* channels = nullptr;
    int channelCount = 0;
    int bitDepth = 64;
};

// Creates the instances of the effect types it was registered for.
class PluginFactory {
public:
    virtual ~PluginFactory() = default;
    // A new instance, not yet instantiated; null on failure.
    virtual PluginInstance* Create(const EffectIdent& ident) = 0;
};

// Registers a factory for a type (at start-up); a later registration of the
// same type replaces the earlier one.
void RegisterPluginFactory(Quendra::EffectType type, PluginFactory* factory);
PluginFactory* FindPluginFactory(Quendra::EffectType type);

// Mode of a MIDI panic: negative sends only note-offs; 0 adds sustain off
// and all-notes-off, 10 sustain off and reset-all-controllers, any other
// value sustain off, all-notes-off, all-sound-off and reset-all-controllers.
using MIDIPanicMode = std::int32_t;

} // namespace Quendra::PluginCore

class PluginInstance {
public:
    using BuffersPointersTypeAll = Quendra::PluginCore::BuffersPointersTypeAll;
    using QuendraMidiEvent = Quendra::DSP::QuendraMidiEvent;

    // Gains are stored in 1/50 dB offset by this value (0 dB).
    static constexpr int kUnityGain = 1500;

    PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;
    virtual ~PluginInstance();

    // The factory of the identity's type creates the instance and gives it
    // the identity. Null when no factory serves the type; a factory that
    // fails throws QuendraException "Error creating plug-in instance".
    static PluginInstance* CreateInstance(const EffectIdent& ident);
    // Calls visit once for every live instance (main thread).
    static void VisitAllPlugins(const std::function<void(PluginInstance*)>& visit);
    static int LiveInstanceCount();

    // Identity.
    virtual std::int32_t GetUniqueId() const { return uniqueId_; }
    virtual std::string GetDisplayName() const { return Name(); }
    virtual std::string Name() const = 0;
    // 10 and 13 are the built-in effect types.
    virtual std::int32_t GetType() const = 0;
    virtual bool IsInstrument() const { return WantsMidiInput(); }
    virtual bool IsMIDIPlugin() const { return false; }
    virtual bool WantsMidiInput() const { return false; }
    virtual bool GetWantMIDI() const { return false; }
    virtual int NumOutputs() const { return 2; }
    virtual bool IsReWire() const { return false; }
    virtual bool IsStereoOutput(int) const { return true; }
    bool IsBuiltin() const { return GetType() == 10 || GetType() == 13; }
    const EffectIdent& GetIdent() const { return ident_; }
    void SetIdent(const EffectIdent& ident) { ident_ = ident; }
    // A fresh unique id from the process-wide counter.
    void FixUniqueId();
    // Keeps the counter above a unique id taken from saved data.
    static void RaiseUniqueIdCounter(std::int32_t id);
    void SetUniqueId(std::int32_t id) { uniqueId_ = id; }

    // Latency in samples: 0 while bypassed, else the plug-in's own.
    virtual int GetLatency() const;
    virtual int GetLatencyInternal() const { return 0; }

    // Reference counting: the instance starts with one reference; the last
    // Release closes its windows, releases its resources, unloads the
    // plug-in under the processing lock and deletes it. Returns the number
    // of references left.
    virtual void AddRef();
    virtual int Release();
    int GetRefCount() const { return refCount_.load(std::memory_order_acquire); }
    virtual void ReleasePluginResources() { ReleaseResources(); }
    virtual void ReleaseResources() {}
    // Asks the instance to initialise again before it next processes.
    virtual void SetForceInitialize() { forceInitialize_.store(true, std::memory_order_release); }
    bool TakeForceInitialize() { return forceInitialize_.exchange(false, std::memory_order_acq_rel); }

    // Parameters (normalised 0..1).
    virtual void SetParameter(int, double, bool) {}
    virtual double GetParameter(int) const { return 0.0; }
    virtual int GetParametersCountAutomatable(bool) const { return 0; }
    virtual std::string GetParameterNameAutomatable(int) const { return {}; }
    virtual bool IsParameterAutomatable(int) const { return true; }
    virtual bool IsParameterValid(int index) const { return index != -1; }
    virtual std::string GetParameterFormattedText(int index, double value) const;
    virtual void SetParametersFromInterpolatedValues(
        const std::vector<Quendra::PluginAutomation::ParamTimedChange>& changes);
    // The parameter's automated value at a position: the node before the
    // first node at or after it (the first node when that is the first);
    // GetParameter without an automation.
    double GetParameterAt(int index, std::int64_t position);

    // Parameter edits by the user, control surfaces and undo. passOn and
    // noRecord keep the change out of automation; noRecord also keeps it
    // out of the automations' undo; keepClean leaves the dirty flags.
    virtual void SetParameterChanges(int index, double value, bool passOn, bool noRecord, bool keepClean);
    void SetParameterOrRecordAutomation(int index, double value, bool passOn, bool noRecord, bool keepClean);
    // A user's edit of one parameter: one undo step, automation written
    // while the song plays and automation writing is on. UI thread.
    void OnBeginParameterEdit(int index);
    virtual void OnEndParameterEdit(int index, float value, bool writeLast);
    // False for formats that never report the end of an edit; a second of
    // quiet then ends it.
    virtual bool DoesSendAutomationEndEvent() const { return true; }
    void OnBeginParamChangesUndo(int index, bool wholeState, bool withTimer);
    void OnEndParamChangesUndo(int index, bool keepCollecting);
    void ClearParamChangesUndo();
    // The step around a preset change or a move of the XY point: the whole
    // state, with the point when the plug-in offers XY groups.
    void OnBeginPresetGroupPointChangesUndo();
    void OnEndPresetGroupPointChangesUndo();

    // XY preset groups: the current group and the groups offered, and the
    // undo steps of the pad editor's edits (begin before, end after).
    PluginParamXYGroupInfo& GetCurrentXyGroup() { return currentXyGroup_; }
    GenericUIData& GetGenericUiData() { return genericUi_; }
    void OnSelectPresetGroup(PluginParamXYGroupInfo previous, int index);
    void OnBeginAddRemovePresetGroupVertex(bool add);
    void OnEndAddRemovePresetGroupVertex();
    void OnBeginRenamePresetGroupVertex(int index, std::string oldName);
    void OnEndRenamePresetGroupVertex();
    void OnBeginEditPresetGroupVertex(int index, const PluginParamXYGroupInfo::Preset& oldVertex,
                                      bool withPoint);
    void OnEndEditPresetGroupVertex();
    // The plug-in's whole state, for undo steps of whole-state changes.
    virtual std::vector<char> GetDataChunk() { return {}; }
    virtual void SetDataChunk(const std::vector<char>&) {}
    // Refreshes the plug-in's views.
    virtual void updateView() {}

    // The instance's parameter automations; null for an instance without.
    virtual Quendra::PluginAutomation::PluginAutomations* GetPluginAutomations() { return &automations_; }
    // An instrument's current program name; empty when it shows none.
    virtual std::string GetProgramName() const { return {}; }
    // The built-in sampler's gain for one note; other instances ignore it.
    virtual void SetNoteVolume(int note, float gain) {
        (void)note;
        (void)gain;
    }

    // Presets: one numbered list of the plug-in's own programs (0 ..
    // NumPresets() - 1), then its factory files, then the user's files.
    // UI thread.
    virtual int NumPresets() { return 0; }
    virtual std::string GetPresetName(int) { return {}; }
    virtual bool SetPreset(int index) {
        currentPreset_ = index;
        return true;
    }
    virtual int GetDefaultPreset() { return 0; }
    // Programs plus factory files (read from the cache only).
    int GetNumPresetsStatic();
    // The user's files (the cache is loaded when missing).
    virtual int GetNumPresetsDynamic();
    std::string GetPresetNameStatic(int index);
    virtual std::string GetPresetDynamicName(int index);
    virtual std::string GetPresetDynamicCategory(const std::string&) { return "User"; }
    // The preset whose name is the current preset name, else the last chosen.
    virtual int GetCurrentPreset();
    void SetCurrentPreset(int index) { currentPreset_ = index; }
    const std::string& GetCurrentPresetName() const { return currentPresetName_; }
    void SetCurrentPresetName(std::string name) { currentPresetName_ = std::move(name); }
    // NumPresets() plus the position of the factory file of that name, or -1.
    int FindStaticPreset(const std::string& name);
    bool SetPresetStatic(int index);
    virtual bool DoSetPresetFromFile(const std::string& name, bool global);
    virtual bool SetDynamicPreset(const std::string& name);
    // Any preset by number, as one undo step.
    bool SetPresetOfAnyKind(int index);
    // Saves the current state as a user preset; refused for unsafe names and
    // for the name of a program or factory preset. The lists are re-read.
    bool SavePresetWithoutDialog(const std::string& name);
    virtual bool DoSavePreset(const std::string& name, int& current);
    // Writes the format's core state to a file.
    virtual void SerializePreset(const std::string& path);
    // Moves a user preset's file to the trash and selects preset 0; false
    // for a program or factory preset.
    bool DeletePresetWithoutDialog(int index);
    virtual bool DoDeletePreset(const std::string& name);
    // Re-reads the user and the factory names (missing ones, or all with force).
    void CachePresetFileNames(bool force);
    virtual std::vector<std::string> loadPresetFileNames(bool global);
    // Rebuilds the grouped list the menus show.
    void UpdatePresets();
    const PluginPresetGroups& GetPresetGroups() const { return presetGroups_; }
    // The formats' preset files.
    virtual bool SetInfoPresetToSave(presetSaveInfo&) { return false; }
    virtual bool SerializePresetRaw(BrixFiles::CFileBase&) { return true; }
    virtual bool DeSerializePreset(BrixFiles::CFileBase&) { return false; }
    virtual bool SupportsDeSerializePreset() const { return false; }
    // A/B compare: the first toggle keeps the current state, each later one
    // swaps the plug-in between the two.
    bool IsAbToggleAvailable() const { return SupportsDeSerializePreset() && !IsMissingOrInError(); }
    void ToggleAbState();
    bool IsAbToggled() const { return abToggled_; }
    bool IsPresetEdited() const { return presetEdited_; }

    // Bypass, freezing and the dirty state.
    bool Bypass() const {
        return bypass_.load(std::memory_order_acquire) || frozen_.load(std::memory_order_acquire);
    }
    void SetBypass(bool bypass, Channel* channel);
    void SetFrozen(bool frozen) { frozen_.store(frozen, std::memory_order_release); }
    bool IsFrozen() const { return frozen_.load(std::memory_order_acquire); }
    virtual bool PluginImplementsBypass() const { return false; }
    virtual void DoUpdateBypassInternal() {}
    bool IsDirty() const { return dirty_; }
    bool HasEverBeenDirty() const { return everDirty_ || dirty_; }
    void SetDirty() { dirty_ = everDirty_ = true; }
    void SetHasEverBeenDirty() { everDirty_ = true; }
    void ResetDirty() { dirty_ = false; }
    bool CanSendMidi() const { return canSendMidi_; }
    void SetCanSendMidi(bool can) { canSendMidi_ = can; }
    bool InitFailed() const { return initFailed_; }
    virtual bool IsMissingOrInError() const { return false; }

    // Category: 2 only for the metronome, 1 by default.
    int GetCategory() const { return category_; }
    void SetCategory(int category);

    // Gains in 1/50 dB offset by 1500.
    void SetPreGain(int gain) { preGain_.store(gain, std::memory_order_relaxed); }
    void SetPostGain(int gain) { postGain_.store(gain, std::memory_order_relaxed); }
    int GetPreGain() const { return preGain_.load(std::memory_order_relaxed); }
    int GetPostGain() const { return postGain_.load(std::memory_order_relaxed); }
    void SetPreGainNorm(double dB) { SetPreGain(GainFromDecibels(dB)); }
    void SetPostGainNorm(double dB) { SetPostGain(GainFromDecibels(dB)); }
    static int GainFromDecibels(double dB);
    static double GainFactor(int gain);
    // Multiplies every sample of the non-null channels; nothing at 1500.
    template <typename T>
    static void AmplifyNonInterleaved(T* const* channels, int frames, int gain, int channelCount);

    // Processing. InitProcessing fails on an initialised instance (reset
    // first) and on a missing plug-in; Process passes the block unchanged
    // while processing is not initialised or the plug-in is bypassed.
    virtual bool InitProcessing(const tWAVEFORMATEX& format, long maxFrames, bool internalFlag, bool panic,
                                Channel* channel, bool noNotesOff);
    virtual void ResetProcessing(bool = true);
    bool IsProcessingInitialized() const { return processingInitialized_.load(std::memory_order_acquire); }
    // Audio thread. A block that finds the processing lock taken (a state
    // copy or a re-initialisation on another thread) passes as bypassed and
    // is counted.
    int Process(BuffersPointersTypeAll* block, int frames, int stereo, std::int64_t position,
                Channel* channel);
    std::uint64_t GetSkippedBlocks() const { return skippedBlocks_.load(std::memory_order_relaxed); }
    // The negotiated sample precision, 32 or 64.
    int GetBitDepth() const { return bitDepth_; }
    const tWAVEFORMATEX& GetFormat() const { return format_; }
    // Held by the main thread around state copies and by InitProcessing,
    // ResetProcessing, Process and the last Release.
    std::recursive_mutex& ProcessingLock() { return processingLock_; }

    // Sidechains.
    virtual int GetNumInputBusses() const { return 0; }
    virtual bool HasSidechain() const { return GetNumInputBusses() > 0; }
    virtual bool GetSidechainInfo(int, Quendra::PluginCore::SidechainChannelInfo&) { return false; }
    // The number of channels the sidechain receiver feeds (0 without a receive).
    int GetSidechainReceiveChannels() const { return sidechainReceiveChannels_; }
    void SetSidechainReceiveChannels(int channels);
    virtual void OnSidechainReceiveUpdate() {}

    // MIDI. Any thread may queue input; the audio thread collects a block.
    bool DoEnqueueInputMidiEvent(const QuendraMidiEvent& event, int live, bool trackNote);
    void DoEnqueueOutputMidiEvent(const QuendraMidiEvent& event, bool immediate);
    // The queue this instance's MIDI output goes to (the next plug-in's input).
    void SetOutputQueue(Quendra::PluginCore::MidiEventQueue* queue) { outputQueue_ = queue; }
    Quendra::PluginCore::MidiEventQueue* GetOutputQueue() const { return outputQueue_; }
    Quendra::PluginCore::MidiEventQueue& GetInputQueue() { return inputQueue_; }
    // Audio thread: forwarded events first, then as many queued events as
    // fit, sorted by offset.
    void RegisterNumInputMidiEvents();
    void ForwardMidiEventsToNextPlugin(PluginInstance* next);
    const Quendra::PluginCore::BlockEventList& GetSortedEvents() const { return sortedEvents_; }
    virtual void ProcessEvents(std::int64_t, int) {}
    virtual void ClearEvents() {}
    // Silences every sounding note (panic mode -1: the instance's own).
    virtual void AllNotesOff(bool panic, Quendra::PluginCore::MIDIPanicMode mode);
    Quendra::PluginCore::MidiNoteOnMap& GetNoteOnMap() { return noteOnMap_; }
    static bool GetGlobalSustain() { return globalSustain_.load(std::memory_order_relaxed); }
    static void SetGlobalSustain(bool on) { globalSustain_.store(on, std::memory_order_relaxed); }

    // Saved state of a plug-in that could not be loaded, written back as it was.
    const std::vector<char>& GetSavedStateBytes() const { return savedState_; }
    void SetSavedStateBytes(std::vector<char> bytes) { savedState_ = std::move(bytes); }
    virtual bool CanSerialize() const { return !IsMissingOrInError() || !savedState_.empty(); }

    // The saved record: the format's core state (beginning with the effect
    // type), then the common record of gains, bypass, preset, category,
    // names, unique id, XY data, automations and the trailer.
    std::vector<char> SerializeRecord();
    // The format's own state, beginning with its effect type. Throws for a
    // plug-in that is missing or failed to load.
    virtual std::vector<char> SerializeCore();
    // Reads the common record that follows the core state.
    void DeSerializeCommon(BrixFiles::CFileBase& file, Quendra::EffectType type, bool keepSavedIds);
    // Takes a saved unique id and keeps the counter above it.
    void AdoptSavedUniqueId(std::int32_t id);
    const std::string& GetSoundName() const { return soundName_; }
    void SetSoundName(std::string name) { soundName_ = std::move(name); }
    const std::string& GetSamplerPresetName() const { return samplerPresetName_; }
    void SetSamplerPresetName(std::string name) { samplerPresetName_ = std::move(name); }
    virtual bool WantsXySerialization() const { return false; }
    bool IsDocked() const { return docked_; }

    PluginsDataBase* GetParent() const { return parent_; }
    void SetParent(PluginsDataBase* parent) { parent_ = parent; }

    // Marks the instance while the song manager decides which plug-ins the
    // audio thread let go of; touched only by the thread installing a song.
    bool usedByAudioThread = false;

protected:
    // Format side of InitProcessing: negotiates the bit depth (the mixer's by
    // default) and prepares the plug-in.
    virtual bool InitProcessingInternal(const tWAVEFORMATEX& format, long maxFrames, bool internalFlag,
                                        Channel* channel);
    virtual void ResetProcessingInternal() {}
    // Processes one block in place; called with the processing lock held.
    virtual int ProcessWorker(BuffersPointersTypeAll*, int, int, Channel*) { return 1; }
    // Unloads the plug-in (last Release, processing lock held).
    virtual void DoRelease() {}
    void SetBitDepth(int bits) { bitDepth_ = bits; }
    Quendra::PluginCore::BlockEventList& SortedEvents() { return sortedEvents_; }
    // Sends one MIDI message to this instance, tracked in its note-on map.
    void SendToSelf(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);

private:
    class AutomationHost : public Quendra::PluginAutomation::PluginAutomationHost {
    public:
        explicit AutomationHost(PluginInstance& owner) : owner_(owner) {}
        int GetUniqueId() const override { return owner_.GetUniqueId(); }
        bool IsParameterAutomatable(int index) const override { return owner_.IsParameterAutomatable(index); }
        float GetParameterValue(int index) const override {
            return static_cast<float>(owner_.GetParameter(index));
        }
        TimeUnit GetCursorPosition() const override;
        bool IsSongPlaying() const override;
        bool IsAutomationWriteMode() const override;

    private:
        PluginInstance& owner_;
    };

    void UpdateParametersFromEnvelopesAudioThread(std::int64_t position, int frames);

    EffectIdent ident_;
    std::int32_t uniqueId_ = 0;
    std::atomic<int> refCount_{1};
    std::atomic<bool> forceInitialize_{false};
    std::atomic<int> preGain_{kUnityGain};
    std::atomic<int> postGain_{kUnityGain};
    std::atomic<bool> bypass_{false};
    std::atomic<bool> frozen_{false};
    bool dirty_ = false;
    bool everDirty_ = false;
    bool canSendMidi_ = false;
    bool initFailed_ = false;
    int category_ = 1;
    int currentPreset_ = 0;
    std::string currentPresetName_;
    tWAVEFORMATEX format_{};
    int bitDepth_ = 32;
    std::recursive_mutex processingLock_;
    std::atomic<bool> processingInitialized_{false};
    std::atomic<std::uint64_t> skippedBlocks_{0};
    std::atomic<bool> positionJump_{false};
    std::int64_t automationPosition_ = 0;
    int sidechainReceiveChannels_ = 0;
    PluginsDataBase* parent_ = nullptr;
    std::vector<char> savedState_;
    PluginPresetGroups presetGroups_;
    struct AbState {
        std::vector<char> chunk;
        int preset = 0;
        std::string presetName;
        bool edited = false;
    } abOther_;
    bool abToggled_ = false;
    bool presetEdited_ = false;
    std::string soundName_;
    std::string samplerPresetName_;
    // Carried through the saved record unchanged.
    std::int32_t carriedValue_ = -1;
    bool carriedFlag_ = false;
    bool docked_ = true;
    std::int32_t xyValues_[3] = {1, 0, 0};
    std::vector<std::int32_t> xyList_;
    std::vector<char> araArchive_;
    Quendra::PluginCore::MidiEventQueue inputQueue_;
    Quendra::PluginCore::BlockEventList sortedEvents_;
    Quendra::PluginCore::MidiNoteOnMap noteOnMap_;
    Quendra::PluginCore::MidiEventQueue* outputQueue_ = nullptr;
    std::unique_ptr<Quendra::PluginCore::ParamsChangesCollector> collector_;
    PluginParamXYGroupInfo currentXyGroup_;
    GenericUIData genericUi_;
    // Edits of the XY groups between their begin and end.
    std::shared_ptr<Command> pendingPoint_;
    std::shared_ptr<Command> pendingAddRemove_;
    std::shared_ptr<Command> pendingRename_;
    std::shared_ptr<Command> pendingEdit_;
    AutomationHost automationHost_{*this};
    Quendra::PluginAutomation::PluginAutomations automations_{&automationHost_};

    static std::atomic<bool> globalSustain_;
};

template <typename T>
void PluginInstance::AmplifyNonInterleaved(T* const* channels, int frames, int gain, int channelCount) {
    if (gain == kUnityGain || channels == nullptr) {
        return;
    }
    const T factor = static_cast<T>(GainFactor(gain));
    for (int c = 0; c < channelCount; ++c) {
        T* samples = channels[c];
        if (samples == nullptr) {
            continue;
        }
        for (int i = 0; i < frames; ++i) {
            samples[i] *= factor;
        }
    }
}
