#pragma once

// The range of song time marked in the timeline. The range is process-wide;
// changes made by the user go through an undoable selection command of the
// application, and a whole drag becomes one such change.

#include "Bedrock/FrameworkBase/Delegate.h"
#include "QuendraCore/SongModel/ChannelPart.h"
#include "QuendraCore/TimeBase/TimeValues.h"

#include <cstdint>
#include <memory>

namespace Quendra {

struct PartToProcess {
    ChannelPart part;
    // Void: the whole part.
    TimeUnitSpan span;
};

class TimeSelection {
public:
    // In sample frames at the song's rate; the selection is null when they
    // are equal.
    static std::int64_t inizio_selezione;
    static std::int64_t fine_selezione;

    TimeSelection();
    ~TimeSelection();
    TimeSelection(const TimeSelection&) = delete;
    TimeSelection& operator=(const TimeSelection&) = delete;

    TimeUnitSpan GetSpan() const;
    bool IsSelectionNull() const { return inizio_selezione == fine_selezione; }
    void DoSetSelectionSpan(TimeUnitSpan span, bool flag);
    // With undoable, the application records the change as a command and
    // applies it; this object does nothing further itself.
    void SetSelectionSpan(TimeUnitSpan span, bool undoable, bool flag);
    void OnBeginSelectionDrag();
    void SetSelectionSpanEndDragging(TimeUnitSpan span);
    void OnEndSelectionDrag();
    bool IsDragging() const { return dragging_; }

    Vov::Delegate<bool> OnSelectionChanged;
    Vov::Delegate<> OnDragEnded;

private:
    std::unique_ptr<TimeUnitSpan> dragStart_;
    bool dragging_ = false;
};

} // namespace Quendra
