#pragma once

// The undo history. Events 0 to position - 1 are done and can be undone;
// events from the position to the history end can be redone. An edit is
// recorded either as a command (which undoes itself) or as a full copy of the
// song taken before a direct change, which undo swaps back. Actions within the
// merge window of the previous one join its step; the history is bounded
// unless a rollback point is set. Main thread only; no locks.
//
// CUndo is abstract: the application supplies events, user-interface refresh,
// wave-edit undo, recording and saving. EngineUndo supplies them neutrally.

#include "Bedrock/FrameworkBase/Delegate.h"
#include "Bedrock/FrameworkBase/QuendraException.h"
#include "QuendraCore/SongModel/Serializable.h"
#include "QuendraCore/TimeBase/TimeValues.h"
#include "QuendraCore/Undo/WorkingFormat.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Channel;
class Command;
class Song;
class PluginInstance;

namespace BrixFiles {
class CFileBase;
}

using tipo_azione = std::int32_t;

namespace Quendra {

struct UndoActionDescription {
    std::string description;
    std::int64_t creationTime = 0;
};

class ReentryException {};

// A plain flag against re-entry on one thread; not a lock.
class AutoReentryToken {
public:
    bool IsHeld() const { return held_; }

private:
    friend class AutoReentryExclusion;
    bool held_ = false;
};

// Holds the token for its scope; throws ReentryException when it is held.
class AutoReentryExclusion {
public:
    explicit AutoReentryExclusion(AutoReentryToken& token);
    ~AutoReentryExclusion() { token_.held_ = false; }
    AutoReentryExclusion(const AutoReentryExclusion&) = delete;
    AutoReentryExclusion& operator=(const AutoReentryExclusion&) = delete;

private:
    AutoReentryToken& token_;
};

} // namespace Quendra

// Usage-statistics data passed with a recorded action.
struct AnalyticsObject {
    std::int32_t first = 0;
    std::int32_t second = 1;
    std::string name;
};

class CUndo {
public:
    enum Kind : std::int32_t {
        WaveEdit = 0,
        Snapshot = 1,
        CommandEvent = 2,
        SnapshotWithRouting = 3,
        BridgeCommand = 4,
    };
    static constexpr int kMaxDoneEvents = 500;
    static constexpr int kMaxWalkSteps = 1000;

    class UndoEvent : public Quendra::Serializable {
    public:
        static constexpr std::int32_t kClassId = 18;

        UndoEvent();
        ~UndoEvent() override;
        UndoEvent(const UndoEvent&) = delete;
        UndoEvent& operator=(const UndoEvent&) = delete;

        std::int32_t GetClassId() override { return kClassId; }
        std::int32_t GetVersion() override { return 2; }
        // Events that undo and redo themselves return true; the stop flag
        // keeps the stack from undoing further.
        virtual bool Revert(bool& stop);
        virtual bool Redo(bool& stop);
        virtual void SetParent(CUndo* parent) { parent_ = parent; }
        virtual bool IsValid();
        // Wave edits only: the file name, the undo file and the saved part's
        // name, each when not empty.
        virtual void VisitPaths(std::function<bool(std::string&)> visit);
        virtual void ScaleFramePositions(double ratio);

        std::string GetDescription() const;
        std::string GetDescriptionExtended() const;
        void ConformToCurrentSamplingFrequency();

        CUndo* parent_ = nullptr;
        bool linkedWithPrevious = false;
        std::unique_ptr<std::int64_t> creationTime;
        std::string description;
        std::int32_t kind = CommandEvent;
        tipo_azione waveAction = 0;
        std::string fileName;
        std::string undoFile;
        // Wave edits: the saved copy of the part edited (a track item).
        Quendra::Serializable* savedPart = nullptr;
        std::int64_t selectionStart = 0;
        std::int64_t selectionEnd = 0;
        std::int32_t waveParameters[4] = {0, 0, 0, 0};
        std::shared_ptr<Command> command;
        std::int32_t furtherWaveParameter = 0;
        Song* snapshot = nullptr;
        std::int32_t samplingRate = 0;
        QuendraWorkingFormat::InputFormatTable savedRouting{};
        bool inputRoutingSaved = false;
    };

    struct RestorePoint {
        std::int32_t position = 0;
    };

    CUndo();
    virtual ~CUndo();
    CUndo(const CUndo&) = delete;
    CUndo& operator=(const CUndo&) = delete;

    // Operations of the application (slot order kept).
    virtual void UpdateAfterRevert() = 0;
    virtual UndoEvent* CreateUndoEvent(bool bridge) = 0;
    virtual void ReportError(QuendraException& error) = 0;
    virtual void AfterRevertSanityCheck() = 0;
    virtual void UpdateSong() = 0;
    virtual void StopRestart() = 0;
    virtual std::int32_t GetMaxUndoLevels() { return 100; }
    virtual Song* GetSong() = 0;
    virtual bool revert_wave(UndoEvent& event, bool* failed) = 0;
    virtual void VisitPaths(std::function<bool(std::string&)> visit) = 0;
    virtual bool redo_wave(UndoEvent& event) = 0;
    virtual bool modifica_doc(std::string description, Song* song, bool track, AnalyticsObject analytics,
                              bool allowMerge);
    virtual bool modifica_Command(std::shared_ptr<Command> command, std::string description,
                                  AnalyticsObject analytics);
    virtual void modifica_dopo_record(std::string description) = 0;
    virtual void InitRecording() = 0;
    virtual void UpdateUI() {}
    virtual void modifica_wave(std::string description, char* fileName, int a, int b, tipo_azione action,
                               int c, int d, int e) = 0;
    virtual void Serialize(BrixFiles::CFileBase*) {}
    virtual void DeSerialize(BrixFiles::CFileBase*) {}
    virtual void StoreBridgeSerializedCommand(unsigned char*, int, int) {}

    // Recording.
    void Execute(std::shared_ptr<Command> command, bool record);
    bool modifica_routing();
    void modifica_rec();
    void immagazina_modifica(UndoEvent* event);
    void SetLastActionLinkedWithPrevious();
    void Suspend() { suspended_ = true; }
    void Resume() { suspended_ = false; }
    bool IsSuspended() const { return suspended_; }
    void StartAddingAfterRecording() { addingAfterRecording_ = true; }
    void EndAddingAfterRecording();

    // Grouping: every action recorded while the group is open joins one step.
    void OpenGroup() {
        groupOpen_ = true;
        groupStarted_ = false;
    }
    void CloseGroup() {
        groupOpen_ = false;
        groupStarted_ = false;
    }
    bool IsGroupOpen() const { return groupOpen_; }

    // Undo and redo.
    bool revert(bool* failed, bool repeat);
    void redo(bool repeat);
    void RevertTo(int index, bool& failed);
    UndoEvent* GetNextUndo();
    UndoEvent* GetNextRedo();
    bool UndoDisabledDuringRecording() const { return recordingEvent_ != nullptr; }
    // The application's pending recording event; owned by it until stored.
    void SetRecordingEvent(UndoEvent* event) { recordingEvent_ = event; }

    // History maintenance.
    void purge_redo();
    void Reset();
    void purge_doc();
    RestorePoint* LockCurrentPoint();
    void SetRollbackPoint();
    void Rollback();
    void Rollback(RestorePoint* point);
    std::size_t RollbackPointCount() const { return rollbackPoints_.size(); }
    std::vector<Quendra::UndoActionDescription> GetLastActions(std::int32_t& position);
    PluginInstance* GetPlugin(int uniqueId);
    void ReplaceFilenameInStack(std::string newName, std::string oldName);
    void SwapSongWithSnapshot(Song* snapshot);
    void SanityCheck(std::string) {}

    std::int32_t GetPosition() const { return position_; }
    std::int32_t GetHistoryEnd() const { return historyEnd_; }
    const std::vector<UndoEvent*>& GetEvents() const { return events_; }
    void SetRedoReExecuting(bool on) { redoReExecuting_ += on ? 1 : -1; }
    bool IsReentered() const { return reentry_->IsHeld(); }

    Vov::Delegate<std::string, bool, std::string, bool> OnStateChanged;
    Vov::Delegate<TimeUnit&> OnSongRestored;

protected:
    bool CheckCoalesceActions(std::shared_ptr<Command> command);
    void revert_Command(UndoEvent& event);
    bool revert_doc(UndoEvent& event);
    void redo_doc(UndoEvent& event);
    void revert_routing(UndoEvent& event);
    void redo_routing(UndoEvent& event);
    void SwapRouting(UndoEvent& event);
    void FireSongRestored();
    // Loaders of a saved history put the position and end back in range.
    void SetPositionAndEnd(std::int32_t position, std::int32_t end);
    std::vector<UndoEvent*>& Events() { return events_; }

private:
    UndoEvent* EventAt(std::int32_t index) const;
    void Trim();

    std::vector<UndoEvent*> events_;
    std::int32_t position_ = 0;
    std::int32_t historyEnd_ = 0;
    bool addingAfterRecording_ = false;
    bool rollingBack_ = false;
    bool groupOpen_ = false;
    bool groupStarted_ = false;
    bool noMerge_ = false;
    std::deque<RestorePoint*> rollbackPoints_;
    bool suspended_ = false;
    UndoEvent* recordingEvent_ = nullptr;
    std::unique_ptr<Quendra::AutoReentryToken> reentry_;
    std::int32_t redoReExecuting_ = 0;
};

// Gives the parts of a song named oldName (without regard to case) the new
// name; returns how many changed.
int sostituisci_nome(const char* newName, const char* oldName, Song* song);
// One channel's share of sostituisci_nome: its parts, and its normal parts
// as well when it is frozen.
int RenameChannelParts(Channel* channel, const char* newName, const char* oldName);
