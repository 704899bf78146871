#pragma once

// The built-in arpeggiator (id 2000, "Arpeggiator"): turns the held keys
// into notes on a rhythmic grid from the song tempo, a subdivision of the
// beat and a swing factor. In arpeggio mode each step plays one held key,
// chosen by the pitch policy, optionally through a pattern of 80 steps that
// silence steps and scale velocities; in sequencer mode each step plays
// every held key, transposed by the step's pitch offset.
//
// Threads: parameters, steps and presets are 32-bit words written with
// relaxed atomic stores from the user interface and read the same way by
// ProcessEvents, which picks up changes at its next read. Every instance
// draws its random pitches from its own generator. ProcessEvents allocates
// nothing: every working container is reserved at construction for the
// largest block the engine delivers.

#include "Bedrock/FrameworkBase/FlatMap.h"
#include "SignalCore/MidiEffects/QuendraMidiEffect.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Quendra::DSP {

namespace StepEditing {

struct Step {
    std::int32_t active = 0;      // 0 silenced
    float level = 1.0f;           // velocity factor
    std::int32_t pitchOffset = 0; // semitones, sequencer mode
};

struct Data {
    static constexpr int kSteps = 80;
    std::array<Step, kSteps> steps{};
    std::int32_t rows = 1;

    // Every second step on.
    Data() {
        for (int i = 0; i < kSteps; ++i) {
            steps[static_cast<std::size_t>(i)].active = i % 2 == 0 ? 1 : 0;
        }
    }
    Step& Get(int i) { return steps[static_cast<std::size_t>(i)]; }
    const Step& Get(int i) const { return steps[static_cast<std::size_t>(i)]; }
};

} // namespace StepEditing

struct StepParamLocation {
    bool sequencer = false;
    std::int32_t step = 0;
    std::int32_t property = 0; // 0 active, 1 level, 2 pitch offset
};

class Arpeggiator2 : public QuendraMidiEffect {
public:
    enum PitchPolicy : std::int32_t { GoUp = 0, GoDown, UpThenDown, DownThenUp, Random };
    static constexpr int kParamCountReal = 486;
    static constexpr int kParamIndexes = 488;
    static constexpr int kStepParams = 240;
    static constexpr int kChunkSize = 1964;
    static constexpr std::int32_t kChunkTag = -3;

    // The six parameter words, as stored in chunks and presets.
    struct Settings {
        std::int32_t pitchPolicy = GoUp;
        std::int32_t subdivision = 5;
        float swing = 1.0f;
        std::int32_t quantize = 1;
        std::int32_t useSteps = 0;
        std::int32_t useSequencer = 0;
    };

    // One entry of a block's work list.
    struct WrappedEvent {
        std::int32_t kind = 3; // 0 note-on, 1 note-off, 2 other, 3 step tick
        std::int32_t time = 0;
        std::int32_t order = 0;
        QuendraMidiEvent event{};
        bool operator<(const WrappedEvent& other) const;
    };

    Arpeggiator2();
    ~Arpeggiator2() override;

    // The block.
    void ProcessEvents(long long position, int frames, SortedEventsList* events) override;
    void Reset();
    void Cleanup() override { Reset(); }
    void InitResetProcessingLight(bool) override;
    void CheckCookProperties(tWAVEFORMATEX* format, bool reset) override;

    // Parameters.
    bool DoSetParam(int index, float value, bool notify) override;
    float GetParam(int index) override;
    int GetParamCountReal() override { return kParamCountReal; }
    std::string GetName() override { return "Arpeggiator"; }
    bool HasSeparateLeftRightSettings() override { return false; }
    std::wstring GetParamName(int index, bool) override;
    std::wstring GetParameterFormattedText(int index, double value) override;
    float GetParamValueNormalizedFromText(int index, std::string text) override;
    std::vector<std::string> GetParameterAvailableValues(int index) override;
    bool IsParameterEditableFromKeyboard(int index) override { return index != 1; }
    void GetParamSectionInfo(int index, PluginParameterInfo& info) override;
    const EffectParamInfo* GetParametersInfo() const override;

    float GetStepParameter(int index) const;
    void SetStepParameter(int index, float value);
    static int NumStepParams() { return kStepParams; }
    static int GetParamFromStepProperty(const StepParamLocation& location);
    static StepParamLocation GetStepPropertyFromParam(int index);
    int GetNumRows() const;
    int GetNumColumns();
    std::pair<int, int> GetRhythmInfo();
    void RemoveStepEditorRow(int row);

    static std::string GetPitchPolicyString(int policy);
    static std::string GetSubdivisionString(int subdivision);
    static std::vector<std::string> GetPitchPolicyStringList();
    static std::vector<std::string> GetSubdivisionStringList();
    static double SubdivisionToDenominator(int subdivision);

    // State and presets.
    void GetSettingsChunk(std::vector<char>& chunk) override;
    // A short chunk throws "Error reading data"; another tag changes nothing.
    void SetSettingsChunk(std::vector<char>& chunk) override;
    int NumPresets() override;
    std::string GetPresetName(int preset) override;
    void SetPreset(int preset) override;

    Settings CurrentSettings() const;
    void ApplySettings(const Settings& settings);
    StepEditing::Data& ArpSteps() { return arpSteps_; }
    StepEditing::Data& SeqSteps() { return seqSteps_; }
    int CurrentStepForUi() const { return currentStepForUi_.load(); }
    float SamplesPerSubdivision() const { return samplesPerSubdivision_; }
    std::atomic<std::uint8_t>& EditorAttached() { return editorAttached_; }
    std::atomic<std::uint8_t>& EditorRefreshArmed() { return editorRefreshArmed_; }
    std::atomic<std::uint8_t>& EditorRefreshPosted() { return editorRefreshPosted_; }

private:
    struct SentNoteKey {
        std::int32_t note;
        std::int32_t channel;
        bool operator<(const SentNoteKey& o) const {
            return note != o.note ? note < o.note : channel < o.channel;
        }
        bool operator==(const SentNoteKey& o) const { return note == o.note && channel == o.channel; }
    };

    StepEditing::Data& ActivePattern(const Settings& s) {
        return s.useSequencer != 0 ? seqSteps_ : arpSteps_;
    }
    int Columns(int subdivision);
    int PatternRows(const StepEditing::Data& pattern, int columns) const;
    void ComputeSamplesPerSubdivision(int subdivision);
    float AdvanceTimeImpl(float& phase) const;
    void AdvanceTickTime();
    void Insert(const WrappedEvent& entry);
    void Wrap(const QuendraMidiEvent& event, int order, long long position);
    void Send(const QuendraMidiEvent& event);
    void SendNoteOff(int note, int channel, int offset);
    void SendNoteOffMessages(int offset);
    // The state of a key, inserted as not sounding when missing.
    std::int32_t& SoundingState(SentNoteKey key);
    bool CheckIncrementSentNoteOn(SentNoteKey key);
    bool CheckDecrementSentNoteOn(SentNoteKey key);
    void OnArpeggioStart(const Settings& s);
    int GetNextPitch(const Settings& s);
    std::uint16_t NextRandom();
    void DoOutputStep(const WrappedEvent& tick, const Settings& s, StepEditing::Data& pattern, int length,
                      long long position);
    void HandleEntry(const WrappedEvent& entry, const Settings& s, StepEditing::Data& pattern, int length,
                     long long position, int frames, bool stopped);
    StepEditing::Step LoadStep(const StepEditing::Data& pattern, int index) const;

    std::atomic<std::uint8_t> editorAttached_{0};
    std::atomic<std::uint8_t> editorRefreshArmed_{0};
    std::atomic<std::uint8_t> editorRefreshPosted_{0};

    // Events whose offset lay beyond their block: a ring of 500, the oldest
    // overwritten when full.
    static constexpr int kPendingCapacity = 500;
    std::array<QuendraMidiEvent, kPendingCapacity> pending_{};
    int pendingHead_ = 0;
    int pendingCount_ = 0;

    std::vector<std::pair<SentNoteKey, std::int32_t>> soundingNotes_;
    std::vector<WrappedEvent> blockEvents_;
    FlatMap<int, QuendraMidiEvent> heldNotes_;
    std::vector<WrappedEvent> deferredTicks_;

    std::int32_t currentPitch_ = -1;
    std::int32_t stepIndex_ = -1;
    std::int32_t shownStep_ = -1;
    std::int32_t lastNumerator_ = -1;
    std::int32_t lastDenominator_ = -1;
    std::int32_t shownSubdivision_ = 16;
    bool rhythmChanged_ = false;
    std::atomic<std::int32_t> currentStepForUi_{-1};
    std::int32_t arpeggioStartNote_ = -1;
    bool goingUp_ = true;
    WrappedEvent tickEvent_{};
    std::int32_t sampleRate_ = -1;
    float samplesPerSubdivision_ = -1.0f;
    float swingPhase_ = 0.0f;
    bool tickPending_ = false;
    bool sequencerAtReset_ = false;
    bool wasPlaying_ = false;
    long long expectedPosition_ = 0;
    float swing_ = 1.0f; // the block's swing
    std::int32_t timeShift_ = 0;
    std::int32_t arpeggioStartTime_ = 0;

    // Parameter words (relaxed atomic access).
    std::atomic<std::int32_t> pitchPolicy_{GoUp};
    std::atomic<std::int32_t> subdivision_{5};
    std::atomic<float> swingSetting_{1.0f};
    std::atomic<std::int32_t> quantize_{1};
    std::atomic<std::int32_t> useSteps_{0};
    std::atomic<std::int32_t> useSequencer_{0};
    StepEditing::Data arpSteps_;
    StepEditing::Data seqSteps_;

    // This instance's pitch generator (two 16-bit words).
    std::uint16_t randomX_ = 1;
    std::uint16_t randomY_ = 1;
};

} // namespace Quendra::DSP
