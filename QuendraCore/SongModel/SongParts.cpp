// The song's questions about its channels' parts: its length and where a
// channel plays.

#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/SongModel/ChannelManager.h"
#include "QuendraCore/SongModel/Song.h"

#include <algorithm>
#include <functional>

namespace {

void ForEachPlayingChannel(ChannelManager& manager, const std::function<void(Channel*)>& visit) {
    for (StripeMode mode = 0; mode <= 3; ++mode) {
        ChannelManager::ChannelList* list = manager.GetList(mode);
        for (Channel* channel : list != nullptr ? *list : ChannelManager::ChannelList()) {
            if (channel != nullptr && !(mode == StripeModes::Masters && !channel->IsEnabled())) {
                visit(channel);
            }
        }
    }
}

} // namespace

TimeUnit Song::GetSongLength() {
    TimeUnit length = 0;
    ChannelManager::ChannelList* tracks = channelManager.GetList(StripeModes::Tracks);
    for (Channel* track : tracks != nullptr ? *tracks : ChannelManager::ChannelList()) {
        if (track != nullptr) {
            length = std::max(length, track->GetTrackLength());
        }
    }
    return length;
}

TimeUnitSpan Song::GetChannelPlayingSpan(Channel* channel) {
    // Outputs of a damaged song may form a loop: the walk stops at a depth
    // no real routing reaches.
    static thread_local int depth = 0;
    struct Depth {
        Depth() { ++depth; }
        ~Depth() { --depth; }
    } guard;
    if (channel == nullptr || depth > 64) {
        return TimeUnitSpan(0, 0);
    }
    const StripeMode mode = channel->GetID().GetMode();
    if (mode == StripeModes::Tracks) {
        return TimeUnitSpan(channel->GetTrackActualBegin(), channel->GetTrackLength() - 1);
    }
    const TimeUnit songLength = GetSongLength();
    if (mode == StripeModes::Aux) {
        return TimeUnitSpan(0, songLength);
    }
    TimeUnit start = songLength;
    TimeUnit end = 0;
    const StripeIDType me = channel->GetIDType();
    ForEachPlayingChannel(channelManager, [&](Channel* other) {
        if (other != channel && other->GetOutputChannelID().target == me) {
            const TimeUnitSpan span = GetChannelPlayingSpan(other);
            start = std::min(start, span.start);
            end = std::max(end, span.end);
        }
    });
    return TimeUnitSpan(std::min(start, end), end);
}
