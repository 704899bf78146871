// The song's questions about its channels' parts: its length, where a
// channel plays, finding and checking part addresses, and deleting parts
// through the host's deleter.

#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"
#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/SongModel/ChannelDeleter.h"
#include "QuendraCore/SongModel/ChannelManager.h"
#include "QuendraCore/SongModel/Song.h"
#include "QuendraCore/SongModel/TrackParts.h"
#include "QuendraCore/TrackContent/TrackItemComposite.h"
#include "QuendraCore/Undo/SongTrackSelection.h"

#include <memory>

#include <algorithm>
#include <functional>

namespace {

void ForEachPlayingChannel(ChannelManager& manager, const std::function<void(Channel*)>& visit) {
    for (StripeMode mode = 0; mode <= 3; ++mode) {
        ChannelManager::ChannelList* list = manager.GetList(mode);
        for (Channel* channel : list != nullptr ? *list : ChannelManager::ChannelList()) {
            if (channel != nullptr && !(mode == StripeModes::Masters && !channel->IsEnabled())) {
                visit(channel);
            }
        }
    }
}

} // namespace

TimeUnit Song::GetSongLength() {
    TimeUnit length = 0;
    ChannelManager::ChannelList* tracks = channelManager.GetList(StripeModes::Tracks);
    for (Channel* track : tracks != nullptr ? *tracks : ChannelManager::ChannelList()) {
        if (track != nullptr) {
            length = std::max(length, track->GetTrackLength());
        }
    }
    return length;
}

TimeUnitSpan Song::GetChannelPlayingSpan(Channel* channel) {
    // Outputs of a damaged song may form a loop: the walk stops at a depth
    // no real routing reaches.
    static thread_local int depth = 0;
    struct Depth {
        Depth() { ++depth; }
        ~Depth() { --depth; }
    } guard;
    if (channel == nullptr || depth > 64) {
        return TimeUnitSpan(0, 0);
    }
    const StripeMode mode = channel->GetID().GetMode();
    if (mode == StripeModes::Tracks) {
        return TimeUnitSpan(channel->GetTrackActualBegin(), channel->GetTrackLength() - 1);
    }
    const TimeUnit songLength = GetSongLength();
    if (mode == StripeModes::Aux) {
        return TimeUnitSpan(0, songLength);
    }
    TimeUnit start = songLength;
    TimeUnit end = 0;
    const StripeIDType me = channel->GetIDType();
    ForEachPlayingChannel(channelManager, [&](Channel* other) {
        if (other != channel && other->GetOutputChannelID().target == me) {
            const TimeUnitSpan span = GetChannelPlayingSpan(other);
            start = std::min(start, span.start);
            end = std::max(end, span.end);
        }
    });
    return TimeUnitSpan(std::min(start, end), end);
}

ChannelPart Song::GetChannelPartByTrackItemUniqueId(int id) {
    if (id < 0) {
        return ChannelPart::Invalid;
    }
    for (Channel* track : *channelManager.GetList(StripeModes::Tracks)) {
        TrackItemComposite* parts = track != nullptr ? track->GetParts() : nullptr;
        for (int i = 0; parts != nullptr && i < parts->GetItemCount(); ++i) {
            TrackItemPart* part = parts->GetItem(i) != nullptr ? parts->GetItem(i)->GetWavefile() : nullptr;
            if (part != nullptr && part->GetUniqueId() == id) {
                return ChannelPart(i, track->GetID(), -1);
            }
        }
    }
    return ChannelPart::Invalid;
}

bool Song::CheckPartExists(const ChannelPart& address) {
    if (address.part < 0) {
        return false;
    }
    Channel* channel = channelManager.GetChannel(address.channel);
    return channel != nullptr && address.part < TrackPartsChannel(channel).Count();
}

void Song::CheckPartsNeedResample() {
    for (StripeMode mode = 0; mode <= StripeModes::Groups; ++mode) {
        ChannelManager::ChannelList* list = channelManager.GetList(mode);
        for (Channel* channel : list != nullptr ? *list : ChannelManager::ChannelList()) {
            if (channel == nullptr) {
                continue;
            }
            Quendra::Model::IteratorPtr<TrackItemPart*> parts(channel->GetWavefiles(Channel::NormalItems));
            for (parts->First(); !parts->IsDone(); parts->Next()) {
                if (parts->CurrentItem()->IsAudio()) {
                    parts->CurrentItem()->CheckNeedResample(false);
                }
            }
            if (channel->IsFrozen() && channel->GetFrozenParts() != nullptr) {
                Quendra::Model::IteratorPtr<TrackItemPart*> frozen(
                    channel->GetWavefiles(Channel::FrozenItems));
                for (frozen->First(); !frozen->IsDone(); frozen->Next()) {
                    frozen->CurrentItem()->CheckNeedResample(false);
                }
            }
        }
    }
}

namespace {

std::unique_ptr<ChannelDeleter> MakeDeleter(int a, int b) {
    auto* facade = Quendra::engine::GetRefactoringFacade();
    return std::unique_ptr<ChannelDeleter>(facade != nullptr ? facade->CreateChannelDeleterSong(a, b)
                                                             : nullptr);
}

} // namespace

void Song::OnDeletePartsStatic(ChannelManager* manager, Quendra::Model::Iterator<ChannelPart>* parts,
                               bool undoable) {
    if (std::unique_ptr<ChannelDeleter> deleter = MakeDeleter(undoable ? 0 : 1, 0)) {
        deleter->DeleteParts(manager, parts);
    }
}

void Song::DeleteParts(Quendra::Model::Iterator<ChannelPart>* parts, bool undoable) {
    OnDeletePartsStatic(&channelManager, parts, undoable);
}

void Song::DeleteSelectedParts() {
    Quendra::Model::IteratorPtr<ChannelPart> parts(CurrentView()->GetSelectedParts());
    DeleteParts(parts.get(), true);
}

void Song::DeleteSelectedParts(int a, int b) {
    if (std::unique_ptr<ChannelDeleter> deleter = MakeDeleter(a, b)) {
        Quendra::Model::IteratorPtr<ChannelPart> parts(CurrentView()->GetSelectedParts());
        deleter->DeleteParts(&channelManager, parts.get());
    }
}

void Song::DeleteSelectedTracks(int a, int b) {
    if (std::unique_ptr<ChannelDeleter> deleter = MakeDeleter(a, b)) {
        Quendra::Model::IteratorPtr<StripeID> tracks(CurrentView()->GetSelectedTracks(false));
        deleter->DeleteParts(&channelManager, tracks.get());
    }
}

void Song::DeleteSelectedPartsOrTracks() {
    SongTrackSelection* view = CurrentView();
    if (!view->IsAnyPartSelected()) {
        Quendra::Model::IteratorPtr<StripeID> tracks(view->GetSelectedTracks(true));
        tracks->First();
        if (!tracks->IsDone()) {
            if (std::unique_ptr<ChannelDeleter> deleter = MakeDeleter(0, 0)) {
                deleter->DeleteParts(&channelManager, tracks.get());
            }
        }
    }
    if (view->IsAnyPartSelected()) {
        DeleteSelectedParts();
    }
}
