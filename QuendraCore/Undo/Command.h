#pragma once

// Undoable edits. A command executes, undoes and redoes itself and saves
// itself as a serializable object so that the undo history can be kept with
// the song. MacroCommand runs several commands as one step and can wait for
// sub-commands that finish later. The mute, solo and exclusive-solo commands
// and the functions behind the mixer's buttons are the engine's own.

#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/SongModel/Serializable.h"
#include "QuendraCore/SongModel/StripeID.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

class Command;
class CUndo;
class Song;

class CommandListener {
public:
    virtual void OnCommandExecuted(Command* command, bool succeeded) = 0;
    virtual void OnCommandProgress(Command* command, float progress) = 0;
    virtual ~CommandListener() = default;
};

// The command gave up; the user has been told, or nothing needs telling.
class AbortCommandException {
public:
    virtual ~AbortCommandException() = default;
    virtual void KeyFunction();
};

class Command : public Quendra::Serializable {
public:
    // Class ids of the commands the undo stack itself looks at.
    static constexpr std::int32_t kSelectionChangeClassId = 20;
    static constexpr int kDefaultCoalescenceMs = 2000;

    virtual void DoUndo() {}
    virtual bool Failed() { return failed_; }
    virtual void Undo();
    virtual void DoExecute() = 0;
    virtual void SetFailed() { failed_ = true; }
    // Marks the command failed, tells the listener and throws
    // AbortCommandException.
    [[noreturn]] virtual void Fail();
    virtual void ReDo();
    // Executes; true when the command is to be recorded.
    virtual bool Run(bool record);
    virtual bool IsUndoSupported() { return !undoNotSupported_; }
    virtual std::string GetDescription() { return {}; }
    virtual std::string GetDescriptionExtended() { return GetDescription(); }
    virtual std::string GetShortcut() { return {}; }
    // True: undone through a song snapshot taken before it runs.
    virtual bool UseDocUndo() { return false; }
    virtual void ScaleFramePositions(double) {}
    virtual bool IsAsync() { return false; }
    virtual void SetAsync(bool) {}
    virtual bool DontCoalescence() { return false; }
    virtual std::int32_t GetCoalescenceTime_ms() { return kDefaultCoalescenceMs; }

    void UndoNotSupported() { undoNotSupported_ = true; }
    CommandListener* GetListener() const { return listener_; }
    void SetListener(CommandListener* listener) { listener_ = listener; }

private:
    bool failed_ = false;
    bool undoNotSupported_ = false;
    CommandListener* listener_ = nullptr;
};

class MacroCommand : public Command, public CommandListener {
public:
    static constexpr std::int32_t kClassId = 29;
    // Deeper nesting in saved data is taken as damage.
    static constexpr int kMaxSavedNesting = 32;

    MacroCommand() = default;
    explicit MacroCommand(CommandListener* listener) { SetListener(listener); }
    MacroCommand(const MacroCommand&) = delete;
    MacroCommand& operator=(const MacroCommand&) = delete;
    ~MacroCommand() override;

    void Serialize(Quendra::SerializeChunkInfo& chunk) override;
    std::int32_t GetClassId() override { return kClassId; }
    void DeSerialize(Quendra::DeSerializeChunkInfo& chunk) override;
    void DoUndo() override;
    void DoExecute() override;
    void ReDo() override;
    bool IsUndoSupported() override;
    std::string GetDescription() override;
    std::string GetDescriptionExtended() override;
    void ScaleFramePositions(double ratio) override;
    bool IsAsync() override;
    // Takes ownership.
    virtual void Add(Command* command);
    // Removes every entry of the pointer without deleting it.
    virtual void Remove(Command* command);
    void OnCommandProgress(Command* command, float progress) override;
    void OnCommandExecuted(Command* command, bool succeeded) override;

    void ContinueExecution();
    void AssertIsNotUndoingOrRedoing() {}
    const std::list<Command*>& GetCommands() const { return commands_; }
    bool IsUndoingOrRedoing() const { return undoingOrRedoing_; }

private:
    std::list<Command*> commands_;
    std::list<Command*>::iterator cursor_ = commands_.end();
    bool undoingOrRedoing_ = false;
};

// A command on one channel's on/off state.
class CommandStripe : public Command {
public:
    CommandStripe() = default;
    CommandStripe(StripeID stripe, bool value) : stripe_(stripe), value_(value) {}

    void Serialize(Quendra::SerializeChunkInfo& chunk) override;
    void DeSerialize(Quendra::DeSerializeChunkInfo& chunk) override;
    // The channel in the calling thread's song; throws QuendraException when
    // it does not exist.
    Channel* GetChannel();

    StripeID GetStripe() const { return stripe_; }
    bool GetValueToSet() const { return value_; }
    bool GetPreviousValue() const { return previous_; }

protected:
    StripeID stripe_;
    bool value_ = false;
    bool previous_ = false;
};

// A stripe command that sets one on/off state of the channel; DoExecute keeps
// the channel's earlier state for undo.
template <std::int32_t ClassId, bool (Channel::*Get)() const, void (Channel::*Set)(bool)>
class CommandChannelState : public CommandStripe {
public:
    static constexpr std::int32_t kClassId = ClassId;
    using CommandStripe::CommandStripe;
    std::int32_t GetClassId() override { return ClassId; }
    void DoExecute() override {
        Channel* channel = GetChannel();
        previous_ = (channel->*Get)();
        (channel->*Set)(value_);
    }
    void DoUndo() override { (GetChannel()->*Set)(previous_); }
    static bool GetValue(Channel* channel) { return (channel->*Get)(); }
};

class CommandMute : public CommandChannelState<30, &Channel::GetMute, &Channel::SetMute> {
public:
    using CommandChannelState::CommandChannelState;
    std::string GetDescription() override;
};

class CommandSolo : public CommandChannelState<31, &Channel::GetSolo, &Channel::SetSolo> {
public:
    using CommandChannelState::CommandChannelState;
    std::string GetDescription() override;
};

class CommandExclusiveSolo
    : public CommandChannelState<63, &Channel::GetExclusiveSolo, &Channel::SetExclusiveSolo> {
public:
    using CommandChannelState::CommandChannelState;
    std::string GetDescription() override { return "Exclusive Solo"; }
    // Switches exclusive solo off, outside the undo history, on every channel
    // that matches no entry of `keep`.
    static void Reset(std::vector<StripeID> keep);
};

// A click on a mute, solo or exclusive-solo button: every channel of the
// list gets the opposite of the clicked channel's state, as one step.
template <typename T>
std::shared_ptr<Command> DoCommand(CUndo* undo, Song* song, StripeID clicked, bool record,
                                   CommandListener* listener, std::vector<StripeID> channels);
extern template std::shared_ptr<Command> DoCommand<CommandSolo>(CUndo*, Song*, StripeID, bool,
                                                                CommandListener*, std::vector<StripeID>);
extern template std::shared_ptr<Command> DoCommand<CommandMute>(CUndo*, Song*, StripeID, bool,
                                                                CommandListener*, std::vector<StripeID>);
extern template std::shared_ptr<Command>
DoCommand<CommandExclusiveSolo>(CUndo*, Song*, StripeID, bool, CommandListener*, std::vector<StripeID>);

void DoCommandSolo(CUndo* undo, Song* song, StripeID clicked);
void DoCommandMute(CUndo* undo, Song* song, StripeID clicked);
void DoCommandExclusiveSolo(CUndo* undo, Song* song, StripeID clicked);
