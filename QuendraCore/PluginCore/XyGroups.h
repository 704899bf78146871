#pragma once

// XY preset groups: the vertices (full parameter sets) placed around the
// generic editor's XY pad, their saved record, and the undoable commands for
// every edit of a group. Commands find their plug-in by unique id and do
// nothing once it has gone.

#include "QuendraCore/Undo/Command.h"
#include "SignalCore/EffectFramework/EffectRecords.h"

#include "Bedrock/FrameworkBase/FileBase.h"

#include <array>
#include <cstdint>
#include <string>

namespace Quendra::PluginCore {

// Name, vertices with their values and preset numbers, the point and the
// integer list. Damaged counts throw QuendraException "Error reading data".
void SerializeGroup(BrixFiles::CFileBase& file, const PluginParamXYGroupInfo& group);
void DeserializeGroup(BrixFiles::CFileBase& file, PluginParamXYGroupInfo& group);

using XyPoint = std::array<float, 4>;

// Base of the group commands: the plug-in by unique id and the record version.
class CommandPresetGroupBase : public Command {
public:
    static constexpr std::int32_t kRecordVersion = 4;
    void DoExecute() override {}

protected:
    CommandPresetGroupBase() = default;
    explicit CommandPresetGroupBase(int uniqueId) : uniqueId_(uniqueId) {}
    // The plug-in's current group, or null when the plug-in has gone.
    PluginParamXYGroupInfo* Group() const;
    std::string Describe(const char* what) const;
    void Rebuild() const;
    void WriteHeader(SerializeChunkInfo& chunk);
    void ReadHeader(DeSerializeChunkInfo& chunk);

    std::int32_t uniqueId_ = -1;
};

class CommandPluginPresetGroupPointChange : public CommandPresetGroupBase {
public:
    static constexpr std::int32_t kClassId = 51;
    CommandPluginPresetGroupPointChange() = default;
    explicit CommandPluginPresetGroupPointChange(int uniqueId);
    std::int32_t GetClassId() override { return kClassId; }
    void DoExecute() override;
    void DoUndo() override { SetPoint(old_); }
    void ReDo() override { SetPoint(new_); }
    std::string GetDescription() override { return Describe(" preset group point changed"); }
    void Serialize(SerializeChunkInfo& chunk) override;
    void DeSerialize(DeSerializeChunkInfo& chunk) override;
    const XyPoint& GetOldPoint() const { return old_; }

private:
    void SetPoint(const XyPoint& point);
    XyPoint old_{};
    XyPoint new_{};
};

class CommandPluginPresetGroupAddRemovePresetVertex : public CommandPresetGroupBase {
public:
    static constexpr std::int32_t kClassId = 52;
    CommandPluginPresetGroupAddRemovePresetVertex() = default;
    CommandPluginPresetGroupAddRemovePresetVertex(int uniqueId, bool add);
    std::int32_t GetClassId() override { return kClassId; }
    void DoExecute() override;
    void DoUndo() override { Apply(!add_); }
    void ReDo() override { Apply(add_); }
    std::string GetDescription() override { return Describe(" added a preset to the preset group"); }
    void Serialize(SerializeChunkInfo& chunk) override;
    void DeSerialize(DeSerializeChunkInfo& chunk) override;

private:
    // Appends the kept vertex (true) or removes the last one.
    void Apply(bool append);
    PluginParamXYGroupInfo::Preset vertex_;
    bool add_ = true;
};

class CommandPluginPresetGroupRenameVertex : public CommandPresetGroupBase {
public:
    static constexpr std::int32_t kClassId = 53;
    CommandPluginPresetGroupRenameVertex() = default;
    CommandPluginPresetGroupRenameVertex(int uniqueId, int index, std::string oldName);
    std::int32_t GetClassId() override { return kClassId; }
    void DoExecute() override;
    void DoUndo() override { SetName(oldName_); }
    void ReDo() override { SetName(newName_); }
    std::string GetDescription() override { return Describe(" renamed a preset in the preset group"); }
    void Serialize(SerializeChunkInfo& chunk) override;
    void DeSerialize(DeSerializeChunkInfo& chunk) override;

private:
    void SetName(const std::string& name);
    std::int32_t index_ = -1;
    std::string oldName_;
    std::string newName_;
};

class CommandPluginPresetGroupEditVertex : public CommandPresetGroupBase {
public:
    static constexpr std::int32_t kClassId = 54;
    CommandPluginPresetGroupEditVertex() = default;
    CommandPluginPresetGroupEditVertex(int uniqueId, int index, PluginParamXYGroupInfo::Preset oldVertex);
    std::int32_t GetClassId() override { return kClassId; }
    void DoExecute() override;
    void DoUndo() override { SetVertex(old_); }
    void ReDo() override { SetVertex(new_); }
    std::string GetDescription() override { return Describe(" edited a preset in the preset group"); }
    void Serialize(SerializeChunkInfo& chunk) override;
    void DeSerialize(DeSerializeChunkInfo& chunk) override;

private:
    void SetVertex(const PluginParamXYGroupInfo::Preset& vertex);
    std::int32_t index_ = -1;
    PluginParamXYGroupInfo::Preset old_;
    PluginParamXYGroupInfo::Preset new_;
};

class CommandPluginSelectPresetGroup : public CommandPresetGroupBase {
public:
    static constexpr std::int32_t kClassId = 55;
    CommandPluginSelectPresetGroup() = default;
    CommandPluginSelectPresetGroup(int uniqueId, PluginParamXYGroupInfo previous, int index);
    std::int32_t GetClassId() override { return kClassId; }
    void DoUndo() override;
    void ReDo() override;
    std::string GetDescription() override { return Describe(" selected a preset group"); }
    void Serialize(SerializeChunkInfo& chunk) override;
    void DeSerialize(DeSerializeChunkInfo& chunk) override;

private:
    PluginParamXYGroupInfo previous_;
    std::int32_t index_ = -1;
};

} // namespace Quendra::PluginCore
