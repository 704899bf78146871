// Cloning a track selectively: mixer settings, automation, parts and
// plug-ins each copied from the source or reset on a new track.

#include "QuendraCore/Mixing/EditingEngine.h"
#include "QuendraCore/PluginCore/PluginChain.h"
#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/SongModel/CloneTrack.h"
#include "QuendraCore/TimeBase/AutomationDisplay.h"
#include "QuendraCore/TrackContent/Takes.h"
#include "QuendraCore/TrackContent/TrackItemComposite.h"

#include <functional>
#include <vector>

namespace {

// Every part of a channel: the frozen parts first, then the parts of every
// take (the current take's are the channel's own parts).
void VisitAllParts(Channel* channel, const std::function<void(TrackItemPart*)>& visit) {
    std::vector<TrackItemComposite*> containers = {channel->GetFrozenParts()};
    Quendra::AppLogic::TakesManager* takes = channel->GetTakesManager();
    if (takes != nullptr && takes->GetNumTakes() > 0) {
        for (int take = 0; take < takes->GetNumTakes(); ++take) {
            containers.push_back(takes->GetParts(take));
        }
    } else {
        containers.push_back(channel->GetNormalParts());
    }
    for (TrackItemComposite* container : containers) {
        if (container == nullptr) {
            continue;
        }
        Quendra::Model::IteratorPtr<TrackItemPart*> it(container->GetIteratorWavefiles());
        for (it->First(); !it->IsDone(); it->Next()) {
            visit(it->CurrentItem());
        }
    }
}

} // namespace

CheckAssignNewGroupID::CheckAssignNewGroupID(Channel* source, Channel* target)
    : source_(source), target_(target), hybrid_(source == nullptr || source->IsMIDIHybrid()) {
    if (hybrid_) {
        return;
    }
    VisitAllParts(source_, [this](TrackItemPart* part) {
        const std::int32_t group = part->GetGroupId();
        if (group != -1 && map_.count(group) == 0) {
            map_[group] = Quendra::EditingEngine::GetNewGroupId(source_->GetChannelManager());
        }
    });
}

CheckAssignNewGroupID::~CheckAssignNewGroupID() {
    if (hybrid_ || target_ == nullptr || map_.empty()) {
        return;
    }
    VisitAllParts(target_, [this](TrackItemPart* part) {
        const auto found = map_.find(part->GetGroupId());
        if (found != map_.end()) {
            part->SetGroupId(found->second);
        }
    });
}

void Channel::CloneSelective(Channel* target, Channel* source, CloneTrackNs::CloneTrackSettings settings) {
    if (target == nullptr || source == nullptr || target == source) {
        return;
    }
    target->SetExclusiveSolo(false);

    if (settings.mixer) {
        target->SetVolume(source->GetVolume());
        target->pan_ = source->pan_;
        target->SetMute(source->GetMute());
        target->SetSolo(source->GetSolo());
        const int sends = source->GetNumSendOutputs();
        target->SetNumSendOutputs(sends, false, false, true);
        for (int i = 0; i < sends; ++i) {
            target->SetSendOutputChannelID(i, source->GetSendOutputChannelID(i), true);
            target->SetAuxPan(i, source->GetAuxPan(i));
            target->SetAuxVolume(i, source->GetAuxVolume(i));
        }
        target->efx_ = source->efx_;
        target->WireEQDelegates();
    } else if (settings.newTrack) {
        target->SetVolume(0);
        target->pan_ = source->pan_;
        target->SetMute(false);
        target->SetSolo(false);
        target->SetNumSendOutputs(0, true, false, true);
        target->efx_[0].defaults();
        target->WireEQDelegates();
    }

    if (settings.parts) {
        CheckAssignNewGroupID groups(source, target);
        target->parts_.reset(source->parts_ ? static_cast<TrackItemComposite*>(source->parts_->Clone())
                                            : new TrackItemComposite());
        target->frozenParts_.reset(source->frozenParts_
                                       ? static_cast<TrackItemComposite*>(source->frozenParts_->Clone())
                                       : new TrackItemComposite());
        if (source->takes_) {
            *target->takes_ = *source->takes_;
            target->takes_->SetChannel(target);
        }
        VisitAllParts(target, [target](TrackItemPart* part) {
            part->CalcUniqueId();
            target->CheckMigrateRoster(part, false);
        });
    } else if (settings.newTrack) {
        target->parts_ = std::make_unique<TrackItemComposite>();
        target->frozenParts_ = std::make_unique<TrackItemComposite>();
        target->takes_->Clear();
    }

    if (settings.automation) {
        target->CopyAutomations(source);
    } else {
        target->CreateAutomations();
    }

    if (settings.plugins) {
        if (target->plugins_ != nullptr && source->plugins_ != nullptr) {
            target->plugins_->CopyEffectsFrom(source->plugins_, source, target, true);
        }
    } else {
        if (target->plugins_ != nullptr) {
            target->plugins_->DeleteAll(1);
        }
        target->lanes_->ClearAll();
    }

    target->CalcUniqueId();
    if (target->IsMIDI()) {
        target->SetRecHow(0, false);
    } else {
        target->SetRecArmEnabled(Quendra::DevicesInfo::Recording, false);
        target->SetRecArmEnabled(Quendra::DevicesInfo::LiveInput, false);
    }
}
