#include "QuendraCore/TrackContent/MidiEnvelope.h"

#include "QuendraCore/TimeBase/TimeConversion.h"

#include <algorithm>

namespace {

tempo_map& Map() {
    return Quendra::TimeConversion::GetTempoMap();
}

MBT ToMBT(const TimeUnitMulti& time) {
    return Quendra::TimeConversion::ticks_to_mbt(time.ToTicks(), Map());
}

TimeUnitMulti TimeOf(const MidiEvent& event) {
    return TimeUnitMulti(TimeUnitMulti::Ticks, event.GetPositionTicks());
}

vol_evol_data& SharedDefaultNode() {
    // Handed out for absent nodes; callers only read it.
    static vol_evol_data node;
    return node;
}

// Walks the events of one run by list index.
class EnvelopeIteratorMidilist : public EnvelopeDataIterator {
public:
    EnvelopeIteratorMidilist(const EnvelopeDataContainerMidilist* container, int index)
        : container_(container), index_(index) {
        SkipForward();
    }
    bool IsDone() const override { return index_ < 0 || index_ >= container_->GetList()->GetCount(); }
    std::pair<TimeUnitMulti, vol_evol_data*> CurrentItem() override {
        if (IsDone()) {
            static vol_evol_data zero(0.0f);
            return {TimeUnitMulti(TimeUnitMulti::Ticks, 0), &zero};
        }
        MidiEvent* event = container_->GetList()->GetElementAt(index_);
        return {TimeOf(*event), &event->node};
    }
    EnvelopeDataIteratorPtr NextItem() override {
        auto next = std::make_shared<EnvelopeIteratorMidilist>(*this);
        next->Advance();
        return next->IsDone() ? nullptr : next;
    }
    EnvelopeDataIteratorPtr PrevItem() override {
        int i = index_ - 1;
        while (i >= 0 && !container_->Matches(*container_->GetList()->GetElementAt(i))) {
            --i;
        }
        return i < 0 ? nullptr : std::make_shared<EnvelopeIteratorMidilist>(container_, i);
    }
    EnvelopeDataIteratorPtr CloneItem() override { return std::make_shared<EnvelopeIteratorMidilist>(*this); }
    void Advance() override {
        if (!IsDone()) {
            ++index_;
            SkipForward();
        }
    }
    int GetIndex() const override { return index_; }

private:
    void SkipForward() {
        while (!IsDone() && !container_->Matches(*container_->GetList()->GetElementAt(index_))) {
            ++index_;
        }
    }

    const EnvelopeDataContainerMidilist* container_;
    int index_;
};

} // namespace

EnvelopeDataContainerMidilist::EnvelopeDataContainerMidilist() : owns_(true), list_(new MidiList()) {}

EnvelopeDataContainerMidilist::EnvelopeDataContainerMidilist(MidiList* list, MidiEvent::EventType kind,
                                                             int key, bool copy)
    : owns_(copy), list_(list), kind_(kind), key_(key) {
    if (copy) {
        list_ = new MidiList();
        if (list != nullptr) {
            list->Iterate([this](MidiEvent& event) {
                if (Matches(event)) {
                    list_->AddEvent(event.Clone(), false, true);
                }
                return true;
            });
        }
    } else if (list_ == nullptr) {
        owns_ = true;
        list_ = new MidiList();
    }
}

EnvelopeDataContainerMidilist::EnvelopeDataContainerMidilist(const EnvelopeDataContainerMidilist& other)
    : owns_(true), list_(other.list_->Clone(true)), kind_(other.kind_), key_(other.key_),
      defaultMode_(other.defaultMode_), draggingLimit_(other.draggingLimit_) {}

EnvelopeDataContainerMidilist&
EnvelopeDataContainerMidilist::operator=(const EnvelopeDataContainerMidilist& other) {
    if (this != &other) {
        MidiList* copy = other.list_->Clone(true);
        if (owns_) {
            delete list_;
        }
        list_ = copy;
        owns_ = true;
        kind_ = other.kind_;
        key_ = other.key_;
        defaultMode_ = other.defaultMode_;
        draggingLimit_ = other.draggingLimit_;
    }
    return *this;
}

EnvelopeDataContainerMidilist::~EnvelopeDataContainerMidilist() {
    if (owns_) {
        delete list_;
    }
}

bool EnvelopeDataContainerMidilist::Matches(const MidiEvent& event) const {
    if (event.GetType() != kind_) {
        return false;
    }
    if (kind_ == MidiEvent::Controller) {
        return event.GetKey() == key_;
    }
    if (kind_ == MidiEvent::Note) {
        return event.GetKey() == std::clamp(key_, 0, 127);
    }
    return true;
}

bool EnvelopeDataContainerMidilist::NotEmpty() const {
    bool any = false;
    list_->Iterate([&](MidiEvent& event) {
        any = Matches(event);
        return !any;
    });
    return any;
}

bool EnvelopeDataContainerMidilist::AnySelected() const {
    return GetNumSelectedNodes() > 0;
}

int EnvelopeDataContainerMidilist::GetNumSelectedNodes() const {
    int count = 0;
    list_->Iterate([&](MidiEvent& event) {
        count += Matches(event) && event.IsSelected() ? 1 : 0;
        return true;
    });
    return count;
}

MidiEvent* EnvelopeDataContainerMidilist::GetEventFromPosition(const TimeUnitMulti& time) const {
    const MBT at = ToMBT(time);
    MidiEvent* found = nullptr;
    list_->Iterate([&](MidiEvent& event) {
        if (Matches(event) && event.GetPosition() == at) {
            found = &event;
        }
        return found == nullptr;
    });
    return found;
}

bool EnvelopeDataContainerMidilist::NodeExists(const TimeUnitMulti& time) const {
    return GetEventFromPosition(time) != nullptr;
}

void EnvelopeDataContainerMidilist::EraseNode(const TimeUnitMulti& time) {
    const MBT at = ToMBT(time);
    for (int i = 0; i < list_->GetCount(); ++i) {
        MidiEvent* event = list_->GetElementAt(i);
        if (Matches(*event) && event->GetPosition() == at) {
            list_->Erase(i);
            return;
        }
    }
}

MidiEvent* EnvelopeDataContainerMidilist::AddNodeEvent(const TimeUnitMulti& time, const vol_evol_data& data,
                                                       bool inOrder, bool onlyAfterLast) {
    const MBT at = ToMBT(time);
    if (onlyAfterLast) {
        if (list_->GetLastAdded() != nullptr && at <= list_->GetLastAdded()->GetPosition()) {
            return nullptr;
        }
    } else if (MidiEvent* existing = GetEventFromPosition(time)) {
        return existing;
    }
    MidiEvent* event = list_->InsertController(at, kind_, key_, static_cast<int>(data.value), 0, inOrder);
    if (event != nullptr) {
        event->node = data;
    }
    return event;
}

void EnvelopeDataContainerMidilist::AddNode(const TimeUnitMulti& time, float value, bool inOrder,
                                            bool onlyAfterLast) {
    vol_evol_data data(value, 1);
    data.tension = 700;
    data.angle = 0;
    data.absoluteFrequency = -1.0f;
    data.relativeFrequency = 1.5f;
    data.selected = false;
    AddNodeEvent(time, data, inOrder, onlyAfterLast);
}

void EnvelopeDataContainerMidilist::SelectNode(const TimeUnitMulti& time, bool select) {
    if (MidiEvent* event = GetEventFromPosition(time)) {
        event->SetSelected(select);
    }
}

void EnvelopeDataContainerMidilist::Select(const TimeUnitMulti& from, const TimeUnitMulti& to) {
    const std::int64_t start = from.ToTicks();
    const std::int64_t end = to.ToTicks();
    list_->Iterate([&](MidiEvent& event) {
        const std::int64_t ticks = event.GetPositionTicks();
        if (Matches(event) && start <= ticks && ticks < end) {
            event.SetSelected(true);
        }
        return true;
    });
}

void EnvelopeDataContainerMidilist::SetDraggingUpperLimit(const TimeUnitMulti& time) {
    draggingLimit_.end = time;
    draggingLimit_.isVoid = false;
}

void EnvelopeDataContainerMidilist::Clear(bool) {
    for (int i = list_->GetCount() - 1; i >= 0; --i) {
        if (Matches(*list_->GetElementAt(i))) {
            list_->Erase(i);
        }
    }
}

float EnvelopeDataContainerMidilist::GetInterpolatedValue(const TimeUnitMulti& time,
                                                          EnvelopeDataIteratorPtr before,
                                                          EnvelopeDataIteratorPtr after) {
    if (!after) {
        after = UpperBound(time);
    }
    if (!before) {
        before = after && !after->IsDone() ? after->PrevItem() : FindLast();
    }
    const bool hasAfter = after && !after->IsDone();
    const bool hasBefore = before && !before->IsDone();
    if (!hasAfter && !hasBefore) {
        return 0.0f;
    }
    if (!hasAfter) {
        return before->CurrentItem().second->value;
    }
    if (!hasBefore) {
        return after->CurrentItem().second->value;
    }
    const auto a = before->CurrentItem();
    const auto b = after->CurrentItem();
    tempo_map& map = Map();
    const long long ta = Quendra::TimeConversion::ticks_to_samples(a.first.ToTicks(), map);
    const long long tb = Quendra::TimeConversion::ticks_to_samples(b.first.ToTicks(), map);
    const long long t = Quendra::TimeConversion::ticks_to_samples(time.ToTicks(), map);
    const float fraction = tb > ta ? static_cast<float>(t - ta) / static_cast<float>(tb - ta) : 0.0f;
    return DoInterpol(EnvelopeNode(static_cast<int>(ta), *a.second),
                      EnvelopeNode(static_cast<int>(tb), *b.second), fraction, t, false, a.second->value,
                      b.second->value);
}

float EnvelopeDataContainerMidilist::Valore_offline(const TimeUnitMulti& time, EnvelopeDataIteratorPtr before,
                                                    EnvelopeDataIteratorPtr after) {
    return GetInterpolatedValue(time, before ? before->CloneItem() : nullptr,
                                after ? after->CloneItem() : nullptr);
}

EnvelopeDataIteratorPtr EnvelopeDataContainerMidilist::LowerBound(const TimeUnitMulti& time) {
    const MBT at = ToMBT(time);
    for (int i = 0; i < list_->GetCount(); ++i) {
        MidiEvent* event = list_->GetElementAt(i);
        if (Matches(*event) && !(event->GetPosition() < at)) {
            return std::make_shared<EnvelopeIteratorMidilist>(this, i);
        }
    }
    return std::make_shared<EnvelopeIteratorMidilist>(this, list_->GetCount());
}

EnvelopeDataIteratorPtr EnvelopeDataContainerMidilist::UpperBound(const TimeUnitMulti& time) {
    const MBT at = ToMBT(time);
    for (int i = 0; i < list_->GetCount(); ++i) {
        MidiEvent* event = list_->GetElementAt(i);
        if (Matches(*event) && at < event->GetPosition()) {
            return std::make_shared<EnvelopeIteratorMidilist>(this, i);
        }
    }
    return std::make_shared<EnvelopeIteratorMidilist>(this, list_->GetCount());
}

vol_evol_data* EnvelopeDataContainerMidilist::GetNodeData(const TimeUnitMulti& time) {
    MidiEvent* event = GetEventFromPosition(time);
    return event != nullptr ? &event->node : &SharedDefaultNode();
}

EnvelopeDataIteratorPtr EnvelopeDataContainerMidilist::Find(const TimeUnitMulti& time) {
    const MBT at = ToMBT(time);
    for (int i = 0; i < list_->GetCount(); ++i) {
        MidiEvent* event = list_->GetElementAt(i);
        if (Matches(*event) && event->GetPosition() == at) {
            return std::make_shared<EnvelopeIteratorMidilist>(this, i);
        }
    }
    return std::make_shared<EnvelopeIteratorMidilist>(this, list_->GetCount());
}

EnvelopeDataIteratorPtr EnvelopeDataContainerMidilist::FindLast() {
    for (int i = list_->GetCount() - 1; i >= 0; --i) {
        if (Matches(*list_->GetElementAt(i))) {
            return std::make_shared<EnvelopeIteratorMidilist>(this, i);
        }
    }
    return nullptr;
}

EnvelopeDataIteratorPtr EnvelopeDataContainerMidilist::GetIterator() {
    return std::make_shared<EnvelopeIteratorMidilist>(this, 0);
}

bool EnvelopeDataContainerMidilist::SelectedNodesHaveInterpolationMode(EnveloperIntepolation mode) const {
    bool all = true;
    list_->Iterate([&](MidiEvent& event) {
        if (Matches(event) && event.IsSelected() &&
            event.node.interpolation != static_cast<std::int32_t>(mode)) {
            all = false;
        }
        return all;
    });
    return all;
}

void EnvelopeDataContainerMidilist::SetDefaultInterpolationMode(EnveloperIntepolation mode, bool applyToAll) {
    defaultMode_ = mode;
    if (applyToAll) {
        list_->Iterate([&](MidiEvent& event) {
            if (Matches(event)) {
                event.node.interpolation = static_cast<std::int32_t>(mode);
            }
            return true;
        });
    }
}

bool EnvelopeDataContainerMidilist::cancella_selected() {
    bool any = false;
    for (int i = list_->GetCount() - 1; i >= 0; --i) {
        MidiEvent* event = list_->GetElementAt(i);
        if (Matches(*event) && event->IsSelected()) {
            list_->Erase(i);
            any = true;
        }
    }
    return any;
}

std::unique_ptr<EnvelopeDataContainerBase> EnvelopeDataContainerMidilist::Clone() const {
    return std::make_unique<EnvelopeDataContainerMidilist>(*this);
}

std::unique_ptr<EnvelopeDataContainerBase> EnvelopeDataContainerMidilist::Factory() const {
    auto fresh = std::make_unique<EnvelopeDataContainerMidilist>();
    fresh->kind_ = kind_;
    fresh->key_ = key_;
    return fresh;
}

void EnvelopeDataContainerMidilist::CreateDummyMidilist(float value, long long ticks) {
    if (owns_) {
        delete list_;
    }
    list_ = new MidiList();
    owns_ = true;
    AddNode(TimeUnitMulti(TimeUnitMulti::Ticks, ticks), value, false, false);
}

void EnvelopeDataContainerMidilist::TransferMidilist(MidiList* destination) const {
    if (destination == nullptr) {
        return;
    }
    list_->Iterate([&](MidiEvent& event) {
        if (Matches(event)) {
            destination->AddEvent(event.Clone(), true, true);
        }
        return true;
    });
    destination->Sort();
}
