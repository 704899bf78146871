#include "QuendraCore/TrackContent/TrackItemComposite.h"

#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"

#include <algorithm>
#include <list>
#include <memory>

namespace {

using ItemIterator = Quendra::Model::Iterator<TrackItem*>;

// Walks the container's live vector.
class VectorIterator : public ItemIterator {
public:
    explicit VectorIterator(std::vector<TrackItem*>* items) : items_(items) { First(); }
    void First() override { position_ = 0; }
    void Next() override {
        if (!IsDone()) {
            ++position_;
        }
    }
    bool IsDone() const override { return items_ == nullptr || position_ >= items_->size(); }
    TrackItem* CurrentItem() const override { return (*items_)[position_]; }
    int GetIndex() override { return static_cast<int>(position_); }

private:
    std::vector<TrackItem*>* items_;
    std::size_t position_ = 0;
};

template <typename Less>
ItemIterator* SortedCopy(const std::vector<TrackItem*>& items, Less less) {
    std::vector<TrackItem*> copy(items);
    std::stable_sort(copy.begin(), copy.end(), less);
    return new Quendra::Model::ContainerIterator<TrackItem*>(std::list<TrackItem*>(copy.begin(), copy.end()));
}

TimeUnit Truncate(double value) {
    return static_cast<TimeUnit>(value);
}

int EngineRate() {
    auto* properties = Quendra::engine::GetEngineProperties();
    return properties != nullptr ? properties->GetGlobalSamplingFrequency() : 44100;
}

void CollectParts(const std::vector<TrackItem*>& items, std::list<TrackItemPart*>& out) {
    for (TrackItem* item : items) {
        if (item == nullptr) {
            continue;
        }
        if (TrackItemPart* part = item->GetWavefile()) {
            out.push_back(part);
        } else if (TrackItemComposite* nested = item->GetComposite()) {
            CollectParts(nested->Items(), out);
        }
    }
}

} // namespace

TrackItemComposite::~TrackItemComposite() {
    Clear();
}

TimeUnit TrackItemComposite::GetLength() const {
    TimeUnit end = 0;
    for (const TrackItem* item : items_) {
        if (item != nullptr) {
            end = std::max(end, item->GetOffset() + item->GetLength());
        }
    }
    return end;
}

void TrackItemComposite::AddItem(TrackItem* item, int index) {
    if (index >= 0 && index <= GetItemCount()) {
        items_.insert(items_.begin() + index, item);
    } else {
        items_.push_back(item);
    }
}

int TrackItemComposite::AddItemAtPosition(const TrackItem* item) {
    const TimeUnit offset = item->GetOffset();
    int index = 0;
    while (index < GetItemCount() && !(items_[static_cast<std::size_t>(index)] != nullptr &&
                                       items_[static_cast<std::size_t>(index)]->GetOffset() >= offset)) {
        ++index;
    }
    items_.insert(items_.begin() + index, item->Clone());
    return index;
}

bool TrackItemComposite::Remove(TrackItem* item) {
    const auto before = items_.size();
    items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
    const bool removed = items_.size() != before;
    if (removed && item != nullptr) {
        delete item;
    }
    return removed;
}

void TrackItemComposite::Remove(int index) {
    if (index >= 0 && index < GetItemCount() && items_[static_cast<std::size_t>(index)] != nullptr) {
        Remove(items_[static_cast<std::size_t>(index)]);
    }
}

void TrackItemComposite::Clear() {
    while (!items_.empty()) {
        TrackItem* item = items_.front();
        items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
        delete item;
    }
}

void TrackItemComposite::Assign(Quendra::Model::Iterator<TrackItem*>* iterator) {
    items_.clear();
    if (iterator == nullptr) {
        return;
    }
    for (iterator->First(); !iterator->IsDone(); iterator->Next()) {
        items_.push_back(iterator->CurrentItem());
    }
}

void TrackItemComposite::ReplaceItem(int index, const TrackItem* item) {
    if (item == nullptr) {
        return;
    }
    if (index == GetItemCount()) {
        items_.push_back(item->Clone());
    } else if (index >= 0 && index < GetItemCount()) {
        items_[static_cast<std::size_t>(index)] = item->Clone();
    }
}

TrackItem* TrackItemComposite::GetItem(int index) const {
    return index >= 0 && index < GetItemCount() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

int TrackItemComposite::GetItemOrder(const TrackItem* item) const {
    const auto found = std::find(items_.begin(), items_.end(), item);
    return found == items_.end() ? -1 : static_cast<int>(found - items_.begin());
}

TrackItem* TrackItemComposite::GetTrackItemFromUniqueId(std::int32_t id) const {
    for (TrackItem* item : items_) {
        if (item == nullptr) {
            continue;
        }
        if (TrackItemPart* part = item->GetWavefile(); part != nullptr && part->GetUniqueId() == id) {
            return item;
        }
    }
    return nullptr;
}

void TrackItemComposite::Sort() {
    std::stable_sort(items_.begin(), items_.end(), TrackItemSort);
}

Quendra::Model::Iterator<TrackItem*>* TrackItemComposite::GetIterator() {
    return new VectorIterator(&items_);
}

Quendra::Model::Iterator<TrackItem*>* TrackItemComposite::GetIteratorSorted() const {
    return SortedCopy(items_, TrackItemSort);
}

Quendra::Model::Iterator<TrackItem*>* TrackItemComposite::GetIteratorByZOrder() const {
    return SortedCopy(items_, TrackItemSortByZOrder);
}

Quendra::Model::Iterator<TrackItem*>* TrackItemComposite::GetIteratorByInverseZOrder() const {
    return SortedCopy(items_, TrackItemSortByInverseZOrder);
}

Quendra::Model::Iterator<TrackItemPart*>* TrackItemComposite::GetIteratorWavefiles() const {
    std::list<TrackItemPart*> parts;
    CollectParts(items_, parts);
    return new Quendra::Model::ContainerIterator<TrackItemPart*>(std::move(parts));
}

TrackItemPart* TrackItemComposite::Get1stItemIntersecting(const TimeUnitSpan& span) const {
    std::vector<TrackItem*> sorted;
    sorted.reserve(items_.size());
    for (TrackItem* item : items_) {
        if (item != nullptr) {
            sorted.push_back(item);
        }
    }
    std::stable_sort(sorted.begin(), sorted.end(), TrackItemSortByZOrder);
    for (TrackItem* item : sorted) {
        if (item->GetSpanWithSpeed().Intersects(span)) {
            return item->GetWavefile();
        }
    }
    return nullptr;
}

void TrackItemComposite::ClearSpan(const TrackItem* newItem) {
    const TimeUnitSpan n = newItem->GetSpanWithSpeed();
    std::size_t i = 0;
    while (i < items_.size()) {
        TrackItem* item = items_[i];
        if (item == nullptr) {
            ++i;
            continue;
        }
        const TimeUnitSpan span = item->GetSpanWithSpeed();
        if (!span.Intersects(n)) {
            ++i;
            continue;
        }
        const double speed = item->GetSpeed();
        const TimeUnit offset = item->GetOffset();
        if (n.Includes(span)) {
            Remove(item);
            i = 0;
        } else if (n.start >= span.start && n.end < span.end) {
            // The new item lies inside this one: keep a head and a tail.
            TrackItem* tail = item->Clone();
            const TimeUnit tailOffset = n.end + 1;
            tail->SetOffset(tailOffset);
            tail->SetIndent(item->GetIndent() + Truncate(static_cast<double>(tailOffset - offset) * speed));
            tail->SetLength(Truncate(static_cast<double>(item->GetLength()) +
                                     static_cast<double>(offset) * speed - 1.0 -
                                     static_cast<double>(n.end) * speed),
                            true);
            const TimeUnit head = Truncate(static_cast<double>(n.start - span.start - 1) * speed);
            if (head <= 1) {
                Remove(item);
            } else {
                item->SetLength(head, true);
            }
            items_.push_back(tail);
            i = 0;
        } else if (span.start < n.start) {
            item->SetLength(Truncate(static_cast<double>(n.start - span.start) * speed), true);
            ++i;
        } else {
            const TimeUnit shift = n.end + 1 - offset;
            const TimeUnit sourceShift = Truncate(static_cast<double>(shift) * speed);
            item->SetOffset(n.end + 1);
            item->SetIndent(item->GetIndent() + sourceShift);
            item->SetLength(item->GetLength() - sourceShift, true);
            ++i;
        }
    }
}

void TrackItemComposite::ScaleZOrders(std::int32_t delta) {
    for (TrackItem* item : items_) {
        if (item != nullptr) {
            item->SetZOrder(item->GetZOrder() + delta);
        }
    }
}

void TrackItemComposite::ScaleZOrders(std::int32_t delta, std::int32_t z) {
    for (TrackItem* item : items_) {
        if (item != nullptr && item->GetZOrder() == z) {
            item->SetZOrder(z + delta);
        }
    }
}

void TrackItemComposite::NormalizeZOrders() {
    bool again = true;
    while (again) {
        again = false;
        std::vector<TrackItem*> sorted;
        for (TrackItem* item : items_) {
            if (item != nullptr) {
                sorted.push_back(item);
            }
        }
        std::stable_sort(sorted.begin(), sorted.end(), TrackItemSortByZOrder);
        std::int32_t previous = -1;
        for (TrackItem* item : sorted) {
            const std::int32_t z = item->GetZOrder();
            if (z < 0) {
                ScaleZOrders(-z);
                again = true;
                break;
            }
            if (z - previous >= 2) {
                ScaleZOrders(previous + 1 - z, z);
                again = true;
                break;
            }
            previous = z;
        }
    }
}

namespace {

struct LayerInfo {
    TrackItemComposite items;
    vol_evolSafe envelope{false, EnveloperIntepolation::log};
};

void SetUnityAfter(vol_evol& envelope, TimeUnit time, float value) {
    std::lock_guard<std::recursive_mutex> guard(envelope.GetLock());
    envelope[vol_evol::ClampTime(time)] =
        vol_evol_data(value, static_cast<std::int32_t>(EnveloperIntepolation::log));
}

// Places `item` against `other`, which it overlaps partially over `x`, in
// layer `index`. True when the two crossfade; the item is then offered to
// the other layer. False when the item was placed here (or, already
// placed, only cut what it overlaps here).
bool DoCrossfade2(const TimeUnitSpan& x, const TrackItem* item, const TrackItemPart* other, LayerInfo* layers,
                  int index, bool& crossfaded, bool later, bool speedFlag, bool placed) {
    const TrackItemPart* itemPart = const_cast<TrackItem*>(item)->GetWavefile();
    const TrackItemPart* earlier = later ? other : itemPart;
    const TrackItemPart* laterPart = later ? itemPart : other;
    const Quendra::CrossfadeData out =
        earlier != nullptr ? earlier->GetCrossfade(Quendra::CrossfadeEnd) : Quendra::CrossfadeData(0, 0.0f);
    const Quendra::CrossfadeData in = laterPart != nullptr ? laterPart->GetCrossfade(Quendra::CrossfadeStart)
                                                           : Quendra::CrossfadeData(0, 0.0f);
    if ((out.IsZero() && in.IsZero()) || TrackItemPart::MustNotCrossfade(*item, *other)) {
        layers[index].items.ClearSpan(item);
        if (!placed) {
            layers[index].items.AddItem(item->Clone());
        }
        return false;
    }
    crossfaded = true;
    const int rate = EngineRate();
    const int earlierLayer = later ? index : 1 - index;
    const int laterLayer = later ? 1 - index : index;
    Quendra::fade_info fadeOut;
    fadeOut.kind = Quendra::fade_info::FadeOut;
    fadeOut.data = out;
    Quendra::ApplyFadeCore(fadeOut, x, &layers[earlierLayer].envelope.GetEnvelope(), rate, true);
    Quendra::fade_info fadeIn;
    fadeIn.kind = Quendra::fade_info::FadeIn;
    fadeIn.data = in;
    Quendra::ApplyFadeCore(fadeIn, x, &layers[laterLayer].envelope.GetEnvelope(), rate, true);
    vol_evol& earlierEnvelope = layers[earlierLayer].envelope.GetEnvelope();
    if (later && speedFlag && other->GetSpeed() != 1.0) {
        SetUnityAfter(earlierEnvelope, x.end + 6, Quendra::kFadeFloor);
        SetUnityAfter(earlierEnvelope, x.end + 7, 1.0f);
    } else {
        // Whatever the earlier layer plays after the crossfade plays at unity.
        SetUnityAfter(earlierEnvelope, x.end + 1, 1.0f);
    }
    return true;
}

} // namespace

TrackItemComposite* TrackItemComposite::GetVersionWithoutOverlap(bool, int layer, bool* needsSecondLayer,
                                                                 vol_evol* envelope, bool speedFlag) {
    if (layer < 0) {
        auto* result = new TrackItemComposite(name_);
        std::vector<TrackItem*> sorted;
        for (TrackItem* item : items_) {
            if (item != nullptr) {
                sorted.push_back(item);
            }
        }
        std::stable_sort(sorted.begin(), sorted.end(), TrackItemSortByZOrder);
        for (TrackItem* item : sorted) {
            const TimeUnitSpan span = item->GetSpan();
            if (span.end - span.start + 1 <= 1) {
                continue;
            }
            result->ClearSpan(item);
            result->AddItem(item->Clone());
        }
        result->Sort();
        if (needsSecondLayer != nullptr) {
            *needsSecondLayer = false;
        }
        return result;
    }

    auto layers = std::make_unique<LayerInfo[]>(2);
    bool crossfaded = false;
    for (TrackItem* item : items_) {
        if (item == nullptr) {
            continue;
        }
        const TimeUnitSpan span = item->GetSpanWithSpeed();
        if (span.end - span.start + 1 <= 1) {
            continue;
        }
        bool placed = false;
        for (int pass = 0; pass < 2; ++pass) {
            LayerInfo& current = layers[pass];
            TrackItemPart* other = current.items.Get1stItemIntersecting(span);
            const TimeUnitSpan x =
                other != nullptr ? span.Intersection(other->GetSpanWithSpeed()) : TimeUnitSpan();
            if (other == nullptr || x.IsVoid() || x.start == x.end) {
                if (!placed) {
                    // A layer plays one part at a time: whatever else the
                    // item touches here gives way to it.
                    current.items.ClearSpan(item);
                    current.items.AddItem(item->Clone());
                    placed = true;
                }
                continue;
            }
            if (span == x || x.Includes(span)) {
                // The item lies inside the other: the higher one wins.
                if (item->GetZOrder() >= other->GetZOrder()) {
                    current.items.ClearSpan(item);
                    if (!placed) {
                        current.items.AddItem(item->Clone());
                    }
                }
                break;
            }
            const bool later = x.end < span.end;
            if (!DoCrossfade2(x, item, other, layers.get(), pass, crossfaded, later, speedFlag, placed)) {
                break;
            }
        }
    }
    const int chosen = layer == 0 ? 0 : 1;
    if (needsSecondLayer != nullptr) {
        *needsSecondLayer = layer == 0 && crossfaded;
    }
    if (envelope != nullptr) {
        *envelope = layers[chosen].envelope.GetEnvelope();
    }
    LayerInfo& result = layers[chosen];
    result.items.Sort();
    result.items.SetName(name_);
    return result.items.DoClone<TrackItemComposite>(true, false);
}

TrackItemComposite* TrackItemComposite::GetVersionSpeedAdjusted(double factor, bool copyOnly) {
    for (TrackItem* item : items_) {
        if (item == nullptr || item->IsBeingRecorded()) {
            continue;
        }
        if (TrackItemPart* part = item->GetWavefile()) {
            part->CacheInfo();
        }
    }
    auto* result = DoClone<TrackItemComposite>(true, false);
    if (copyOnly || factor <= 0.0) {
        return result;
    }
    for (TrackItem* item : result->items_) {
        if (item == nullptr || item->GetWavefile() == nullptr) {
            continue;
        }
        item->SetOffset(Truncate(static_cast<double>(item->GetOffset()) / factor));
        StreamingSpeedAndDirection& direction = item->GetDirection();
        direction.speed = static_cast<float>(std::max(0.25, static_cast<double>(direction.speed) * factor));
        direction.CookSpeedAndTranspose();
    }
    return result;
}
