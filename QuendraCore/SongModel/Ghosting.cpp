// Ghost ids and the repair of ghost links.

#include "QuendraCore/SongModel/Ghosting.h"
#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/SongModel/ChannelManager.h"
#include "QuendraCore/TrackContent/TrackItem.h"

#include <atomic>
#include <functional>

namespace Quendra::Ghosting {

namespace {

std::atomic<int> ghostingIdCounter{100};

// Calls `visit` for the parts of every track, in track order, until it
// returns true; true when it did.
bool VisitTrackParts(ChannelManager* manager, const std::function<bool(TrackItemPart*)>& visit) {
    ChannelManager::ChannelList* tracks =
        manager != nullptr ? manager->GetList(StripeModes::Tracks) : nullptr;
    if (tracks == nullptr) {
        return false;
    }
    for (Channel* channel : *tracks) {
        if (channel == nullptr) {
            continue;
        }
        Quendra::Model::IteratorPtr<TrackItemPart*> it(channel->GetWavefiles(Channel::AllItems));
        for (it->First(); !it->IsDone(); it->Next()) {
            if (visit(it->CurrentItem())) {
                return true;
            }
        }
    }
    return false;
}

bool AnyTargetOf(ChannelManager* manager, int id) {
    return VisitTrackParts(manager, [id](TrackItemPart* part) { return part->GetGhostTargetId() == id; });
}

} // namespace

TrackItemPart* FindPartMatchingId(ChannelManager* manager, int id) {
    TrackItemPart* match = nullptr;
    VisitTrackParts(manager, [id, &match](TrackItemPart* part) {
        if (part->GetGhostSourceId() == id) {
            match = part;
            return true;
        }
        return false;
    });
    return match;
}

int GetNewGhostingId(ChannelManager* manager) {
    int id = ++ghostingIdCounter;
    while (FindPartMatchingId(manager, id) != nullptr) {
        id = ++ghostingIdCounter;
    }
    return id;
}

TrackItemPart* FixGhostSource(ChannelManager* manager, int id) {
    if (AnyTargetOf(manager, id)) {
        return nullptr;
    }
    TrackItemPart* source = FindPartMatchingId(manager, id);
    if (source != nullptr) {
        source->SetGhostSourceId(-1);
    }
    return source;
}

TrackItemPart* FixGhostTargetsForSourceId(ChannelManager* manager, int id) {
    VisitTrackParts(manager, [id](TrackItemPart* part) {
        if (part->GetGhostTargetId() != id) {
            return false;
        }
        part->SetGhostTargetId(-1);
        part->SetGhostSourceId(id);
        return true;
    });
    return FixGhostSource(manager, id);
}

} // namespace Quendra::Ghosting
