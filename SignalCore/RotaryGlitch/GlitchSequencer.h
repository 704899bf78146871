#pragma once

// The step sequencer of the glitch multi-effect: up to eight patterns of
// twelve rows (one per pad effect) and up to 64 steps. The editor's pattern
// list is compiled into per-step 16-bit row masks and velocities for the
// audio thread; the audio thread finds the current step from the host
// transport, or, in perform mode, lets each held row play its own row of
// the pattern from the moment it was pressed.
//
// Threads: the editor side (SetPattern, AddPattern, RemovePattern,
// RandomizePattern, Restore) compiles into a spare table and hands it over
// through a triple buffer; the audio side (BeginBlock, StepChanged,
// PerformChanged) picks up the newest complete table at the start of a
// block. No lock, no allocation on the audio side, and a block never sees
// a table half written. The editor-side calls come from one thread at a
// time. Held rows are one atomic mask that pads and MIDI set bit by bit.

#include "Bedrock/Realtime/TripleBuffer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace Quendra::DSP::Glitch {

// One cell of a pattern.
struct GlitchStep {
    std::uint8_t active = 0;
    std::int32_t durationNumerator = 1;
    std::int32_t durationDenominator = 1; // below 2 counts as 1
    std::int32_t offset = 0;              // carried for the editor and the saved state
    std::int32_t velocity = 100;          // used clamped to 0..127
};

struct GlitchPattern {
    static constexpr int kRows = 12;
    static constexpr int kMaxSteps = 64;

    std::int32_t numSteps = 8;     // 0..64
    std::int32_t stepBeatUnit = 4; // a step lasts 4 / stepBeatUnit beats
    GlitchStep steps[kRows][kMaxSteps] = {};
    std::string name;
    std::uint32_t color = 0;

    GlitchStep& At(int row, int step) { return steps[row][step]; }
    const GlitchStep& At(int row, int step) const { return steps[row][step]; }
};

class GlitchSequencer {
public:
    static constexpr int kMaxPatterns = 8;
    static constexpr int kRows = GlitchPattern::kRows;
    static constexpr int kMaxSteps = GlitchPattern::kMaxSteps;
    // The glitch effect's parameter that switches each row's pad.
    static constexpr int kEffectButtons[kRows] = {5, 7, 9, 12, 16, 20, 30, 25, 42, 33, 46, 50};

    // Seeds the generator from the system's random device.
    GlitchSequencer();
    // A fixed seed, for repeatable random patterns.
    explicit GlitchSequencer(std::uint32_t seed);

    // Editor side.
    void SetPattern(int index, const GlitchPattern& pattern);
    // The new pattern's index, or -1 when eight patterns exist.
    int AddPattern(const GlitchPattern& pattern);
    // The index the selection should take, or -1 when nothing was removed.
    int RemovePattern(int index);
    void RandomizePattern();
    // Adopts a stored list: an empty one gets one default pattern, more than
    // eight are cut to eight, unnamed patterns are named by position.
    void Restore(std::vector<GlitchPattern> patterns);
    void Seed(std::uint32_t seed);
    const std::vector<GlitchPattern>& Patterns() const { return patterns_; }
    int EditCount() const { return editCount_.load(std::memory_order_relaxed); }
    void BumpEditCount() { editCount_.fetch_add(1, std::memory_order_relaxed); }

    int CurrentPattern() const { return currentPattern_.load(std::memory_order_relaxed); }
    void SetCurrentPattern(int index) { currentPattern_.exchange(index); }

    static int ButtonForEffect(int row);
    static int EffectForButton(int parameter);
    static int PositionForNote(int note);

    // Pads and MIDI: held rows, bit by bit.
    void HoldRow(int row) { heldRows_.fetch_or(static_cast<std::uint16_t>(1u << row)); }
    void ReleaseRow(int row) { heldRows_.fetch_and(static_cast<std::uint16_t>(~(1u << row))); }
    void ClearHeldRows() { heldRows_.store(0); }
    std::uint16_t HeldRows() const { return heldRows_.load(); }

    // Audio side. Samples per beat and repeat length in samples; play mode
    // 0 starts the pattern with the repeat, 1 ends it with the repeat, 2
    // ends it at the repeat's middle. Returns the start offset.
    double BeginBlock(bool playing, std::int64_t position, double samplesPerBeat, double repeatLength,
                      int playMode);
    // True when the step under the play position moved at that offset; the
    // new step's row mask (0 outside the pattern) goes to mask.
    bool StepChanged(int frameOffset, std::uint16_t& mask);
    bool PerformChanged(bool performing, int frameOffset, std::uint16_t& mask);
    void AdvancePerform(std::int64_t frames) { performPosition_ += frames; }
    const std::uint8_t* RowVelocity() const { return rowVelocity_.data(); }
    int LastStep() const { return lastStep_; }
    double StepLength() const { return stepLength_; }
    int PlayPattern() const { return playPattern_; }
    int PublishedPatternCount() const { return audio_->patternCount; }

private:
    // The compiled form the audio thread reads.
    struct AudioTable {
        std::uint16_t stepMasks[kMaxPatterns][kMaxSteps] = {};
        std::uint8_t stepVelocities[kMaxPatterns][kMaxSteps][kRows] = {};
        std::int32_t patternSteps[kMaxPatterns] = {};
        std::int32_t patternBeatUnits[kMaxPatterns] = {};
        std::int32_t patternCount = 0;
    };

    void UpdateAudio();
    void TakeNewestTable();

    std::vector<GlitchPattern> patterns_;
    std::atomic<int> currentPattern_{0};
    std::atomic<int> editCount_{0};

    // The editor compiles into the back table and publishes it; the audio
    // thread takes the newest whole table at the start of a block.
    Quendra::TripleBuffer<AudioTable> tables_;
    const AudioTable* audio_ = nullptr;

    // Transport state (audio thread).
    int playPattern_ = 0;
    bool playing_ = false;
    std::int64_t position_ = 0;
    double stepLength_ = 1.0;
    int playSteps_ = 16;
    double repeatLength_ = 0.0;
    double startOffset_ = 0.0;
    int lastStep_ = -1;

    // Perform state.
    std::atomic<std::uint16_t> heldRows_{0};
    std::uint16_t previousHeldRows_ = 0;
    std::array<std::int64_t, kRows> rowStart_{};
    std::int64_t performPosition_ = 0;
    std::uint16_t performBits_ = 0;
    std::array<int, kRows> rowStep_{};
    std::array<std::uint8_t, kRows> rowVelocity_{};

    std::minstd_rand random_;
};

} // namespace Quendra::DSP::Glitch
