#pragma once

// Part edits of the editing engine that the track content and the channels
// call: splitting a part at a point, trimming a part's source to a new file,
// and group ids.

#include "QuendraCore/TimeBase/TimeValues.h"

#include <functional>
#include <string>

class Channel;
class ChannelManager;
class TrackItem;
class TrackItemComposite;
struct ChannelPart;

namespace Quendra::EditingEngine {

// Splits item `index` of the container at `time` when the time lies
// strictly inside its span with speed: the item ends just before the time
// and a clone with a new unique id, continuing the source, starts at it and
// is inserted right after it. With `fade` both sides of the cut get a 2 ms
// fade. Unless `keep` is set, the selected flag is cleared on the first half
// when `half` is set, else on the second. False (and nothing changed) when
// the time does not lie inside the item.
bool DoSpliceAtPoint(int index, TimeUnit time, TrackItemComposite* container, bool fade, bool half,
                     bool keep);

// Writes a new audio file beside `fileName` holding the frames indent ..
// indent + length of it and puts its name in `newName`. Throws
// QuendraException when the source cannot be read or the copy written.
void DoTrim(const std::string& fileName, std::string& newName, TimeUnit indent, TimeUnit length);

// A part group id that no selectable part of the song uses (from a
// process-wide counter advanced until the value is free). Main thread.
int GetNewGroupId(ChannelManager* manager);

} // namespace Quendra::EditingEngine

// Calls `visit` for every part of the channel a user can select, with its
// address: the parts of the current take when the channel shows a single
// take, else the parts of every take lane in lane order.
void VisitChannelSelectableParts(Channel* channel, const std::function<void(TrackItem*, ChannelPart)>& visit);
