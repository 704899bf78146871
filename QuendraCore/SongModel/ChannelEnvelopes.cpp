// A channel's automation envelopes (volume, pan, and both for each send)
// and the envelope lanes shown under its track.

#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"
#include "QuendraCore/PluginCore/PluginChain.h"
#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/TimeBase/AutomationDisplay.h"
#include "QuendraCore/TimeBase/Envelope.h"
#include "QuendraCore/TimeBase/PluginAutomation.h"
#include "QuendraCore/TrackContent/Takes.h"

#include <mutex>

void Channel::CreateAutomations() {
    volumeEnvelope_ = std::make_unique<vol_evol>(false);
    panEnvelope_ = std::make_unique<vol_evol>(true);
    for (int i = 0; i < kNumSends; ++i) {
        sendVolumeEnvelopes_[Slot(i)] = std::make_unique<vol_evol>(false);
        sendPanEnvelopes_[Slot(i)] = std::make_unique<vol_evol>(true);
    }
    if (!lanes_) {
        lanes_ = std::make_unique<AutomationDisplay::AutomationDisplayManager>();
    }
}

vol_evol* Channel::GetAutomation(Quendra::EnvelopeType type, int index) const {
    switch (type) {
    case Quendra::EnvelopeVolume:
        return volumeEnvelope_.get();
    case Quendra::EnvelopePan:
        return panEnvelope_.get();
    case Quendra::EnvelopeSendVolume:
        return index >= 0 && index < kNumSends ? sendVolumeEnvelopes_[Slot(index)].get() : nullptr;
    case Quendra::EnvelopeSendPan:
        return index >= 0 && index < kNumSends ? sendPanEnvelopes_[Slot(index)].get() : nullptr;
    default:
        return nullptr;
    }
}

void Channel::SetAutomation(const vol_evol& envelope, Quendra::EnvelopeType type, int index) {
    std::unique_ptr<vol_evol>* target = nullptr;
    switch (type) {
    case Quendra::EnvelopeVolume:
        target = &volumeEnvelope_;
        break;
    case Quendra::EnvelopePan:
        target = &panEnvelope_;
        break;
    case Quendra::EnvelopeSendVolume:
        target = index >= 0 && index < kNumSends ? &sendVolumeEnvelopes_[Slot(index)] : nullptr;
        break;
    case Quendra::EnvelopeSendPan:
        target = index >= 0 && index < kNumSends ? &sendPanEnvelopes_[Slot(index)] : nullptr;
        break;
    default:
        break;
    }
    if (target != nullptr) {
        *target = std::make_unique<vol_evol>(envelope);
    }
}

void Channel::CopyAutomations(const Channel& source) {
    if (source.volumeEnvelope_) {
        volumeEnvelope_ = std::make_unique<vol_evol>(*source.volumeEnvelope_);
    }
    if (source.panEnvelope_) {
        panEnvelope_ = std::make_unique<vol_evol>(*source.panEnvelope_);
    }
    for (int i = 0; i < source.sendOutputCount_ && i < kNumSends; ++i) {
        if (source.sendVolumeEnvelopes_[Slot(i)]) {
            sendVolumeEnvelopes_[Slot(i)] = std::make_unique<vol_evol>(*source.sendVolumeEnvelopes_[Slot(i)]);
        }
        if (source.sendPanEnvelopes_[Slot(i)]) {
            sendPanEnvelopes_[Slot(i)] = std::make_unique<vol_evol>(*source.sendPanEnvelopes_[Slot(i)]);
        }
    }
}

vol_evol* Channel::prendi_evol(int number, float* defaultValue) {
    vol_evol* envelope = nullptr;
    float value = 1.0f;
    if (number == 0) {
        envelope = volumeEnvelope_.get();
        if (IsMIDINoHybrid()) {
            auto* properties = Quendra::engine::GetEngineProperties();
            value = properties != nullptr ? static_cast<float>(properties->GetVolDrawMax()) : 1.0f;
        }
    } else if (number == -1) {
        envelope = panEnvelope_.get();
        value = 0.0f;
    } else if (number > 0 && number <= 2 * kNumSends) {
        const int send = (number - 1) / 2;
        const bool pan = number % 2 == 0;
        envelope = pan ? sendPanEnvelopes_[Slot(send)].get() : sendVolumeEnvelopes_[Slot(send)].get();
        value = pan ? 0.0f : 1.0f;
    }
    if (defaultValue != nullptr) {
        *defaultValue = value;
    }
    return envelope;
}

void Channel::cancella_evol(int number) {
    float value = 1.0f;
    vol_evol* envelope = prendi_evol(number, &value);
    if (envelope == nullptr) {
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(envelope->GetLock());
    envelope->Clear();
    vol_evol_data node(value, 1);
    node.tension = 700;
    node.absoluteFrequency = -1.0f;
    node.relativeFrequency = 1.5f;
    node.selected = false;
    (*envelope)[0] = node;
}

void Channel::cancella_evol(int number, int from, int to, bool keepEdges) {
    float value = 1.0f;
    if (vol_evol* envelope = prendi_evol(number, &value)) {
        envelope->DeleteNodes(value, from, to, keepEdges);
    }
}

void Channel::cancella_volumi(int from, int to) {
    cancella_evol(0, from, to, true);
}

void Channel::cancella_pan(int from, int to) {
    if (panEnvelope_) {
        panEnvelope_->DeleteNodes(0.0f, from, to, true);
    }
}

void Channel::VisitChannelEnvelopes(EnvelopesVisitor* visitor) {
    visitor->Visit(volumeEnvelope_.get());
    visitor->Visit(panEnvelope_.get());
    for (int i = 0; i < kNumSends; ++i) {
        visitor->Visit(sendVolumeEnvelopes_[Slot(i)].get());
        visitor->Visit(sendPanEnvelopes_[Slot(i)].get());
    }
}

void Channel::VisitEnvelopes(EnvelopesVisitor* visitor) {
    VisitChannelEnvelopes(visitor);
    for (int i = 0; plugins_ != nullptr && i < plugins_->GetNumPlugins(); ++i) {
        PluginInstance* plugin = plugins_->GetPluginByOrder(i);
        auto* automations = plugin != nullptr ? plugin->GetPluginAutomations() : nullptr;
        if (automations == nullptr) {
            continue;
        }
        for (int id : automations->GetAutomationsIds()) {
            visitor->Visit(automations->GetEnvelopeData(id));
        }
    }
}

void Channel::sposta_nodi_evoluzione_volume(TimeUnit from, TimeUnit to, TimeUnit delta) {
    class Move : public EnvelopesVisitor {
    public:
        Move(TimeUnit f, TimeUnit t, TimeUnit d) : from_(f), to_(t), delta_(d) {}
        void Visit(vol_evol* envelope) override {
            if (envelope != nullptr) {
                envelope->sposta_nodi_evoluzione(static_cast<int>(from_), static_cast<int>(to_),
                                                 static_cast<int>(delta_));
            }
        }

    private:
        TimeUnit from_, to_, delta_;
    } move(from, to, delta);
    VisitEnvelopes(&move);
}

int Channel::GetEnvelopesNum() const {
    return static_cast<int>(lanes_->GetEnvelopes().size());
}

int Channel::GetEnvelopesMode(int lane) const {
    const auto& lanes = lanes_->GetEnvelopes();
    const std::size_t at = lane < 0 ? 0 : static_cast<std::size_t>(lane) + 1;
    return at < lanes.size() ? lanes[at].type : 0;
}

int Channel::GetCurrentSendEnvelopeOrder(int lane) const {
    const auto& lanes = lanes_->GetEnvelopes();
    const std::size_t at = lane < 0 ? 0 : static_cast<std::size_t>(lane) + 1;
    return at < lanes.size() ? lanes[at].sendOrder : -1;
}

bool Channel::IsDrawingEffectsEnvelopes() const {
    for (const auto& info : lanes_->GetEnvelopes()) {
        if (info.type == Quendra::EnvelopePluginParameter) {
            return true;
        }
    }
    return false;
}

void Channel::AddEnvelopeSubtrack(Quendra::EnvelopeType type) {
    AutomationDisplay::AutomationDisplayManager::OnEnvDisplayInfoEditPrepareUndo.Invoke(id_.GetSignedValue());
    AutomationDisplay::EnvelopeDisplayInfo info;
    info.type = type;
    info.sendOrder = -1;
    info.value = 1;
    // Lane 0x7fff never exists: the entry is appended.
    lanes_->AppendEnvelope(info);
}

int Channel::EraseEnvelope(int lane) {
    AutomationDisplay::AutomationDisplayManager::OnEnvDisplayInfoEditPrepareUndo.Invoke(id_.GetSignedValue());
    lanes_->EraseEnvelope(lane);
    const int count = GetEnvelopesNum();
    if (count <= 1 && takes_) {
        showExpandedSubtracks_ = false;
        takes_->RestoreTakeMode();
    }
    return count;
}

void Channel::SetShowExpandedSubtracks(bool show) {
    if (!takes_) {
        return;
    }
    showExpandedSubtracks_ = show;
    if (show) {
        takes_->SetTempTakeMode();
    } else {
        takes_->RestoreTakeMode();
    }
}

void Channel::ScaleChannelEnvelopes(double factor) {
    class Scale : public EnvelopesVisitor {
    public:
        explicit Scale(double f) : factor_(f) {}
        void Visit(vol_evol* envelope) override {
            if (envelope != nullptr) {
                envelope->ShiftByFactor(factor_);
            }
        }

    private:
        double factor_;
    } scale(factor);
    VisitChannelEnvelopes(&scale);
    if (takes_) {
        takes_->ScaleDominant(factor);
    }
}
