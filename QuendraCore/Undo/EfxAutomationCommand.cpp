#include "QuendraCore/Undo/EfxAutomationCommand.h"

#include "QuendraCore/PluginCore/PluginChain.h"
#include "QuendraCore/SongModel/Song.h"
#include "QuendraCore/SongModel/SongManager.h"
#include "QuendraCore/SongModel/StripeID.h"
#include "QuendraCore/TimeBase/Envelope.h"
#include "QuendraCore/Undo/UndoHooks.h"

#include <memory>

namespace Quendra::EfxAutomations {

namespace {
// Envelope format of the earlier layout's empty record.
constexpr unsigned kEarlierEnvelopeFormat = 2;

bool IsEmpty(const PluginAutomation::Automation& automation) {
    return automation.paramIndex == -1 || automation.envelope.empty();
}

SerializableRegistration<CommandEfxAutomationEdit>
    registerEfxAutomationEdit(CommandEfxAutomationEdit::kClassId);
} // namespace

CommandEfxAutomationEdit::CommandEfxAutomationEdit(int uniqueId, int index,
                                                   const PluginAutomation::Automation& before)
    : uniqueId_(uniqueId), before_(before), index_(index) {}

PluginInstance* CommandEfxAutomationEdit::GetPlugin() const {
    Song* song = SongManager::GetCheckIfNull();
    return song ? GetPluginFromUniqueId(uniqueId_, song->GetChannelManager()) : nullptr;
}

PluginAutomation::PluginAutomations* CommandEfxAutomationEdit::GetEfxData() const {
    PluginInstance* plugin = GetPlugin();
    return plugin ? plugin->GetPluginAutomations() : nullptr;
}

void CommandEfxAutomationEdit::StoreStateForRedo() {
    PluginAutomation::PluginAutomations* automations = GetEfxData();
    if (automations == nullptr) {
        return;
    }
    if (PluginAutomation::Automation* current = automations->GetAutomation(index_)) {
        after_ = *current;
        stored_ = true;
    }
}

void CommandEfxAutomationEdit::RestoreAutomation(const PluginAutomation::Automation& automation) {
    PluginAutomation::PluginAutomations* automations = GetEfxData();
    if (automations == nullptr) {
        return;
    }
    if (IsEmpty(automation)) {
        automations->EraseAutomation(index_);
    } else {
        automations->SetPluginEnvelope(automation);
    }
    PluginAutomation::PluginAutomations::OnPluginEnvelopesAndNamebarChanged(uniqueId_);
}

void CommandEfxAutomationEdit::DoUndo() {
    StoreStateForRedo();
    RestoreAutomation(before_);
}

void CommandEfxAutomationEdit::ReDo() {
    if (IsUndoSupported()) {
        RestoreAutomation(after_);
    }
}

std::string CommandEfxAutomationEdit::GetDescription() {
    PluginInstance* plugin = GetPlugin();
    if (plugin == nullptr) {
        return {};
    }
    return plugin->GetDisplayName() + " " + UndoHooks::Localized(416, "Edit automated parameter") + " " +
           std::to_string(index_);
}

void CommandEfxAutomationEdit::ScaleFramePositions(double ratio) {
    before_.envelope.ShiftByFactor(ratio);
    after_.envelope.ShiftByFactor(ratio);
}

void CommandEfxAutomationEdit::Serialize(SerializeChunkInfo& chunk) {
    BrixFiles::CFileBase* file = chunk.file;
    // The earlier layout's record, left empty.
    Serializable::Serialize(chunk);
    file->WriteData<std::int32_t>(-1);
    const vol_evol empty;
    SerializeEnvelope(file, &empty, kEarlierEnvelopeFormat);
    SerializeEnvelope(file, &empty, kEarlierEnvelopeFormat);
    // The effect command's record: its earlier form, then the current one.
    Serializable::Serialize(chunk);
    file->WriteData<std::int32_t>(-1);
    StripeID::FromValue(0xFFFFFFFFu).SerializeToFile(chunk);
    Serializable::Serialize(chunk);
    file->WriteData<std::int32_t>(1);
    file->WriteData<std::int32_t>(uniqueId_);
    // This command's own record.
    file->WriteData<std::int32_t>(1);
    file->WriteData<std::int32_t>(index_);
    before_.Serialize(*file);
    after_.Serialize(*file);
}

void CommandEfxAutomationEdit::DeSerialize(DeSerializeChunkInfo& chunk) {
    BrixFiles::CFileBase* file = chunk.file;
    Serializable::DeSerialize(chunk);
    std::int32_t earlier = 0;
    file->ReadData(earlier);
    vol_evol first;
    vol_evol second;
    DeSerializeEnvelope(file, &first, false);
    DeSerializeEnvelope(file, &second, false);
    stored_ = true;
    if (earlier != -1 || !first.empty() || !second.empty()) {
        // A command of the earlier layout: nothing more is read.
        return;
    }
    Serializable::DeSerialize(chunk);
    std::int32_t unused = 0;
    file->ReadData(unused);
    std::unique_ptr<StripeID> stripe(StripeID::DeSerializeFromFile(chunk));
    Serializable::DeSerialize(chunk);
    std::int32_t baseVersion = 0;
    file->ReadData(baseVersion);
    file->ReadData(uniqueId_);
    std::int32_t version = 0;
    file->ReadData(version);
    file->ReadData(index_);
    PluginAutomation::Automation before;
    PluginAutomation::Automation after;
    before.DeSerialize(*file);
    after.DeSerialize(*file);
    before_ = before;
    after_ = after;
}

} // namespace Quendra::EfxAutomations
