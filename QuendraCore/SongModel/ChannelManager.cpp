#include "QuendraCore/SongModel/ChannelManager.h"

#include "QuendraCore/SongModel/Song.h"
#include "QuendraCore/Undo/SongTrackSelection.h"

#include "Bedrock/FrameworkBase/QuendraException.h"
#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"
#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/SongModel/SongManager.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

std::atomic<std::int64_t> ChannelManager::globalModificationCount{0};
bool ChannelManager::moveNewChannelAfterSelected = true;

Vov::Delegate<ChannelManager*, Quendra::Model::Iterator<ChannelPart>*, bool>&
ChannelManager::OnDeleteParts() {
    static Vov::Delegate<ChannelManager*, Quendra::Model::Iterator<ChannelPart>*, bool> event;
    return event;
}

void SetMoveNewChannelAfterSelected(bool move) {
    ChannelManager::moveNewChannelAfterSelected = move;
}

ChannelManager::ChannelManager() {
    ResetModeTable();
}

void ChannelManager::ResetModeTable() {
    modeTable_ = {&tracks_, &masters_, &aux_, &groups_, nullptr};
}

ChannelManager::ChannelList* ChannelManager::GetList(StripeMode mode) const {
    return mode < modeTable_.size() ? modeTable_[mode] : nullptr;
}

std::size_t ChannelManager::ChannelCount(StripeMode mode) const {
    if (mode > StripeModes::Groups) {
        throw QuendraException("");
    }
    const ChannelList* list = GetList(mode);
    return list ? list->size() : 0;
}

Channel* ChannelManager::GetChannel(StripeMode mode, int index) const {
    const ChannelList* list = GetList(mode);
    const int slot = static_cast<std::int16_t>(index);
    if (list == nullptr || slot < 0 || static_cast<std::size_t>(slot) >= list->size()) {
        return nullptr;
    }
    return (*list)[static_cast<std::size_t>(slot)];
}

Channel* ChannelManager::GetChannel(StripeID id) const {
    return GetChannel(id.GetMode(), id.GetIndex());
}

bool ChannelManager::ChannelExists(StripeID id) const {
    return GetChannel(id) != nullptr;
}

bool ChannelManager::ChannelExists(const StripeIDType& ref) {
    try {
        return ChannelExists(ref.ToStripeIDCheckExists(this, false));
    } catch (const std::exception&) {
        return false;
    }
}

Channel* ChannelManager::GetChannelByUniqueId(StripeMode mode, int uniqueId) const {
    if (mode > StripeModes::Groups) {
        return nullptr;
    }
    const ChannelList* list = GetList(mode);
    if (list == nullptr) {
        return nullptr;
    }
    for (Channel* channel : *list) {
        if (channel != nullptr && channel->GetUniqueId() == uniqueId) {
            return channel;
        }
    }
    return nullptr;
}

StripeID ChannelManager::GetChannelID(const Channel* channel) const {
    const StripeMode mode = channel->GetMode();
    if (const ChannelList* list = GetList(mode)) {
        // Most channels are where their id says (always for a song's copy).
        const int hint = channel->GetID().GetIndex();
        if (hint >= 0 && static_cast<std::size_t>(hint) < list->size() &&
            (*list)[static_cast<std::size_t>(hint)] == channel) {
            return StripeID(mode, hint);
        }
        for (std::size_t i = 0; i < list->size(); ++i) {
            if ((*list)[i] == channel) {
                return StripeID(mode, static_cast<int>(i));
            }
        }
    }
    return StripeID(mode, 0);
}

void ChannelManager::CalculateNameClonedTrack(const StripeID& id) {
    if (Channel* channel = GetChannel(id)) {
        channel->SetName(ChannelNameIncrementerNs::ChannelNameIncrementer(channel->GetName()).Run());
    }
}

int ChannelManager::GetOrderLastSelectedChannel() {
    int last = -999;
    Quendra::Model::IteratorPtr<StripeID> selected(Song::CurrentView()->GetSelectedTracks(true));
    for (; !selected->IsDone(); selected->Next()) {
        const StripeID id = selected->CurrentItem();
        if (id.GetMode() == StripeModes::Tracks) {
            last = std::max(last, id.GetIndex());
        }
    }
    return last;
}

int ChannelManager::MoveBottomChannelAfterSelected() {
    const int last = static_cast<int>(ChannelCount(StripeModes::Tracks)) - 1;
    if (!moveNewChannelAfterSelected) {
        moveNewChannelAfterSelected = true;
        return last;
    }
    const int selected = GetOrderLastSelectedChannel();
    if (selected >= 0 && selected + 1 < last) {
        if (auto* properties = Quendra::engine::GetEngineProperties()) {
            properties->MoveTrack(Quendra::SongManager::GetCheckIfNull(), last, selected + 1, true);
        }
        return selected + 1;
    }
    return last;
}

namespace ChannelNameIncrementerNs {

std::string ChannelNameIncrementer::Run() const {
    if (name_.empty()) {
        return {};
    }
    return CalculateNewName(name_, ReadCloneNumberFromText(name_));
}

std::string::size_type ChannelNameIncrementer::GetCloneNumberPositionFromText(const std::string& text) {
    const auto found = text.rfind(separator);
    return found == std::string::npos ? std::string::npos : found + std::char_traits<char>::length(separator);
}

bool ChannelNameIncrementer::IsNumber(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

int ChannelNameIncrementer::ReadCloneNumberFromText(const std::string& text) {
    if (text.empty()) {
        return -999;
    }
    const auto position = GetCloneNumberPositionFromText(text);
    const std::string tail = position == std::string::npos ? std::string() : text.substr(position);
    if (!IsNumber(tail)) {
        return -999;
    }
    try {
        return std::stoi(tail, nullptr, 10);
    } catch (const std::invalid_argument&) {
        return -999;
    } catch (const std::out_of_range&) {
        return -999;
    }
}

std::string ChannelNameIncrementer::CalculateNewName(const std::string& name, int number) {
    // The largest clone number has no successor: it counts as no number.
    if (number == -999 || number == std::numeric_limits<int>::max()) {
        return name + separator + "1";
    }
    const auto position = GetCloneNumberPositionFromText(name);
    return name.substr(0, position) + std::to_string(number + 1);
}

} // namespace ChannelNameIncrementerNs
