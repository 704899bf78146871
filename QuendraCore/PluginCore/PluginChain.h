#pragma once

// A channel's plug-in chain as the song model sees it, and the look-up of an
// instance by its unique id among a song's channels.

#include "QuendraCore/PluginCore/PluginInstance.h"

class Channel;
class ChannelManager;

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
    // Plug-ins in processing order over all categories.
    virtual PluginInstance* GetPluginByOrder(int order) const = 0;
    // The first plug-in of the instrument category, or null.
    virtual PluginInstance* GetFirstInstrumentCategoryPlugin() const = 0;
    // Removes every plug-in (a MIDI track going back to drive an instrument
    // channel).
    virtual void RemoveAll(Channel* owner) = 0;
};

// The instance with that unique id among the plug-ins of a song's channels,
// or null.
PluginInstance* GetPluginFromUniqueId(int uniqueId, ChannelManager* manager);
