#pragma once

// Part edits of the editing engine that the track content and the channels
// call: splitting a part at a point, trimming a part's source to a new file,
// and group ids.

#include "QuendraCore/TimeBase/TimeValues.h"

#include <string>

class TrackItemComposite;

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

} // namespace Quendra::EditingEngine
