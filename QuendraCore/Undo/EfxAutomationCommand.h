#pragma once

// The undoable edit of one plug-in parameter's automation envelope. The
// plug-in is found by its unique id in the calling thread's song, so the
// command outlives the instance it was made for.

#include "QuendraCore/TimeBase/PluginAutomation.h"
#include "QuendraCore/Undo/Command.h"

#include <string>

class PluginInstance;

namespace Quendra::EfxAutomations {

class CommandEfxAutomationEdit : public Command {
public:
    static constexpr std::int32_t kClassId = 21;

    CommandEfxAutomationEdit() = default;
    // `before` is the parameter's automation before the edit.
    CommandEfxAutomationEdit(int uniqueId, int index, const PluginAutomation::Automation& before);

    void Serialize(SerializeChunkInfo& chunk) override;
    std::int32_t GetClassId() override { return kClassId; }
    void DeSerialize(DeSerializeChunkInfo& chunk) override;
    void DoExecute() override { StoreStateForRedo(); }
    void DoUndo() override;
    void ReDo() override;
    std::string GetDescription() override;
    void ScaleFramePositions(double ratio) override;

    // Keeps the parameter's current envelope, when it has one, as the state
    // after the edit.
    void StoreStateForRedo();
    // An empty automation erases the parameter's; any other replaces it.
    void RestoreAutomation(const PluginAutomation::Automation& automation);
    PluginInstance* GetPlugin() const;
    PluginAutomation::PluginAutomations* GetEfxData() const;

    int GetUniqueId() const { return uniqueId_; }
    int GetIndex() const { return index_; }
    bool IsStored() const { return stored_; }
    const PluginAutomation::Automation& GetBefore() const { return before_; }
    const PluginAutomation::Automation& GetAfter() const { return after_; }

private:
    std::int32_t uniqueId_ = -1;
    PluginAutomation::Automation before_;
    PluginAutomation::Automation after_;
    std::int32_t index_ = -1;
    bool stored_ = false;
};

} // namespace Quendra::EfxAutomations
