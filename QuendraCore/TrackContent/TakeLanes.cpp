#include "QuendraCore/TrackContent/TakeLanes.h"

#include "QuendraCore/Mixing/EditingEngine.h"
#include "QuendraCore/SongModel/Channel.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

namespace Quendra::TakeLanes {

namespace {

using AudioLane = TrackItemLane<TrackItemPart>;
using AudioBack = TrackItemWithBackData<TrackItemPart>;
using MidiLane = TrackItemLane<TrackItemMIDI>;
using MidiBack = TrackItemWithBackData<TrackItemMIDI>;

// A working copy of a part (audio or MIDI) that remembers its position.
std::unique_ptr<TrackItemPart> MakeBack(TrackItemPart* part, std::int32_t sourceIndex) {
    if (part->GetItemMIDI() != nullptr) {
        auto back = std::make_unique<MidiBack>();
        back->CopyInfo(part);
        back->sourceIndex = sourceIndex;
        return back;
    }
    auto back = std::make_unique<AudioBack>();
    back->CopyInfo(part);
    back->sourceIndex = sourceIndex;
    return back;
}

std::int32_t SourceIndexOf(const TrackItem* item) {
    if (const auto* midi = dynamic_cast<const MidiBack*>(item)) {
        return midi->sourceIndex;
    }
    if (const auto* audio = dynamic_cast<const AudioBack*>(item)) {
        return audio->sourceIndex;
    }
    return -1;
}

double ChannelSpeed(Channel* channel) {
    const double speed = channel->GetSpeedAndDirection().cookedSpeed;
    return speed > 0.0 ? speed : 1.0;
}

TrackItemLaneBase* AsLane(TrackItem* item) {
    return item != nullptr ? item->GetLaneBase() : nullptr;
}

// Chooses the dominant sub-item of a lane item.
void DoProcessSubItems(TrackItem* item, const AppLogic::TakesManager::DominantSpans& dominant, bool collapse,
                       bool recording, const SubItemCallback& callback) {
    TrackItemLaneBase* lane = item->GetLaneBase();
    lane->SortSubitems(collapse);
    const int last = lane->GetSubItemCount() - 1;
    if (recording) {
        if (collapse && callback) {
            callback(last, item->GetSpanWithSpeed());
        }
        lane->SetDominantSubitem(last);
        if (collapse) {
            lane->DiscardNonDominantLanes();
        }
        return;
    }
    int chosen = last;
    int dominantTake = -1;
    const TimeUnitSpan span = item->GetSpanWithSpeed();
    for (const auto& [take, spans] : dominant) {
        for (const TimeUnitSpan& s : spans) {
            if (s.IncludesClosed(span)) {
                dominantTake = std::max(dominantTake, take);
            }
        }
    }
    if (dominantTake >= 0) {
        // Filled lists hold take k at position k; otherwise look the take up,
        // so that a piece missing some takes still plays the chosen one.
        const int position = lane->FindSubItemOfTake(dominantTake);
        chosen = position >= 0 ? position : std::min(dominantTake, last);
    }
    lane->SetDominantSubitem(chosen);
    if (collapse) {
        lane->DiscardNonDominantLanes();
    }
}

} // namespace

TrackItemComposite* GetMergedTrackTakes(Channel* channel) {
    return GetMergedTrackTakes(channel, -2, channel->GetTakesManager()->GetTakeMode());
}

TrackItemComposite* GetMergedTrackTakes(Channel* channel, int take, std::int32_t mode) {
    if (channel->IsFrozen() && channel->GetFrozenParts() != nullptr) {
        return static_cast<TrackItemComposite*>(channel->GetFrozenParts()->Clone());
    }
    AppLogic::TakesManager* manager = channel->GetTakesManager();
    const bool separate = (mode & AppLogic::TakesManager::KeepSeparate) != 0;
    std::vector<std::unique_ptr<TrackItemComposite>> copies;
    for (int i = 0; i < manager->GetNumTakes(); ++i) {
        if (separate && i != manager->GetCurrentTake()) {
            copies.emplace_back();
            continue;
        }
        TrackItemComposite* parts = manager->GetParts(i);
        copies.emplace_back(parts != nullptr ? parts->GetVersionSpeedAdjusted(ChannelSpeed(channel), false)
                                             : new TrackItemComposite());
        FixItemsLayer(copies.back().get(), i);
    }
    if (separate || manager->GetNumTakes() == 1) {
        const int only = separate ? manager->GetCurrentTake() : 0;
        if (only >= 0 && only < static_cast<int>(copies.size()) && copies[static_cast<std::size_t>(only)]) {
            return copies[static_cast<std::size_t>(only)].release();
        }
        return new TrackItemComposite();
    }
    bool recording = false;
    if (TrackItemComposite* own = channel->GetNormalParts()) {
        for (const TrackItem* item : own->Items()) {
            recording = recording || (item != nullptr && item->IsBeingRecorded());
        }
    }
    const bool collapse = recording || (mode & AppLogic::TakesManager::MergeHideLanes) != 0;
    const bool overlap = (manager->GetTakeMode() & AppLogic::TakesManager::OverlapHideLanes) != 0;
    std::vector<TrackItemComposite*> raw;
    for (const auto& copy : copies) {
        raw.push_back(copy.get());
    }
    if (take == -2) {
        return overlap
                   ? OverlapTakesIntoMainChannel(channel)
                   : MergeTakesIntoMultilayer(raw, manager->GetDominantSpans(), collapse, recording, -2, {});
    }
    if (overlap) {
        return take >= 0 && take < static_cast<int>(copies.size())
                   ? static_cast<TrackItemComposite*>(copies[static_cast<std::size_t>(take)]->Clone())
                   : new TrackItemComposite();
    }
    return MergeTakesIntoMultilayer(raw, manager->GetDominantSpans(), collapse, recording, take, {});
}

TrackItemComposite* MergeTakesIntoMultilayer(const std::vector<TrackItemComposite*>& copies,
                                             const AppLogic::TakesManager::DominantSpans& dominant,
                                             bool collapse, bool recording, int take,
                                             const SubItemCallback& callback) {
    // Working copies in offset order; among equal offsets the later copy
    // goes first, as inserting each at its position would leave them.
    std::vector<std::unique_ptr<TrackItemPart>> copiesInOrder;
    std::set<std::pair<TimeUnit, int>> cuts;
    TimeUnitSpan current;
    for (int i = 0; i < static_cast<int>(copies.size()); ++i) {
        TrackItemComposite* copy = copies[static_cast<std::size_t>(i)];
        if (copy == nullptr) {
            continue;
        }
        for (int j = 0; j < copy->GetItemCount(); ++j) {
            TrackItem* item = copy->GetItem(j);
            if (item == nullptr || item->GetWavefile() == nullptr) {
                continue;
            }
            std::unique_ptr<TrackItemPart> back = MakeBack(item->GetWavefile(), j);
            cuts.insert({back->GetOffset(), i});
            cuts.insert({back->GetEndWithSpeed() + 1, i});
            if (i == take) {
                if (current.IsVoid()) {
                    current = TimeUnitSpan(back->GetOffset(), back->GetEndWithSpeed());
                } else {
                    current.start = std::min(current.start, back->GetOffset());
                    current.end = std::max(current.end, back->GetEndWithSpeed());
                }
            }
            if (take == -2 || i == take) {
                copiesInOrder.push_back(std::move(back));
            }
        }
    }
    std::reverse(copiesInOrder.begin(), copiesInOrder.end());
    std::stable_sort(copiesInOrder.begin(), copiesInOrder.end(),
                     [](const auto& a, const auto& b) { return a->GetOffset() < b->GetOffset(); });

    // Split every copy at the cuts of other takes that fall inside it, in
    // time order; each piece continues the source where the previous ended.
    auto cutAllowed = [&current](TimeUnit t) {
        return current.IsVoid() || current.start == current.end || (current.start < t && t < current.end);
    };
    TrackItemComposite work;
    for (auto& copy : copiesInOrder) {
        TrackItemComposite pieces;
        pieces.AddItem(copy.release());
        const TimeUnitSpan span = pieces.GetItem(0)->GetSpanWithSpeed();
        for (auto cut = cuts.upper_bound({span.start, std::numeric_limits<int>::max()});
             cut != cuts.end() && cut->first < span.end; ++cut) {
            const int last = pieces.GetItemCount() - 1;
            if (cutAllowed(cut->first) &&
                pieces.GetItem(last)->GetWavefile()->GetTakeIndex() != cut->second) {
                EditingEngine::DoSpliceAtPoint(last, cut->first, &pieces, false, true, true);
            }
        }
        for (TrackItem* piece : pieces.Items()) {
            work.AddItem(piece);
        }
        pieces.UnlinkPartsWithoutDeleting();
    }

    // Group the pieces of equal spans into lane items.
    std::vector<std::unique_ptr<TrackItem>> lanes;
    std::map<std::pair<TimeUnit, TimeUnit>, TrackItemLaneBase*> bySpan;
    for (TrackItem* w : work.Items()) {
        const TimeUnitSpan span = w->GetSpanWithSpeed();
        const auto found = bySpan.find({span.start, span.end});
        if (found != bySpan.end()) {
            found->second->AddSubItemFrom(w, SourceIndexOf(w));
        } else {
            std::unique_ptr<TrackItem> made(CreateCompositeFrom(w, SourceIndexOf(w)));
            bySpan[{span.start, span.end}] = AsLane(made.get());
            lanes.push_back(std::move(made));
        }
    }
    std::reverse(lanes.begin(), lanes.end());
    std::stable_sort(lanes.begin(), lanes.end(),
                     [](const auto& a, const auto& b) { return a->GetOffset() < b->GetOffset(); });
    auto result = std::make_unique<TrackItemComposite>();
    for (auto& lane : lanes) {
        DoProcessSubItems(lane.get(), dominant, collapse, recording, callback);
        result->AddItem(lane.release());
    }
    return result.release();
}

TrackItemComposite* OverlapTakesIntoMainChannel(Channel* channel) {
    auto result = std::make_unique<TrackItemComposite>();
    AppLogic::TakesManager* manager = channel->GetTakesManager();
    std::unique_ptr<TrackItemComposite> all(manager->GetAllPartsCloned());
    if (!all) {
        return result.release();
    }
    for (TrackItem* item : all->Items()) {
        TrackItemPart* part = item->GetWavefile();
        if (part == nullptr) {
            continue;
        }
        int position = 0;
        if (TrackItemComposite* take = manager->GetParts(part->GetTakeIndex())) {
            if (TrackItem* original = take->GetTrackItemFromUniqueId(part->GetUniqueId())) {
                position = std::max(take->GetItemOrder(original), 0);
            }
        }
        std::unique_ptr<TrackItem> lane(CreateCompositeFrom(part, position));
        result->AddItem(lane.release());
    }
    return result.release();
}

TrackItem* CreateCompositeFrom(const TrackItem* item, std::int32_t sourceIndex) {
    const TrackItemPart* part = const_cast<TrackItem*>(item)->GetWavefile();
    std::unique_ptr<TrackItem> lane;
    if (part != nullptr && const_cast<TrackItemPart*>(part)->GetItemMIDI() != nullptr) {
        auto midi = std::make_unique<MidiLane>();
        midi->AddSubItemFrom(part, sourceIndex);
        midi->TrackItemMIDI::CopyInfo(part);
        midi->SetIsBeingRecorded(item->IsBeingRecorded());
        lane = std::move(midi);
    } else {
        auto audio = std::make_unique<AudioLane>();
        if (part != nullptr) {
            audio->AddSubItem(part, sourceIndex);
            audio->TrackItemPart::CopyInfo(part);
        }
        audio->SetIsBeingRecorded(item->IsBeingRecorded());
        lane = std::move(audio);
    }
    return lane.release();
}

TrackItem* GetItemWithSameSpan(TrackItemComposite* container, const TimeUnitSpan& span) {
    for (TrackItem* item : container->Items()) {
        if (item == nullptr) {
            continue;
        }
        const TimeUnitSpan own = item->GetSpanWithSpeed();
        if (own.start == span.start && own.end == span.end) {
            return item;
        }
    }
    return nullptr;
}

void FixItemsLayer(TrackItemComposite* container, int take) {
    if (container == nullptr) {
        return;
    }
    for (TrackItem* item : container->Items()) {
        if (item != nullptr && item->GetWavefile() != nullptr) {
            item->GetWavefile()->SetTakeIndex(take);
        }
    }
}

ChannelPart GetOriginalPartFromMerged(TrackItemComposite* merged, const ChannelPart& address) {
    ChannelPart result = address;
    TrackItem* item = merged != nullptr ? merged->GetItem(address.part) : nullptr;
    if (item == nullptr) {
        result.lane = -1;
    } else if (TrackItemLaneBase* lane = AsLane(item)) {
        result.part = lane->GetOriginalPart(address.lane);
    }
    return result;
}

int GetOriginalPartFromMerged(TrackItemComposite* merged, int index, int take, int* count) {
    TrackItem* item = merged != nullptr ? merged->GetItem(index) : nullptr;
    if (item == nullptr) {
        return -1;
    }
    TrackItemLaneBase* lane = AsLane(item);
    if (lane == nullptr) {
        return index;
    }
    if (count != nullptr) {
        *count = lane->GetSubItemCount();
    }
    return lane->GetOriginalPart(take);
}

int GetVerticalOrderForTake(TrackItemComposite* merged, int index, int take) {
    TrackItem* item = merged != nullptr ? merged->GetItem(index) : nullptr;
    if (item == nullptr) {
        return -1;
    }
    TrackItemLaneBase* lane = AsLane(item);
    return lane == nullptr ? index : lane->FindSubItemOfTake(take);
}

void ConsolidateIntoSingleTake(Channel* channel) {
    AppLogic::TakesManager* manager = channel->GetTakesManager();
    if ((manager->GetTakeMode() & AppLogic::TakesManager::KeepSeparate) != 0) {
        manager->SetTakeMode(AppLogic::TakesManager::MergeHideLanes);
    }
    std::unique_ptr<TrackItemComposite> merged(GetMergedTrackTakes(channel, -2, manager->GetTakeMode()));
    while (manager->GetNumTakes() > 1) {
        manager->DeleteCurrent(false, false);
    }
    channel->GetNormalParts()->Clear();
    for (TrackItem* item : merged->Items()) {
        if (item == nullptr) {
            continue;
        }
        if (TrackItemLaneBase* lane = AsLane(item)) {
            std::unique_ptr<TrackItemPart> plain(lane->CloneToPlainPart());
            channel->GetNormalParts()->AddItemAtPosition(plain.get());
        } else {
            channel->GetNormalParts()->AddItemAtPosition(item);
        }
    }
}

ChannelPart GetTakeLaneDominantItemMatchingEdge(Channel* channel, TrackItemComposite* merged,
                                                const ChannelPart& address, TimeUnit edge, bool& atEnd,
                                                int depth) {
    TrackItem* item = merged != nullptr ? merged->GetItem(address.part) : nullptr;
    if (item == nullptr) {
        ChannelPart invalid;
        invalid.part = -1;
        invalid.lane = -1;
        invalid.channel = StripeID(0xFFFF, -1);
        return invalid;
    }
    TrackItemLaneBase* lane = AsLane(item);
    if (lane == nullptr) {
        return address;
    }
    const TrackItemPart* dominant = lane->GetSubItemPart(lane->GetDominantSubitem());
    if (dominant != nullptr) {
        ChannelPart found = address;
        found.lane = dominant->GetTakeIndex();
        found.part = GetOriginalPartFromMerged(merged, address.part, found.lane, nullptr);
        const TimeUnit at = atEnd ? dominant->GetEndWithSpeed() : dominant->GetOffset();
        if (at == edge) {
            return found;
        }
    }
    if (lane->GetSubItemCount() == 1) {
        ChannelPart next = address;
        next.part += atEnd ? 1 : -1;
        const TimeUnit nextEdge = edge + (atEnd ? 1 : -1);
        if (next.part >= 0 && next.part < merged->GetItemCount()) {
            atEnd = !atEnd;
            if (depth < 45) {
                return GetTakeLaneDominantItemMatchingEdge(channel, merged, next, nextEdge, atEnd, depth + 1);
            }
        }
    }
    return address;
}

} // namespace Quendra::TakeLanes
