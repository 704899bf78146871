#include "QuendraCore/TimeBase/AutomationDisplay.h"

#include "QuendraCore/TimeBase/PluginAutomation.h"

namespace AutomationDisplay {

namespace {

PluginLookup lookup;

constexpr std::int32_t kMaxLanes = 100000;

void CheckType(std::int32_t type) {
    if (type < Quendra::EnvelopeVolume || type > Quendra::EnvelopeMidiController) {
        throw QuendraException("Damaged envelope lane data: unknown envelope type");
    }
}

template <typename F>
std::vector<EnvelopeDisplayInfo> ReadLanes(BrixFiles::CFileBase& file, std::int32_t count, F readOne) {
    if (count < 0 || count > kMaxLanes) {
        throw QuendraException("Damaged envelope lane data: bad lane count");
    }
    std::vector<EnvelopeDisplayInfo> lanes;
    for (std::int32_t i = 0; i < count; ++i) {
        EnvelopeDisplayInfo info;
        readOne(file, info);
        CheckType(info.type);
        lanes.push_back(info);
    }
    if (lanes.empty()) {
        lanes.push_back(EnvelopeDisplayInfo());
    }
    return lanes;
}

} // namespace

void SetPluginLookup(const PluginLookup& l) {
    lookup = l;
}

bool EffectEnvelopeDisplayInfo::CorrespondsTo(const EnvelopeDisplayInfo& info) const {
    return *this == info.effect;
}

std::string EffectEnvelopeDisplayInfo::GetParameterName() const {
    return lookup.parameterName ? lookup.parameterName(uniqueId, paramIndex) : std::string();
}

void EffectEnvelopeDisplayInfo::Serialize(BrixFiles::CFileBase& file) const {
    file.WriteData(std::int32_t{1});
    file.WriteData(category);
    file.WriteData(pluginOrder);
    file.WriteData(paramIndex);
    file.WriteData(uniqueId);
}

void EffectEnvelopeDisplayInfo::DeSerialize(BrixFiles::CFileBase& file) {
    std::int32_t version = 0;
    EffectEnvelopeDisplayInfo read;
    file.ReadData(version);
    if (version != 1) {
        throw QuendraException("Damaged envelope lane data: unknown version");
    }
    file.ReadData(read.category);
    file.ReadData(read.pluginOrder);
    file.ReadData(read.paramIndex);
    file.ReadData(read.uniqueId);
    *this = read;
}

bool EnvelopeDisplayInfo::IsPlayAutomationEnabled() const {
    if (effect.paramIndex == -1 || effect.uniqueId < 0 || !lookup.findAutomations) {
        return false;
    }
    Quendra::PluginAutomation::PluginAutomations* automations = lookup.findAutomations(effect.uniqueId);
    return automations && automations->IsPlayAutomationEnabled(effect.paramIndex) && lookup.isAutomatable &&
           lookup.isAutomatable(effect.uniqueId, effect.paramIndex);
}

void EnvelopeDisplayInfo::Serialize(BrixFiles::CFileBase& file) const {
    file.WriteData(std::int32_t{1});
    file.WriteData(type);
    file.WriteData(sendOrder);
    effect.Serialize(file);
}

void EnvelopeDisplayInfo::DeSerialize(BrixFiles::CFileBase& file) {
    std::int32_t version = 0;
    EnvelopeDisplayInfo read = *this;
    file.ReadData(version);
    if (version != 1) {
        throw QuendraException("Damaged envelope lane data: unknown version");
    }
    file.ReadData(read.type);
    file.ReadData(read.sendOrder);
    read.effect.DeSerialize(file);
    *this = read;
}

Quendra::TimeBase::Notification<std::int64_t> AutomationDisplayManager::OnEnvDisplayInfoEditPrepareUndo;
Quendra::TimeBase::Notification<>& AutomationDisplayManager::OnAllEnvelopesAndNamebarChanged =
    Quendra::TimeBase::AllEnvelopesAndNamebarChanged();

AutomationDisplayManager::AutomationDisplayManager() : envelopes_(1) {}

void AutomationDisplayManager::SetEnvelopes(const std::vector<EnvelopeDisplayInfo>& envelopes) {
    envelopes_ = envelopes.empty() ? std::vector<EnvelopeDisplayInfo>(1) : envelopes;
}

EnvelopeDisplayInfo* AutomationDisplayManager::GetEnvelopeAt(int lane) {
    const std::size_t i = Index(lane);
    return i < envelopes_.size() ? &envelopes_[i] : nullptr;
}

void AutomationDisplayManager::SetEnvelope(int lane, const EnvelopeDisplayInfo& info) {
    if (EnvelopeDisplayInfo* entry = GetEnvelopeAt(lane)) {
        *entry = info;
    }
}

void AutomationDisplayManager::SetCurrentSendOrder(int lane, int sendOrder) {
    if (EnvelopeDisplayInfo* entry = GetEnvelopeAt(lane)) {
        entry->sendOrder = sendOrder;
    }
}

bool AutomationDisplayManager::SubtrackExists(int lane) const {
    return Index(lane) < envelopes_.size();
}

void AutomationDisplayManager::AppendEnvelope(const EnvelopeDisplayInfo& info) {
    envelopes_.push_back(info);
}

void AutomationDisplayManager::EraseEnvelope(int lane) {
    const std::size_t i = Index(lane);
    if (i > 0 && i < envelopes_.size()) {
        envelopes_.erase(envelopes_.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void AutomationDisplayManager::ClearAll() {
    envelopes_.assign(1, EnvelopeDisplayInfo());
    OnAllEnvelopesAndNamebarChanged();
}

void AutomationDisplayManager::ResetEnvelopes(int uniqueId) {
    for (EnvelopeDisplayInfo& e : envelopes_) {
        if (e.type == Quendra::EnvelopePluginParameter && e.effect.uniqueId == uniqueId) {
            e = EnvelopeDisplayInfo();
        }
    }
}

void AutomationDisplayManager::ResetEnvelopes(int uniqueId, int paramIndex) {
    for (EnvelopeDisplayInfo& e : envelopes_) {
        if (e.type == Quendra::EnvelopePluginParameter && e.effect.uniqueId == uniqueId &&
            e.effect.paramIndex == paramIndex) {
            e = EnvelopeDisplayInfo();
        }
    }
}

void AutomationDisplayManager::ReplacePluginsUniqueIds(int from, int to) {
    for (EnvelopeDisplayInfo& e : envelopes_) {
        if (e.effect.uniqueId == from) {
            e.effect.uniqueId = to;
        }
    }
}

void AutomationDisplayManager::__old__SerializeEnvelopesDisplayInfo(BrixFiles::CFileBase& file) const {
    file.WriteData(static_cast<std::int32_t>(envelopes_.size()));
    for (const EnvelopeDisplayInfo& e : envelopes_) {
        file.WriteData(e.type);
        file.WriteData(e.sendOrder);
        file.WriteData(e.effect.uniqueId);
        file.WriteData(e.effect.paramIndex);
    }
}

void AutomationDisplayManager::__old__DeSerializeEnvelopesDisplayInfo(BrixFiles::CFileBase& file) {
    std::int32_t count = 0;
    file.ReadData(count);
    envelopes_ = ReadLanes(file, count, [](BrixFiles::CFileBase& f, EnvelopeDisplayInfo& info) {
        f.ReadData(info.type);
        f.ReadData(info.sendOrder);
        f.ReadData(info.effect.uniqueId);
        f.ReadData(info.effect.paramIndex);
    });
}

void AutomationDisplayManager::SerializeEnvelopesDisplayInfo(BrixFiles::CFileBase& file) const {
    file.WriteData(std::int32_t{1});
    file.WriteData(static_cast<std::int32_t>(envelopes_.size()));
    for (const EnvelopeDisplayInfo& e : envelopes_) {
        e.Serialize(file);
        file.WriteData(e.value);
        file.WriteData(e.extra);
    }
}

void AutomationDisplayManager::DeSerializeEnvelopesDisplayInfo(BrixFiles::CFileBase& file) {
    std::int32_t version = 0, count = 0;
    file.ReadData(version);
    if (version != 1) {
        throw QuendraException("Damaged envelope lane data: unknown version");
    }
    file.ReadData(count);
    envelopes_ = ReadLanes(file, count, [](BrixFiles::CFileBase& f, EnvelopeDisplayInfo& info) {
        info.DeSerialize(f);
        f.ReadData(info.value);
        f.ReadData(info.extra);
    });
}

} // namespace AutomationDisplay
