#include "QuendraCore/SongModel/ChannelIterators.h"

#include "QuendraCore/SongModel/Channel.h"

void ChannelPolicySkipMasterDisabled::CheckChannelDisabled(ChannelManager* manager, StripeID& current) {
    const int masters = static_cast<int>(manager->ChannelCount(StripeModes::Masters));
    int index = current.GetIndex();
    while (index >= 0 && index < masters) {
        Channel* master = manager->GetChannel(StripeModes::Masters, index);
        if (master == nullptr || master->IsEnabled()) {
            break;
        }
        ++index;
    }
    current.SetIndex(index);
}

namespace {
bool Inside(int index, std::size_t size) {
    return index >= 0 && static_cast<std::size_t>(index) < size;
}
} // namespace

template <typename Policy>
bool ChannelsIteratorBase<Policy>::Advance() {
    current_.SetIndex(current_.GetIndex() + 1);
    switch (current_.GetMode()) {
    case StripeModes::Tracks:
        if (Inside(current_.GetIndex(), manager_->ChannelCount(StripeModes::Tracks))) {
            return true;
        }
        current_ = StripeID(StripeModes::Masters, 0);
        [[fallthrough]];
    case StripeModes::Masters:
        if constexpr (Policy::kSkipDisabled) {
            Policy::CheckChannelDisabled(manager_, current_);
        }
        if (Inside(current_.GetIndex(), manager_->ChannelCount(StripeModes::Masters))) {
            return true;
        }
        current_ = StripeID(StripeModes::Aux, 0);
        [[fallthrough]];
    case StripeModes::Aux:
        if (Inside(current_.GetIndex(), manager_->ChannelCount(StripeModes::Aux))) {
            return true;
        }
        current_ = StripeID(StripeModes::Groups, 0);
        [[fallthrough]];
    case StripeModes::Groups:
        if (Inside(current_.GetIndex(), manager_->ChannelCount(StripeModes::Groups))) {
            return true;
        }
        done_ = true;
        return false;
    default:
        return true;
    }
}

template <typename Policy>
void ChannelsIteratorBase<Policy>::Next() {
    // Iterative: a long run of rejected channels must not deepen the stack.
    while (!done_) {
        if (!Advance()) {
            return;
        }
        if (IsDesiredChannelType() || done_) {
            return;
        }
    }
}

template <typename Policy>
bool ChannelsIteratorBase<Policy>::IsChannelBad(int subtype) const {
    if (current_.GetMode() != StripeModes::Tracks) {
        return subtype == 1 || subtype == 2;
    }
    return CurrentChannel() == nullptr;
}

template class ChannelsIteratorBase<ChannelPolicySkipMasterDisabled>;
template class ChannelsIteratorBase<ChannelPolicyDontCheck>;

bool ChannelsIteratorAudio::IsDesiredChannelType() {
    return current_.GetMode() != StripeModes::Tracks || CurrentChannel() != nullptr;
}

namespace {
template <typename Test>
bool TrackFilter(StripeID current, Channel* channel, bool& done, Test test) {
    if (current.GetMode() != StripeModes::Tracks) {
        done = true;
        return false;
    }
    return test(channel);
}
} // namespace

bool ChannelsIteratorAudioTrack::IsDesiredChannelType() {
    return TrackFilter(current_, CurrentChannel(), done_, [](Channel* c) { return c != nullptr; });
}

bool ChannelsIteratorTrack::IsDesiredChannelType() {
    return TrackFilter(current_, CurrentChannel(), done_, [](Channel*) { return true; });
}

bool ChannelsIteratorMidiTrack::IsDesiredChannelType() {
    return TrackFilter(current_, CurrentChannel(), done_,
                       [](Channel* c) { return c != nullptr && c->IsMIDI(); });
}

bool ChannelsIteratorPianoroll::IsDesiredChannelType() {
    return TrackFilter(current_, CurrentChannel(), done_,
                       [](Channel* c) { return c != nullptr && c->IsPianoroll(); });
}

bool ChannelsIteratorStepSequencer::IsDesiredChannelType() {
    return TrackFilter(current_, CurrentChannel(), done_,
                       [](Channel* c) { return c != nullptr && c->IsStepSequencer(); });
}

bool ChannelsIteratorMaster::IsDesiredChannelType() {
    if (current_.GetMode() != StripeModes::Masters) {
        done_ = true;
        return false;
    }
    return true;
}

bool ChannelsIteratorAux::IsDesiredChannelType() {
    if (current_.GetMode() != StripeModes::Aux) {
        done_ = true;
        return false;
    }
    return true;
}

bool ChannelsIteratorGroupType::IsDesiredChannelType() {
    if (current_.GetMode() != StripeModes::Groups) {
        done_ = true;
        return false;
    }
    return StripeID::ToStripeIDType(current_, manager_, false).type == GroupType();
}

bool ChannelsIteratorInstrument::IsDesiredChannelType() {
    if (!ChannelsIteratorGroupType::IsDesiredChannelType()) {
        return false;
    }
    if (includeChildren_) {
        return true;
    }
    Channel* channel = CurrentChannel();
    return channel != nullptr && !channel->IsInstrumentChild(false);
}
