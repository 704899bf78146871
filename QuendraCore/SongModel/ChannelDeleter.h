#pragma once

// The host's deleter of channels, parts and files, made by the refactoring
// facade and deleted by its user.

#include "QuendraCore/SongModel/ChannelPart.h"
#include "QuendraCore/SongModel/Iterator.h"

#include <string>

class ChannelManager;

class ChannelDeleter {
public:
    virtual ~ChannelDeleter() = default;
    virtual void DeleteParts(ChannelManager*, Quendra::Model::Iterator<StripeID>*) {}
    virtual void DeleteParts(ChannelManager*, Quendra::Model::Iterator<ChannelPart>*) {}
    // Deletes a file made in this run of the program at once (unless `flag`
    // is set); otherwise the host's file management decides about it.
    virtual void DoDeletePromptIfNotCreatedBySong(std::string, bool) {}
};
