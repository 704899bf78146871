#pragma once

// A channel's plug-in chain as the song model sees it, and the look-up of an
// instance by its unique id among a song's channels.

#include "QuendraCore/PluginCore/PluginInstance.h"

class Channel;
class ChannelManager;
class Song;

namespace Quendra {
struct SignalPinID;
}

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
