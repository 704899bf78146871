#include "QuendraCore/TrackContent/MidiEvents.h"

#include "QuendraCore/TimeBase/TimeConversion.h"

#include <algorithm>
#include <cmath>

namespace {

using Quendra::TimeConversion::GetTempoMap;

MBT TicksToMBT(std::int64_t ticks, tempo_map& map) {
    return Quendra::TimeConversion::ticks_to_mbt(ticks, map);
}
MBT TicksToMBT(std::int64_t ticks) {
    return TicksToMBT(ticks, GetTempoMap());
}

// Filters events by kind (and key for notes and controllers).
class TypeIterator : public Quendra::Model::Iterator<MidiEvent*> {
public:
    TypeIterator(const std::vector<std::unique_ptr<MidiEvent>>* events, MidiEvent::EventType kind, int key,
                 int startIndex)
        : events_(events), kind_(kind), key_(key), start_(startIndex) {
        First();
    }
    void First() override {
        if (start_ >= 0) {
            position_ = start_;
            return;
        }
        position_ = 0;
        SkipForward();
    }
    void Next() override {
        if (!IsDone()) {
            ++position_;
            SkipForward();
        }
    }
    bool IsDone() const override { return position_ < 0 || position_ >= static_cast<int>(events_->size()); }
    MidiEvent* CurrentItem() const override { return (*events_)[static_cast<std::size_t>(position_)].get(); }
    int GetIndex() override { return position_; }
    Iterator* Prev() override {
        --position_;
        while (position_ >= 0 && !Matches(position_)) {
            --position_;
        }
        return this;
    }
    Iterator* Last() override {
        position_ = static_cast<int>(events_->size()) - 1;
        while (position_ >= 0 && !Matches(position_)) {
            --position_;
        }
        return this;
    }
    Iterator* Clone() override {
        auto* copy = new TypeIterator(*this);
        return copy;
    }

private:
    bool Matches(int i) const {
        const MidiEvent* event = (*events_)[static_cast<std::size_t>(i)].get();
        if (event->GetType() != kind_) {
            return false;
        }
        if (kind_ == MidiEvent::Note || kind_ == MidiEvent::Controller) {
            return event->GetKey() == (kind_ == MidiEvent::Note ? std::clamp(key_, 0, 127) : key_);
        }
        return true;
    }
    void SkipForward() {
        while (position_ < static_cast<int>(events_->size()) && !Matches(position_)) {
            ++position_;
        }
    }

    const std::vector<std::unique_ptr<MidiEvent>>* events_;
    MidiEvent::EventType kind_;
    int key_;
    int start_;
    int position_ = 0;
};

} // namespace

// -------------------------------------------------------------------- events

bool MidiEvent::Intersects(const MBT& start, const MBT& end) const {
    return start <= position_ && position_ < end;
}

void MidiEvent::CopyEventFields(const MidiEvent& other) {
    position_ = other.position_;
    wasInMidiList = other.wasInMidiList;
    flags = other.flags;
    node = other.node;
    objectVersion_ = -1;
}

notaMIDI MidiEvent::BaseRecord() const {
    notaMIDI record;
    record.position = position_;
    record.flags = node.selected ? notaMIDI::kFlagSelected : 0;
    return record;
}

MBT MidiEventWithLength::GetPositionEnd() const {
    return TicksToMBT(position_.ToTicks() + length);
}

void MidiEventWithLength::SetPositionEnd(const MBT& end) {
    const std::int64_t difference = end.ToTicks() - position_.ToTicks();
    length = difference < 1 ? 0 : static_cast<std::int32_t>(std::min<std::int64_t>(difference, INT32_MAX));
}

MidiEventNote::MidiEventNote() : perNote_(std::make_unique<MidiList>()) {}

MidiEventNote::MidiEventNote(float pitchValue, float velocity, int channelValue, const MBT& start,
                             const MBT& lengthAsPosition, tempo_map* map)
    : MidiEventNote() {
    tempo_map& used = map != nullptr ? *map : GetTempoMap();
    pitch = std::clamp(static_cast<int>(pitchValue), 0, 127);
    node.value = velocity;
    channel = channelValue;
    position_ = start;
    length = static_cast<std::int32_t>(lengthAsPosition.ToTicks(used));
}

MidiEventNote::MidiEventNote(const notaMIDI& on, const notaMIDI& off, tempo_map& map) : MidiEventNote() {
    pitch = std::min<int>(on.Data1(), 127);
    node.value = on.EffectiveVelocity();
    channel = on.Status() & 0x0F;
    position_ = on.position;
    const std::int64_t onTicks = on.position.ToTicks(map);
    const std::int64_t offTicks = off.position.ToTicks(map);
    length = offTicks >= onTicks ? static_cast<std::int32_t>(offTicks - onTicks) : 0;
    node.selected = (on.flags & notaMIDI::kFlagSelected) != 0;
    flags = 0;
}

MidiEventNote::MidiEventNote(const MidiEventNote& other)
    : MidiEventWithLength(other), pitch(other.pitch), perNote_(other.perNote_->Clone(true)) {
    objectVersion_ = -1;
}

MidiEventNote::~MidiEventNote() = default;

bool MidiEventNote::Intersects(const MBT& start, const MBT& end) const {
    if (start <= position_ && position_ < end) {
        return true;
    }
    const MBT finish = GetPositionEnd();
    return start < finish && finish < end;
}

bool MidiEventNote::FitInto(const MBT& start, const MBT& end) {
    if (!Intersects(start, end)) {
        return false;
    }
    const MBT finish = GetPositionEnd();
    if (start <= position_ && finish < end) {
        return true;
    }
    if (start <= position_ && position_ < end) {
        SetPositionEnd(end);
        return true;
    }
    const std::int64_t cut = start.ToTicks() - position_.ToTicks();
    position_ = start;
    if (length - cut <= 0) {
        return false;
    }
    length -= static_cast<std::int32_t>(cut);
    return true;
}

void MidiEventNote::SetValueNorm(float v) {
    node.value = std::clamp(v * 127.0f, 1.0f, 127.0f);
}

void MidiEventNote::SetPerNoteEvents(const MidiList* events) {
    perNote_.reset(events != nullptr ? events->Clone(true) : new MidiList());
}

void MidiEventNote::AddPitchBendEvolHoldNode(float bend, std::int64_t samplePosition) {
    auto* event = new MidiEventPitchBend();
    event->node.value = bend * 16384.0f;
    event->channel = channel;
    event->SetPosition(Quendra::TimeConversion::samples_to_mbt(samplePosition, GetTempoMap()));
    event->node.interpolation = kHold;
    event->flags = 0;
    perNote_->AddEvent(event, true, true);
}

void MidiEventController::SetValueNorm(float v) {
    node.value = std::clamp(v * 127.0f, 0.0f, 127.0f);
}

void MidiEventPitchBend::SetValueNorm(float v) {
    node.value = std::clamp(v * 16384.0f, 0.0f, 16384.0f);
}

// ----------------------------------------------------- records of each kind

notaMIDI MidiEventNote::ToNotaMIDI() const {
    notaMIDI record = BaseRecord();
    const int v = static_cast<int>(node.value);
    record.SetMessage(static_cast<std::uint8_t>(0x90 + (channel & 0x0F)), static_cast<std::uint8_t>(GetKey()),
                      static_cast<std::uint8_t>(v & 0xFF));
    record.value = node.value;
    record.length = length;
    return record;
}

notaMIDI MidiEventNote::ToNotaMIDIOff() const {
    notaMIDI record;
    record.SetMessage(static_cast<std::uint8_t>(0x90 + (channel & 0x0F)), static_cast<std::uint8_t>(GetKey()),
                      0);
    record.position = GetPositionEnd();
    record.value = 0.0f;
    record.flags = 0;
    return record;
}

notaMIDI MidiEventController::ToNotaMIDI() const {
    notaMIDI record = BaseRecord();
    const int v = static_cast<int>(node.value);
    record.SetMessage(static_cast<std::uint8_t>(0xB0 + (channel & 0x0F)),
                      static_cast<std::uint8_t>(controller & 0xFF), static_cast<std::uint8_t>(v & 0xFF));
    record.value = node.value;
    return record;
}

notaMIDI MidiEventPitchBend::ToNotaMIDI() const {
    notaMIDI record = BaseRecord();
    const int v = static_cast<int>(node.value);
    record.SetMessage(static_cast<std::uint8_t>(0xE0 + (channel & 0x0F)), static_cast<std::uint8_t>(v & 0x7F),
                      static_cast<std::uint8_t>((v >> 7) & 0xFF));
    record.value = static_cast<float>(v);
    return record;
}

notaMIDI MidiEventProgramChange::ToNotaMIDI() const {
    notaMIDI record = BaseRecord();
    record.SetMessage(static_cast<std::uint8_t>(0xC0 + (channel & 0x0F)),
                      static_cast<std::uint8_t>(program & 0xFF), 0);
    return record;
}

notaMIDI MidiEventAftertouch::ToNotaMIDI() const {
    notaMIDI record = BaseRecord();
    const int v = static_cast<int>(node.value);
    record.SetMessage(static_cast<std::uint8_t>(0xD0 + (channel & 0x0F)), static_cast<std::uint8_t>(v & 0xFF),
                      0);
    return record;
}

notaMIDI MidiEventPolyAftertouch::ToNotaMIDI() const {
    notaMIDI record = BaseRecord();
    const int v = static_cast<int>(node.value);
    record.SetMessage(static_cast<std::uint8_t>(0xA0 + (channel & 0x0F)),
                      static_cast<std::uint8_t>(key & 0xFF), static_cast<std::uint8_t>(v & 0xFF));
    record.value = node.value;
    return record;
}

notaMIDI MidiEventSysEx::ToNotaMIDI() const {
    notaMIDI record = BaseRecord();
    record.message = 0;
    record.sysexIndicator = 1;
    record.bytes = data;
    return record;
}

MidiEvent* MidiEvent::NewFromNotaMIDINotNote(const notaMIDI* record, const notaMIDI* noteOff,
                                             bool keepUnpaired, tempo_map& map) {
    if (record == nullptr || (record->sysexIndicator == 0 && record->IsNoteOffRecord())) {
        return nullptr;
    }
    std::unique_ptr<MidiEvent> event;
    const std::uint8_t status = record->Status();
    const float recordValue = record->value > -1.0f ? record->value : static_cast<float>(record->Data2());
    if (record->sysexIndicator == 0 && record->IsSoundingNoteOn()) {
        if (noteOff != nullptr) {
            event = std::make_unique<MidiEventNote>(*record, *noteOff, map);
        } else if (keepUnpaired) {
            event = std::make_unique<MidiEventRaw>(*record);
        } else {
            return nullptr;
        }
    } else if (record->sysexIndicator != 0) {
        auto sysex = std::make_unique<MidiEventSysEx>();
        sysex->data = record->bytes;
        sysex->SetPosition(record->position);
        event = std::move(sysex);
    } else {
        const int channel = status & 0x0F;
        switch (status & 0xF0) {
        case 0xA0: {
            auto e = std::make_unique<MidiEventPolyAftertouch>();
            e->key = record->Data1();
            e->node.value = recordValue;
            e->channel = channel;
            event = std::move(e);
            break;
        }
        case 0xB0: {
            auto e = std::make_unique<MidiEventController>();
            e->controller = record->Data1();
            e->node.value = recordValue;
            e->channel = channel;
            event = std::move(e);
            break;
        }
        case 0xC0: {
            auto e = std::make_unique<MidiEventProgramChange>();
            e->program = record->Data1();
            e->channel = channel;
            event = std::move(e);
            break;
        }
        case 0xD0: {
            auto e = std::make_unique<MidiEventAftertouch>();
            e->node.value = static_cast<float>(record->Data1());
            e->channel = channel;
            event = std::move(e);
            break;
        }
        case 0xE0: {
            auto e = std::make_unique<MidiEventPitchBend>();
            e->node.value = record->value > -1.0f
                                ? record->value
                                : static_cast<float>(record->Data1() + 128 * record->Data2());
            e->channel = channel;
            event = std::move(e);
            break;
        }
        default:
            event = std::make_unique<MidiEventRaw>(*record);
            break;
        }
        event->SetPosition(record->position);
    }
    event->node.selected = (record->flags & notaMIDI::kFlagSelected) != 0;
    event->node.interpolation = kHold;
    return event.release();
}

// ---------------------------------------------------------------------- list

MidiList::MidiList(notemidi& legacy, bool keepUnpaired, tempo_map* map) {
    FromNotemidi(legacy, keepUnpaired, map);
}

MidiList::~MidiList() = default;

MidiList* MidiList::Clone(bool withLastAdded) const {
    auto* copy = new MidiList();
    copy->events_.reserve(events_.size());
    for (const auto& event : events_) {
        copy->events_.emplace_back(event->Clone());
    }
    if (withLastAdded && lastAdded_) {
        copy->lastAdded_.reset(lastAdded_->Clone());
    }
    return copy;
}

void MidiList::AssignFrom(const MidiList& other) {
    if (&other == this) {
        return;
    }
    std::vector<std::unique_ptr<MidiEvent>> events;
    events.reserve(other.events_.size());
    for (const auto& event : other.events_) {
        events.emplace_back(event->Clone());
    }
    events_ = std::move(events);
    lastAdded_.reset(other.lastAdded_ ? other.lastAdded_->Clone() : nullptr);
}

void MidiList::AddEvent(MidiEvent* event, bool inOrder, bool remember) {
    if (event == nullptr) {
        return;
    }
    std::unique_ptr<MidiEvent> owned(event);
    if (remember) {
        lastAdded_.reset(event->Clone());
    }
    if (inOrder) {
        const auto at = std::lower_bound(events_.begin(), events_.end(), event->GetPosition(),
                                         [](const std::unique_ptr<MidiEvent>& e, const MBT& position) {
                                             return e->GetPosition() < position;
                                         });
        events_.insert(at, std::move(owned));
    } else {
        events_.push_back(std::move(owned));
    }
}

void MidiList::AddMidilist(const MidiList* other) {
    if (other == nullptr || other == this) {
        return;
    }
    for (const auto& event : other->events_) {
        AddEvent(event->Clone(), false, true);
    }
}

void MidiList::AddEventFrom(MidiEvent* event, int& runningPosition) {
    if (event == nullptr) {
        return;
    }
    std::unique_ptr<MidiEvent> owned(event);
    lastAdded_.reset(event->Clone());
    const int from = std::clamp(runningPosition, 0, GetCount());
    const auto at = std::lower_bound(
        events_.begin() + from, events_.end(), event->GetPosition(),
        [](const std::unique_ptr<MidiEvent>& e, const MBT& position) { return e->GetPosition() < position; });
    runningPosition = static_cast<int>(at - events_.begin());
    events_.insert(at, std::move(owned));
}

void MidiList::EraseExistingNotesInRecordingSpan(std::int64_t start, std::int64_t end, int& runningPosition) {
    tempo_map& map = GetTempoMap();
    const MBT from = Quendra::TimeConversion::samples_to_mbt(start, map);
    const MBT to = Quendra::TimeConversion::samples_to_mbt(end, map);
    if (runningPosition < 0) {
        runningPosition = 0;
        while (runningPosition < GetCount() &&
               events_[static_cast<std::size_t>(runningPosition)]->GetPosition() < from) {
            ++runningPosition;
        }
    }
    while (runningPosition < GetCount() &&
           events_[static_cast<std::size_t>(runningPosition)]->GetPosition() < to) {
        if (events_[static_cast<std::size_t>(runningPosition)]->wasInMidiList) {
            events_.erase(events_.begin() + runningPosition);
        } else {
            ++runningPosition;
        }
    }
}

Quendra::Model::Iterator<MidiEvent*>* MidiList::GetIterator() const {
    std::list<MidiEvent*> all;
    for (const auto& event : events_) {
        all.push_back(event.get());
    }
    return new Quendra::Model::ContainerIterator<MidiEvent*>(std::move(all));
}

Quendra::Model::Iterator<MidiEvent*>* MidiList::GetIteratorSelected() const {
    std::list<MidiEvent*> selected;
    for (const auto& event : events_) {
        if (event->IsSelected()) {
            selected.push_back(event.get());
        }
    }
    return new Quendra::Model::ContainerIterator<MidiEvent*>(std::move(selected));
}

Quendra::Model::Iterator<MidiEvent*>* MidiList::GetIteratorForType(MidiEvent::EventType kind, int key,
                                                                   int startIndex) const {
    return new TypeIterator(&events_, kind, key, startIndex);
}

void MidiList::Iterate(const std::function<bool(MidiEvent&)>& visit) const {
    for (const auto& event : events_) {
        if (!visit(*event)) {
            return;
        }
    }
}

int MidiList::SelectionSize() const {
    return static_cast<int>(std::count_if(
        events_.begin(), events_.end(), [](const std::unique_ptr<MidiEvent>& e) { return e->IsSelected(); }));
}

void MidiList::ClearSelection() {
    for (auto& event : events_) {
        event->SetSelected(false);
    }
}

void MidiList::SelectAll() {
    for (auto& event : events_) {
        event->SetSelected(true);
    }
}

void MidiList::Select(const TimeUnitSpan& span) {
    ClearSelection();
    tempo_map& map = GetTempoMap();
    const MBT start = Quendra::TimeConversion::samples_to_mbt(span.start, map);
    const MBT end = Quendra::TimeConversion::samples_to_mbt(span.end, map);
    for (auto& event : events_) {
        if (end < event->GetPosition()) {
            break;
        }
        if (start <= event->GetPosition()) {
            event->SetSelected(true);
        }
    }
}

MBT MidiList::GetMinPos(Quendra::Model::Iterator<MidiEvent*>* iterator) {
    MBT best;
    bool found = false;
    for (iterator->First(); !iterator->IsDone(); iterator->Next()) {
        const MBT& position = iterator->CurrentItem()->GetPosition();
        if (!found || position < best) {
            best = position;
            found = true;
        }
    }
    return found ? best : MBT();
}

MBT MidiList::GetSelectionStart() const {
    Quendra::Model::IteratorPtr<MidiEvent*> it(GetIteratorSelected());
    return GetMinPos(it.get());
}

void MidiList::SetNotesStatusWasInMidilist(bool status) {
    for (auto& event : events_) {
        event->wasInMidiList = status;
    }
}

void MidiList::Erase(int index) {
    if (index >= 0 && index < GetCount()) {
        events_.erase(events_.begin() + index);
    }
}

void MidiList::DeleteIndexes(std::list<int>& indexes) {
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
        if (*it < GetCount()) {
            Erase(*it);
        }
    }
}

void MidiList::EraseSelected() {
    events_.erase(std::remove_if(events_.begin(), events_.end(),
                                 [](const std::unique_ptr<MidiEvent>& e) { return e->IsSelected(); }),
                  events_.end());
}

void MidiList::RemoveController(int controller) {
    events_.erase(std::remove_if(events_.begin(), events_.end(),
                                 [controller](const std::unique_ptr<MidiEvent>& e) {
                                     return e->GetType() == MidiEvent::Controller &&
                                            e->GetKey() == controller;
                                 }),
                  events_.end());
}

void MidiList::Clear() {
    events_.clear();
}

void MidiList::Clear(const MBT& start, const MBT& end) {
    events_.erase(
        std::remove_if(events_.begin(), events_.end(),
                       [&](const std::unique_ptr<MidiEvent>& e) { return e->Intersects(start, end); }),
        events_.end());
}

MBT MidiList::GetActualBeginning() const {
    return events_.empty() ? MBT() : events_.front()->GetPosition();
}

MBT MidiList::GetTotalLength() const {
    MBT latest;
    bool found = false;
    for (const auto& event : events_) {
        const MBT end = event->GetPositionEnd();
        if (!found || latest < end) {
            latest = end;
            found = true;
        }
    }
    return latest;
}

std::int64_t MidiList::lunghezza() const {
    if (events_.empty()) {
        return 0;
    }
    return Quendra::TimeConversion::mbt_to_samples(events_.back()->GetPositionEnd(), GetTempoMap());
}

void MidiList::PasteInto(MidiList& destination, const MBT& sourceStart, const MBT& destStart,
                         const MBT& destEnd, bool sort) const {
    const std::int64_t sourceTicks = sourceStart.ToTicks();
    const std::int64_t span = destEnd.ToTicks() - destStart.ToTicks();
    const std::int64_t offset = destStart.ToTicks() - sourceTicks;
    for (const auto& event : events_) {
        if (span > 0 && event->GetPositionEnd().ToTicks() - sourceTicks > span) {
            break;
        }
        std::unique_ptr<MidiEvent> copy(event->Clone());
        copy->SetPosition(TicksToMBT(static_cast<std::int32_t>(copy->GetPositionTicks() + offset)));
        copy->FitInto(destStart, destEnd);
        destination.AddEvent(copy.release(), false, true);
    }
    if (sort) {
        destination.Sort();
    }
}

MidiEvent* MidiList::InsertController(const MBT& position, MidiEvent::EventType kind, int a, int b,
                                      int channel, bool inOrder) {
    const int ch = std::clamp(channel, 0, 15);
    notaMIDI record;
    record.position = position;
    switch (kind) {
    case MidiEvent::Aftertouch:
        record.SetMessage(static_cast<std::uint8_t>(0xD0 | ch), static_cast<std::uint8_t>(b & 0xFF), 0);
        break;
    case MidiEvent::PitchBend:
        record.SetMessage(static_cast<std::uint8_t>(0xE0 | ch), static_cast<std::uint8_t>(b & 0x7F),
                          static_cast<std::uint8_t>((b >> 7) & 0x7F));
        break;
    case MidiEvent::Controller:
        record.SetMessage(static_cast<std::uint8_t>(0xB0 | ch), static_cast<std::uint8_t>(a & 0xFF),
                          static_cast<std::uint8_t>(b & 0xFF));
        break;
    default:
        return nullptr;
    }
    MidiEvent* event = MidiEvent::NewFromNotaMIDINotNote(&record, nullptr, false, GetTempoMap());
    if (event == nullptr) {
        return nullptr;
    }
    event->node.interpolation = MidiEvent::kHold;
    AddEvent(event, inOrder, true);
    return event;
}

bool MidiList::Overlap(const MidiList* other) const {
    if (other == nullptr || events_.empty() || other->events_.empty()) {
        return false;
    }
    const MBT& a0 = events_.front()->GetPosition();
    const MBT& a1 = events_.back()->GetPosition();
    const MBT& b0 = other->events_.front()->GetPosition();
    const MBT& b1 = other->events_.back()->GetPosition();
    return a0 <= b1 && b0 <= a1;
}

void MidiList::Sort() {
    std::stable_sort(events_.begin(), events_.end(),
                     [](const std::unique_ptr<MidiEvent>& a, const std::unique_ptr<MidiEvent>& b) {
                         return MidiEvent::SortComp(a.get(), b.get());
                     });
}

void MidiList::controlla_tempi() {
    for (auto& event : events_) {
        if (event->GetPosition().tick < 0) {
            MBT position = event->GetPosition();
            position.tick = 0;
            event->SetPosition(position);
        }
    }
}

void MidiList::RemoveEventsRaw() {
    events_.erase(
        std::remove_if(events_.begin(), events_.end(),
                       [](const std::unique_ptr<MidiEvent>& e) { return e->GetType() == MidiEvent::Raw; }),
        events_.end());
}

void MidiList::sanity_check() {
    Sort();
    controlla_tempi();
    RemoveEventsRaw();
}

void MidiList::sanity_check_tempo() {
    sanity_check_tempo(GetTempoMap());
}

void MidiList::sanity_check_tempo(tempo_map& map) {
    auto limit = [&map](MBT position) {
        _measure_status status;
        Quendra::TimeConversion::mbt_to_measurestatus(status, position, map);
        position.tick = static_cast<std::int32_t>(std::min<std::int64_t>(position.tick, status.beat_ticks));
        return position;
    };
    for (auto& event : events_) {
        const MBT end = event->GetPositionEnd();
        event->SetPosition(limit(event->GetPosition()));
        if (MidiEventWithLength* note = event->GetEventWithLength()) {
            note->SetPositionEnd(limit(end));
        }
    }
}

void MidiList::Coverti_ticks_per_quarter(int newTpq, int oldTpq) {
    if (oldTpq == 0) {
        return;
    }
    for (auto& event : events_) {
        MBT position = event->GetPosition();
        position.tick = static_cast<std::int32_t>(static_cast<std::int64_t>(position.tick) * newTpq / oldTpq);
        event->SetPosition(position);
    }
}

void MidiList::FixPolyAftertouchEvents(bool sortFirst) {
    if (sortFirst) {
        Sort();
    }
    std::list<int> remove;
    for (int i = 0; i < GetCount(); ++i) {
        MidiEventPolyAftertouch* pressure = events_[static_cast<std::size_t>(i)]->GetEventPolyAftertouch();
        if (pressure == nullptr) {
            continue;
        }
        MidiEventNote* owner = nullptr;
        for (auto& event : events_) {
            MidiEventNote* note = event->GetEventNote();
            if (note == nullptr || note->GetKey() != std::clamp(pressure->key, 0, 127)) {
                continue;
            }
            if (!(note->GetPosition() < pressure->GetPosition())) {
                break;
            }
            owner = note;
        }
        if (owner != nullptr) {
            auto* expression = new MidiEventAftertouch();
            expression->flags = pressure->flags;
            expression->node = pressure->node;
            expression->node.interpolation = MidiEvent::kHold;
            expression->channel = 0;
            expression->SetPosition(pressure->GetPosition() - owner->GetPosition());
            owner->PerNoteEvents().AddEvent(expression, true, true);
            owner->PerNoteEvents().Sort();
        }
        remove.push_back(i);
    }
    DeleteIndexes(remove);
}

// ---------------------------------------------------------- legacy records

void MidiList::AppendToNoteMidi(notemidi& destination) const {
    for (const auto& event : events_) {
        if (event->IsMuted()) {
            continue;
        }
        destination.push_back(event->ToNotaMIDI());
        if (const MidiEventNote* note = event->GetEventNote()) {
            destination.push_back(note->ToNotaMIDIOff());
        }
    }
}

notemidi MidiList::ToNoteMidi() const {
    notemidi legacy;
    AppendToNoteMidi(legacy);
    legacy.sort();
    return legacy;
}

void MidiList::FromNotemidi(notemidi& legacy, bool keepUnpaired, tempo_map* map) {
    tempo_map& used = map != nullptr ? *map : GetTempoMap();
    const notaMIDI& last = legacy.GetLastAdded();
    int lastIndex = -1;
    for (int i = 0; i < static_cast<int>(legacy.size()); ++i) {
        const notaMIDI& record = legacy[static_cast<std::size_t>(i)];
        const notaMIDI* off = record.IsSoundingNoteOn() ? legacy.GetNoteOff(i) : nullptr;
        if ((off != nullptr && *off == last) || (!record.IsNoteOffRecord() && record == last)) {
            lastIndex = i;
        }
        AddEvent(MidiEvent::NewFromNotaMIDINotNote(&record, off, keepUnpaired, used), false, false);
    }
    if (!last.IsSoundingNoteOn() && lastIndex >= 0) {
        std::unique_ptr<MidiEvent> remembered(MidiEvent::NewFromNotaMIDINotNote(
            &legacy[static_cast<std::size_t>(lastIndex)], &last, false, used));
        if (remembered) {
            lastAdded_ = std::move(remembered);
        }
    }
}

// ----------------------------------------------------------- list copies

namespace MidiListOperations {

MidiList* InvertSequenceAroundPosition(MidiList& source, const MBT& position) {
    auto* mirrored = new MidiList();
    source.Iterate([&](MidiEvent& event) {
        if (position < event.GetPosition()) {
            return true;
        }
        MidiEvent* copy = event.Clone();
        copy->SetPosition(position -
                          (event.GetEventNote() != nullptr ? event.GetPositionEnd() : event.GetPosition()));
        mirrored->AddEvent(copy, false, true);
        return true;
    });
    mirrored->Sort();
    return mirrored;
}

MidiList* AddOffset(MidiList& source, const MBT& offset) {
    auto* moved = new MidiList();
    source.Iterate([&](MidiEvent& event) {
        MidiEvent* copy = event.Clone();
        copy->SetPosition(event.GetPosition() + offset);
        moved->AddEvent(copy, false, true);
        return true;
    });
    return moved;
}

} // namespace MidiListOperations
