#pragma once

// The range a volume or send control of a channel covers: MIDI channels run
// 0 to 127, the others follow the user's preference ranges.

class Channel;

namespace Quendra::VolumeRanges {

int RangeMax(Channel* channel);
int RangeMin(Channel* channel);
// Master channels (stripe mode 1) have their own send range.
int RangeSendMax(Channel* channel);
int RangeSendMin(Channel* channel);

} // namespace Quendra::VolumeRanges
