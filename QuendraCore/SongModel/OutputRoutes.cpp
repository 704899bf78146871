#include "QuendraCore/SongModel/OutputRoutes.h"

#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/SongModel/ChannelManager.h"
#include "QuendraCore/SongModel/Song.h"
#include "QuendraCore/SongModel/SongManager.h"

using Quendra::SignalPinID;
using Quendra::ObserverEvents::MixerObserverEvent;

ChannelsOutputNonSurroundCache::CacheUpdater::CacheUpdater(ChannelsOutputNonSurroundCache* cache)
    : cache_(cache) {
    auto* filter = new MixerObserverEvent(3, 5, 2, kAnyStripe);
    AddFilter(filter);
}

ChannelsOutputNonSurroundCache::ChannelsOutputNonSurroundCache()
    : updater_(std::make_unique<CacheUpdater>(this)) {}

ChannelsOutputNonSurroundCache::ChannelsOutputNonSurroundCache(const ChannelsOutputNonSurroundCache& other)
    : routes_(other.routes_), updater_(std::make_unique<CacheUpdater>(this)) {}

ChannelsOutputNonSurroundCache&
ChannelsOutputNonSurroundCache::operator=(const ChannelsOutputNonSurroundCache& other) {
    routes_ = other.routes_;
    return *this;
}

void ChannelsOutputNonSurroundCache::ComputeRoutes(Song* song) {
    routes_.clear();
    const auto& channels = song->GetContainersCache().AllChannels();
    for (Channel* source : channels) {
        for (Channel* target : channels) {
            Set(source, target, CheckNonSurroundRoutingCalculate(source, target));
        }
    }
    dirty_ = false;
}

void ChannelsOutputNonSurroundCache::Set(Channel* source, Channel* target, bool routes) {
    routes_[source->GetID()][target->GetID()] = routes;
}

bool ChannelsOutputNonSurroundCache::Routes(Channel* source, Channel* target, bool* out) const {
    const auto from = routes_.find(source->GetID());
    if (from == routes_.end()) {
        return false;
    }
    const auto to = from->second.find(target->GetID());
    if (to == from->second.end()) {
        return false;
    }
    *out = to->second;
    return true;
}

bool ChannelsOutputNonSurroundCache::CheckNonSurroundRoutingCalculate(Channel* source, Channel* target) {
    if (source == nullptr || target == nullptr) {
        return false;
    }
    Song* song = Quendra::SongManager::GetCheckIfNull();
    ChannelManager* manager = song ? song->GetChannelManager() : source->GetChannelManager();
    const SignalPinID& out = source->GetOutputChannelID();
    const bool targetIsMaster = target->GetID().GetMode() == StripeModes::Masters;
    if (source->IsSurround() && targetIsMaster && out.target.type == StripeTypes::SurroundOutput) {
        return true;
    }
    if (source->IsMIDI() && source->IsFrozen() &&
        source->GetOutputChannelIDFinalMaster(manager).order == target->GetOrder()) {
        return true;
    }
    if (targetIsMaster) {
        return out.target == target->GetIDType();
    }
    if (target->IsMIDI()) {
        return false;
    }
    return out.target.ToStripeID(manager, false).MatchesWildcard(target->GetID());
}

namespace Quendra {

ChannelWithOutput::ChannelWithOutput(Channel* channel) : channel_(channel), id_(channel->GetIDType()) {}

bool ChannelWithOutput::IsMIDI() const {
    return channel_->IsMIDI();
}
bool ChannelWithOutput::IsMIDIHybrid() const {
    return channel_->IsMIDIHybrid();
}

void ChannelWithOutput::AddNewSendOutput(SongServices* services, ChannelManager* manager) {
    if (services != nullptr && channel_->GetNumSendOutputs() <= 31) {
        services->AddNewSendOutput(channel_, manager);
    }
}

void ChannelWithOutput::AddNewSendOutputAndAddAux(SongServices* services, ChannelManager* manager) {
    if (services != nullptr && manager != nullptr && manager->ChannelCount(StripeModes::Aux) == 0) {
        services->AppendNewChannel(StripeTypes::Aux);
    }
    AddNewSendOutput(services, manager);
}

void ChannelWithOutput::RecreateMixer(ChannelManager* manager) {
    if (manager != nullptr) {
        manager->Notify(new MixerObserverEvent(ObserverEvents::EventTypes::RecreateMixer, 0, 0, kAnyStripe));
    }
}

SignalPinID ChannelWithOutputChannel::GetOutputChannelID() const {
    return channel_->GetOutputChannelID();
}

void ChannelWithOutputChannel::SetOutputChannelID(const SignalPinID& pin, bool toInstrument) {
    channel_->SetOutputToChannel(pin, true, toInstrument);
}

SignalPinID ChannelWithOutputChannelSend::GetOutputChannelID() const {
    return channel_->GetSendOutputChannelID(send_);
}

void ChannelWithOutputChannelSend::SetOutputChannelID(const SignalPinID& pin, bool) {
    channel_->SetSendOutputChannelID(send_, pin, true);
}

void ChannelWithOutputChannelSend::DeleteSendOutput(ChannelManager* manager) {
    channel_->DeleteSendOutput(send_);
    RecreateMixer(manager);
}

} // namespace Quendra
