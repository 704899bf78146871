#include "QuendraCore/Undo/Command.h"

#include "Bedrock/FrameworkBase/QuendraException.h"
#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/SongModel/ChannelManager.h"
#include "QuendraCore/SongModel/Iterator.h"
#include "QuendraCore/SongModel/Song.h"
#include "QuendraCore/SongModel/SongManager.h"
#include "QuendraCore/Undo/SongTrackSelection.h"
#include "QuendraCore/Undo/Undo.h"
#include "QuendraCore/Undo/UndoHooks.h"

#include <memory>

void AbortCommandException::KeyFunction() {}

// ------------------------------------------------------------ Command

void Command::Undo() {
    if (!Failed()) {
        DoUndo();
    }
}

void Command::ReDo() {
    if (IsUndoSupported()) {
        DoExecute();
    }
}

void Command::Fail() {
    SetFailed();
    if (listener_ != nullptr) {
        listener_->OnCommandExecuted(this, false);
    }
    throw AbortCommandException();
}

bool Command::Run(bool record) {
    try {
        DoExecute();
    } catch (QuendraException& error) {
        Quendra::UndoHooks::ReportError(error, 3);
    } catch (AbortCommandException&) {
    }
    return record ? IsUndoSupported() : false;
}

// ------------------------------------------------------------ MacroCommand

namespace {
// Nesting of macros being read, against saved data that nests without end.
thread_local int macroReadDepth = 0;

class ReadDepth {
public:
    ReadDepth() {
        if (++macroReadDepth > MacroCommand::kMaxSavedNesting) {
            --macroReadDepth;
            throw QuendraException("Error reading data");
        }
    }
    ~ReadDepth() { --macroReadDepth; }
    ReadDepth(const ReadDepth&) = delete;
    ReadDepth& operator=(const ReadDepth&) = delete;
};

// Clears a flag however the scope ends.
class Flag {
public:
    explicit Flag(bool& flag) : flag_(flag) { flag_ = true; }
    ~Flag() { flag_ = false; }
    Flag(const Flag&) = delete;
    Flag& operator=(const Flag&) = delete;

private:
    bool& flag_;
};
} // namespace

MacroCommand::~MacroCommand() {
    for (Command* command : commands_) {
        delete command;
    }
    commands_.clear();
}

void MacroCommand::Add(Command* command) {
    commands_.push_back(command);
}

void MacroCommand::Remove(Command* command) {
    commands_.remove(command);
}

void MacroCommand::Serialize(Quendra::SerializeChunkInfo& chunk) {
    Command::Serialize(chunk);
    chunk.file->WriteData<std::int32_t>(static_cast<std::int32_t>(commands_.size()));
    for (Command* command : commands_) {
        command->SerializeToFile(chunk.file);
    }
}

void MacroCommand::DeSerialize(Quendra::DeSerializeChunkInfo& chunk) {
    ReadDepth depth;
    Command::DeSerialize(chunk);
    for (Command* command : commands_) {
        delete command;
    }
    commands_.clear();
    cursor_ = commands_.end();
    std::int32_t count = 0;
    chunk.file->ReadData(count);
    for (std::int32_t i = 0; i < count; ++i) {
        // Every sub-command is a chunk of its own: damaged counts end in a
        // read error, never in a large allocation.
        std::unique_ptr<Quendra::Serializable> item(Quendra::Serializable::DeSerializeItem(chunk.file));
        if (auto* command = dynamic_cast<Command*>(item.get())) {
            item.release();
            commands_.push_back(command);
        }
    }
}

void MacroCommand::DoExecute() {
    cursor_ = commands_.begin();
    ContinueExecution();
}

void MacroCommand::ContinueExecution() {
    while (cursor_ != commands_.end()) {
        Command* command = *cursor_;
        if (command->IsAsync()) {
            command->SetListener(this);
            ++cursor_;
            command->DoExecute();
            return;
        }
        command->DoExecute();
        ++cursor_;
    }
    if (GetListener() != nullptr) {
        GetListener()->OnCommandExecuted(this, true);
    }
}

void MacroCommand::OnCommandExecuted(Command* command, bool succeeded) {
    command->SetListener(nullptr);
    if (!succeeded) {
        if (GetListener() != nullptr) {
            GetListener()->OnCommandExecuted(this, false);
        }
        return;
    }
    if (cursor_ != commands_.end()) {
        ContinueExecution();
    } else if (GetListener() != nullptr) {
        GetListener()->OnCommandExecuted(this, true);
    }
}

void MacroCommand::OnCommandProgress(Command*, float progress) {
    if (GetListener() != nullptr) {
        GetListener()->OnCommandProgress(this, progress);
    }
}

void MacroCommand::DoUndo() {
    // Newest first: when two sub-commands change the same value, the older
    // one's earlier value is what stays.
    Flag flag(undoingOrRedoing_);
    for (auto it = commands_.rbegin(); it != commands_.rend(); ++it) {
        (*it)->Undo();
    }
}

void MacroCommand::ReDo() {
    Flag flag(undoingOrRedoing_);
    for (Command* command : commands_) {
        command->ReDo();
    }
}

bool MacroCommand::IsUndoSupported() {
    for (Command* command : commands_) {
        if (!command->IsUndoSupported()) {
            return false;
        }
    }
    return true;
}

bool MacroCommand::IsAsync() {
    for (Command* command : commands_) {
        if (command->IsAsync()) {
            return true;
        }
    }
    return false;
}

void MacroCommand::ScaleFramePositions(double ratio) {
    for (Command* command : commands_) {
        command->ScaleFramePositions(ratio);
    }
}

std::string MacroCommand::GetDescription() {
    if (commands_.empty()) {
        return {};
    }
    std::string description = commands_.front()->GetDescription();
    if (!description.empty() && commands_.size() >= 2) {
        description += "+";
    }
    return description;
}

std::string MacroCommand::GetDescriptionExtended() {
    std::string description;
    for (Command* command : commands_) {
        description += command->GetDescriptionExtended() + " | ";
    }
    return description;
}

// ------------------------------------------------------------ stripe commands

void CommandStripe::Serialize(Quendra::SerializeChunkInfo& chunk) {
    Command::Serialize(chunk);
    stripe_.SerializeToFile(chunk);
    chunk.file->WriteBool(value_);
    chunk.file->WriteBool(previous_);
}

void CommandStripe::DeSerialize(Quendra::DeSerializeChunkInfo& chunk) {
    Command::DeSerialize(chunk);
    std::unique_ptr<StripeID> stripe(StripeID::DeSerializeFromFile(chunk));
    if (stripe) {
        stripe_ = *stripe;
    }
    chunk.file->ReadBool(value_);
    chunk.file->ReadBool(previous_);
}

Channel* CommandStripe::GetChannel() {
    Song* song = Quendra::SongManager::GetCheckIfNull();
    Channel* channel = song ? song->GetChannelManager()->GetChannel(stripe_) : nullptr;
    if (channel == nullptr) {
        throw QuendraException("The channel on which the command should be performed doesn't exist");
    }
    return channel;
}

std::string CommandMute::GetDescription() {
    return Quendra::UndoHooks::Localized(360, "Mute");
}

std::string CommandSolo::GetDescription() {
    return Quendra::UndoHooks::Localized(361, "Solo");
}

namespace {
bool KeepMatches(StripeID a, StripeID b) {
    if (a.GetMode() == b.GetMode()) {
        return a.GetIndex() == b.GetIndex() || a.GetIndex() == -1 || b.GetIndex() == -1;
    }
    return a.GetMode() == StripeModes::Any || b.GetMode() == StripeModes::Any;
}
} // namespace

void CommandExclusiveSolo::Reset(std::vector<StripeID> keep) {
    Song* song = Quendra::SongManager::GetCheckIfNull();
    if (song == nullptr) {
        return;
    }
    Quendra::Model::IteratorPtr<StripeID> channels(song->GetChannelsIterator(StripeModes::Any));
    for (channels->First(); !channels->IsDone(); channels->Next()) {
        const StripeID id = channels->CurrentItem();
        Channel* channel = song->GetChannelManager()->GetChannel(id);
        if (channel == nullptr || !channel->GetExclusiveSolo()) {
            continue;
        }
        bool kept = false;
        for (const StripeID& entry : keep) {
            kept = kept || KeepMatches(id, entry);
        }
        if (!kept) {
            channel->SetExclusiveSolo(false);
        }
    }
}

namespace {
Quendra::SerializableRegistration<MacroCommand> registerMacro(MacroCommand::kClassId);
Quendra::SerializableRegistration<CommandMute> registerMute(CommandMute::kClassId);
Quendra::SerializableRegistration<CommandSolo> registerSolo(CommandSolo::kClassId);
Quendra::SerializableRegistration<CommandExclusiveSolo> registerExclusiveSolo(CommandExclusiveSolo::kClassId);

bool KeyHeld(const std::function<bool()>& key) {
    return key && key();
}
} // namespace

// ------------------------------------------------------------ button clicks

template <typename T>
std::shared_ptr<Command> DoCommand(CUndo* undo, Song* song, StripeID clicked, bool record,
                                   CommandListener* listener, std::vector<StripeID> channels) {
    std::shared_ptr<Command> result;
    ChannelManager* manager = song ? song->GetChannelManager() : nullptr;
    Channel* channel = manager ? manager->GetChannel(clicked) : nullptr;
    if (channel == nullptr) {
        return result;
    }
    const bool state = T::GetValue(channel);
    auto& hooks = Quendra::UndoHooks::Get();
    if (KeyHeld(hooks.isZoomKeyPressed) || KeyHeld(hooks.isAltPressed)) {
        channels.clear();
        Quendra::Model::IteratorPtr<StripeID> all(song->GetChannelsIterator(clicked.GetMode()));
        for (all->First(); !all->IsDone(); all->Next()) {
            channels.push_back(all->CurrentItem());
        }
    } else if (channels.empty()) {
        channels.push_back(clicked);
    }
    auto macro = std::make_shared<MacroCommand>(listener);
    for (const StripeID& id : channels) {
        if (manager->GetChannel(id) != nullptr) {
            macro->Add(new T(id, !state));
        }
    }
    result = macro;
    if (undo != nullptr) {
        undo->Execute(result, record);
    } else {
        result->Run(record);
    }
    return result;
}

template std::shared_ptr<Command> DoCommand<CommandSolo>(CUndo*, Song*, StripeID, bool, CommandListener*,
                                                         std::vector<StripeID>);
template std::shared_ptr<Command> DoCommand<CommandMute>(CUndo*, Song*, StripeID, bool, CommandListener*,
                                                         std::vector<StripeID>);
template std::shared_ptr<Command> DoCommand<CommandExclusiveSolo>(CUndo*, Song*, StripeID, bool,
                                                                  CommandListener*, std::vector<StripeID>);

namespace {
std::vector<StripeID> GroupEditList(StripeID clicked) {
    return Song::CurrentView()->GetChannelsForGroupEdit(clicked);
}
} // namespace

void DoCommandSolo(CUndo* undo, Song* song, StripeID clicked) {
    CommandExclusiveSolo::Reset({});
    DoCommand<CommandSolo>(undo, song, clicked, true, nullptr, GroupEditList(clicked));
}

void DoCommandMute(CUndo* undo, Song* song, StripeID clicked) {
    CommandExclusiveSolo::Reset({});
    DoCommand<CommandMute>(undo, song, clicked, true, nullptr, GroupEditList(clicked));
}

void DoCommandExclusiveSolo(CUndo* undo, Song* song, StripeID clicked) {
    std::vector<StripeID> group = GroupEditList(clicked);
    CommandExclusiveSolo::Reset(group);
    DoCommand<CommandExclusiveSolo>(undo, song, clicked, true, nullptr, group);
}
