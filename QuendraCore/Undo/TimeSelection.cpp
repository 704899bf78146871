#include "QuendraCore/Undo/TimeSelection.h"

#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"

namespace Quendra {

std::int64_t TimeSelection::inizio_selezione = 0;
std::int64_t TimeSelection::fine_selezione = 0;

TimeSelection::TimeSelection() : dragStart_(std::make_unique<TimeUnitSpan>()) {}

TimeSelection::~TimeSelection() = default;

TimeUnitSpan TimeSelection::GetSpan() const {
    return TimeUnitSpan(inizio_selezione, fine_selezione, false);
}

void TimeSelection::DoSetSelectionSpan(TimeUnitSpan span, bool flag) {
    inizio_selezione = span.start;
    fine_selezione = span.end;
    OnSelectionChanged(flag);
}

void TimeSelection::SetSelectionSpan(TimeUnitSpan span, bool undoable, bool flag) {
    if (span.start == inizio_selezione && span.end == fine_selezione) {
        return;
    }
    if (undoable) {
        if (auto* facade = engine::GetRefactoringFacade()) {
            const TimeUnitSpan current = GetSpan();
            facade->ExecuteSelectionUndoChangeCommand(this, current, span);
        }
        return;
    }
    DoSetSelectionSpan(span, flag);
}

void TimeSelection::OnBeginSelectionDrag() {
    *dragStart_ = GetSpan();
    dragging_ = true;
}

void TimeSelection::SetSelectionSpanEndDragging(TimeUnitSpan span) {
    dragging_ = false;
    DoSetSelectionSpan(*dragStart_, false);
    SetSelectionSpan(span, true, false);
}

void TimeSelection::OnEndSelectionDrag() {
    dragging_ = false;
    OnDragEnded();
}

} // namespace Quendra
