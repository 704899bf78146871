#pragma once

// MIDI events and the ordered event lists of MIDI parts. Positions are
// musical (measure:beat:tick, 1:1:0 the start of the source) and turn into
// ticks or samples through the tempo map only where a length or a sample
// position is needed. Every event is also an envelope node (value,
// interpolation and curve data), so controller runs edit as envelopes.
//
// MidiList keeps its events in one contiguous array: index access is
// constant time, ordered insertion bisects. Lists are edited on the main
// thread; every call here may allocate.

#include "QuendraCore/SongModel/Iterator.h"
#include "QuendraCore/SongModel/Serializable.h"
#include "QuendraCore/TimeBase/Envelope.h"
#include "QuendraCore/TimeBase/TempoMap.h"
#include "QuendraCore/TrackContent/NoteMidi.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

class MidiList;
class MidiEventWithLength;
class MidiEventNote;
class MidiEventController;
class MidiEventPitchBend;
class MidiEventProgramChange;
class MidiEventSysEx;
class MidiEventWithChannel;
class MidiEventRaw;
class MidiEventAftertouch;
class MidiEventPolyAftertouch;

namespace MidiClassIds {
inline constexpr std::int32_t Note = 64;
inline constexpr std::int32_t Controller = 65;
inline constexpr std::int32_t SysEx = 66;
inline constexpr std::int32_t PitchBend = 67;
inline constexpr std::int32_t ProgramChange = 68;
inline constexpr std::int32_t Raw = 69;
inline constexpr std::int32_t List = 70;
inline constexpr std::int32_t Aftertouch = 77;
inline constexpr std::int32_t PolyAftertouch = 78;
} // namespace MidiClassIds

class MidiEvent : public Quendra::Serializable {
public:
    enum EventType : std::int32_t {
        None = 0,
        Raw = 1,
        Controller = 2,
        PitchBend = 3,
        ProgramChange = 4,
        SysEx = 5,
        Note = 6,
        Aftertouch = 7,
        PolyAftertouch = 8,
    };
    static constexpr std::uint32_t kFlagMuted = 1;
    static constexpr std::int32_t kHold = 5;

    std::int32_t GetVersion() override { return 2; }
    virtual bool HasLength() const = 0;
    virtual MidiEvent* Clone() const = 0;
    virtual void SetPosition(const MBT& position) { position_ = position; }
    virtual MBT GetPositionEnd() const { return position_; }
    virtual notaMIDI ToNotaMIDI() const = 0;
    virtual MidiEventWithLength* GetEventWithLength() { return nullptr; }
    virtual MidiEventNote* GetEventNote() { return nullptr; }
    virtual MidiEventController* GetEventController() { return nullptr; }
    virtual MidiEventPitchBend* GetEventPitchBend() { return nullptr; }
    virtual MidiEventProgramChange* GetEventProgramChange() { return nullptr; }
    virtual MidiEventSysEx* GetEventSysEx() { return nullptr; }
    virtual MidiEventWithChannel* GetEventWithChannel() { return nullptr; }
    virtual MidiEventRaw* GetEventRaw() { return nullptr; }
    virtual MidiEventAftertouch* GetEventAftertouch() { return nullptr; }
    virtual MidiEventPolyAftertouch* GetEventPolyAftertouch() { return nullptr; }
    // start <= position < end.
    virtual bool Intersects(const MBT& start, const MBT& end) const;
    virtual bool FitInto(const MBT& start, const MBT& end) { return Intersects(start, end); }
    virtual int GetKey() const { return -1; }
    virtual float GetValue() const { return node.value; }
    virtual float GetValueNorm() const { return node.value > 0.0f ? node.value / 127.0f : node.value; }
    virtual void SetValue(float value) { node.value = value; }
    virtual void SetValueNorm(float) {}
    virtual EventType GetType() const { return None; }

    const MBT& GetPosition() const { return position_; }
    std::int64_t GetPositionTicks() const { return position_.ToTicks(); }
    bool IsMuted() const { return (flags & kFlagMuted) != 0; }
    bool IsSelected() const { return node.selected; }
    void SetSelected(bool selected) { node.selected = selected; }
    static bool SortComp(const MidiEvent* a, const MidiEvent* b) { return a->position_ < b->position_; }

    // A new event for one legacy record (with its note-off), or null for
    // note-offs and, without `keepUnpaired`, unpaired note-ons.
    static MidiEvent* NewFromNotaMIDINotNote(const notaMIDI* record, const notaMIDI* noteOff,
                                             bool keepUnpaired, tempo_map& map);

    bool wasInMidiList = false;
    std::uint32_t flags = 0;
    vol_evol_data node;

protected:
    void CopyEventFields(const MidiEvent& other);
    void WriteEventHeader(BrixFiles::CFileBase& file) const;
    void ReadEventHeader(BrixFiles::CFileBase& file);
    // The node data in the writer's conditional form, and the reader's rule
    // for the object and build versions.
    void WriteNode(BrixFiles::CFileBase& file) const;
    void ReadNode(BrixFiles::CFileBase& file);
    bool IsOldBuildForm() const;
    notaMIDI BaseRecord() const;

    MBT position_;
};

class MidiEventWithChannel : public MidiEvent {
public:
    MidiEventWithChannel* GetEventWithChannel() override { return this; }
    std::int32_t channel = 0;

protected:
    void WriteChannelHeader(BrixFiles::CFileBase& file) const;
    void ReadChannelHeader(BrixFiles::CFileBase& file);
    // The saved form of the kinds made of a channel header, an optional
    // number and the node data, followed by the flags.
    void WriteChannelBody(Quendra::SerializeChunkInfo& chunk, const std::int32_t* number, bool withNode);
    void ReadChannelBody(Quendra::DeSerializeChunkInfo& chunk, std::int32_t* number, bool oldValueFirst,
                         bool nodeOnlyInOldForm);
};

class MidiEventNoLength : public MidiEventWithChannel {
public:
    bool HasLength() const override { return false; }
};

class MidiEventWithLength : public MidiEventWithChannel {
public:
    bool HasLength() const override { return true; }
    MidiEventWithLength* GetEventWithLength() override { return this; }
    MBT GetPositionEnd() const override;
    // Length = ticks(end) - ticks(position), 0 when below 1.
    void SetPositionEnd(const MBT& end);
    virtual void SetLengthTicks(int ticks) { length = ticks; }
    virtual int GetLengthTicks() const { return length; }

    std::int32_t length = 0;
};

class MidiEventNote : public MidiEventWithLength {
public:
    MidiEventNote();
    MidiEventNote(float pitch, float velocity, int channel, const MBT& start, const MBT& lengthAsPosition,
                  tempo_map* map = nullptr);
    // From a note-on record and its note-off.
    MidiEventNote(const notaMIDI& on, const notaMIDI& off, tempo_map& map);
    MidiEventNote(const MidiEventNote& other);
    ~MidiEventNote() override;

    void Serialize(Quendra::SerializeChunkInfo& chunk) override;
    void DeSerialize(Quendra::DeSerializeChunkInfo& chunk) override;
    std::int32_t GetClassId() override { return MidiClassIds::Note; }
    MidiEvent* Clone() const override { return new MidiEventNote(*this); }
    notaMIDI ToNotaMIDI() const override;
    notaMIDI ToNotaMIDIOff() const;
    MidiEventNote* GetEventNote() override { return this; }
    bool Intersects(const MBT& start, const MBT& end) const override;
    bool FitInto(const MBT& start, const MBT& end) override;
    int GetKey() const override { return pitch < 0 ? 0 : (pitch > 127 ? 127 : pitch); }
    void SetValueNorm(float v) override;
    EventType GetType() const override { return Note; }

    MidiList& PerNoteEvents() { return *perNote_; }
    const MidiList& PerNoteEvents() const { return *perNote_; }
    void SetPerNoteEvents(const MidiList* events);
    void AddPitchBendEvolHoldNode(float bend, std::int64_t samplePosition);

    std::int32_t pitch = 0;

private:
    std::unique_ptr<MidiList> perNote_;
};

class MidiEventController : public MidiEventNoLength {
public:
    void Serialize(Quendra::SerializeChunkInfo& chunk) override;
    void DeSerialize(Quendra::DeSerializeChunkInfo& chunk) override;
    std::int32_t GetClassId() override { return MidiClassIds::Controller; }
    MidiEvent* Clone() const override { return new MidiEventController(*this); }
    notaMIDI ToNotaMIDI() const override;
    MidiEventController* GetEventController() override { return this; }
    int GetKey() const override { return controller; }
    void SetValueNorm(float v) override;
    EventType GetType() const override { return Controller; }

    std::int32_t controller = 0;
};

class MidiEventPitchBend : public MidiEventNoLength {
public:
    void Serialize(Quendra::SerializeChunkInfo& chunk) override;
    void DeSerialize(Quendra::DeSerializeChunkInfo& chunk) override;
    std::int32_t GetClassId() override { return MidiClassIds::PitchBend; }
    MidiEvent* Clone() const override { return new MidiEventPitchBend(*this); }
    notaMIDI ToNotaMIDI() const override;
    MidiEventPitchBend* GetEventPitchBend() override { return this; }
    float GetValueNorm() const override { return node.value / 16384.0f; }
    void SetValueNorm(float v) override;
    EventType GetType() const override { return PitchBend; }
};

class MidiEventProgramChange : public MidiEventNoLength {
public:
    void Serialize(Quendra::SerializeChunkInfo& chunk) override;
    void DeSerialize(Quendra::DeSerializeChunkInfo& chunk) override;
    std::int32_t GetClassId() override { return MidiClassIds::ProgramChange; }
    MidiEvent* Clone() const override { return new MidiEventProgramChange(*this); }
    notaMIDI ToNotaMIDI() const override;
    MidiEventProgramChange* GetEventProgramChange() override { return this; }
    int GetKey() const override { return program; }
    EventType GetType() const override { return ProgramChange; }

    std::int32_t program = 0;
};

class MidiEventAftertouch : public MidiEventNoLength {
public:
    void Serialize(Quendra::SerializeChunkInfo& chunk) override;
    void DeSerialize(Quendra::DeSerializeChunkInfo& chunk) override;
    std::int32_t GetClassId() override { return MidiClassIds::Aftertouch; }
    MidiEvent* Clone() const override { return new MidiEventAftertouch(*this); }
    notaMIDI ToNotaMIDI() const override;
    MidiEventAftertouch* GetEventAftertouch() override { return this; }
    EventType GetType() const override { return Aftertouch; }
};

class MidiEventPolyAftertouch : public MidiEventNoLength {
public:
    void Serialize(Quendra::SerializeChunkInfo& chunk) override;
    void DeSerialize(Quendra::DeSerializeChunkInfo& chunk) override;
    std::int32_t GetClassId() override { return MidiClassIds::PolyAftertouch; }
    MidiEvent* Clone() const override { return new MidiEventPolyAftertouch(*this); }
    notaMIDI ToNotaMIDI() const override;
    MidiEventPolyAftertouch* GetEventPolyAftertouch() override { return this; }
    EventType GetType() const override { return PolyAftertouch; }

    std::int32_t key = 0;
};

class MidiEventSysEx : public MidiEvent {
public:
    void Serialize(Quendra::SerializeChunkInfo& chunk) override;
    void DeSerialize(Quendra::DeSerializeChunkInfo& chunk) override;
    std::int32_t GetClassId() override { return MidiClassIds::SysEx; }
    bool HasLength() const override { return false; }
    MidiEvent* Clone() const override { return new MidiEventSysEx(*this); }
    notaMIDI ToNotaMIDI() const override;
    MidiEventSysEx* GetEventSysEx() override { return this; }
    EventType GetType() const override { return SysEx; }

    std::vector<std::uint8_t> data;
};

class MidiEventRaw : public MidiEvent {
public:
    MidiEventRaw() = default;
    explicit MidiEventRaw(const notaMIDI& record) { SetNotaMIDI(record); }
    void SetNotaMIDI(const notaMIDI& record) {
        this->record = record;
        position_ = record.position;
    }
    void Serialize(Quendra::SerializeChunkInfo& chunk) override;
    void DeSerialize(Quendra::DeSerializeChunkInfo& chunk) override;
    std::int32_t GetClassId() override { return MidiClassIds::Raw; }
    bool HasLength() const override { return false; }
    MidiEvent* Clone() const override { return new MidiEventRaw(*this); }
    void SetPosition(const MBT& position) override {
        position_ = position;
        record.position = position;
    }
    notaMIDI ToNotaMIDI() const override { return record; }
    MidiEventRaw* GetEventRaw() override { return this; }
    EventType GetType() const override { return Raw; }

    notaMIDI record;
};

class MidiList : public Quendra::Serializable {
public:
    MidiList() = default;
    // From a legacy list (the current tempo map when none is given).
    MidiList(notemidi& legacy, bool keepUnpaired, tempo_map* map = nullptr);
    MidiList(const MidiList&) = delete;
    MidiList& operator=(const MidiList&) = delete;
    ~MidiList() override;

    void Serialize(Quendra::SerializeChunkInfo& chunk) override;
    void DeSerialize(Quendra::DeSerializeChunkInfo& chunk) override;
    std::int32_t GetClassId() override { return MidiClassIds::List; }

    MidiList* Clone(bool withLastAdded) const;
    // Replaces the events and the last-added event by copies of `other`'s;
    // pointers to this list stay valid.
    void AssignFrom(const MidiList& other);
    // Takes ownership; null is ignored. In order: before the first event at
    // an equal or later position. `remember` keeps a copy as last-added.
    void AddEvent(MidiEvent* event, bool inOrder, bool remember);
    void AddMidilist(const MidiList* other);
    // Recording: inserts in order searching from a running position (-1 to
    // start at the front), which then points at the new event. Remembers a
    // copy as last-added.
    void AddEventFrom(MidiEvent* event, int& runningPosition);
    // Recording overwrite: from the running position (found from `start`
    // when -1) up to the first event at or after `end` (sample positions
    // relative to the part), removes the events that were in the list before
    // the recording; the running position stays where the walk ended.
    void EraseExistingNotesInRecordingSpan(std::int64_t start, std::int64_t end, int& runningPosition);
    const MidiEvent* GetLastAdded() const { return lastAdded_.get(); }
    void ResetLastAdded() { lastAdded_.reset(); }

    int GetCount() const { return static_cast<int>(events_.size()); }
    bool IsEmpty() const { return events_.empty(); }
    MidiEvent* operator[](int index) const { return GetElementAt(index); }
    MidiEvent* GetElementAt(int index) const {
        return index >= 0 && index < GetCount() ? events_[static_cast<std::size_t>(index)].get() : nullptr;
    }
    MidiEvent* GetFirst() const { return events_.front().get(); }
    MidiEvent* GetLast() const { return events_.back().get(); }

    Quendra::Model::Iterator<MidiEvent*>* GetIterator() const;
    Quendra::Model::Iterator<MidiEvent*>* GetIteratorSelected() const;
    Quendra::Model::Iterator<MidiEvent*>* GetIteratorForType(MidiEvent::EventType kind, int key,
                                                             int startIndex = -1) const;
    void Iterate(const std::function<bool(MidiEvent&)>& visit) const;

    int SelectionSize() const;
    void ClearSelection();
    void SelectAll();
    void Select(const TimeUnitSpan& span);
    static MBT GetMinPos(Quendra::Model::Iterator<MidiEvent*>* iterator);
    MBT GetSelectionStart() const;
    void SetNotesStatusWasInMidilist(bool status);

    void Erase(int index);
    void DeleteIndexes(std::list<int>& indexes);
    void EraseSelected();
    void RemoveController(int controller);
    void Clear();
    void Clear(const MBT& start, const MBT& end);

    MBT GetActualBeginning() const;
    MBT GetTotalLength() const;
    std::int64_t lunghezza() const;
    void PasteInto(MidiList& destination, const MBT& sourceStart, const MBT& destStart, const MBT& destEnd,
                   bool sort) const;
    MidiEvent* InsertController(const MBT& position, MidiEvent::EventType kind, int a, int b, int channel,
                                bool inOrder);
    bool Overlap(const MidiList* other) const;
    // Stable sort by position.
    void Sort();
    void sanity_check();
    void sanity_check_tempo();
    void sanity_check_tempo(tempo_map& map);
    void controlla_tempi();
    void RemoveEventsRaw();
    void Coverti_ticks_per_quarter(int newTpq, int oldTpq);
    void FixPolyAftertouchEvents(bool sortFirst);
    void AssertSanity() const {}

    notemidi ToNoteMidi() const;
    void AppendToNoteMidi(notemidi& destination) const;
    void FromNotemidi(notemidi& legacy, bool keepUnpaired, tempo_map* map);

private:
    std::vector<std::unique_ptr<MidiEvent>> events_;
    std::unique_ptr<MidiEvent> lastAdded_;
};

// New lists made from a list: mirrored around a position (playing them
// forwards plays the source backwards) or moved by a musical offset. The
// caller owns the result; the source is unchanged.
namespace MidiListOperations {
MidiList* InvertSequenceAroundPosition(MidiList& source, const MBT& position);
MidiList* AddOffset(MidiList& source, const MBT& offset);
} // namespace MidiListOperations
