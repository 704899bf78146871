#pragma once

// The container of track items. A channel holds one for its parts and one
// for its frozen parts, every take holds one, and containers nest. Besides
// owning and ordering its items, a container gives the playback versions of
// a track: a flattened version in which higher items cut lower ones, or two
// layers between which overlapping parts crossfade, each with its gain
// envelope. Those are computed when the song is cooked, never per buffer:
// every call here may allocate.

#include "QuendraCore/SongModel/Iterator.h"
#include "QuendraCore/TrackContent/TrackItem.h"

#include <vector>

class TrackItemComposite : public TrackItem {
public:
    TrackItemComposite() = default;
    explicit TrackItemComposite(const std::string& name) { name_ = name; }
    TrackItemComposite(const TrackItemComposite&) = delete;
    TrackItemComposite& operator=(const TrackItemComposite&) = delete;
    ~TrackItemComposite() override;

    void Serialize(Quendra::SerializeChunkInfo& chunk) override;
    void DeSerialize(Quendra::DeSerializeChunkInfo& chunk) override;
    std::int32_t GetClassId() override { return TrackContentClassIds::Composite; }
    // The largest offset + length over the items (an end position); 0 when
    // empty.
    TimeUnit GetLength() const override;
    TrackItemComposite* GetComposite() override { return this; }
    TrackItem* Clone() const override { return DoClone<TrackItemComposite>(true, false); }
    TrackItem* CloneChangeUniqueId() const override { return DoClone<TrackItemComposite>(true, true); }

    // Takes ownership; inserts before `index`, or appends when the index is
    // out of range.
    void AddItem(TrackItem* item, int index = -1);
    // Inserts a clone before the first item starting at or after it; the
    // caller keeps `item`. Returns the index.
    int AddItemAtPosition(const TrackItem* item);
    // Removes every occurrence and destroys the item; false when absent.
    bool Remove(TrackItem* item);
    void Remove(int index);
    void Clear();
    // Empties the container without destroying the items.
    void UnlinkPartsWithoutDeleting() { items_.clear(); }
    // Takes the items an iterator yields (without destroying the old ones).
    void Assign(Quendra::Model::Iterator<TrackItem*>* iterator);
    // Puts a clone of `item` at `index` (appends at index == count); the
    // replaced item leaves without being destroyed.
    void ReplaceItem(int index, const TrackItem* item);
    TrackItem* GetItem(int index) const;
    int GetItemCount() const { return static_cast<int>(items_.size()); }
    int GetItemOrder(const TrackItem* item) const;
    TrackItem* GetTrackItemFromUniqueId(std::int32_t id) const;
    const std::vector<TrackItem*>& Items() const { return items_; }

    // Stable sort by offset.
    void Sort();
    Quendra::Model::Iterator<TrackItem*>* GetIterator();
    Quendra::Model::Iterator<TrackItem*>* GetIteratorSorted() const;
    Quendra::Model::Iterator<TrackItem*>* GetIteratorByZOrder() const;
    Quendra::Model::Iterator<TrackItem*>* GetIteratorByInverseZOrder() const;
    // Every part, nested containers included.
    Quendra::Model::Iterator<TrackItemPart*>* GetIteratorWavefiles() const;
    // In ascending z-order, the first item whose span with speed meets
    // `span`, as a part; null when none.
    TrackItemPart* Get1stItemIntersecting(const TimeUnitSpan& span) const;

    // Cuts the items so that nothing overlaps `item` (spans with speed).
    void ClearSpan(const TrackItem* item);
    void ScaleZOrders(std::int32_t delta);
    void ScaleZOrders(std::int32_t delta, std::int32_t z);
    // Renumbers z-orders 0, 1, 2, ... without gaps, keeping equal ones equal.
    void NormalizeZOrders();

    // Layer -1: the flattened version. Layer 0 or 1: that crossfade layer,
    // with its gain envelope in `envelope` (when given); `needsSecondLayer`
    // tells a layer-0 caller whether layer 1 carries anything. The result is
    // a new container owned by the caller.
    TrackItemComposite* GetVersionWithoutOverlap(bool ignored, int layer, bool* needsSecondLayer,
                                                 vol_evol* envelope, bool speedFlag);
    // A deep copy; unless `copyOnly`, every part's offset is divided by the
    // factor and its speed multiplied by it (at least 0.25).
    TrackItemComposite* GetVersionSpeedAdjusted(double factor, bool copyOnly);

    template <typename T>
    T* DoClone(bool includeRecording, bool newIds) const {
        auto* copy = new T();
        for (TrackItem* item : items_) {
            if (item == nullptr || (!includeRecording && item->IsBeingRecorded())) {
                continue;
            }
            copy->AddItem(newIds ? item->CloneChangeUniqueId() : item->Clone());
        }
        copy->CopyInfo(this);
        return copy;
    }

protected:
    std::vector<TrackItem*> items_;
};

// A container whose length is the one set on it.
class TrackItemCompositeLength : public TrackItemComposite {
public:
    TimeUnit GetLength() const override { return length_; }
    TrackItem* Clone() const override { return DoClone<TrackItemCompositeLength>(true, false); }
    TrackItem* CloneChangeUniqueId() const override { return DoClone<TrackItemCompositeLength>(true, true); }
};

namespace Quendra::Model {

// Never yields anything.
template <typename T>
class IteratorNULL : public Iterator<T> {
public:
    void First() override {}
    void Next() override {}
    bool IsDone() const override { return true; }
    T CurrentItem() const override { return T(); }
    int GetIndex() override { return -1; }
};

// All items of a first iterator, then all of a second; owns both.
template <typename T>
class IteratorConcatenate : public Iterator<T> {
public:
    IteratorConcatenate(Iterator<T>* first, Iterator<T>* second) : first_(first), second_(second) { First(); }
    void First() override {
        first_->First();
        second_->First();
        onSecond_ = first_->IsDone();
    }
    void Next() override {
        if (!onSecond_) {
            first_->Next();
            onSecond_ = first_->IsDone();
        } else {
            second_->Next();
        }
    }
    bool IsDone() const override { return onSecond_ && second_->IsDone(); }
    T CurrentItem() const override { return onSecond_ ? second_->CurrentItem() : first_->CurrentItem(); }

private:
    IteratorPtr<T> first_;
    IteratorPtr<T> second_;
    bool onSecond_ = false;
};

} // namespace Quendra::Model
