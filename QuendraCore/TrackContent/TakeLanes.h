#pragma once

// All takes of a channel merged into one row of items. Wherever the takes
// differ in their part boundaries the parts are cut, so that every piece of
// time has one merged (lane) item holding one sub-item per take that covers
// it; the lane item plays its dominant sub-item, chosen by the dominant
// spans of the takes manager. Merged containers are new objects owned by
// the caller; nothing in them is shared with the takes.

#include "QuendraCore/TrackContent/Takes.h"
#include "QuendraCore/TrackContent/TrackItemComposite.h"
#include "QuendraCore/TrackContent/TrackItemMIDI.h"

#include <functional>
#include <memory>
#include <set>
#include <vector>

class Channel;
class TrackItemMIDI;

// A working copy of a part while takes are merged: it remembers its
// position in its take.
template <typename T>
class TrackItemWithBackData : public T {
public:
    std::int32_t sourceIndex = -1;
    bool beingRecorded = false;

    bool IsBeingRecorded() const override { return beingRecorded; }
    void CopyInfo(const TrackItem* item) override {
        T::CopyInfo(item);
        if (item == nullptr || item == this) {
            return;
        }
        beingRecorded = item->IsBeingRecorded();
        if (beingRecorded) {
            T::SetLength(item->GetLength(), false);
        }
        if (const auto* other = dynamic_cast<const TrackItemWithBackData<T>*>(item)) {
            sourceIndex = other->sourceIndex;
        }
    }
    TrackItem* Clone() const override {
        auto* copy = new TrackItemWithBackData<T>();
        copy->CopyInfo(this);
        return copy;
    }
};

namespace Quendra {

// What the merging code needs of a lane item, whatever its part kind.
class TrackItemLaneBase {
public:
    virtual ~TrackItemLaneBase() = default;
    virtual void AddSubItemFrom(const TrackItem* item, std::int32_t sourceIndex) = 0;
    virtual void SortSubitems(bool fix) = 0;
    virtual int FindSubItemOfTake(int take) const = 0;
    virtual void SetDominantSubitem(int i) = 0;
    virtual int GetDominantSubitem() const = 0;
    virtual void DiscardNonDominantLanes() = 0;
    virtual int GetSubItemCount() const = 0;
    // The sub-item's part, or null for a missing take.
    virtual const TrackItemPart* GetSubItemPart(int i) const = 0;
    virtual int GetOriginalPart(int take) const = 0;
    virtual void SetIsBeingRecorded(bool recording) = 0;
    // A plain part with the lane item's own data; owned by the caller.
    virtual TrackItemPart* CloneToPlainPart() const = 0;
};

template <typename T>
class TrackItemLane : public T, public TrackItemLaneBase {
public:
    struct SubItem {
        std::shared_ptr<T> item;
        std::int32_t sourceIndex = -1;
    };

    T* DoGetAudioPartLane() override {
        if constexpr (std::is_same_v<T, TrackItemPart>) {
            return this;
        } else {
            return nullptr;
        }
    }
    TrackItemMIDI* DoGetMIDIPartLane() override {
        if constexpr (std::is_same_v<T, TrackItemPart>) {
            return nullptr;
        } else {
            return this;
        }
    }
    TrackItemLaneBase* GetLaneBase() override { return this; }
    bool IsBeingRecorded() const override { return beingRecorded_; }
    TimeUnit GetEnd() const override {
        if (subItems_.size() == 1 && beingRecorded_ && subItems_[0].item) {
            return subItems_[0].item->GetEnd();
        }
        return TrackItem::GetEnd();
    }
    TrackItem* Clone() const override {
        auto* copy = new TrackItemLane<T>();
        copy->CopyInfo(this);
        return copy;
    }
    void CopyInfo(const TrackItem* item) override {
        T::CopyInfo(item);
        const auto* other = dynamic_cast<const TrackItemLane<T>*>(item);
        if (other == nullptr || other == this) {
            return;
        }
        takes_ = other->takes_;
        dominant_ = other->dominant_;
        beingRecorded_ = other->beingRecorded_;
        subItems_.clear();
        for (const SubItem& sub : other->subItems_) {
            subItems_.push_back({sub.item ? std::shared_ptr<T>(static_cast<T*>(sub.item->Clone())) : nullptr,
                                 sub.sourceIndex});
        }
    }

    void AddSubItem(const T* item, std::int32_t sourceIndex) {
        takes_.insert(item->GetTakeIndex());
        subItems_.push_back({std::shared_ptr<T>(static_cast<T*>(item->Clone())), sourceIndex});
    }
    void AddSubItemFrom(const TrackItem* item, std::int32_t sourceIndex) override {
        if (const auto* typed = dynamic_cast<const T*>(item)) {
            AddSubItem(typed, sourceIndex);
        }
    }
    int GetSubItemCount() const override { return static_cast<int>(subItems_.size()); }
    const TrackItemPart* GetSubItemPart(int i) const override {
        return i >= 0 && i < GetSubItemCount() ? subItems_[static_cast<std::size_t>(i)].item.get() : nullptr;
    }
    TrackItemPart* CloneToPlainPart() const override { return CloneToWavefile(); }
    void SetIsBeingRecorded(bool recording) override { beingRecorded_ = recording; }
    void SetDominantSubitem(int i) override {
        dominant_ = subItems_.empty() ? 0 : std::clamp(i, 0, static_cast<int>(subItems_.size()) - 1);
        if (!subItems_.empty() && subItems_[static_cast<std::size_t>(dominant_)].item) {
            T::CopyInfo(subItems_[static_cast<std::size_t>(dominant_)].item.get());
        }
    }
    int GetDominantSubitem() const override { return dominant_; }
    const std::vector<SubItem>& GetSubItems() const { return subItems_; }
    void RetrieveExistingTake(std::vector<SubItem>& list) const {
        if (subItems_.empty()) {
            return;
        }
        const std::size_t d =
            static_cast<std::size_t>(std::clamp(dominant_, 0, static_cast<int>(subItems_.size()) - 1));
        if (subItems_[d].item) {
            list.push_back(subItems_[d]);
            return;
        }
        for (const SubItem& sub : subItems_) {
            if (sub.item) {
                list.push_back(sub);
                return;
            }
        }
        list.push_back(subItems_.front());
    }
    void DiscardNonDominantLanes() override {
        if (subItems_.empty()) {
            return;
        }
        dominant_ = std::clamp(dominant_, 0, static_cast<int>(subItems_.size()) - 1);
        std::vector<SubItem> kept;
        RetrieveExistingTake(kept);
        subItems_ = kept;
        dominant_ = 0;
        takes_.clear();
        if (subItems_[0].item) {
            takes_.insert(subItems_[0].item->GetTakeIndex());
        }
    }
    void SortSubitems(bool fix) override {
        std::stable_sort(subItems_.begin(), subItems_.end(),
                         [](const SubItem& a, const SubItem& b) { return TakeOf(a) < TakeOf(b); });
        if (fix) {
            FixMissingTakes();
        }
    }
    void FixMissingTakes() {
        if (subItems_.empty()) {
            return;
        }
        const int count = TakeOf(subItems_.back()) + 1;
        if (count <= 0 || count > 4096) {
            return;
        }
        std::vector<SubItem> filled(static_cast<std::size_t>(count));
        for (const SubItem& sub : subItems_) {
            const int take = TakeOf(sub);
            if (take >= 0 && take < count) {
                filled[static_cast<std::size_t>(take)] = sub;
            }
        }
        subItems_ = filled;
    }
    // The position of the sub-item of `take`, or -1.
    int FindSubItemOfTake(int take) const override {
        for (std::size_t i = 0; i < subItems_.size(); ++i) {
            if (subItems_[i].item && subItems_[i].item->GetTakeIndex() == take) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    int GetTakeOrder(int take) const {
        int order = 0;
        for (int t : takes_) {
            if (t == take) {
                return order;
            }
            ++order;
        }
        return 0;
    }
    int GetNumTakes() const { return static_cast<int>(takes_.size()); }
    int GetOriginalPart(int take) const override {
        const int i = FindSubItemOfTake(take);
        return i < 0 ? -1 : subItems_[static_cast<std::size_t>(i)].sourceIndex;
    }
    // A plain item with the lane item's own data; owned by the caller.
    T* CloneToWavefile() const {
        auto* plain = new T();
        plain->T::CopyInfo(this);
        return plain;
    }

private:
    static int TakeOf(const SubItem& sub) { return sub.item ? sub.item->GetTakeIndex() : -1; }

    std::set<std::int32_t> takes_;
    std::int32_t dominant_ = 0;
    bool beingRecorded_ = false;
    std::vector<SubItem> subItems_;
};

namespace TakeLanes {

using SubItemCallback = std::function<void(int, TimeUnitSpan)>;

TrackItemComposite* GetMergedTrackTakes(Channel* channel);
TrackItemComposite* GetMergedTrackTakes(Channel* channel, int take, std::int32_t mode);
TrackItemComposite* MergeTakesIntoMultilayer(const std::vector<TrackItemComposite*>& copies,
                                             const AppLogic::TakesManager::DominantSpans& dominant,
                                             bool collapse, bool recording, int take,
                                             const SubItemCallback& callback);
TrackItemComposite* OverlapTakesIntoMainChannel(Channel* channel);
// A lane item with `part` as its single sub-item; owned by the caller.
TrackItem* CreateCompositeFrom(const TrackItem* part, std::int32_t sourceIndex);
TrackItem* GetItemWithSameSpan(TrackItemComposite* container, const TimeUnitSpan& span);
void FixItemsLayer(TrackItemComposite* container, int take);
ChannelPart GetOriginalPartFromMerged(TrackItemComposite* merged, const ChannelPart& address);
int GetOriginalPartFromMerged(TrackItemComposite* merged, int index, int take, int* count);
int GetVerticalOrderForTake(TrackItemComposite* merged, int index, int take);
void ConsolidateIntoSingleTake(Channel* channel);
ChannelPart GetTakeLaneDominantItemMatchingEdge(Channel* channel, TrackItemComposite* merged,
                                                const ChannelPart& address, TimeUnit edge, bool& atEnd,
                                                int depth);

} // namespace TakeLanes
} // namespace Quendra
