#pragma once

// A MIDI part: a TrackItemPart whose content is an event list. The item
// keeps its timeline placement (offset, indent, length, speed, transpose);
// positions inside the list are musical and relative to the source start.
// Flattening turns the list into song-timed events for playback, rendering
// and export. Main thread (or the thread cooking a song copy); every call
// may allocate.

#include "QuendraCore/TrackContent/MidiEvents.h"
#include "QuendraCore/TrackContent/TrackItem.h"

#include <map>
#include <memory>

class TrackItemMIDI : public TrackItemPart {
public:
    struct AudioToMIDIInfo;

    TrackItemMIDI();
    TrackItemMIDI(const TrackItemMIDI& other);
    ~TrackItemMIDI() override;

    void Serialize(Quendra::SerializeChunkInfo& chunk) override;
    void DeSerialize(Quendra::DeSerializeChunkInfo& chunk) override;
    std::int32_t GetClassId() override { return TrackContentClassIds::MIDI; }
    void CopyInfo(const TrackItem* source) override;
    TimeUnit GetLength() const override;
    // Length at least 10 samples; the loop length follows it.
    void SetLength(TimeUnit length, bool clamp = false) override;
    TrackItemMIDI* GetItemMIDI() override { return this; }
    TrackItem* Clone() const override;
    bool IsBeingRecorded() const override { return beingRecorded_; }
    void SetIsBeingRecorded(bool recording) { beingRecorded_ = recording; }
    void AdjustPositionOnSfreqChange(double ratio) override;
    bool IsAudio() const override { return false; }
    bool IsPianoRoll() const override { return true; }
    void SetLoopLength(TimeUnit length) override { loopLength_ = length; }
    TimeUnit GetLoopLength() const override { return loopLength_; }
    // Keeps only the visible window of the events.
    void Trim() override;
    void FlattenInto(notemidi& destination, bool clip, bool transpose, bool clipNotes, int, Channel* channel,
                     bool mpe, bool envelopes) override;
    void FlattenInto(MidiList* destination, bool clip, bool transpose, bool clipNotes, int, Channel* channel,
                     bool mpe, bool envelopes) override;
    TimeUnit GetFileMaxLength() override { return FileMaxLength(); }
    double GetBpm() override { return -1.0; }
    int GetRootNote() override { return rootNote_; }
    void SetRootNote(int note) { rootNote_ = note; }
    void SetMidilistAdjustOffset(MidiList* list, tempo_map* map) override;

    // The event list, after a linked copy took its source's events; the
    // caller may edit it and the next linked operation passes the edit on.
    MidiList* GetMidilist();
    const MidiList* GetMidilist() const { return events_.get(); }
    void SetMidilist(MidiList* list, tempo_map& map, bool sanitize, bool unused = false);
    void UpdateLengthOnLastNote(MidiList* list, tempo_map& map, bool roundUp);
    void Clear();
    void Sort() { events_->Sort(); }
    void SanityCheck();
    void SanityCheckTempo() { events_->sanity_check_tempo(); }
    void coverti_ticks_per_quarter(int newTpq, int oldTpq) {
        events_->Coverti_ticks_per_quarter(newTpq, oldTpq);
    }
    MidiEvent* InsertController(const MBT& position, MidiEvent::EventType kind, int a, int b, int channel);
    void RemoveController(int controller);
    int GetActualMidiChannel() const;
    void Select(TimeUnitSpan span);
    void ShiftSequencyBy(TimeUnit delta, tempo_map& map);
    void AdjustPartToFit();
    void ResetRecording() {}
    // A linked copy (ghost target) takes its source's events and writes
    // them back: both show the same events.
    void ApplyGhosting() override;

    std::int32_t conversionInt[2] = {-9999, -9999};
    double conversionReal[2] = {-9999.0, -9999.0};
    std::shared_ptr<AudioToMIDIInfo> audioToMIDIInfo;

    // The ticks per quarter of an old song file being read.
    static int Serialize_ticks_per_quarter;
    // Reads a part of the old song format (blocks nested the other way).
    static TrackItemMIDI* DeSerialize(BrixFiles::CFileBase* file, int ticksPerQuarter, int ignored);

private:
    // Keeps a linked copy and its source in step around an operation: on
    // entry the copy takes the source's events (unless `own` is the copy's
    // list, being handed back), on exit the source takes the copy's.
    class GhostChecker {
    public:
        explicit GhostChecker(TrackItemMIDI* part, const MidiList* own = nullptr);
        ~GhostChecker();
        GhostChecker(const GhostChecker&) = delete;
        GhostChecker& operator=(const GhostChecker&) = delete;

    private:
        TrackItemMIDI* Linked() const;
        TrackItemMIDI* part_;
    };

    TimeUnit FileMaxLength() const;
    // Controller, pitch-bend and pressure runs as continuous messages, a MIDI
    // track's volume and pan automation multiplied into controllers 7 and 10.
    void RenderEnvelopes(notemidi& destination, Channel* channel, std::int64_t sourceStart,
                         std::int64_t partStart, std::int64_t partEnd, bool clip);
    void LimitIndent();

    std::unique_ptr<MidiList> events_;
    TimeUnit loopLength_;
    bool beingRecorded_ = false;
    std::int32_t rootNote_ = -1;
};

// Per-note channels for per-note expression: channels 1..15 are handed to
// notes, the oldest assignment giving way when all are taken. One thread
// at a time.
class MPEChannelManager {
public:
    static MPEChannelManager& Instance();
    int GetChannelForNote(int note, unsigned long long time);
    void Reset() {
        channelOfNote_.clear();
        timeOfNote_.clear();
    }

private:
    std::map<int, int> channelOfNote_;
    std::map<int, unsigned long long> timeOfNote_;
};

// The notes sounding per key and channel, for panic note-offs.
class NotesOffVisitor {
public:
    virtual ~NotesOffVisitor() = default;
    virtual void Visit(unsigned int message) = 0;
};

class MidiNoteOnMap {
public:
    void CheckNote(unsigned int message);
    void NotesOffFromNotesOn(NotesOffVisitor& visitor) const;
    std::uint16_t Channels(int key) const { return keys_[static_cast<std::size_t>(key & 127)]; }

private:
    std::uint16_t keys_[128] = {};
};
