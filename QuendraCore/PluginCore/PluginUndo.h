#pragma once

// Parameter edits as undo steps. While a user edits plug-in parameters the
// instance collects the first value and the automation envelope of every
// parameter touched; at the end of the edit, but not before 250 ms after the
// last timed begin, the collected changes go to the undo stack as one
// command. The commands find their plug-in again by unique id, so they
// outlive the instance and do nothing once it has gone.
//
// The collection windows and the end-of-edit simulation for plug-ins that
// never report the end of an edit run on deadlines checked by Tick, which
// the user interface calls from its timer (the clock is UndoHooks::Now).

#include "QuendraCore/TimeBase/PluginAutomation.h"
#include "QuendraCore/Undo/Command.h"
#include "QuendraCore/Undo/EfxAutomationCommand.h"

#include "Bedrock/FrameworkBase/FileBase.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class PluginInstance;

namespace Quendra::PluginCore {

// The instance with that unique id in the current song, or null.
PluginInstance* FindPluginByUniqueId(int uniqueId);

// One parameter's change, or a change of the plug-in's whole state.
class CommandPluginParameterChange : public Command {
public:
    static constexpr std::int32_t kClassId = 22;

    CommandPluginParameterChange() = default;
    // A whole-state command captures the plug-in's data chunk now.
    CommandPluginParameterChange(int uniqueId, int index, float oldValue, bool wholeState,
                                 std::string description);

    void Serialize(SerializeChunkInfo& chunk) override;
    std::int32_t GetClassId() override { return kClassId; }
    void DeSerialize(DeSerializeChunkInfo& chunk) override;
    void DoExecute() override {}
    void DoUndo() override;
    void ReDo() override;
    std::string GetDescription() override;

    // Whole state: captures the chunk after and answers true. Otherwise
    // false when current equals the old value, else takes the plug-in's
    // current value as the new value and answers true.
    bool ParamHasChanged(float current);

    int GetIndex() const { return index_; }
    float GetOldValue() const { return oldValue_; }
    float GetNewValue() const { return newValue_; }
    bool IsWholeState() const { return wholeState_; }
    const std::vector<char>& GetBefore() const { return before_; }
    const std::vector<char>& GetAfter() const { return after_; }

private:
    std::int32_t index_ = 0;
    std::vector<char> before_;
    std::vector<char> after_;
    float oldValue_ = 0.0f;
    float newValue_ = -1.0f;
    bool wholeState_ = false;
    std::int32_t uniqueId_ = -1;
    std::string description_;
};

// Several parameters' changes as one step.
class CommandPluginParametersChange : public Command {
public:
    static constexpr std::int32_t kClassId = 56;
    static constexpr std::int32_t kVersion = 5;

    CommandPluginParametersChange() = default;
    CommandPluginParametersChange(std::vector<std::int32_t> indices, std::vector<float> oldValues,
                                  std::vector<float> newValues, int uniqueId);

    void Serialize(SerializeChunkInfo& chunk) override;
    std::int32_t GetClassId() override { return kClassId; }
    void DeSerialize(DeSerializeChunkInfo& chunk) override;
    void DoExecute() override {}
    void DoUndo() override;
    void ReDo() override;
    std::string GetDescription() override;

    const std::vector<std::int32_t>& GetIndices() const { return indices_; }
    const std::vector<float>& GetOldValues() const { return oldValues_; }
    const std::vector<float>& GetNewValues() const { return newValues_; }
    int GetUniqueId() const { return uniqueId_; }

private:
    std::vector<std::int32_t> indices_;
    std::vector<float> oldValues_;
    std::vector<float> newValues_;
    std::int32_t uniqueId_ = -1;
};

// The values of a step and the automation each parameter had before it.
class CommandPluginParametersAutomationsChange : public MacroCommand {
public:
    CommandPluginParametersAutomationsChange(int uniqueId, const std::vector<std::int32_t>& indices,
                                             const std::vector<float>& oldValues,
                                             const std::vector<float>& newValues,
                                             const std::vector<PluginAutomation::Automation>& automations);
};

// What one instance has collected during an edit.
class ParamsChangesCollector {
public:
    struct Commands {
        std::shared_ptr<CommandPluginParameterChange> parameter;
        std::shared_ptr<EfxAutomations::CommandEfxAutomationEdit> automation;
    };

    // Keeps only the first change of each parameter.
    void CheckCollectParamChange(int index, int uniqueId, float value,
                                 const PluginAutomation::Automation& automation, bool wholeState);
    // Hands the collected step to the undo stack unless a collection window
    // is still open or the edit goes on.
    void CheckSendCollectedCommands(PluginInstance& instance, bool keepCollecting);
    void Clear();
    bool IsCollecting() const { return collecting_; }
    bool Empty() const { return map_.empty(); }

private:
    std::shared_ptr<Command> BuildUniqueCommand(PluginInstance& instance);

    std::map<int, Commands> map_;
    bool collecting_ = false;
};

namespace ParamChangeTimers {
constexpr std::int64_t kCollectWindowMs = 250;
constexpr std::int64_t kEndEditQuietMs = 1000;
// Opens (or extends) an instance's collection window.
void StartCollectWindow(int uniqueId);
bool HasCollectWindow(int uniqueId);
// Notes a recorded change of a plug-in that reports no end of edits.
void NoteChangeWithoutEndEvent(int uniqueId, int index);
// Runs what is due: closed windows hand their steps over; parameters quiet
// for more than a second end their edit. UI thread.
void Tick();
// True while a window or an edit simulation waits.
bool Pending();
// Forgets everything pending (a song closed).
void Reset();
} // namespace ParamChangeTimers

} // namespace Quendra::PluginCore
