#pragma once

// The flat, older form of MIDI data: one raw record per MIDI message, a note
// being a note-on record and a separate note-off record. Still the playback
// and export form, and the compatibility copy saved inside every MIDI part.

#include "Bedrock/FrameworkBase/FileBase.h"
#include "QuendraCore/TimeBase/TempoMap.h"
#include "QuendraCore/TimeBase/TimeValues.h"

#include <cstdint>
#include <vector>

struct notaMIDI {
    static constexpr std::uint32_t kFlagSelected = 2;
    static constexpr std::uint32_t kFlagWasInMidiList = 8;

    // Status in bits 0-7, data 1 in bits 8-15, data 2 in bits 16-23.
    std::uint32_t message = 0;
    MBT position;
    std::int32_t sysexIndicator = 0;
    std::vector<std::uint8_t> bytes;
    std::uint32_t flags = 0;
    // High-resolution value; -1 means none (the data bytes hold the value).
    float value = -1.0f;
    std::int32_t length = 0;

    std::uint8_t Status() const { return static_cast<std::uint8_t>(message & 0xFF); }
    std::uint8_t Data1() const { return static_cast<std::uint8_t>((message >> 8) & 0xFF); }
    std::uint8_t Data2() const { return static_cast<std::uint8_t>((message >> 16) & 0xFF); }
    void SetMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
        message = static_cast<std::uint32_t>(status) | (static_cast<std::uint32_t>(data1) << 8) |
                  (static_cast<std::uint32_t>(data2) << 16);
    }
    // The value when above -1 (or not a number), else data 2.
    float EffectiveVelocity() const;
    bool IsSoundingNoteOn() const;
    bool IsNoteOffRecord() const;
    // Judged by data 2 alone, as the clean-up passes do.
    bool IsNoteOnByData() const { return (message & 0xF0) == 0x90 && Data2() != 0; }
    bool IsNoteOffByData() const {
        return (message & 0xF0) == 0x80 || ((message & 0xF0) == 0x90 && Data2() == 0);
    }
    bool operator==(const notaMIDI& o) const;
    // By position only.
    bool operator<(const notaMIDI& o) const { return position < o.position; }
};

class notemidi {
public:
    std::vector<notaMIDI> records;

    std::size_t size() const { return records.size(); }
    bool empty() const { return records.empty(); }
    notaMIDI& operator[](std::size_t i) { return records[i]; }
    const notaMIDI& operator[](std::size_t i) const { return records[i]; }
    const notaMIDI& GetLastAdded() const { return lastAdded_; }
    void ResetLastAddedNote() { lastAdded_ = notaMIDI(); }

    void push_back(const notaMIDI& record);
    // After the records at an equal or earlier position.
    void push_back_sorted(const notaMIDI& record);
    // Before the first record at a later position; returns the index.
    int Insert(const notaMIDI& record);
    // Stable, by position.
    void sort();
    // The last record's position in samples; 0 when empty.
    std::int64_t lunghezza() const;

    void ClearSelection();
    int SelectionSize() const;
    void SelectAll();
    // Selects notes whose note-on and note-off both lie in the span, and
    // other records in it.
    void Select(const TimeUnitSpan& span);
    void SetNotesStatusWasInMidilist(bool status);

    // Running-status records take the status of the record before them.
    void togli_running_status();
    void togli_running_status(int index);
    // Per key: drops duplicate note-ons, cuts retriggered notes, re-opens a
    // late second note-off, drops note-offs of keys never played, and
    // removes the note-on of a note still sounding at the end.
    void togli_onoff_ridondanti();
    void sanity_check();
    void controlla_tempi();
    void sanity_check_tempo();
    void sanity_check_tempo(tempo_map& map);
    void coverti_ticks_per_quarter(int newTpq, int oldTpq);
    void DeserializeConvertTicks(int fileTpq);
    // Removes the notes sounding at S and every record from S to E.
    void erase_time_span(const MBT& start, const MBT& end);
    bool overlap(const notemidi& other) const;
    void InsertController(const MBT& position, int controller, int value, int channel);
    // The index of the note-off of the note-on at `index`, or -1.
    int FindNoteOff(int index) const;
    const notaMIDI* GetNoteOff(int index) const;

    // The "MIDIDATAX" chunk.
    void Serialize(BrixFiles::CFileBase* file) const;
    // False on a tag mismatch or a short read (never throws for those).
    bool DeSerialize(BrixFiles::CFileBase* file, int ticksPerQuarter, int fileVersion);

private:
    notaMIDI lastAdded_;
};
