#pragma once

// Channel lists cached per song so that the audio threads walk vectors
// instead of creating iterators.

#include <vector>

class Channel;
class ChannelManager;

class ChannelsContainersCache {
public:
    // Rebuilds the lists unless suspended. May allocate: main thread only.
    void Refresh(ChannelManager* manager);
    void Suspend() { suspended_ = true; }
    void Resume() { suspended_ = false; }
    bool IsSuspended() const { return suspended_; }

    const std::vector<Channel*>& Masters() const { return masters_; }
    const std::vector<Channel*>& AudioTracks() const { return audioTracks_; }
    // Every channel except disabled masters.
    const std::vector<Channel*>& AllChannels() const { return allChannels_; }
    const std::vector<Channel*>& AudioChannels() const { return audioChannels_; }

private:
    bool suspended_ = false;
    std::vector<Channel*> masters_;
    std::vector<Channel*> audioTracks_;
    std::vector<Channel*> allChannels_;
    std::vector<Channel*> audioChannels_;
};
