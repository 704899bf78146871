#pragma once

// What each envelope lane of a track shows: the envelope type, the send
// and, for plug-in parameters, the plug-in and parameter. Lane n of a track
// is entry n + 1 of its list; a negative lane is entry 0, the main lane.

#include "Bedrock/FrameworkBase/FileBase.h"
#include "QuendraCore/TimeBase/Notification.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Quendra {
enum EnvelopeType : std::int32_t {
    EnvelopeVolume = 0,
    EnvelopePan = 1,
    EnvelopeSendVolume = 2,
    EnvelopeSendPan = 3,
    EnvelopePluginParameter = 4,
    EnvelopeMidiController = 5,
};
} // namespace Quendra

namespace Quendra::PluginAutomation {
class PluginAutomations;
}

namespace AutomationDisplay {

struct EnvelopeDisplayInfo;

struct EffectEnvelopeDisplayInfo {
    std::int32_t uniqueId = -1;
    std::int32_t paramIndex = -1;
    std::int32_t pluginOrder = -1;
    std::int32_t category = -1;

    // Same plug-in and parameter.
    bool operator==(const EffectEnvelopeDisplayInfo& o) const {
        return uniqueId == o.uniqueId && paramIndex == o.paramIndex;
    }
    bool CorrespondsTo(const EnvelopeDisplayInfo& info) const;
    // The parameter's display name, through the plug-in lookup.
    std::string GetParameterName() const;

    // int32 version 1, category, order, parameter index, unique id.
    void Serialize(BrixFiles::CFileBase& file) const;
    void DeSerialize(BrixFiles::CFileBase& file);
};

struct EnvelopeDisplayInfo {
    std::int32_t type = Quendra::EnvelopeVolume;
    std::int32_t sendOrder = -1;
    EffectEnvelopeDisplayInfo effect;
    std::int32_t value = 1;
    std::int32_t extra = 0;

    bool operator==(const EnvelopeDisplayInfo& o) const {
        return type == o.type && sendOrder == o.sendOrder && effect == o.effect && value == o.value &&
               extra == o.extra;
    }
    // False for no parameter or no plug-in; else whether that plug-in exists
    // and plays the parameter's automation, and the parameter is automatable.
    bool IsPlayAutomationEnabled() const;

    // int32 version 1, type, send order, then the effect part.
    void Serialize(BrixFiles::CFileBase& file) const;
    void DeSerialize(BrixFiles::CFileBase& file);
};

// How display records reach plug-ins (installed by the plug-in layer).
struct PluginLookup {
    // The automations of the plug-in with a unique id, or null.
    Quendra::PluginAutomation::PluginAutomations* (*findAutomations)(int uniqueId) = nullptr;
    bool (*isAutomatable)(int uniqueId, int paramIndex) = nullptr;
    std::string (*parameterName)(int uniqueId, int paramIndex) = nullptr;
};
void SetPluginLookup(const PluginLookup& lookup);

// Records the undo step of a lane edit of the channel (a StripeID's value);
// every channel's first initialisation attaches it to
// AutomationDisplayManager::OnEnvDisplayInfoEditPrepareUndo.
void OnBeginEnvDisplayInfoEdit(std::int64_t channel);

class AutomationDisplayManager {
public:
    // Fired with the channel's id before its lane list changes.
    static Quendra::TimeBase::Notification<std::int64_t> OnEnvDisplayInfoEditPrepareUndo;
    static Quendra::TimeBase::Notification<>& OnAllEnvelopesAndNamebarChanged;

    AutomationDisplayManager();

    const std::vector<EnvelopeDisplayInfo>& GetEnvelopes() const { return envelopes_; }
    void SetEnvelopes(const std::vector<EnvelopeDisplayInfo>& envelopes);
    EnvelopeDisplayInfo* GetEnvelopeAt(int lane);
    void SetEnvelope(int lane, const EnvelopeDisplayInfo& info);
    void SetCurrentSendOrder(int lane, int sendOrder);
    bool SubtrackExists(int lane) const;
    void AppendEnvelope(const EnvelopeDisplayInfo& info);
    void EraseEnvelope(int lane);
    // One main lane showing volume; fires OnAllEnvelopesAndNamebarChanged.
    void ClearAll();
    // Lanes showing the plug-in (or one of its parameters) go back to volume.
    void ResetEnvelopes(int uniqueId);
    void ResetEnvelopes(int uniqueId, int paramIndex);
    void ReplacePluginsUniqueIds(int from, int to);

    // Old form: int32 count, per lane int32 type, send order, unique id,
    // parameter index. Current form: int32 version 1, int32 count, per lane
    // the record's form, value and extra. Reading refuses damage with
    // QuendraException and keeps the lanes.
    void __old__SerializeEnvelopesDisplayInfo(BrixFiles::CFileBase& file) const;
    void __old__DeSerializeEnvelopesDisplayInfo(BrixFiles::CFileBase& file);
    void SerializeEnvelopesDisplayInfo(BrixFiles::CFileBase& file) const;
    void DeSerializeEnvelopesDisplayInfo(BrixFiles::CFileBase& file);

private:
    std::size_t Index(int lane) const { return lane < 0 ? 0 : static_cast<std::size_t>(lane) + 1; }

    std::vector<EnvelopeDisplayInfo> envelopes_;
};

} // namespace AutomationDisplay
