#include "QuendraCore/PluginCore/XyGroups.h"

#include "Bedrock/FrameworkBase/QuendraException.h"
#include "QuendraCore/PluginCore/PluginInstance.h"
#include "QuendraCore/PluginCore/PluginUndo.h"

namespace Quendra::PluginCore {

namespace {

SerializableRegistration<CommandPluginPresetGroupPointChange>
    registerPoint(CommandPluginPresetGroupPointChange::kClassId);
SerializableRegistration<CommandPluginPresetGroupAddRemovePresetVertex>
    registerAddRemove(CommandPluginPresetGroupAddRemovePresetVertex::kClassId);
SerializableRegistration<CommandPluginPresetGroupRenameVertex>
    registerRename(CommandPluginPresetGroupRenameVertex::kClassId);
SerializableRegistration<CommandPluginPresetGroupEditVertex>
    registerEdit(CommandPluginPresetGroupEditVertex::kClassId);
SerializableRegistration<CommandPluginSelectPresetGroup>
    registerSelect(CommandPluginSelectPresetGroup::kClassId);

// Name length, the name and a zero byte.
void WriteName(BrixFiles::CFileBase& file, const std::string& name) {
    file.WriteData(static_cast<std::int32_t>(name.size()));
    file.Write(name.c_str(), static_cast<std::int64_t>(name.size()) + 1);
}

std::string ReadName(BrixFiles::CFileBase& file) {
    std::int32_t length = 0;
    file.ReadData(length);
    if (length < 0 || length >= file.GetSizeLeft()) {
        throw QuendraException("Error reading data");
    }
    std::string name(static_cast<std::size_t>(length) + 1, '\0');
    if (file.Read(name.data(), length + 1) < length + 1) {
        throw QuendraException("Error reading data");
    }
    name.resize(static_cast<std::size_t>(length));
    return name;
}

std::int32_t ReadCount(BrixFiles::CFileBase& file, std::int64_t bytesEach) {
    std::int32_t count = 0;
    file.ReadData(count);
    if (count < 0 || (bytesEach > 0 && count > file.GetSizeLeft() / bytesEach)) {
        throw QuendraException("Error reading data");
    }
    return count;
}

void WriteVertex(BrixFiles::CFileBase& file, const PluginParamXYGroupInfo::Preset& vertex) {
    WriteName(file, vertex.name);
    file.WriteData(vertex.number);
    file.WriteData(static_cast<std::int32_t>(vertex.values.size()));
    for (float value : vertex.values) {
        file.WriteData(value);
    }
}

PluginParamXYGroupInfo::Preset ReadVertex(BrixFiles::CFileBase& file) {
    PluginParamXYGroupInfo::Preset vertex;
    vertex.name = ReadName(file);
    file.ReadData(vertex.number);
    vertex.values.resize(static_cast<std::size_t>(ReadCount(file, 4)));
    for (float& value : vertex.values) {
        file.ReadData(value);
    }
    return vertex;
}

// The group's fields the select command copies; the name always, the rest
// unless source and target are one object.
void CopyGroup(const PluginParamXYGroupInfo& from, PluginParamXYGroupInfo& to) {
    to.name = from.name;
    if (&from != &to) {
        to.parameters = from.parameters;
        to.presets = from.presets;
        to.secondName = from.secondName;
        to.secondValues = from.secondValues;
    }
    to.reserved = from.reserved;
    std::copy(std::begin(from.positions), std::end(from.positions), std::begin(to.positions));
    to.groupNumber = from.groupNumber;
}

} // namespace

void SerializeGroup(BrixFiles::CFileBase& file, const PluginParamXYGroupInfo& group) {
    WriteName(file, group.name);
    file.WriteData(static_cast<std::int32_t>(group.presets.size()));
    const auto perVertex =
        group.presets.empty() ? 0 : static_cast<std::int32_t>(group.presets.front().values.size());
    file.WriteData(perVertex);
    for (const auto& vertex : group.presets) {
        WriteName(file, vertex.name);
        file.WriteData(vertex.number);
        for (float value : vertex.values) {
            file.WriteData(value);
        }
    }
    for (float position : group.positions) {
        file.WriteData(position);
    }
    file.WriteData(static_cast<std::int32_t>(group.parameters.size()));
    for (std::int32_t value : group.parameters) {
        file.WriteData(value);
    }
}

void DeserializeGroup(BrixFiles::CFileBase& file, PluginParamXYGroupInfo& group) {
    group.name = ReadName(file);
    group.presets.clear();
    const std::int32_t count = ReadCount(file, 9);
    std::int32_t perVertex = 0;
    file.ReadData(perVertex);
    if (perVertex < 0 || (count > 0 && perVertex > file.GetSizeLeft() / 4 / count)) {
        throw QuendraException("Error reading data");
    }
    for (std::int32_t i = 0; i < count; ++i) {
        PluginParamXYGroupInfo::Preset vertex;
        vertex.name = ReadName(file);
        file.ReadData(vertex.number);
        vertex.values.resize(static_cast<std::size_t>(perVertex));
        for (float& value : vertex.values) {
            file.ReadData(value);
        }
        group.presets.push_back(std::move(vertex));
    }
    for (float& position : group.positions) {
        file.ReadData(position);
    }
    group.parameters.resize(static_cast<std::size_t>(ReadCount(file, 4)));
    for (std::int32_t& value : group.parameters) {
        file.ReadData(value);
    }
}

PluginParamXYGroupInfo* CommandPresetGroupBase::Group() const {
    PluginInstance* plugin = FindPluginByUniqueId(uniqueId_);
    return plugin ? &plugin->GetCurrentXyGroup() : nullptr;
}

std::string CommandPresetGroupBase::Describe(const char* what) const {
    PluginInstance* plugin = FindPluginByUniqueId(uniqueId_);
    return plugin ? plugin->GetDisplayName() + what : std::string();
}

void CommandPresetGroupBase::Rebuild() const {
    if (PluginInstance* plugin = FindPluginByUniqueId(uniqueId_)) {
        plugin->updateView();
    }
}

void CommandPresetGroupBase::WriteHeader(SerializeChunkInfo& chunk) {
    Serializable::Serialize(chunk);
    chunk.file->WriteData(kRecordVersion);
}

void CommandPresetGroupBase::ReadHeader(DeSerializeChunkInfo& chunk) {
    Serializable::DeSerialize(chunk);
    std::int32_t version = 0;
    chunk.file->ReadData(version);
}

CommandPluginPresetGroupPointChange::CommandPluginPresetGroupPointChange(int uniqueId)
    : CommandPresetGroupBase(uniqueId) {
    if (const PluginParamXYGroupInfo* group = Group()) {
        std::copy(std::begin(group->positions), std::end(group->positions), old_.begin());
    }
}

void CommandPluginPresetGroupPointChange::DoExecute() {
    if (const PluginParamXYGroupInfo* group = Group()) {
        std::copy(std::begin(group->positions), std::end(group->positions), new_.begin());
    }
}

void CommandPluginPresetGroupPointChange::SetPoint(const XyPoint& point) {
    if (PluginParamXYGroupInfo* group = Group()) {
        std::copy(point.begin(), point.end(), std::begin(group->positions));
        Rebuild();
    }
}

void CommandPluginPresetGroupPointChange::Serialize(SerializeChunkInfo& chunk) {
    WriteHeader(chunk);
    chunk.file->WriteData(uniqueId_);
    chunk.file->WriteData(old_);
    chunk.file->WriteData(new_);
}

void CommandPluginPresetGroupPointChange::DeSerialize(DeSerializeChunkInfo& chunk) {
    ReadHeader(chunk);
    chunk.file->ReadData(uniqueId_);
    chunk.file->ReadData(old_);
    chunk.file->ReadData(new_);
}

CommandPluginPresetGroupAddRemovePresetVertex::CommandPluginPresetGroupAddRemovePresetVertex(int uniqueId,
                                                                                             bool add)
    : CommandPresetGroupBase(uniqueId), add_(add) {
    if (!add_) {
        if (const PluginParamXYGroupInfo* group = Group(); group && !group->presets.empty()) {
            vertex_ = group->presets.back();
        }
    }
}

void CommandPluginPresetGroupAddRemovePresetVertex::DoExecute() {
    if (add_) {
        if (const PluginParamXYGroupInfo* group = Group(); group && !group->presets.empty()) {
            vertex_ = group->presets.back();
        }
    }
}

void CommandPluginPresetGroupAddRemovePresetVertex::Apply(bool append) {
    PluginParamXYGroupInfo* group = Group();
    if (group == nullptr) {
        return;
    }
    if (append) {
        group->presets.push_back(vertex_);
    } else if (!group->presets.empty()) {
        group->presets.pop_back();
    }
    Rebuild();
}

void CommandPluginPresetGroupAddRemovePresetVertex::Serialize(SerializeChunkInfo& chunk) {
    WriteHeader(chunk);
    chunk.file->WriteData(static_cast<std::int32_t>(add_ ? 1 : 0));
    chunk.file->WriteData(uniqueId_);
    WriteVertex(*chunk.file, vertex_);
}

void CommandPluginPresetGroupAddRemovePresetVertex::DeSerialize(DeSerializeChunkInfo& chunk) {
    ReadHeader(chunk);
    std::int32_t add = 0;
    chunk.file->ReadData(add);
    add_ = add != 0;
    chunk.file->ReadData(uniqueId_);
    vertex_ = ReadVertex(*chunk.file);
}

CommandPluginPresetGroupRenameVertex::CommandPluginPresetGroupRenameVertex(int uniqueId, int index,
                                                                           std::string oldName)
    : CommandPresetGroupBase(uniqueId), index_(index), oldName_(std::move(oldName)) {}

void CommandPluginPresetGroupRenameVertex::DoExecute() {
    if (const PluginParamXYGroupInfo* group = Group();
        group && index_ >= 0 && static_cast<std::size_t>(index_) < group->presets.size()) {
        newName_ = group->presets[static_cast<std::size_t>(index_)].name;
    }
}

void CommandPluginPresetGroupRenameVertex::SetName(const std::string& name) {
    PluginParamXYGroupInfo* group = Group();
    if (group && index_ >= 0 && static_cast<std::size_t>(index_) < group->presets.size()) {
        group->presets[static_cast<std::size_t>(index_)].name = name;
        Rebuild();
    }
}

void CommandPluginPresetGroupRenameVertex::Serialize(SerializeChunkInfo& chunk) {
    WriteHeader(chunk);
    chunk.file->WriteData(uniqueId_);
    WriteName(*chunk.file, oldName_);
    WriteName(*chunk.file, newName_);
}

void CommandPluginPresetGroupRenameVertex::DeSerialize(DeSerializeChunkInfo& chunk) {
    ReadHeader(chunk);
    chunk.file->ReadData(uniqueId_);
    oldName_ = ReadName(*chunk.file);
    newName_ = ReadName(*chunk.file);
    // The record has no vertex index: a command read back changes nothing.
    index_ = -1;
}

CommandPluginPresetGroupEditVertex::CommandPluginPresetGroupEditVertex(
    int uniqueId, int index, PluginParamXYGroupInfo::Preset oldVertex)
    : CommandPresetGroupBase(uniqueId), index_(index), old_(std::move(oldVertex)) {}

void CommandPluginPresetGroupEditVertex::DoExecute() {
    if (const PluginParamXYGroupInfo* group = Group();
        group && index_ >= 0 && static_cast<std::size_t>(index_) < group->presets.size()) {
        new_ = group->presets[static_cast<std::size_t>(index_)];
    }
}

void CommandPluginPresetGroupEditVertex::SetVertex(const PluginParamXYGroupInfo::Preset& vertex) {
    PluginParamXYGroupInfo* group = Group();
    if (group && index_ >= 0 && static_cast<std::size_t>(index_) < group->presets.size()) {
        group->presets[static_cast<std::size_t>(index_)] = vertex;
        Rebuild();
    }
}

void CommandPluginPresetGroupEditVertex::Serialize(SerializeChunkInfo& chunk) {
    WriteHeader(chunk);
    chunk.file->WriteData(uniqueId_);
    WriteVertex(*chunk.file, old_);
}

void CommandPluginPresetGroupEditVertex::DeSerialize(DeSerializeChunkInfo& chunk) {
    ReadHeader(chunk);
    chunk.file->ReadData(uniqueId_);
    old_ = ReadVertex(*chunk.file);
    // Neither the index nor the new vertex is saved: a command read back
    // changes nothing.
    index_ = -1;
}

CommandPluginSelectPresetGroup::CommandPluginSelectPresetGroup(int uniqueId, PluginParamXYGroupInfo previous,
                                                               int index)
    : CommandPresetGroupBase(uniqueId), previous_(std::move(previous)), index_(index) {}

void CommandPluginSelectPresetGroup::DoUndo() {
    if (PluginParamXYGroupInfo* group = Group()) {
        CopyGroup(previous_, *group);
        Rebuild();
    }
}

void CommandPluginSelectPresetGroup::ReDo() {
    PluginInstance* plugin = FindPluginByUniqueId(uniqueId_);
    if (plugin == nullptr) {
        return;
    }
    const auto& groups = plugin->GetGenericUiData().groups;
    if (index_ >= 0 && static_cast<std::size_t>(index_) < groups.size()) {
        CopyGroup(groups[static_cast<std::size_t>(index_)], plugin->GetCurrentXyGroup());
        plugin->updateView();
    }
}

void CommandPluginSelectPresetGroup::Serialize(SerializeChunkInfo& chunk) {
    WriteHeader(chunk);
    chunk.file->WriteData(uniqueId_);
    chunk.file->WriteData(index_);
    SerializeGroup(*chunk.file, previous_);
}

void CommandPluginSelectPresetGroup::DeSerialize(DeSerializeChunkInfo& chunk) {
    ReadHeader(chunk);
    chunk.file->ReadData(uniqueId_);
    chunk.file->ReadData(index_);
    DeserializeGroup(*chunk.file, previous_);
}

} // namespace Quendra::PluginCore
