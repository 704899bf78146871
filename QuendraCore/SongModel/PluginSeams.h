#pragma once

// What the song model uses of a plug-in instance and of a channel's plug-in
// chain. The plug-in core implements these; the host creates a channel's
// chain through the refactoring facade.

#include "QuendraCore/SongModel/SignalPin.h"

#include <cstdint>
#include <string>

class Channel;
class ChannelManager;
class Song;

namespace Quendra::PluginAutomation {
class PluginAutomations;
}

class PluginInstance {
public:
    virtual ~PluginInstance() = default;
    virtual std::int32_t GetUniqueId() const = 0;
    virtual std::string GetDisplayName() const = 0;
    virtual std::string Name() const = 0;
    virtual bool IsInstrument() const = 0;
    virtual int NumOutputs() const = 0;
    virtual bool IsReWire() const = 0;
    // 10 and 13 are the built-in effect types.
    virtual std::int32_t GetType() const = 0;
    virtual int GetLatency() const = 0;
    virtual bool IsStereoOutput(int pair) const = 0;
    virtual void AddRef() = 0;
    // Returns the number of references left.
    virtual int Release() = 0;
    virtual void ReleasePluginResources() = 0;
    // Asks the instance to initialise again before it next processes.
    virtual void SetForceInitialize() = 0;
    // The instance's parameter automations; null for an instance without.
    virtual Quendra::PluginAutomation::PluginAutomations* GetPluginAutomations() { return nullptr; }
    // An instrument's current program name; empty when it shows none.
    virtual std::string GetProgramName() const { return {}; }
    // Silences every sounding note (panic mode -1: the instance's own).
    virtual void AllNotesOff(bool immediate, int panicMode) {
        (void)immediate;
        (void)panicMode;
    }
    // The built-in sampler's gain for one note; other instances ignore it.
    virtual void SetNoteVolume(int note, float gain) {
        (void)note;
        (void)gain;
    }

    // Marks the instance while the song manager decides which plug-ins the
    // audio thread let go of; touched only by the thread installing a song.
    bool usedByAudioThread = false;
};

// A channel's plug-in chain, processed in order over all categories.
class PluginsDataBase {
public:
    virtual ~PluginsDataBase() = default;
    // A new chain for `copy` that holds a further reference to every instance
    // of this chain.
    virtual PluginsDataBase* Clone(Channel* source, Channel* copy) const = 0;
    virtual void SetReleaseResourcesWhenDeleted(bool release) = 0;
    // The chain's track plays a rendered file instead of running the chain.
    virtual void SetFrozen(bool) {}
    virtual int GetNumPlugins() const = 0;
    // Plug-ins of a category (0 and 1 share one list, -1 all).
    virtual int GetCount(int category) const = 0;
    // Plug-ins in processing order over all categories.
    virtual PluginInstance* GetPluginByOrder(int order) const = 0;
    // The first plug-in of the instrument category, or null.
    virtual PluginInstance* GetFirstInstrumentCategoryPlugin() const = 0;
    // Removes every plug-in (a MIDI track going back to drive an instrument
    // channel).
    virtual void RemoveAll(Channel* owner) = 0;
    // Deletes the plug-ins of a category (0 and 1 share one list, -1 all).
    virtual void DeleteAll(int category) = 0;
    // Replaces this chain's effects by those of `source` (the chain of
    // `sourceChannel`) for `targetChannel`, their automations with them
    // when `withAutomations`.
    virtual void CopyEffectsFrom(PluginsDataBase* source, Channel* sourceChannel, Channel* targetChannel,
                                 bool withAutomations) = 0;
};

// The instance with that unique id among the plug-ins of a song's channels,
// or null.
PluginInstance* GetPluginFromUniqueId(int uniqueId, ChannelManager* manager);

// The first plug-in instance of `song` that receives MIDI sent to `pin`: the
// instrument of the channel the pin addresses (else its first plug-in); null
// for a physical MIDI port or a pin that reaches no channel.
PluginInstance* GetFirstPluginInstance(Song* song, const Quendra::SignalPinID& pin, bool perInstrument);
// Sets the channel's MIDI output instrument id to the unique id of the
// instance its MIDI output reaches, -1 for a physical port or none.
void FixMidiOutputChannelUniqueId(Channel* channel);
