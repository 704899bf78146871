#include "QuendraCore/SongModel/GroupChannels.h"

#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/SongModel/ChannelManager.h"

namespace Quendra {

int group_has_own_instrument(ChannelManager* manager, int index) {
    Channel* channel = manager->GetChannel(StripeModes::Groups, index);
    return channel != nullptr ? channel->InstrumentNumChannels(false) : 0;
}

int group_and_vsti_static(ChannelManager* manager, int index) {
    if (index < 0 || index >= static_cast<int>(manager->ChannelCount(StripeModes::Groups))) {
        return 0;
    }
    if (group_has_own_instrument(manager, index) != 0) {
        return 1;
    }
    for (int j = 0; j < index; ++j) {
        const int outputs = group_has_own_instrument(manager, j);
        const int distance = index - j;
        if ((outputs - 1) / 2 >= distance) {
            return distance + 1;
        }
    }
    return 0;
}

namespace {
// The number of entries of class `wanted` at positions 0..index, minus one.
int CountClassUpTo(ChannelManager* manager, int index, int wanted) {
    if (index < 0) {
        return -1;
    }
    int count = 0;
    for (int j = 0; j <= index; ++j) {
        count += group_and_vsti_static(manager, j) == wanted ? 1 : 0;
    }
    return count - 1;
}
} // namespace

int groups_to_groupwithoutinsts(ChannelManager* manager, int index) {
    return CountClassUpTo(manager, index, 0);
}

int group_only_order(ChannelManager* manager, int index) {
    if (manager == nullptr) {
        return 0;
    }
    return groups_to_groupwithoutinsts(manager, index);
}

int instrument_only_order(ChannelManager* manager, int index) {
    return CountClassUpTo(manager, index, 1);
}

bool group_only_group(ChannelManager* manager, int index) {
    if (group_and_vsti_static(manager, index) != 0) {
        return false;
    }
    Channel* channel = manager->GetChannel(StripeModes::Groups, index);
    return channel == nullptr || !channel->IsReWire();
}

} // namespace Quendra
