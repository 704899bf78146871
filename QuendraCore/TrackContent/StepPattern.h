#pragma once

// Step-sequencer patterns: a grid of rows (one MIDI note each) by steps,
// its timing in MIDI ticks, the note constraints that keep a row's notes
// from overlapping, humanize, and the rendering of a pattern into MIDI
// notes. Patterns are shared (std::shared_ptr) by a channel's roster and the
// playlists of its step data. Editing runs on the user-interface thread;
// the renderers only read a pattern.

#include "QuendraCore/SongModel/Serializable.h"
#include "QuendraCore/TimeBase/TempoMap.h"
#include "QuendraCore/TimeBase/TimeValues.h"

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

class MidiList;
class notemidi;

namespace Quendra {

enum ScaleMode : std::int32_t {
    ScaleChromatic = 0,
    ScaleMajor = 1,
    ScaleMinor = 2,
    ScalePentatonicMajor = 3,
    ScalePentatonicMinor = 4,
    ScaleDrums = 5,
};

struct ScaleInfo {
    std::int32_t mode = ScaleChromatic;
    std::int32_t root = 0;
    bool pitchListEdited = false;
};

// Six fixed scales over the MIDI range and the pitch lists built on them.
namespace MusicScaleGenerator {
std::vector<int> GetScale(const ScaleInfo& info);
int GetNextNote(int note, const ScaleInfo& info, bool down);
std::vector<std::uint32_t> CreatePitchList(int startNote, const ScaleInfo& info, int count);
void ShiftPitchList(std::vector<std::uint32_t>& list, bool up, int n, const ScaleInfo& info);
std::string GetNameBaseNoteAtIndex(int index);
std::string GetScaleModeName(int mode, bool longName);
std::string GetScaleName(const ScaleInfo& info);
} // namespace MusicScaleGenerator

struct StepDuration {
    std::int32_t num = 0;
    std::int32_t den = 1;
    double Ratio() const { return den == 0 ? 0.0 : static_cast<double>(num) / den; }
    bool operator==(const StepDuration& o) const { return num == o.num && den == o.den; }
};

struct StepVal {
    bool active = false;
    std::int32_t note = 0;
    std::uint32_t velocity = 100;
    float factor = 0.0f;
    StepDuration duration;
    std::int32_t rowVolume = 24;
    std::int32_t offset = 0;
};

// 2 straight, 3 triplet, 5, 7, 9 tuplets, 10 dotted.
using StepBeatMode = std::int32_t;
inline int GetTupletFactor(StepBeatMode mode) {
    return mode == 10 ? 2 : mode;
}

template <typename T>
class Grid {
public:
    Grid() : rows_(1, std::vector<T>(1)) {}
    T& At(int row, int step) {
        return rows_.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(step));
    }
    const T& At(int row, int step) const {
        return rows_.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(step));
    }
    T Get(int row, int step) const { return At(row, step); }
    T GetNoThrow(int row, int step) const { return Valid(row, step) ? At(row, step) : T(); }
    bool Set(int row, int step, const T& value) {
        if (!Valid(row, step)) {
            return false;
        }
        At(row, step) = value;
        return true;
    }
    void SetSize(int steps, int rows) {
        rows_.resize(static_cast<std::size_t>(std::max(rows, 0)));
        for (auto& row : rows_) {
            row.resize(static_cast<std::size_t>(std::max(steps, 0)));
        }
    }
    void SetHeight(int rows) { SetSize(GetWidth(), rows); }
    void Clear(const T& value) {
        for (auto& row : rows_) {
            std::fill(row.begin(), row.end(), value);
        }
    }
    int GetHeight() const { return static_cast<int>(rows_.size()); }
    int GetWidth() const { return rows_.empty() ? 0 : static_cast<int>(rows_.front().size()); }
    bool Valid(int row, int step) const {
        return row >= 0 && row < GetHeight() && step >= 0 && step < GetWidth();
    }

private:
    std::vector<std::vector<T>> rows_;
};

// The durations offered to the user, shortest first.
class NoteDurationList {
public:
    static const std::vector<StepDuration>& GetList();
    static int GetMaxDuration() { return 8; }
    static StepDuration RoundToNearest(double ratio);
};

class StepPattern : public Serializable {
public:
    static constexpr std::int32_t kClassId = 16;

    StepPattern();
    StepPattern(int steps, std::uint32_t stepBeatUnit, StepBeatMode mode, int low, int high, bool drums);
    StepPattern(const StepPattern&) = default;
    StepPattern& operator=(const StepPattern&) = default;

    void Serialize(SerializeChunkInfo& chunk) override;
    void DeSerialize(DeSerializeChunkInfo& chunk) override;
    std::int32_t GetClassId() override { return kClassId; }

    void Init(int steps, std::uint32_t stepBeatUnit, StepBeatMode mode, int low, int high);
    std::shared_ptr<StepPattern> Duplicate() const;
    bool IsSame(const StepPattern& other) const;

    std::int64_t GetId() const { return id_; }
    const std::string& GetName() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }
    std::uint32_t GetColor() const { return colour_; }
    void SetColor(std::uint32_t colour) { colour_ = colour; }

    // Size and rows.
    int GetNumSteps() const { return GetNumLines() == 0 ? 0 : grid_.GetWidth(); }
    int GetNumLines() const { return grid_.GetHeight(); }
    void SetNumSteps(int steps);
    void SetNumLines(int rows) { grid_.SetHeight(rows); }
    void SetPitchRange(int a, int b);
    int GetPitchAtIndex(int i) const;
    void SetPitchAtIndex(std::uint32_t pitch, int i);
    const std::vector<std::uint32_t>& GetPitchList() const { return pitchList_; }
    bool AddPitchListRow(bool resizeGrid);
    bool RemovePitchListRow(bool resizeGrid);
    void SetPitchListRowsNumber(int rows);
    void SetPitchListSaveSteps(const std::vector<std::uint32_t>& list);
    void SetScale(const ScaleInfo& info, int startNote, int rows);
    const ScaleInfo& GetScaleInfo() const { return scaleInfo_; }
    void ShiftPitchList(int n);
    std::string GetCustomPitchName(std::uint32_t note) const;
    void SetCustomPitchName(std::uint32_t note, const std::string& name);

    // Steps; bad positions give false, 0 or an empty step.
    StepVal Get(int row, int step) const;
    bool Set(int row, int step, const StepVal& value) { return grid_.Set(row, step, value); }
    bool IsActive(int row, int step) const { return grid_.GetNoThrow(row, step).active; }
    bool SetActive(int row, int step, bool on);
    bool SetVelocity(int row, int step, std::uint16_t velocity);
    bool ResetStep(int row, int step);
    void SetRowVolume(int row, int volume, bool apply);
    int GetRowVolume(int row) const { return grid_.GetNoThrow(row, 0).rowVolume; }
    bool IsEmpty() const;

    // Timing.
    std::int64_t GetTicksPerStep(int ppq) const;
    std::int64_t GetLengthInTicks(int ppq) const { return GetNumSteps() * GetTicksPerStep(ppq); }
    std::uint32_t GetStepBeatUnit() const { return stepBeatUnit_; }
    StepBeatMode GetStepBeatMode() const { return stepBeatMode_; }
    bool SetStepBeatUnit(std::uint32_t unit, bool keepLength);
    void SetStepBeatMode(StepBeatMode mode, bool keepLength);
    void RecalculateNumberOfSteps(StepBeatMode oldMode, std::uint32_t oldUnit, StepBeatMode newMode,
                                  std::uint32_t newUnit);
    void SetSwing(float swing) { swing_ = std::max(-1.0f, std::min(1.0f, swing)); }
    float GetSwing() const { return swing_; }
    float GetEffectiveSwing() const;
    static std::int64_t GetSwingNoteOnShift(int stepIndex, std::int64_t ticksPerStep, float swing);
    static std::int64_t ApplySwingToNoteDuration(int stepIndex, std::int64_t ticksPerStep, float swing,
                                                 std::int64_t duration);
    void SetGlobalStepDuration(float value) { globalStepDuration_ = value; }
    float GetGlobalStepDuration() const { return globalStepDuration_; }
    bool GetLegacyTiming() const { return legacyTiming_ != 0; }
    bool GetApplyRowVolumes() const { return applyRowVolumes_ != 0; }

    // Durations and offsets that keep a row's notes apart.
    bool SetDuration(int row, int step, StepDuration duration);
    bool SetStepOffset(int row, int step, int offset);
    StepDuration GetMaxStepDuration(int step) const;
    void OverlappingStepsSanityCheck();

    // Velocity (20..127) or timing; row and step -1 stand for all.
    void Humanize(int row, int step, float amount, bool velocity, std::mt19937& random);

    // Renders the pattern looping, step 0 at originTicks - originOffset,
    // into the window from..to.
    void AppendToMidilist(std::int64_t originTicks, std::int64_t originOffset, MidiList& list,
                          const MBT& from, const MBT& to, int ppq, int channel, int transpose) const;
    void AppendToMidilist(std::int64_t originTicks, std::int64_t originOffset, notemidi& list,
                          const MBT& from, const MBT& to, int ppq, int channel, int transpose) const;
    // Renders one playlist entry starting at entryStart, once.
    void AddStepsToMidilist(MidiList& list, std::int64_t entryStart, std::int64_t partStart,
                            std::int64_t fromTicks, std::int64_t toTicks, int ppq, int channel,
                            int transpose) const;
    void AddStepsToMidilist(notemidi& list, std::int64_t entryStart, std::int64_t partStart,
                            std::int64_t fromTicks, std::int64_t toTicks, int ppq, int channel,
                            int transpose) const;
    // Rebuilds the grid from the notes of a list inside the span.
    void FromMidilist(MidiList& list, const TimeUnitSpan& span, int ppq);

    // When false every note ends one tick before its nominal end.
    static bool dontAddNoteOffOffset;
    static int GetNoteOffOffset() { return dontAddNoteOffOffset ? 0 : 1; }
    static std::int64_t lastGeneratedId;

private:
    struct NoteOut;
    template <typename Sink>
    void RenderLooping(std::int64_t originTicks, std::int64_t originOffset, std::int64_t from,
                       std::int64_t to, int ppq, int transpose, Sink&& sink) const;
    template <typename Sink>
    void RenderOnce(std::int64_t entryStart, std::int64_t partStart, std::int64_t from, std::int64_t to,
                    int ppq, int transpose, Sink&& sink) const;
    int NoteOf(int row, int transpose) const;
    int VelocityOf(const StepVal& step) const;
    bool CheckDurationConstraint(int row, int step, StepDuration& duration) const;
    void CheckOffsetConstraint(int row, int step, int& offset) const;
    std::pair<int, std::int64_t> FindLowerTickBarrier(int row, int first, int last, int skipStep,
                                                      bool& examined) const;

    std::string name_;
    std::uint32_t colour_ = 0;
    Grid<StepVal> grid_;
    std::vector<std::uint32_t> pitchList_;
    std::map<std::uint32_t, std::string> customPitchNames_;
    std::uint32_t stepBeatUnit_ = 16;
    StepBeatMode stepBeatMode_ = 2;
    float globalStepDuration_ = 1.0f;
    float swing_ = 0.0f;
    std::int64_t id_ = 0;
    ScaleInfo scaleInfo_;
    std::int32_t applyRowVolumes_ = 0;
    std::int32_t legacyTiming_ = 0;
};

// The colours of new patterns: one hue walked around the colour circle.
std::uint32_t AcquireRandomColorForPattern();

} // namespace Quendra
