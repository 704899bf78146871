#pragma once

// Ghost links between parts: a source part carries a ghost source id and
// each linked copy carries that id as its ghost target id. These calls hand
// out ids and repair the links when a source or a copy goes away. They walk
// every part (all takes and the frozen parts) of the song's tracks in track
// order. Main thread.

class ChannelManager;
class TrackItemPart;

namespace Quendra::Ghosting {

// The first part whose ghost source id is `id`, or null.
TrackItemPart* FindPartMatchingId(ChannelManager* manager, int id);
// A ghost source id no part of the song uses (101 first in a process).
int GetNewGhostingId(ChannelManager* manager);
// When no part is a copy of `id` any more, the source of `id` stops being a
// source and is returned; null (and nothing changed) while copies remain.
TrackItemPart* FixGhostSource(ChannelManager* manager, int id);
// A source of `id` went away: the first copy found becomes the source, the
// other copies keep pointing at the same id. Returns FixGhostSource's answer.
TrackItemPart* FixGhostTargetsForSourceId(ChannelManager* manager, int id);

} // namespace Quendra::Ghosting
