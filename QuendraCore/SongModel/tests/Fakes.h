#pragma once

// Small host and plug-in stand-ins for the song model's tests.

#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"
#include "QuendraCore/PluginCore/PluginChain.h"
#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/SongModel/ChannelDeleter.h"
#include "QuendraCore/SongModel/MixingSeams.h"
#include "QuendraCore/SongModel/Song.h"
#include "QuendraCore/TimeBase/TimeValues.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace songtest {

class FakeProperties : public Quendra::engine::EnginePropertiesAbstract {
public:
    int auxBusNum = 0;
    int outputs = 1;
    std::array<int, 32> enabled{};
    int rate = 44100;
    bool bridge = false;
    std::vector<std::array<int, 3>> moves;
    CUndo* undo = nullptr;

    FakeProperties() { enabled.fill(1); }
    int* GetGlobalSamplingFrequencyPtr() override { return &rate; }
    int GetAuxBusNum() override { return auxBusNum; }
    void SetAuxBusNum(int n) override { auxBusNum = n; }
    int GetNumSchedePlay() override { return outputs; }
    int GetChannelsEnabledPlay(int k) override { return enabled[static_cast<std::size_t>(k)]; }
    bool RunningUnderBridge() override { return bridge; }
    void MoveTrack(Song*, int from, int to, bool) override { moves.push_back({from, to, 1}); }
    CUndo* GetUndoManager() override { return undo; }
};

class FakeFacade : public Quendra::engine::RefactoringFacadeAbstract {
public:
    std::array<std::int32_t, 32> enabledRec{};
    std::atomic<int> stopRequests{0};
    std::atomic<long> lastWParam{0};
    std::vector<PluginsDataBase*>* chainsMade = nullptr;
    bool makeChains = false;

    bool shortcut = false;
    std::vector<std::pair<std::int64_t, std::int64_t>> selectionChanges;

    FakeFacade() { enabledRec.fill(1); }
    bool IsShortcutKeyPressed() override { return shortcut; }
    void ExecuteSelectionUndoChangeCommand(Quendra::TimeSelection*, const TimeUnitSpanT<std::int64_t>& from,
                                           const TimeUnitSpanT<std::int64_t>& to) override {
        selectionChanges.emplace_back(from.start, from.end);
        selectionChanges.emplace_back(to.start, to.end);
    }
    const std::int32_t* GetChannelsEnabledRec() override { return enabledRec.data(); }
    void PostMessageToMainWindow(UINT message, WPARAM wParam, LPARAM) override {
        if (message == 0x40A) {
            lastWParam = static_cast<long>(wParam);
            ++stopRequests;
        }
    }
    PluginsDataBase* CreatePluginsData(Channel*) override;
    WAVEFORMATEX GetDefaultWaveformat() override { return recordingFormat; }
    ChannelDeleter* CreateChannelDeleterSong(int a, int b) override;

    WAVEFORMATEX recordingFormat{};
    // What the deleters made here were asked: their options and the parts
    // or tracks handed to them.
    struct Deletion {
        int a = 0;
        int b = 0;
        std::vector<ChannelPart> parts;
        std::vector<StripeID> tracks;
    };
    std::vector<Deletion> deletions;
};

class FakePlugin : public PluginInstance {
public:
    FakePlugin(std::string name, bool instrument, int outputs, bool rewire = false)
        : name_(std::move(name)), instrument_(instrument), outputs_(outputs), rewire_(rewire) {}
    std::string GetDisplayName() const override { return name_; }
    std::string Name() const override { return name_; }
    std::string GetProgramName() const override { return programName; }
    void AllNotesOff(bool, int) override { ++notesOff; }
    void SetNoteVolume(int note, float gain) override { noteVolumes.emplace_back(note, gain); }
    bool IsInstrument() const override { return instrument_; }
    int NumOutputs() const override { return outputs_; }
    bool IsReWire() const override { return rewire_; }
    std::int32_t GetType() const override { return type; }
    int GetLatency() const override { return latency; }
    bool IsStereoOutput(int) const override { return stereo; }
    void AddRef() override { ++refs; }
    int Release() override {
        const int left = --refs;
        ++releases;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    void ReleasePluginResources() override { ++resourceReleases; }
    void SetForceInitialize() override { forceInitialize = true; }
    std::int32_t GetUniqueId() const override { return uniqueId; }

    std::int32_t type = 1;
    std::int32_t uniqueId = 1;
    bool forceInitialize = false;
    int latency = 0;
    bool stereo = true;
    std::atomic<int> refs{1};
    std::atomic<int> releases{0};
    std::atomic<int> resourceReleases{0};
    std::string programName;
    int notesOff = 0;
    std::vector<std::pair<int, float>> noteVolumes;

private:
    std::string name_;
    bool instrument_;
    int outputs_;
    bool rewire_;
};

// A chain holding references to shared plug-ins.
class FakeChain : public PluginsDataBase {
public:
    std::vector<PluginInstance*> plugins;

    ~FakeChain() override {
        for (PluginInstance* plugin : plugins) {
            plugin->Release();
        }
    }
    PluginsDataBase* Clone(Channel*, Channel*) const override {
        auto* copy = new FakeChain();
        for (PluginInstance* plugin : plugins) {
            plugin->AddRef();
            copy->plugins.push_back(plugin);
        }
        return copy;
    }
    void SetReleaseResourcesWhenDeleted(bool) override {}
    int GetNumPlugins() const override { return static_cast<int>(plugins.size()); }
    int GetCount(int category) const override { return category <= 1 ? GetNumPlugins() : 0; }
    PluginInstance* GetPluginByOrder(int order) const override {
        return plugins[static_cast<std::size_t>(order)];
    }
    PluginInstance* GetFirstInstrumentCategoryPlugin() const override {
        for (PluginInstance* plugin : plugins) {
            if (plugin->IsInstrument()) {
                return plugin;
            }
        }
        return nullptr;
    }
    void RemoveAll(Channel*) override {
        for (PluginInstance* plugin : plugins) {
            plugin->Release();
        }
        plugins.clear();
    }
    void DeleteAll(int category) override {
        deletedCategories.push_back(category);
        RemoveAll(nullptr);
    }
    void CopyEffectsFrom(PluginsDataBase* source, Channel*, Channel*, bool) override {
        RemoveAll(nullptr);
        for (PluginInstance* plugin : static_cast<FakeChain*>(source)->plugins) {
            plugin->AddRef();
            plugins.push_back(plugin);
        }
    }
    // Takes the caller's reference.
    void Add(PluginInstance* plugin) { plugins.push_back(plugin); }

    std::vector<int> deletedCategories;
};

class RecordingDeleter : public ChannelDeleter {
public:
    explicit RecordingDeleter(FakeFacade::Deletion& record) : record_(record) {}
    void DeleteParts(ChannelManager*, Quendra::Model::Iterator<ChannelPart>* parts) override {
        for (parts->First(); !parts->IsDone(); parts->Next()) {
            record_.parts.push_back(parts->CurrentItem());
        }
    }
    void DeleteParts(ChannelManager*, Quendra::Model::Iterator<StripeID>* tracks) override {
        for (tracks->First(); !tracks->IsDone(); tracks->Next()) {
            record_.tracks.push_back(tracks->CurrentItem());
        }
    }

private:
    FakeFacade::Deletion& record_;
};

inline ChannelDeleter* FakeFacade::CreateChannelDeleterSong(int a, int b) {
    deletions.push_back({a, b, {}, {}});
    return new RecordingDeleter(deletions.back());
}

inline PluginsDataBase* FakeFacade::CreatePluginsData(Channel*) {
    return makeChains ? new FakeChain() : nullptr;
}

// Counts the cooking requests a channel's mixing state receives.
class CountingDSP : public ChannelDSP {
public:
    explicit CountingDSP(StripeMode mode) : mode_(mode) {}
    ChannelDSP* Clone() const override { return new CountingDSP(mode_); }
    StripeMode GetMode() const override { return mode_; }
    void SetParent(Channel*) override {}
    void Deassociate() override {}
    void CookVolume() override { ++cooks; }
    void CookPan() override { ++cooks; }
    void CookMuteSolo() override { ++cooks; }
    void CookAuxVolume(int) override { ++cooks; }
    void CookAll(bool, bool, bool, int flags) override { ++cooks, allFlags.push_back(flags); }
    void UnCookOutput() override { ++cooks; }
    void CookEQ(bool) override { ++eqCooks; }
    void SendMidiOutPanic(int port) override { panics.push_back(port); }
    int eqCooks = 0;
    std::vector<int> panics;
    int cooks = 0;
    std::vector<int> allFlags;

private:
    StripeMode mode_;
};

// Registers fresh fakes for the test's lifetime and unregisters them after.
class Host {
public:
    FakeProperties properties;
    FakeFacade facade;
    Quendra::engine::EngineClientAbstract client;

    Host() {
        Quendra::engine::InitEngineProperties(&properties);
        Quendra::engine::InitEngineClient(&client);
        Quendra::engine::InitRefactoringFacade(&facade);
    }
    ~Host() {
        Quendra::engine::InitEngineProperties(nullptr);
        Quendra::engine::InitEngineClient(nullptr);
        Quendra::engine::InitRefactoringFacade(nullptr);
    }
};

// Appends a new channel as a song being loaded does.
inline Channel* Add(Song& song, StripeMode mode, TrackSubtype subtype = TrackSubtypes::Audio) {
    Channel* channel = Channel::Create(mode, 0, subtype);
    song.AddChannel(channel, false, true);
    return channel;
}

inline FakeChain* ChainOf(Channel* channel) {
    return dynamic_cast<FakeChain*>(channel->Plugins());
}

} // namespace songtest
