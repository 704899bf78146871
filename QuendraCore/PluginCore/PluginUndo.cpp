#include "QuendraCore/PluginCore/PluginUndo.h"

#include "Bedrock/FrameworkBase/QuendraException.h"
#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"
#include "QuendraCore/PluginCore/PluginChain.h"
#include "QuendraCore/SongModel/Song.h"
#include "QuendraCore/SongModel/SongManager.h"
#include "QuendraCore/Undo/Undo.h"
#include "QuendraCore/Undo/UndoHooks.h"

namespace Quendra::PluginCore {

namespace {

SerializableRegistration<CommandPluginParameterChange>
    registerParameterChange(CommandPluginParameterChange::kClassId);
SerializableRegistration<CommandPluginParametersChange>
    registerParametersChange(CommandPluginParametersChange::kClassId);

constexpr std::int64_t kTicksPerMs = 10000;
// Saved chunks beyond this are damage.
constexpr std::int32_t kMaxChunkBytes = 0x7FFFFFFF;
// Saved steps of more parameters than this are damage.
constexpr std::int32_t kMaxSavedParameters = 1 << 20;

CUndo* UndoManager() {
    auto* properties = Quendra::engine::GetEngineProperties();
    return properties ? properties->GetUndoManager() : nullptr;
}

void WriteChunk(BrixFiles::CFileBase& file, const std::vector<char>& bytes) {
    file.WriteData(static_cast<std::int32_t>(bytes.size()));
    if (!bytes.empty()) {
        file.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    }
}

// A short read ends the reading: the chunk is then not attached.
bool ReadChunk(BrixFiles::CFileBase& file, std::vector<char>& bytes) {
    std::int32_t length = 0;
    if (file.Read(&length, 4) < 4 || length < 0 || length > kMaxChunkBytes || length > file.GetSizeLeft()) {
        return false;
    }
    std::vector<char> read(static_cast<std::size_t>(length));
    if (length > 0 && file.Read(read.data(), length) < length) {
        return false;
    }
    bytes = std::move(read);
    return true;
}

std::vector<char> CaptureChunk(PluginInstance* plugin) {
    if (plugin == nullptr) {
        return {};
    }
    try {
        return plugin->GetDataChunk();
    } catch (const QuendraException&) {
        return {};
    }
}

void LoadChunk(PluginInstance* plugin, const std::vector<char>& bytes) {
    try {
        plugin->SetDataChunk(bytes);
    } catch (const QuendraException&) {
    }
    plugin->updateView();
}

struct PendingState {
    // Collection windows: unique id -> deadline.
    std::map<int, std::int64_t> windows;
    // Recorded changes without end events: unique id -> parameter -> time.
    std::map<int, std::map<int, std::int64_t>> lastChanges;
};

PendingState& PendingTimers() {
    static PendingState pending;
    return pending;
}

} // namespace

PluginInstance* FindPluginByUniqueId(int uniqueId) {
    Song* song = SongManager::GetCheckIfNull();
    return song ? GetPluginFromUniqueId(uniqueId, song->GetChannelManager()) : nullptr;
}

CommandPluginParameterChange::CommandPluginParameterChange(int uniqueId, int index, float oldValue,
                                                           bool wholeState, std::string description)
    : index_(index), oldValue_(oldValue), wholeState_(wholeState), uniqueId_(uniqueId),
      description_(std::move(description)) {
    if (wholeState_) {
        before_ = CaptureChunk(FindPluginByUniqueId(uniqueId_));
    }
}

bool CommandPluginParameterChange::ParamHasChanged(float current) {
    if (wholeState_) {
        after_ = CaptureChunk(FindPluginByUniqueId(uniqueId_));
        return true;
    }
    if (current == oldValue_) {
        return false;
    }
    if (PluginInstance* plugin = FindPluginByUniqueId(uniqueId_)) {
        newValue_ = static_cast<float>(plugin->GetParameter(index_));
    }
    return true;
}

void CommandPluginParameterChange::DoUndo() {
    PluginInstance* plugin = FindPluginByUniqueId(uniqueId_);
    if (plugin == nullptr) {
        return;
    }
    if (wholeState_) {
        after_ = CaptureChunk(plugin);
        LoadChunk(plugin, before_);
        return;
    }
    newValue_ = static_cast<float>(plugin->GetParameter(index_));
    plugin->SetParameterChanges(index_, oldValue_, false, true, false);
    plugin->updateView();
}

void CommandPluginParameterChange::ReDo() {
    PluginInstance* plugin = FindPluginByUniqueId(uniqueId_);
    if (plugin == nullptr) {
        return;
    }
    if (wholeState_) {
        if (!after_.empty()) {
            LoadChunk(plugin, after_);
        }
    } else if (newValue_ != -1.0f) {
        plugin->SetParameterChanges(index_, newValue_, false, true, false);
        plugin->updateView();
    }
}

std::string CommandPluginParameterChange::GetDescription() {
    if (!description_.empty()) {
        return description_;
    }
    PluginInstance* plugin = FindPluginByUniqueId(uniqueId_);
    return plugin ? plugin->GetDisplayName() + " parameter changed: " + std::to_string(index_)
                  : std::string();
}

void CommandPluginParameterChange::Serialize(SerializeChunkInfo& chunk) {
    Serializable::Serialize(chunk);
    BrixFiles::CFileBase& file = *chunk.file;
    file.WriteData(index_);
    file.WriteData(oldValue_);
    file.WriteData(newValue_);
    file.WriteData(static_cast<std::int32_t>(wholeState_ ? 1 : 0));
    file.WriteData(uniqueId_);
    WriteChunk(file, before_);
    WriteChunk(file, after_);
}

void CommandPluginParameterChange::DeSerialize(DeSerializeChunkInfo& chunk) {
    Serializable::DeSerialize(chunk);
    BrixFiles::CFileBase& file = *chunk.file;
    file.ReadData(index_);
    file.ReadData(oldValue_);
    file.ReadData(newValue_);
    std::int32_t whole = 0;
    file.ReadData(whole);
    wholeState_ = whole > 0;
    file.ReadData(uniqueId_);
    if (ReadChunk(file, before_)) {
        ReadChunk(file, after_);
    }
}

CommandPluginParametersChange::CommandPluginParametersChange(std::vector<std::int32_t> indices,
                                                             std::vector<float> oldValues,
                                                             std::vector<float> newValues, int uniqueId)
    : indices_(std::move(indices)), oldValues_(std::move(oldValues)), newValues_(std::move(newValues)),
      uniqueId_(uniqueId) {}

void CommandPluginParametersChange::DoUndo() {
    PluginInstance* plugin = FindPluginByUniqueId(uniqueId_);
    if (plugin == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < indices_.size(); ++i) {
        newValues_[i] = static_cast<float>(plugin->GetParameter(indices_[i]));
        plugin->SetParameterChanges(indices_[i], oldValues_[i], false, true, false);
    }
    plugin->updateView();
}

void CommandPluginParametersChange::ReDo() {
    PluginInstance* plugin = FindPluginByUniqueId(uniqueId_);
    if (plugin == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < indices_.size(); ++i) {
        plugin->SetParameterChanges(indices_[i], newValues_[i], false, true, false);
        plugin->updateView();
    }
}

std::string CommandPluginParametersChange::GetDescription() {
    PluginInstance* plugin = FindPluginByUniqueId(uniqueId_);
    if (plugin == nullptr) {
        return {};
    }
    std::string text = plugin->GetDisplayName() + " parameters changed: ";
    for (std::int32_t index : indices_) {
        text += std::to_string(index) + " ";
    }
    return text;
}

void CommandPluginParametersChange::Serialize(SerializeChunkInfo& chunk) {
    Serializable::Serialize(chunk);
    BrixFiles::CFileBase& file = *chunk.file;
    file.WriteData(kVersion);
    file.WriteData(static_cast<std::int32_t>(indices_.size()));
    for (std::size_t i = 0; i < indices_.size(); ++i) {
        file.WriteData(indices_[i]);
        file.WriteData(oldValues_[i]);
        file.WriteData(newValues_[i]);
    }
    file.WriteData(uniqueId_);
}

void CommandPluginParametersChange::DeSerialize(DeSerializeChunkInfo& chunk) {
    Serializable::DeSerialize(chunk);
    BrixFiles::CFileBase& file = *chunk.file;
    std::int32_t version = 0;
    std::int32_t count = 0;
    file.ReadData(version);
    file.ReadData(count);
    if (count < 0 || count > kMaxSavedParameters || count > file.GetSizeLeft() / 12) {
        throw QuendraException("Error reading data");
    }
    indices_.resize(static_cast<std::size_t>(count));
    oldValues_.resize(static_cast<std::size_t>(count));
    newValues_.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < indices_.size(); ++i) {
        file.ReadData(indices_[i]);
        file.ReadData(oldValues_[i]);
        file.ReadData(newValues_[i]);
    }
    uniqueId_ = -1;
    if (version >= kVersion) {
        file.ReadData(uniqueId_);
    }
}

CommandPluginParametersAutomationsChange::CommandPluginParametersAutomationsChange(
    int uniqueId, const std::vector<std::int32_t>& indices, const std::vector<float>& oldValues,
    const std::vector<float>& newValues, const std::vector<PluginAutomation::Automation>& automations) {
    Add(new CommandPluginParametersChange(indices, oldValues, newValues, uniqueId));
    for (std::size_t i = 0; i < indices.size(); ++i) {
        Add(new EfxAutomations::CommandEfxAutomationEdit(uniqueId, indices[i], automations[i]));
    }
}

void ParamsChangesCollector::CheckCollectParamChange(int index, int uniqueId, float value,
                                                     const PluginAutomation::Automation& automation,
                                                     bool wholeState) {
    collecting_ = true;
    if (map_.count(index) != 0) {
        return;
    }
    Commands& commands = map_[index];
    commands.parameter =
        std::make_shared<CommandPluginParameterChange>(uniqueId, index, value, wholeState, "");
    commands.automation =
        std::make_shared<EfxAutomations::CommandEfxAutomationEdit>(uniqueId, index, automation);
}

void ParamsChangesCollector::Clear() {
    map_.clear();
    collecting_ = false;
}

std::shared_ptr<Command> ParamsChangesCollector::BuildUniqueCommand(PluginInstance& instance) {
    std::vector<std::int32_t> indices;
    std::vector<float> oldValues;
    std::vector<float> newValues;
    std::vector<PluginAutomation::Automation> automations;
    for (auto& [index, commands] : map_) {
        if (commands.parameter->ParamHasChanged(static_cast<float>(instance.GetParameter(index)))) {
            indices.push_back(index);
            oldValues.push_back(commands.parameter->GetOldValue());
            newValues.push_back(commands.parameter->GetNewValue());
            automations.push_back(commands.automation->GetBefore());
        }
    }
    if (indices.empty()) {
        return nullptr;
    }
    return std::make_shared<CommandPluginParametersAutomationsChange>(instance.GetUniqueId(), indices,
                                                                      oldValues, newValues, automations);
}

void ParamsChangesCollector::CheckSendCollectedCommands(PluginInstance& instance, bool keepCollecting) {
    if (!keepCollecting) {
        collecting_ = false;
    }
    if (ParamChangeTimers::HasCollectWindow(instance.GetUniqueId())) {
        return;
    }
    if (map_.empty() || collecting_) {
        return;
    }
    CUndo* undo = UndoManager();
    if (map_.size() == 1 && map_.begin()->second.parameter->IsWholeState()) {
        const Commands commands = map_.begin()->second;
        map_.clear();
        if (undo != nullptr) {
            undo->Execute(commands.parameter, true);
            undo->Execute(commands.automation, true);
        }
        return;
    }
    std::shared_ptr<Command> command = BuildUniqueCommand(instance);
    map_.clear();
    if (command && undo != nullptr) {
        undo->Execute(command, true);
    }
}

namespace ParamChangeTimers {

void StartCollectWindow(int uniqueId) {
    PendingTimers().windows[uniqueId] = UndoHooks::Now() + kCollectWindowMs * kTicksPerMs;
}

bool HasCollectWindow(int uniqueId) {
    return PendingTimers().windows.count(uniqueId) != 0;
}

void NoteChangeWithoutEndEvent(int uniqueId, int index) {
    PendingTimers().lastChanges[uniqueId][index] = UndoHooks::Now();
}

void Tick() {
    const std::int64_t now = UndoHooks::Now();
    PendingState& pending = PendingTimers();
    std::vector<int> closed;
    for (const auto& [uniqueId, deadline] : pending.windows) {
        if (now >= deadline) {
            closed.push_back(uniqueId);
        }
    }
    for (int uniqueId : closed) {
        pending.windows.erase(uniqueId);
        if (PluginInstance* plugin = FindPluginByUniqueId(uniqueId)) {
            plugin->OnEndParamChangesUndo(-1, true);
        }
    }
    std::vector<std::pair<int, int>> quiet;
    for (const auto& [uniqueId, parameters] : pending.lastChanges) {
        for (const auto& [index, time] : parameters) {
            if (now - time > kEndEditQuietMs * kTicksPerMs) {
                quiet.emplace_back(uniqueId, index);
            }
        }
    }
    for (const auto& [uniqueId, index] : quiet) {
        auto& parameters = pending.lastChanges[uniqueId];
        parameters.erase(index);
        if (parameters.empty()) {
            pending.lastChanges.erase(uniqueId);
        }
        if (PluginInstance* plugin = FindPluginByUniqueId(uniqueId)) {
            plugin->OnEndParameterEdit(index, -1.0f, false);
        }
    }
}

bool Pending() {
    return !PendingTimers().windows.empty() || !PendingTimers().lastChanges.empty();
}

void Reset() {
    PendingTimers().windows.clear();
    PendingTimers().lastChanges.clear();
}

} // namespace ParamChangeTimers

} // namespace Quendra::PluginCore
