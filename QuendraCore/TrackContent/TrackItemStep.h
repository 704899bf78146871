#pragma once

// The timeline item of a step-sequencer track: a part whose content is
// step-sequencer data (shared with the channel's roster) instead of audio or
// MIDI. It flattens its data into MIDI and saves itself with the data record
// (without patterns; the channel saves its roster).

#include "QuendraCore/TrackContent/MidiEvents.h"
#include "QuendraCore/TrackContent/StepSequencerData.h"
#include "QuendraCore/TrackContent/TrackItem.h"

#include <memory>

class TrackItemStep : public TrackItemPart {
public:
    // 24 hours at 48000 Hz.
    static constexpr TimeUnit kMaxLength = 4147200000LL;

    TrackItemStep();
    ~TrackItemStep() override;

    void Serialize(Quendra::SerializeChunkInfo& chunk) override;
    void DeSerialize(Quendra::DeSerializeChunkInfo& chunk) override;
    std::int32_t GetClassId() override { return TrackContentClassIds::Step; }
    TrackItemStep* GetItemStep() override { return this; }
    TrackItem* Clone() const override;
    void AdjustPositionOnSfreqChange(double ratio) override;
    bool IsAudio() const override { return false; }
    bool IsPianoRoll() const override { return false; }
    void SetLoopLength(TimeUnit length) override { SetLength(length, true); }
    TimeUnit GetLoopLength() const override { return GetLength(); }
    void FlattenInto(notemidi& list, bool, bool applyTranspose, bool, int patternIndex, Channel*, bool,
                     bool) override;
    void FlattenInto(MidiList* list, bool, bool applyTranspose, bool, int patternIndex, Channel*, bool,
                     bool) override;
    TimeUnit GetFileMaxLength() override { return kMaxLength; }
    void SetMidilistAdjustOffset(MidiList* list, tempo_map* map) override;
    double GetBpm() override { return -1.0; }

    // Renders a window of samples with notes ending at their nominal end.
    void FlattenIntoDontAddNoteOffOffset(notemidi& list, bool clip, bool applyTranspose,
                                         const TimeUnitSpan& span);

    std::shared_ptr<Quendra::StepSequencerData> GetData() const { return data_; }
    void SetData(std::shared_ptr<Quendra::StepSequencerData> data) { data_ = std::move(data); }
    TimeUnit GetSavedTime() const { return savedTime_; }
    void SetSavedTime(TimeUnit time) { savedTime_ = time; }
    MidiList* GetMidilist() { return midiList_.get(); }

    // Builds a pattern from a MIDI list (the whole list for a void span)
    // and adds it to the item; false for an empty list.
    static bool ImportPlaylistFromMidiList(TrackItemStep* item, MidiList& list, bool songMode, int repeats,
                                           int transpose, TimeUnitSpan span);
    static std::shared_ptr<Quendra::StepPattern> PatternFromMidilist(MidiList& list,
                                                                     const TimeUnitSpan& span);

private:
    static void DoDoImportPattern(TrackItemStep* item, const std::shared_ptr<Quendra::StepPattern>& pattern,
                                  bool songMode, int repeats, TimeUnit length, int transpose);
    void Window(std::int64_t& start, std::int64_t& indent, std::int64_t& length) const;

    std::shared_ptr<Quendra::StepSequencerData> data_;
    TimeUnit savedTime_ = 0;
    std::unique_ptr<MidiList> midiList_;
};
