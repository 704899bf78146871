#include "QuendraCore/TimeBase/EnvelopeContainer.h"

#include <algorithm>

namespace {

class VolEvolIterator : public EnvelopeDataIterator {
public:
    VolEvolIterator(vol_evol* envelope, std::size_t index, std::int32_t mode)
        : envelope_(envelope), index_(index), mode_(mode) {}

    bool IsDone() const override { return index_ >= envelope_->nodes.size(); }
    std::pair<TimeUnitMulti, vol_evol_data*> CurrentItem() override {
        if (IsDone()) {
            return {TimeUnitMulti::Invalid, nullptr};
        }
        EnvelopeNode& node = *(envelope_->nodes.begin() + static_cast<std::ptrdiff_t>(index_));
        return {TimeUnitMulti(mode_, node.first), &node.second};
    }
    EnvelopeDataIteratorPtr NextItem() override {
        if (index_ + 1 >= envelope_->nodes.size()) {
            return nullptr;
        }
        return std::make_shared<VolEvolIterator>(envelope_, index_ + 1, mode_);
    }
    EnvelopeDataIteratorPtr PrevItem() override {
        if (index_ == 0 || index_ > envelope_->nodes.size()) {
            return nullptr;
        }
        return std::make_shared<VolEvolIterator>(envelope_, index_ - 1, mode_);
    }
    EnvelopeDataIteratorPtr CloneItem() override { return std::make_shared<VolEvolIterator>(*this); }
    void Advance() override { ++index_; }
    int GetIndex() const override { return static_cast<int>(index_); }

private:
    vol_evol* envelope_;
    std::size_t index_;
    std::int32_t mode_;
};

} // namespace

EnvelopeDataContainerVolEvol::EnvelopeDataContainerVolEvol(vol_evol* envelope, std::int32_t mode)
    : envelope_(envelope), mode_(mode) {
    if (!envelope_) {
        owned_ = std::make_unique<vol_evol>(false);
        envelope_ = owned_.get();
    }
}

EnvelopeDataContainerVolEvol::EnvelopeDataContainerVolEvol(std::unique_ptr<vol_evol> owned, std::int32_t mode)
    : owned_(owned ? std::move(owned) : std::make_unique<vol_evol>(false)), envelope_(owned_.get()),
      mode_(mode) {}

long long EnvelopeDataContainerVolEvol::Key64(const TimeUnitMulti& time) const {
    if (time.GetMode() == mode_) {
        return time.GetValue();
    }
    TimeUnitMulti converted = time;
    converted.SwitchMode(mode_);
    return converted.GetValue();
}

int EnvelopeDataContainerVolEvol::Key(const TimeUnitMulti& time) const {
    return vol_evol::ClampTime(Key64(time));
}

EnvelopeDataIteratorPtr EnvelopeDataContainerVolEvol::At(std::size_t index) {
    return std::make_shared<VolEvolIterator>(envelope_, index, mode_);
}

bool EnvelopeDataContainerVolEvol::NotEmpty() const {
    return !envelope_->empty();
}

bool EnvelopeDataContainerVolEvol::AnySelected() const {
    return envelope_->AnySelected();
}

bool EnvelopeDataContainerVolEvol::NodeExists(const TimeUnitMulti& time) const {
    std::lock_guard<std::recursive_mutex> guard(envelope_->GetLock());
    return envelope_->nodes.contains(Key(time));
}

void EnvelopeDataContainerVolEvol::SetNodeCurve(const TimeUnitMulti& time, EnveloperIntepolation kind) {
    std::lock_guard<std::recursive_mutex> guard(envelope_->GetLock());
    auto it = envelope_->nodes.find(Key(time));
    if (it != envelope_->nodes.end()) {
        it->second.interpolation = static_cast<std::int32_t>(kind);
    }
}

void EnvelopeDataContainerVolEvol::EraseNode(const TimeUnitMulti& time) {
    std::lock_guard<std::recursive_mutex> guard(envelope_->GetLock());
    envelope_->nodes.erase(Key(time));
}

void EnvelopeDataContainerVolEvol::AddNode(const TimeUnitMulti& time, const vol_evol_data& data, bool select,
                                           bool keepExisting) {
    std::lock_guard<std::recursive_mutex> guard(envelope_->GetLock());
    const int key = Key(time);
    if (keepExisting && envelope_->nodes.contains(key)) {
        return;
    }
    vol_evol_data node = data;
    node.selected = select;
    envelope_->nodes.insert_or_assign(key, node);
}

void EnvelopeDataContainerVolEvol::AddNode(const TimeUnitMulti& time, float value, bool select,
                                           bool keepExisting) {
    AddNode(time, vol_evol_data(value, envelope_->defaultInterpolation), select, keepExisting);
}

void EnvelopeDataContainerVolEvol::SelectNode(const TimeUnitMulti& time, bool select) {
    std::lock_guard<std::recursive_mutex> guard(envelope_->GetLock());
    auto it = envelope_->nodes.find(Key(time));
    if (it != envelope_->nodes.end()) {
        it->second.selected = select;
    }
}

void EnvelopeDataContainerVolEvol::ClearSelection() {
    envelope_->select_reset();
}

void EnvelopeDataContainerVolEvol::Select(const TimeUnitMulti& from, const TimeUnitMulti& to) {
    envelope_->select(Key64(from), Key64(to));
}

void EnvelopeDataContainerVolEvol::SetDraggingUpperLimit(const TimeUnitMulti& time) {
    draggingLimit_ = time;
}

bool EnvelopeDataContainerVolEvol::ContainsNode(const TimeUnitMulti& time) const {
    std::lock_guard<std::recursive_mutex> guard(envelope_->GetLock());
    const long long key = Key64(time);
    return !envelope_->empty() && envelope_->nodes.front().first <= key &&
           key <= envelope_->nodes.back().first;
}

void EnvelopeDataContainerVolEvol::Clear(bool keepStart) {
    std::lock_guard<std::recursive_mutex> guard(envelope_->GetLock());
    envelope_->Clear();
    if (keepStart) {
        envelope_->SanityCheck(envelope_->isPan ? 0.0f : 1.0f);
    }
}

float EnvelopeDataContainerVolEvol::GetInterpolatedValue(const TimeUnitMulti& time, EnvelopeDataIteratorPtr,
                                                         EnvelopeDataIteratorPtr) {
    return envelope_->Valore_offline(Key64(time));
}

float EnvelopeDataContainerVolEvol::Valore_offline(const TimeUnitMulti& time, EnvelopeDataIteratorPtr,
                                                   EnvelopeDataIteratorPtr) {
    return envelope_->Valore_offline(Key64(time));
}

EnvelopeDataIteratorPtr EnvelopeDataContainerVolEvol::LowerBound(const TimeUnitMulti& time) {
    return At(static_cast<std::size_t>(envelope_->nodes.lower_bound(Key(time)) - envelope_->nodes.begin()));
}

EnvelopeDataIteratorPtr EnvelopeDataContainerVolEvol::UpperBound(const TimeUnitMulti& time) {
    return At(static_cast<std::size_t>(envelope_->nodes.upper_bound(Key(time)) - envelope_->nodes.begin()));
}

vol_evol_data* EnvelopeDataContainerVolEvol::GetNodeData(const TimeUnitMulti& time) {
    auto it = envelope_->nodes.find(Key(time));
    return it == envelope_->nodes.end() ? nullptr : &it->second;
}

EnvelopeDataIteratorPtr EnvelopeDataContainerVolEvol::Find(const TimeUnitMulti& time) {
    auto it = envelope_->nodes.find(Key(time));
    return At(static_cast<std::size_t>(it - envelope_->nodes.begin()));
}

EnvelopeDataIteratorPtr EnvelopeDataContainerVolEvol::FindLast() {
    return At(envelope_->empty() ? 0 : envelope_->size() - 1);
}

TimeUnitSpanMulti EnvelopeDataContainerVolEvol::GetDraggingLimit() const {
    if (!draggingLimit_.IsValid()) {
        return TimeUnitSpanMulti();
    }
    return TimeUnitSpanMulti(TimeUnitMulti(mode_, 0), draggingLimit_, false);
}

bool EnvelopeDataContainerVolEvol::IsPan() const {
    return envelope_->isPan;
}

EnvelopeDataIteratorPtr EnvelopeDataContainerVolEvol::GetIterator() {
    return At(0);
}

bool EnvelopeDataContainerVolEvol::SelectedNodesHaveInterpolationMode(EnveloperIntepolation kind) const {
    std::lock_guard<std::recursive_mutex> guard(envelope_->GetLock());
    return std::all_of(envelope_->nodes.begin(), envelope_->nodes.end(), [kind](const EnvelopeNode& n) {
        return !n.second.selected || n.second.interpolation == static_cast<std::int32_t>(kind);
    });
}

void EnvelopeDataContainerVolEvol::SetDefaultInterpolationMode(EnveloperIntepolation kind, bool applyToAll) {
    std::lock_guard<std::recursive_mutex> guard(envelope_->GetLock());
    envelope_->defaultInterpolation = static_cast<std::int32_t>(kind);
    if (applyToAll) {
        for (EnvelopeNode& n : envelope_->nodes) {
            n.second.interpolation = static_cast<std::int32_t>(kind);
        }
    }
}

bool EnvelopeDataContainerVolEvol::OnlyOneNodeSelected() const {
    return envelope_->OnlyOneNodeSelected();
}

bool EnvelopeDataContainerVolEvol::cancella_selected() {
    return envelope_->cancella_selected();
}

void EnvelopeDataContainerVolEvol::DeleteNodeNear(const TimeUnitMulti& time) {
    envelope_->DeleteNodeNear(Key64(time));
}

std::unique_ptr<EnvelopeDataContainerBase> EnvelopeDataContainerVolEvol::Clone() const {
    auto copy = std::make_unique<EnvelopeDataContainerVolEvol>(std::make_unique<vol_evol>(*envelope_), mode_);
    copy->draggingLimit_ = draggingLimit_;
    return copy;
}

std::unique_ptr<EnvelopeDataContainerBase> EnvelopeDataContainerVolEvol::Factory() const {
    auto empty = std::make_unique<vol_evol>(false);
    empty->isPan = envelope_->isPan;
    return std::make_unique<EnvelopeDataContainerVolEvol>(std::move(empty), mode_);
}
