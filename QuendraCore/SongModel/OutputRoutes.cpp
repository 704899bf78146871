#include "QuendraCore/SongModel/OutputRoutes.h"

#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/SongModel/ChannelManager.h"
#include "QuendraCore/SongModel/Song.h"
#include "QuendraCore/SongModel/SongManager.h"

#include <algorithm>
#include <vector>

using Quendra::SignalPinID;
using Quendra::ObserverEvents::MixerObserverEvent;

ChannelsOutputNonSurroundCache::CacheUpdater::CacheUpdater(ChannelsOutputNonSurroundCache* cache)
    : cache_(cache) {
    auto* filter = new MixerObserverEvent(Quendra::ObserverEvents::EventTypes::ChannelSettings,
                                          Quendra::ObserverEvents::EventLevels::OutputOrSendTarget,
                                          Quendra::ObserverEvents::EventClasses::Derived, kAnyStripe);
    AddFilter(filter);
}

ChannelsOutputNonSurroundCache::ChannelsOutputNonSurroundCache()
    : updater_(std::make_unique<CacheUpdater>(this)) {}

ChannelsOutputNonSurroundCache::ChannelsOutputNonSurroundCache(const ChannelsOutputNonSurroundCache& other)
    : ids_(other.ids_), table_(other.table_), updater_(std::make_unique<CacheUpdater>(this)) {}

ChannelsOutputNonSurroundCache&
ChannelsOutputNonSurroundCache::operator=(const ChannelsOutputNonSurroundCache& other) {
    ids_ = other.ids_;
    table_ = other.table_;
    return *this;
}

namespace {

// What the routing test needs of one channel, converted once per cook.
struct RouteEnd {
    Channel* channel;
    StripeID id;
    StripeIDType type;
    // As a source: where the output leads.
    SignalPinID out;
    StripeID outId;
    StripeIDType finalMaster;
    bool surround;
    bool midi;
    bool frozenMidi;
};

RouteEnd Describe(Channel* channel, ChannelManager* manager) {
    RouteEnd end{channel,
                 channel->GetID(),
                 channel->GetIDType(),
                 channel->GetOutputChannelID(),
                 channel->GetOutputChannelID().target.ToStripeID(manager, false),
                 StripeIDType(),
                 channel->IsSurround(),
                 channel->IsMIDI(),
                 false};
    end.frozenMidi = end.midi && channel->IsFrozen();
    if (end.frozenMidi) {
        end.finalMaster = channel->GetOutputChannelIDFinalMaster(manager);
    }
    return end;
}

bool Reaches(const RouteEnd& source, const RouteEnd& target) {
    const bool targetIsMaster = target.id.GetMode() == StripeModes::Masters;
    if (source.surround && targetIsMaster && source.out.target.type == StripeTypes::SurroundOutput) {
        return true;
    }
    if (source.frozenMidi && source.finalMaster.order == target.id.GetIndex()) {
        return true;
    }
    if (targetIsMaster) {
        return source.out.target == target.type;
    }
    if (target.midi) {
        return false;
    }
    return source.outId.MatchesWildcard(target.id);
}

ChannelManager* RoutingManager(Channel* channel) {
    Song* song = Quendra::SongManager::GetCheckIfNull();
    return song ? song->GetChannelManager() : channel->GetChannelManager();
}

} // namespace

void ChannelsOutputNonSurroundCache::ComputeRoutes(Song* song) {
    ClearRoutes();
    const auto& channels = song->GetContainersCache().AllChannels();
    if (channels.empty()) {
        dirty_ = false;
        return;
    }
    ChannelManager* manager = RoutingManager(channels.front());
    std::vector<RouteEnd> ends;
    ends.reserve(channels.size());
    for (Channel* channel : channels) {
        ends.push_back(Describe(channel, manager));
    }
    std::sort(ends.begin(), ends.end(), [](const RouteEnd& a, const RouteEnd& b) { return a.id < b.id; });
    ends.erase(std::unique(ends.begin(), ends.end(),
                           [](const RouteEnd& a, const RouteEnd& b) { return a.id == b.id; }),
               ends.end());
    const std::size_t n = ends.size();
    ids_.reserve(n);
    for (const RouteEnd& end : ends) {
        ids_.push_back(end.id);
    }
    table_.assign(n * n, 0);
    for (std::size_t row = 0; row < n; ++row) {
        for (std::size_t column = 0; column < n; ++column) {
            table_[row * n + column] = Reaches(ends[row], ends[column]) ? 2 : 1;
        }
    }
    dirty_ = false;
}

std::ptrdiff_t ChannelsOutputNonSurroundCache::IndexOf(StripeID id) const {
    const auto found = std::lower_bound(ids_.begin(), ids_.end(), id);
    return (found != ids_.end() && *found == id) ? found - ids_.begin() : -1;
}

std::size_t ChannelsOutputNonSurroundCache::Insert(StripeID id) {
    const std::ptrdiff_t existing = IndexOf(id);
    if (existing >= 0) {
        return static_cast<std::size_t>(existing);
    }
    const std::size_t at =
        static_cast<std::size_t>(std::lower_bound(ids_.begin(), ids_.end(), id) - ids_.begin());
    const std::size_t n = ids_.size();
    std::vector<std::uint8_t> grown((n + 1) * (n + 1), 0);
    for (std::size_t row = 0; row < n; ++row) {
        for (std::size_t column = 0; column < n; ++column) {
            grown[(row + (row >= at)) * (n + 1) + column + (column >= at)] = table_[row * n + column];
        }
    }
    ids_.insert(ids_.begin() + static_cast<std::ptrdiff_t>(at), id);
    table_ = std::move(grown);
    return at;
}

void ChannelsOutputNonSurroundCache::ClearRoutes() {
    ids_.clear();
    table_.clear();
}

void ChannelsOutputNonSurroundCache::Set(Channel* source, Channel* target, bool routes) {
    Insert(source->GetID());
    Insert(target->GetID());
    const std::size_t row = static_cast<std::size_t>(IndexOf(source->GetID()));
    const std::size_t column = static_cast<std::size_t>(IndexOf(target->GetID()));
    table_[row * ids_.size() + column] = routes ? 2 : 1;
}

bool ChannelsOutputNonSurroundCache::Routes(Channel* source, Channel* target, bool* out) const {
    const std::ptrdiff_t row = IndexOf(source->GetID());
    const std::ptrdiff_t column = IndexOf(target->GetID());
    if (row < 0 || column < 0) {
        return false;
    }
    const std::uint8_t answer =
        table_[static_cast<std::size_t>(row) * ids_.size() + static_cast<std::size_t>(column)];
    if (answer == 0) {
        return false;
    }
    *out = answer == 2;
    return true;
}

bool ChannelsOutputNonSurroundCache::CheckNonSurroundRoutingCalculate(Channel* source, Channel* target) {
    if (source == nullptr || target == nullptr) {
        return false;
    }
    ChannelManager* manager = RoutingManager(source);
    return Reaches(Describe(source, manager), Describe(target, manager));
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
