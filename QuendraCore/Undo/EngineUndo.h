#pragma once

// The engine's own undo stack: every operation the application would supply
// answers neutrally. Tests and hosts without the studio's user interface use
// it. Wave edits and recording hooks record nothing.

#include "QuendraCore/Undo/Undo.h"

class EngineUndo : public CUndo {
public:
    void UpdateAfterRevert() override {}
    UndoEvent* CreateUndoEvent(bool) override { return new UndoEvent(); }
    // Reported as a failed command.
    void ReportError(QuendraException& error) override;
    void AfterRevertSanityCheck() override {}
    void UpdateSong() override {}
    void StopRestart() override {}
    std::int32_t GetMaxUndoLevels() override { return maxUndoLevels_; }
    // The calling thread's song.
    Song* GetSong() override;
    bool revert_wave(UndoEvent&, bool* failed) override;
    void VisitPaths(std::function<bool(std::string&)> visit) override;
    bool redo_wave(UndoEvent&) override { return false; }
    void modifica_dopo_record(std::string) override {}
    void InitRecording() override {}
    // Publishes the next undo and redo descriptions.
    void UpdateUI() override;
    void modifica_wave(std::string, char*, int, int, tipo_azione, int, int, int) override {}

    void SetMaxUndoLevels(std::int32_t levels) { maxUndoLevels_ = levels; }

private:
    std::int32_t maxUndoLevels_ = 100;
};
