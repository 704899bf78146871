#include "QuendraCore/Undo/SongTrackSelection.h"

#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"
#include "QuendraCore/Mixing/EditingEngine.h"
#include "QuendraCore/Mixing/StreamingSpeed.h"
#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/SongModel/ChannelIterators.h"
#include "QuendraCore/SongModel/ChannelManager.h"
#include "QuendraCore/SongModel/Song.h"
#include "QuendraCore/SongModel/SongManager.h"
#include "QuendraCore/SongModel/TrackParts.h"
#include "QuendraCore/TrackContent/TrackItem.h"

#include <algorithm>

namespace {

constexpr StripeMode kNoMode = 0xFFFF;

// The song parts and channels are looked up in.
Song* EditedSong() {
    auto* client = Quendra::engine::GetEngineClient();
    Song* song = client ? client->GetCurrentEditingSong() : nullptr;
    return song ? song : Quendra::SongManager::GetCheckIfNull();
}

// The song counts and conversions use.
Song* ThreadSong() {
    return Quendra::SongManager::GetCheckIfNull();
}

Channel* EditedChannel(StripeID id) {
    Song* song = EditedSong();
    return song ? song->GetChannelManager()->GetChannel(id) : nullptr;
}

int TrackCount(Song* song) {
    return song ? song->tracce() : 0;
}

StripeIDType ToType(StripeID id) {
    Song* song = ThreadSong();
    return song ? StripeID::ToStripeIDType(id, song->GetChannelManager(), false) : StripeIDType::Invalid;
}

bool Wild(StripeID a, StripeID b) {
    if (a.GetMode() == b.GetMode()) {
        return a.GetIndex() == b.GetIndex() || a.GetIndex() == -1 || b.GetIndex() == -1;
    }
    return a.GetMode() == StripeModes::Any || b.GetMode() == StripeModes::Any;
}

bool ShortcutKeyHeld() {
    auto* facade = Quendra::engine::GetRefactoringFacade();
    return facade != nullptr && facade->IsShortcutKeyPressed();
}

int TrackIndexOf(StripeID id) {
    return id.GetMode() == StripeModes::Tracks ? id.GetIndex() : -1;
}

template <typename T, typename Container>
Quendra::Model::Iterator<T>* ListIterator(const Container& items) {
    return new Quendra::Model::ContainerIterator<T>(std::list<T>(items.begin(), items.end()));
}

} // namespace

namespace ChannelsIteratorFactory {
Quendra::Model::Iterator<StripeID>* GetChannelsIterator(StripeMode mode, ChannelManager* manager) {
    switch (mode) {
    case StripeModes::Tracks:
        return new ChannelsIteratorTrack(manager);
    case StripeModes::Masters:
        return new ChannelsIteratorMaster(manager);
    case StripeModes::Aux:
        return new ChannelsIteratorAux(manager);
    case StripeModes::Groups:
        return new ChannelsIteratorGroupRoot(manager);
    case StripeModes::Any:
        return new ChannelsIterator(manager, true);
    default:
        return nullptr;
    }
}
} // namespace ChannelsIteratorFactory

SongTrackSelection* Song::CurrentView() {
    static SongTrackSelection selection;
    return &selection;
}

SongTrackSelection::SongTrackSelection()
    : selected_(std::make_unique<std::set<StripeID>>()),
      timeSelection_(std::make_unique<Quendra::TimeSelection>()) {
    if (auto* facade = Quendra::engine::GetRefactoringFacade()) {
        facade->SaveLoadRegisterOnNewProject(this);
    }
}

SongTrackSelection::~SongTrackSelection() = default;

void SongTrackSelection::OnNewProject() {
    ClearTrackSelection();
    ClearPartSelection();
    SetTracciacorrente(kNoChannel);
}

void SongTrackSelection::ResetSelection() {
    OnNewProject();
    singleSelection_ = false;
}

void SongTrackSelection::ClearSelection() {
    ClearTrackSelection();
    ClearPartSelection();
}

void SongTrackSelection::ClearTrackSelection() {
    if (!selected_->empty()) {
        selected_->clear();
        OnChannelSelectionChanged(StripeIDType::Invalid);
    }
}

void SongTrackSelection::ClearSelectedParts() {
    Song* song = EditedSong();
    for (int t = 0; t < TrackCount(song); ++t) {
        SelectionParts::VisitSelectableParts(song->GetChannelManager()->GetChannel(StripeModes::Tracks, t),
                                             [](int, int, bool& selected) { selected = false; });
    }
}

void SongTrackSelection::ClearPartSelection() {
    ClearSelectedParts();
    OnCurrentPartChanged(ChannelPart{});
}

bool SongTrackSelection::ResetSelectedChannelsIfNotValid() {
    Song* song = ThreadSong();
    if (song == nullptr) {
        return false;
    }
    for (const StripeID& id : *selected_) {
        if (!song->GetChannelManager()->ChannelExists(id)) {
            ResetSelection();
            return true;
        }
    }
    return false;
}

void SongTrackSelection::SanityCheck() {
    ResetSelectedChannelsIfNotValid();
    Song* song = ThreadSong();
    if (song == nullptr || song->GetChannelManager()->ChannelCount(StripeModes::Groups) != 0) {
        return;
    }
    const int tracks = TrackCount(song);
    if (currentTrack_ >= tracks) {
        SetTracciacorrente(tracks > 0 ? tracks - 1 : -1);
    }
}

// ------------------------------------------------------------ current

void SongTrackSelection::SetTracciacorrente(StripeID id) {
    if (id.GetMode() == kNoMode) {
        const StripeID previous = currentChannel_;
        currentTrack_ = -1;
        currentChannel_ = id;
        const bool same = previous.GetMode() == kNoMode && previous.GetIndex() == id.GetIndex();
        if (!same && !quiet_) {
            OnCurrentChannelChanged(StripeIDType::Invalid);
        }
        return;
    }
    const int previousTrack = currentTrack_;
    const StripeID previous = currentChannel_;
    currentTrack_ = TrackIndexOf(id);
    currentChannel_ = id;
    if (Wild(id, previous)) {
        return;
    }
    OnChannelSelectionChanged(previousTrack == -1 ? StripeIDType::Invalid : ToType(previous));
    if (!quiet_) {
        OnCurrentChannelChanged(ToType(id));
    }
}

void SongTrackSelection::SetTracciacorrente(int track) {
    SetTracciacorrente(track == -1 ? kNoChannel : StripeID(StripeModes::Tracks, track));
}

StripeIDType SongTrackSelection::GetSelectedTrackID() {
    Song* song = ThreadSong();
    const int track = GetSelectedTrack();
    if (song == nullptr || track >= TrackCount(song)) {
        return StripeIDType::Invalid;
    }
    return StripeID::ToStripeIDType(StripeID(StripeModes::Tracks, track), song->GetChannelManager(), false);
}

StripeIDType SongTrackSelection::GetSelectedChannel() {
    if (currentTrack_ != -1) {
        return GetSelectedTrackID();
    }
    Song* song = ThreadSong();
    if (song != nullptr && currentChannel_.CheckExists(song->GetChannelManager())) {
        return ToType(currentChannel_);
    }
    if (!selected_->empty()) {
        return ToType(*selected_->begin());
    }
    return ToType(StripeID(StripeModes::Masters, 0));
}

void SongTrackSelection::OnChannelSelectedWrapper(const StripeID& id) {
    OnCurrentChannelChanged(ToType(id));
}

// ------------------------------------------------------------ channels

void SongTrackSelection::SelectTrack(int track, bool exclusive) {
    if (exclusive) {
        ClearTrackSelection();
    }
    if (track >= 0) {
        selected_->insert(StripeID(StripeModes::Tracks, track));
    }
    SetTracciacorrente(track);
    singleSelection_ = selected_->size() < 2;
}

void SongTrackSelection::SelectTrack(int track, bool selectAllParts, bool add) {
    SelectTrackInternal(add, StripeID(StripeModes::Tracks, track), selectAllParts, -1);
}

void SongTrackSelection::SelectChannel(StripeID id, bool selectAllParts, bool add) {
    SelectTrackInternal(add, id, selectAllParts, -1);
}

void SongTrackSelection::SelectTrackInternal(bool add, StripeID id, bool selectAllParts, int part) {
    if (!add) {
        const bool shortcut = ShortcutKeyHeld();
        if (!shortcut && selected_->count(id) == 0) {
            if (part == -1 ||
                !IsPartSelected(ChannelPart{part, StripeID(StripeModes::Tracks, TrackIndexOf(id)), -1})) {
                ClearTrackSelection();
                ClearPartSelection();
            }
        } else if (shortcut && IsChannelSelected(id, false)) {
            DeSelectChannel(id);
            return;
        }
    }
    SetTracciacorrente(id);
    Channel* channel = EditedChannel(id);
    if (channel == nullptr) {
        return;
    }
    const int parts = SelectionParts::CountCurrentParts(channel);
    if (id.GetMode() == StripeModes::Tracks) {
        SelectPart(std::min(currentPart_, parts < 2 ? 0 : parts - 1), currentPartLane_);
    }
    if (selectAllParts) {
        for (int i = 0; i < parts; ++i) {
            AddSelectedPart(ChannelPart{i, id, -1});
        }
    }
    selected_->insert(id);
    OnChannelSelected();
}

void SongTrackSelection::SelectAll() {
    ResetSelection();
    const int tracks = TrackCount(EditedSong());
    for (int t = 0; t < tracks; ++t) {
        SelectTrackInternal(true, StripeID(StripeModes::Tracks, t), true, -1);
    }
}

void SongTrackSelection::DeSelectTrack(int track) {
    DeSelectChannel(StripeID(StripeModes::Tracks, track));
}

void SongTrackSelection::DeSelectChannel(StripeID id) {
    if (id.GetMode() == StripeModes::Tracks) {
        SelectionParts::VisitSelectableParts(EditedChannel(id),
                                             [](int, int, bool& selected) { selected = false; });
    }
    selected_->erase(id);
    if (Wild(id, currentChannel_)) {
        if (!selected_->empty()) {
            SetTracciacorrente(*selected_->begin());
        } else {
            currentTrack_ = -1;
            currentChannel_ = kNoChannel;
        }
    }
    OnChannelSelectionChanged(ToType(id));
}

void SongTrackSelection::SelectChannelClicked(StripeID id, bool range, const std::vector<StripeID>& order,
                                              std::function<void(StripeID, bool)> select) {
    if (range) {
        for (const StripeID& channel : ChannelsBetween(order, currentChannel_, id)) {
            if (!Wild(channel, id) && !IsChannelSelected(channel, false)) {
                select(channel, true);
            }
        }
        select(id, true);
        return;
    }
    if (!ShortcutKeyHeld()) {
        select(id, false);
    } else if (IsChannelSelected(id, false)) {
        DeSelectChannel(id);
    } else {
        select(id, true);
    }
}

std::vector<StripeID> SongTrackSelection::ChannelsBetween(const std::vector<StripeID>& order, StripeID a,
                                                          StripeID b) {
    auto find = [&](StripeID id) {
        return std::find_if(order.begin(), order.end(),
                            [&](const StripeID& entry) { return Wild(entry, id); });
    };
    auto first = find(a);
    auto second = find(b);
    if (first == order.end() || second == order.end()) {
        return {};
    }
    if (second < first) {
        std::swap(first, second);
    }
    return std::vector<StripeID>(first, second + 1);
}

bool SongTrackSelection::IsChannelSelected(StripeID id, bool countParts) {
    if (Wild(id, currentChannel_) || selected_->count(id) != 0) {
        return true;
    }
    return countParts && id.GetMode() == StripeModes::Tracks && IsTrackSelected(id.GetIndex());
}

bool SongTrackSelection::IsTrackSelected(int track) {
    for (const SelectedPart& part : DoGetSelectedParts()) {
        if (part.track == track) {
            return true;
        }
    }
    return selected_->count(StripeID(StripeModes::Tracks, track)) != 0;
}

bool SongTrackSelection::IsTrackSelectedAlsoSingle(int track) {
    return IsTrackSelected(track) || track == GetSelectedTrack();
}

bool SongTrackSelection::IsAnyTrackSelected() {
    Quendra::Model::IteratorPtr<StripeID> tracks(GetSelectedTracks(false));
    return !tracks->IsDone();
}

Quendra::Model::Iterator<StripeID>* SongTrackSelection::GetSelectedTracks(bool leaveOutParts) {
    SanityCheck();
    std::set<StripeID> result = *selected_;
    if (!leaveOutParts) {
        for (const SelectedPart& part : DoGetSelectedParts()) {
            result.insert(StripeID(StripeModes::Tracks, part.track));
        }
        if (result.empty() && currentTrack_ >= 0 && currentTrack_ < TrackCount(ThreadSong())) {
            // Asking makes the current track selected.
            const StripeID current(StripeModes::Tracks, currentTrack_);
            result.insert(current);
            selected_->insert(current);
        }
    }
    return ListIterator<StripeID>(result);
}

Quendra::Model::Iterator<StripeID>* SongTrackSelection::GetSelectedTracksEx(bool allWhenMultiple) {
    if (singleSelection_) {
        return GetSelectedTracks(false);
    }
    std::vector<StripeID> tracks;
    if (allWhenMultiple) {
        Song* song = ThreadSong();
        if (song != nullptr) {
            Quendra::Model::IteratorPtr<StripeID> all(
                ChannelsIteratorFactory::GetChannelsIterator(StripeModes::Tracks, song->GetChannelManager()));
            for (; !all->IsDone(); all->Next()) {
                tracks.push_back(all->CurrentItem());
            }
        }
    }
    return ListIterator<StripeID>(tracks);
}

std::vector<StripeID> SongTrackSelection::GetChannelsForGroupEdit(StripeID id) const {
    if (selected_->count(id) != 0) {
        return std::vector<StripeID>(selected_->begin(), selected_->end());
    }
    return {id};
}

// ------------------------------------------------------------ parts

std::vector<SongTrackSelection::SelectedPart> SongTrackSelection::DoGetSelectedParts() {
    std::vector<SelectedPart> parts;
    Song* song = EditedSong();
    for (int t = 0; t < TrackCount(song); ++t) {
        SelectionParts::VisitSelectableParts(song->GetChannelManager()->GetChannel(StripeModes::Tracks, t),
                                             [&](int part, int lane, bool& selected) {
                                                 if (selected) {
                                                     parts.push_back({t, part, lane});
                                                 }
                                             });
    }
    return parts;
}

Quendra::Model::Iterator<ChannelPart>* SongTrackSelection::GetSelectedParts() {
    std::vector<ChannelPart> parts;
    for (const SelectedPart& part : DoGetSelectedParts()) {
        parts.push_back(ChannelPart{part.part, StripeID(StripeModes::Tracks, part.track), -1});
    }
    return ListIterator<ChannelPart>(parts);
}

void SongTrackSelection::AddSelectedPart(ChannelPart part) {
    SelectionParts::SetPartSelected(EditedSong(), part, true);
}

void SongTrackSelection::RemoveSelectedPart(ChannelPart part) {
    SelectionParts::SetPartSelected(EditedSong(), part, false);
}

void SongTrackSelection::SelectedSinglePart(const ChannelPart& part) {
    ClearTrackSelection();
    ClearPartSelection();
    AddSelectedPart(part);
}

bool SongTrackSelection::IsPartSelected(ChannelPart part) {
    for (const SelectedPart& selected : DoGetSelectedParts()) {
        if (selected.track == part.channel.GetIndex() && selected.part == part.part) {
            return true;
        }
    }
    return false;
}

bool SongTrackSelection::IsAnyPartSelected() {
    return !DoGetSelectedParts().empty();
}

void SongTrackSelection::SelectPart(int part, int lane) {
    const StripeID track(StripeModes::Tracks, GetSelectedTrack());
    Channel* channel = GetSelectedTrackID().IsValid() ? EditedChannel(track) : nullptr;
    if (channel != nullptr && part >= 0 && part < SelectionParts::CountCurrentParts(channel)) {
        currentPart_ = part;
        currentPartLane_ = lane;
        SelectionParts::SetPartSelected(EditedSong(), ChannelPart{part, track, lane}, true);
    } else {
        currentPart_ = -1;
        currentPartLane_ = -1;
    }
    OnCurrentPartChanged(GetSelectedPart());
}

ChannelPart SongTrackSelection::GetSelectedPart() const {
    return ChannelPart{currentPart_, StripeID(StripeModes::Tracks, GetSelectedTrack()), currentPartLane_};
}

void SongTrackSelection::SelectTrackAndPart(int track, int part, int lane, bool exclusive, bool add,
                                            bool keepWhenNoTrack) {
    if (exclusive && add) {
        return;
    }
    if (track < 0) {
        if (!keepWhenNoTrack) {
            ResetSelection();
            OnTrackAndPartSelected();
        }
        return;
    }
    SanityCheck();
    const bool trackWasSelected = IsTrackSelected(track);
    const ChannelPart address{part, StripeID(StripeModes::Tracks, track), lane};
    if (add || keepWhenNoTrack) {
        if (exclusive) {
            ClearPartSelection();
        }
    } else if (exclusive || !IsPartSelected(address)) {
        ClearPartSelection();
    }
    const bool exclusiveTrack = add ? exclusive : (exclusive || !trackWasSelected || part < 0);
    SelectTrack(track, exclusiveTrack);
    SelectPart(part, lane);
    OnTrackAndPartSelected();
}

void SongTrackSelection::SelectTrackAndPart(const ChannelPart& part, bool exclusive, bool add) {
    if (part.channel.GetMode() == StripeModes::Tracks) {
        SelectTrackAndPart(part.channel.GetIndex(), part.part, part.lane, exclusive, add, false);
    }
}

void SongTrackSelection::SelectTrackAndPart(const StripeID& id, int part, int lane, bool exclusive,
                                            bool add) {
    if (id.GetMode() == StripeModes::Tracks) {
        SelectTrackAndPart(id.GetIndex(), part, lane, exclusive, add, false);
    }
}

void SongTrackSelection::VisitSelectedParts(SelectedPartsMode mode, std::function<bool(ChannelPart)> visit) {
    Song* song = EditedSong();
    Quendra::Model::IteratorPtr<ChannelPart> parts(GetSelectedParts());
    for (; !parts->IsDone(); parts->Next()) {
        const ChannelPart part = parts->CurrentItem();
        const int kind = SelectionParts::PartKind(song, part);
        if (kind < 0) {
            return;
        }
        if ((mode == SelectedPartsMode::Audio && kind != 1) ||
            (mode == SelectedPartsMode::Pianoroll && kind != 2)) {
            continue;
        }
        if (!visit(part)) {
            return;
        }
    }
}

// ------------------------------------------------------------ parts to process

Quendra::Model::Iterator<Quendra::PartToProcess>*
SongTrackSelection::GetSelectedPartsWithSpan(TimeUnitSpan span, bool includeUntouched) {
    std::list<Quendra::PartToProcess> list;
    if (!span.IsVoid() && span.start != span.end) {
        Song* song = ThreadSong();
        Quendra::Model::IteratorPtr<StripeID> tracks(GetSelectedTracksEx(true));
        for (; song != nullptr && !tracks->IsDone(); tracks->Next()) {
            GetSelectedPartsWithSpan(song->GetChannelManager()->GetChannel(tracks->CurrentItem()), list, span,
                                     includeUntouched);
        }
        if (!list.empty()) {
            return new Quendra::Model::ContainerIterator<Quendra::PartToProcess>(std::move(list));
        }
    }
    Quendra::Model::IteratorPtr<ChannelPart> parts(GetSelectedParts());
    for (; !parts->IsDone(); parts->Next()) {
        list.push_back(Quendra::PartToProcess{parts->CurrentItem(), TimeUnitSpan()});
    }
    return new Quendra::Model::ContainerIterator<Quendra::PartToProcess>(std::move(list));
}

void SongTrackSelection::GetSelectedPartsWithSpan(Channel* channel, std::list<Quendra::PartToProcess>& list,
                                                  TimeUnitSpan span, bool includeUntouched) {
    if (channel == nullptr) {
        return;
    }
    TimeUnitSpan channelSpan = SelectionParts::ChannelPlayingSpan(ThreadSong(), channel);
    DoAddSelectedParts(span, channelSpan, channel, list, includeUntouched);
}

void SongTrackSelection::DoAddSelectedParts(TimeUnitSpan& span, TimeUnitSpan& channelSpan, Channel* channel,
                                            std::list<Quendra::PartToProcess>& list, bool includeUntouched) {
    if (channel == nullptr) {
        return;
    }
    if (span.Intersects(channelSpan)) {
        if (span.IsVoid() || span.start == span.end) {
            return;
        }
        const double speed = SelectionParts::ChannelSpeed(channel);
        const StripeID id = channel->GetID();
        SelectionParts::VisitPartSpans(channel, [&](int part, int lane, TimeUnitSpan partSpan) {
            if (speed != 1.0) {
                partSpan.start = static_cast<TimeUnit>(static_cast<double>(partSpan.start) / speed);
                partSpan.end = static_cast<TimeUnit>(static_cast<double>(partSpan.end) / speed);
            }
            if (partSpan.Intersects(span)) {
                list.push_back(
                    Quendra::PartToProcess{ChannelPart{part, id, lane}, partSpan.Intersection(span)});
            }
        });
    } else if (includeUntouched) {
        list.push_back(Quendra::PartToProcess{ChannelPart{-1, channel->GetID(), -1}, TimeUnitSpan()});
    }
}

Quendra::Model::Iterator<ChannelPart>* SongTrackSelection::GetSelectedParts(TimeUnitSpan span,
                                                                            bool includeUntouched) {
    std::vector<ChannelPart> parts;
    Quendra::Model::IteratorPtr<Quendra::PartToProcess> all(GetSelectedPartsWithSpan(span, includeUntouched));
    for (; !all->IsDone(); all->Next()) {
        parts.push_back(all->CurrentItem().part);
    }
    return ListIterator<ChannelPart>(parts);
}

std::vector<Quendra::PartToProcess> SongTrackSelection::GetSelectedPartsWithSpan() {
    std::vector<Quendra::PartToProcess> result;
    Quendra::Model::IteratorPtr<Quendra::PartToProcess> all(
        GetSelectedPartsWithSpan(timeSelection_->GetSpan(), true));
    for (; !all->IsDone(); all->Next()) {
        result.push_back(all->CurrentItem());
    }
    return result;
}

// ------------------------------------------------------------ restore guard

AutoRestoreSongTrackSelection::AutoRestoreSongTrackSelection() {
    Quendra::Model::IteratorPtr<StripeID> tracks(Song::CurrentView()->GetSelectedTracks(false));
    for (; !tracks->IsDone(); tracks->Next()) {
        channels_.push_back(tracks->CurrentItem());
    }
}

AutoRestoreSongTrackSelection::~AutoRestoreSongTrackSelection() {
    // The first channel replaces the selection, the others join it: a click
    // on each would leave only the last one selected.
    bool add = false;
    for (const StripeID& id : channels_) {
        Song::CurrentView()->SelectTrackInternal(add, id, false, -1);
        add = true;
    }
}

// ------------------------------------------------------------ part seams

namespace SelectionParts {

namespace {

TrackItem* PartAt(Song* song, const ChannelPart& address) {
    Channel* channel = song != nullptr ? song->GetChannelManager()->GetChannel(address.channel) : nullptr;
    return channel != nullptr && address.part >= 0 ? channel->GetPart(address) : nullptr;
}

} // namespace

int CountCurrentParts(Channel* channel) {
    return channel != nullptr ? TrackPartsChannel(channel).Count() : 0;
}

void VisitSelectableParts(Channel* channel, const std::function<void(int, int, bool&)>& visit) {
    VisitChannelSelectableParts(channel, [&visit](TrackItem* item, ChannelPart address) {
        bool selected = item->IsSelected();
        visit(address.part, address.lane, selected);
        item->SetSelected(selected);
    });
}

bool SetPartSelected(Song* song, const ChannelPart& part, bool selected) {
    TrackItem* item = PartAt(song, part);
    if (item == nullptr) {
        return false;
    }
    item->SetSelected(selected);
    return item->IsSelected();
}

int PartKind(Song* song, const ChannelPart& part) {
    TrackItem* item = PartAt(song, part);
    if (item == nullptr) {
        return -1;
    }
    TrackItemPart* content = item->GetWavefile();
    if (content != nullptr && content->IsAudio()) {
        return 1;
    }
    return content != nullptr && content->IsPianoRoll() ? 2 : 0;
}

TimeUnitSpan ChannelPlayingSpan(Song* song, Channel* channel) {
    if (song == nullptr || channel == nullptr) {
        // From the start to one sample before it: nothing plays.
        return TimeUnitSpan(0, -1, false);
    }
    return song->GetChannelPlayingSpan(channel);
}

void VisitPartSpans(Channel* channel, const std::function<void(int, int, TimeUnitSpan)>& visit) {
    VisitChannelSelectableParts(channel, [&visit](TrackItem* item, ChannelPart address) {
        TrackItemPart* part = item->GetWavefile();
        visit(address.part, address.lane, (part != nullptr ? part : item)->GetSpanWithSpeed());
    });
}

double ChannelSpeed(Channel* channel) {
    return channel != nullptr ? channel->GetSpeedAndDirection().GetCookedSpeed() : 1.0;
}

} // namespace SelectionParts
