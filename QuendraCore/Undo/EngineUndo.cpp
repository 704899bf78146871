#include "QuendraCore/Undo/EngineUndo.h"

#include "QuendraCore/SongModel/SongManager.h"
#include "QuendraCore/Undo/UndoHooks.h"

void EngineUndo::ReportError(QuendraException& error) {
    Quendra::UndoHooks::ReportError(error, 3);
}

Song* EngineUndo::GetSong() {
    return Quendra::SongManager::GetCheckIfNull();
}

bool EngineUndo::revert_wave(UndoEvent&, bool* failed) {
    if (failed != nullptr) {
        *failed = true;
    }
    return false;
}

void EngineUndo::VisitPaths(std::function<bool(std::string&)> visit) {
    for (UndoEvent* event : GetEvents()) {
        event->VisitPaths(visit);
    }
}

void EngineUndo::UpdateUI() {
    UndoEvent* undo = GetNextUndo();
    UndoEvent* redo = GetNextRedo();
    OnStateChanged(undo ? undo->GetDescription() : std::string(), undo != nullptr,
                   redo ? redo->GetDescription() : std::string(), redo != nullptr);
}
