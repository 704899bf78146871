#include "QuendraCore/SongModel/TrackParts.h"

#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"
#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/SongModel/ChannelManager.h"
#include "QuendraCore/SongModel/Notification.h"
#include "QuendraCore/TrackContent/TrackItemComposite.h"

#include <algorithm>
#include <cctype>
#include <memory>

const ChannelPart ChannelPart::Invalid = ChannelPart::InvalidStatic();

bool ChannelPart::operator<(const ChannelPart& o) const {
    const StripeMode mode = channel.GetMode();
    const StripeMode otherMode = o.channel.GetMode();
    const int index = channel.GetIndex();
    const int otherIndex = o.channel.GetIndex();
    if (mode == otherMode && index != otherIndex && index != -1 && otherIndex != -1) {
        return index < otherIndex;
    }
    if (mode != otherMode && mode != StripeModes::Any && otherMode != StripeModes::Any) {
        return mode < otherMode;
    }
    if (part != o.part) {
        return part < o.part;
    }
    return lane < o.lane;
}

void ChannelPart::Serialize(BrixFiles::CFileBase* file) const {
    Quendra::WriteNestedChunk(file, 1, [this](Quendra::SerializeChunkInfo& frame) {
        channel.SerializeToFile(frame);
        frame.file->WriteData(part);
        frame.file->WriteData(lane);
    });
}

void ChannelPart::DeSerialize(BrixFiles::CFileBase* file) {
    Quendra::DeSerializeChunkInfo frame(file);
    frame.ReadHeader();
    if (std::unique_ptr<StripeID> id{StripeID::DeSerializeFromFile(frame)}) {
        channel = *id;
    }
    file->ReadData(part);
    file->ReadData(lane);
}

namespace {
class CheckTrackItemSelectedDefault : public CheckTrackItemSelected {
public:
    bool IsSelected(Channel*, int) override { return false; }
};
CheckTrackItemSelectedDefault defaultCheck;
} // namespace

CheckTrackItemSelected* TrackPartsBase::checkSelected = &defaultCheck;

int TrackPartsBase::Count() const {
    return GetParts() != nullptr ? GetParts()->GetItemCount() : 0;
}

TrackItem* TrackPartsBase::GetTrackItem(int index) const {
    return GetParts() != nullptr ? GetParts()->GetItem(index) : nullptr;
}

TimeUnit TrackPartsBase::get_offset(int index) {
    TrackItem* item = GetTrackItem(index);
    return item != nullptr ? item->GetOffset() : 0;
}

TimeUnit TrackPartsBase::get_length(int index) {
    TrackItem* item = GetTrackItem(index);
    return item != nullptr ? item->GetLength() : -1;
}

void TrackPartsBase::set_offset(int index, TimeUnit offset) {
    if (TrackItem* item = GetTrackItem(index)) {
        item->SetOffset(offset);
    }
}

tWAVEFORMATEX DefaultWaveformat() {
    if (auto* facade = Quendra::engine::GetRefactoringFacade()) {
        const tWAVEFORMATEX format = facade->GetDefaultWaveformat();
        if (format.nChannels != 0 && format.nSamplesPerSec != 0) {
            return format;
        }
    }
    // Without a host that names one: stereo 16-bit at 44.1 kHz.
    return static_cast<tWAVEFORMATEX>(MakeWaveFormat(2, 16, false, 44100));
}

tWAVEFORMATEX TrackPartsBase::get_format(int index) {
    if (TrackItem* item = GetTrackItem(index)) {
        return item->GetWaveformat();
    }
    return DefaultWaveformat();
}

bool TrackPartsBase::IsBeingRecorded(int index) const {
    TrackItem* item = GetTrackItem(index);
    return item != nullptr && item->IsBeingRecorded();
}

std::string TrackPartsBase::GetItemName(int index) const {
    TrackItem* item = GetTrackItem(index);
    return item != nullptr ? item->GetName() : std::string();
}

void TrackPartsBase::set_length(int index, TimeUnit length) {
    if (TrackItem* item = GetTrackItem(index)) {
        item->SetLength(length, true);
    }
}

void TrackPartsBase::set_start(int index, TimeUnit start) {
    if (TrackItem* item = GetTrackItem(index)) {
        item->SetIndent(start);
    }
}

TimeUnit TrackPartsBase::get_start(int index) const {
    TrackItem* item = GetTrackItem(index);
    return item != nullptr ? item->GetIndent() : 0;
}

bool TrackPartsBase::PartOverlapsWithAnyOtherPart(int index) const {
    TrackItem* item = GetTrackItem(index);
    if (item == nullptr) {
        return false;
    }
    for (TrackItem* other : GetParts()->Items()) {
        if (other != nullptr && other != item && item->Overlaps(*other)) {
            return true;
        }
    }
    return false;
}

bool TrackPartsBase::IsPartSelected(Channel* channel, int index) const {
    return checkSelected != nullptr && checkSelected->IsSelected(channel, index);
}

template <typename T>
bool TrackPartsBase::AreBackToBack(const T& a, const T& b) {
    return a.GetEndWithSpeed() + 1 == b.GetOffset();
}
template bool TrackPartsBase::AreBackToBack<TrackItem>(const TrackItem&, const TrackItem&);
template bool TrackPartsBase::AreBackToBack<TrackItemPart>(const TrackItemPart&, const TrackItemPart&);

template <>
bool TrackPartsBase::AreBackToBack<TrackItemWithSpeed>(const TrackItemWithSpeed& a,
                                                       const TrackItemWithSpeed& b) {
    return a.item != nullptr && b.item != nullptr && AreBackToBack(*a.item, *b.item);
}

bool TrackPartsBase::SameNameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool TrackPartsBase::AreLooped(const TrackItemWithSpeed& a, const TrackItemWithSpeed& b) {
    if (a.item == nullptr || b.item == nullptr) {
        return false;
    }
    const bool sameName = SameNameIgnoringCase(a.item->GetName(), b.item->GetName());
    return sameName && AreBackToBack(a, b) && a.item->GetIndent() == b.item->GetIndent() &&
           a.item->GetGroupId() != -1 && a.item->GetGroupId() == b.item->GetGroupId();
}

TrackItemComposite* TrackPartsChannel::GetParts() const {
    return channel_ != nullptr ? channel_->GetParts() : nullptr;
}

TimeUnit TrackPartsChannel::get_length(int index) {
    if (GetTrackItem(index) == nullptr) {
        return channel_ != nullptr ? channel_->GetTrackLength() : -1;
    }
    return TrackPartsBase::get_length(index);
}

void TrackPartsChannel::RemoveOverlapping() {
    TrackItemComposite* parts = GetParts();
    if (parts == nullptr) {
        return;
    }
    std::unique_ptr<TrackItemComposite> flat(
        parts->GetVersionWithoutOverlap(false, -1, nullptr, nullptr, false));
    Quendra::Model::IteratorPtr<TrackItem*> it(flat->GetIterator());
    parts->Clear();
    parts->Assign(it.get());
    flat->UnlinkPartsWithoutDeleting();
    channel_->NotifyEvent(new Quendra::ObserverEvents::MixerObserverEvent(9, 16, 0, channel_->GetID(), -1));
}

TrackPartsItems::~TrackPartsItems() {
    delete items_;
}

namespace Quendra::UI {

TrackItem* GetPartChecked(ChannelManager* manager, int track, int part) {
    Channel* channel =
        manager != nullptr ? manager->GetChannel(StripeID(StripeModes::Tracks, track)) : nullptr;
    return channel != nullptr && channel->GetParts() != nullptr ? channel->GetParts()->GetItem(part)
                                                                : nullptr;
}

TrackItem* GetPartChecked(ChannelManager* manager, const ChannelPart& address) {
    if (manager == nullptr || address.channel.GetMode() == 0xFFFF ||
        (address.part == -1 && address.lane == -1)) {
        return nullptr;
    }
    Channel* channel = manager->GetChannel(address.channel);
    TrackItem* item = channel != nullptr ? channel->GetPart(address) : nullptr;
    return item != nullptr ? item->GetWavefile() : nullptr;
}

} // namespace Quendra::UI
