#pragma once

// Classification of the groups-and-instruments list: plain groups,
// instruments and the child channels that carry an instrument's extra
// output pairs.

class ChannelManager;

namespace Quendra {

int group_has_own_instrument(ChannelManager* manager, int index);
// 0 a plain group (also past the list), 1 an instrument's own channel, k >= 2
// the k-th output channel of an instrument.
int group_and_vsti_static(ChannelManager* manager, int index);
int group_only_order(ChannelManager* manager, int index);
int groups_to_groupwithoutinsts(ChannelManager* manager, int index);
int instrument_only_order(ChannelManager* manager, int index);
bool group_only_group(ChannelManager* manager, int index);

} // namespace Quendra
