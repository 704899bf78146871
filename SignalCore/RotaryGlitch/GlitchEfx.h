#pragma once

// "Glitch": a beat-synced multi-effect of twelve pads. Freeze and Reverse
// run on an input recorder; Stutter, Retrigger, Gate, Tape, Stretch, Pitch,
// Shuffle, Granular, Ring and FM form a chain whose order the user can
// change. Pads are played by MIDI notes, by the pattern sequencer in time
// with the song, or as held rows that run one pattern row each from the
// moment the key went down; each pad may lock one parameter to the value of
// the sequencer cell that plays it.
//
// Threads: parameters arrive from the editor, from automation and (through
// MIDI, steps and locks) from the audio thread. Every value the two sides
// share is an atomic: the parameter store, the effect-order word, the lock
// slots, the masks, the tweak overrides and lock flags. Derived values
// (switches, times, rates) are computed from the store on the audio thread.
// Processing never allocates: every line is sized when the sample rate is
// set. Chunks, Randomize and Reorder run on the main thread.

#include "SignalCore/EffectFramework/QuendraEffectBase.h"
#include "SignalCore/RotaryGlitch/GlitchEngines.h"
#include "SignalCore/RotaryGlitch/GlitchSequencer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace Quendra::DSP::Glitch {

// One time range: the free range in seconds and its musical divisions.
struct GlitchTimeRange {
    float shortest;
    float longest;
    int count;
    const double* beats;
    const char* const* names;
};

// A stereo ring of samples; the write index lives beside it.
struct DelayLine {
    std::vector<float> left;
    std::vector<float> right;
    std::vector<float>& Channel(int c) { return c == 0 ? left : right; }
};

class GlitchEfx : public QuendraEffectBase {
public:
    static constexpr int kParamCount = 62;
    static constexpr int kPads = 12;
    static constexpr std::uint64_t kIdentityOrder = 0x9876543210ull;
    static constexpr int kEffectButtons[kPads] = {5, 7, 9, 12, 16, 20, 30, 25, 42, 33, 46, 50};
    static constexpr int kDefaultPadParams[kPads] = {6, 8, 10, 13, 18, 22, 31, 27, 43, 35, 47, 51};
    static constexpr int kSequencerRepeatBars[7] = {0, 1, 2, 4, 8, 16, 32};

    GlitchEfx();
    ~GlitchEfx() override;

    bool DoSetParam(int index, float value, bool fromAutomation) override;
    void ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                       ProcessFlags& flags) override;
    bool WantsMidiInput() override { return true; }
    bool HasSeparateLeftRightSettings() override { return false; }
    void CheckCookProperties(tWAVEFORMATEX* format, bool reset) override;
    void GetSettingsChunk(std::vector<char>& chunk) override;
    void SetSettingsChunk(std::vector<char>& chunk) override;
    void SetMidiEvents(std::vector<QuendraMidiEvent>& events) override;
    std::wstring GetParameterFormattedText(int index, double value) override;
    std::wstring GetParamName(int index, bool stripSide) override;
    std::wstring GetParamUnitsText(int index) override;
    float GetParam(int index) override;
    int GetParamCountReal() override { return kParamCount; }
    std::string GetName() override { return "Glitch"; }
    std::vector<std::string> GetParameterAvailableValues(int index) override;
    void CheckEditorSizeConstraints(WindowImpl* window, int& width, int& height) override;
    const EffectParamInfo* GetParametersInfo() const override { return info_.data(); }

    static float PlayModeParamValue(int mode) { return static_cast<float>(mode) * 0.5f; }
    static float PatternParamValue(int pattern) { return static_cast<float>(pattern) / 7.0f; }

    // Effect order: pads 0 and 1 are fixed, pads 2..11 sit at positions 2..11.
    int EffectAt(int position) const;
    int PositionOf(int pad) const;
    void MoveEffect(int from, int to);
    void Reorder();
    void Randomize();
    std::uint64_t OrderWord() const { return order_.load(); }
    // The parameter the last touched pad tweaks now, or -1.
    int TweakTarget() const;
    // Takes the last tweaked parameter (-1 when none) for the editor.
    int TakeLastTweaked() { return lastTweaked_.exchange(-1); }

    // Pads.
    void ApplyMidiEvent(const QuendraMidiEvent& event);
    void ApplySequencerStep(std::uint16_t mask);
    void PlayHeldRows(std::uint16_t changed);
    bool ApplyParamLocks(std::uint16_t active);
    int LockedEffect(int param) const;

    // Editor access.
    GlitchSequencer& Sequencer() { return sequencer_; }
    void SetTweakOverride(int pad, int param) { tweakOverride_[pad].store(param); }
    int TweakOverride(int pad) const { return tweakOverride_[pad].load(); }
    void SetLockEnabled(int pad, bool on) { lockEnabled_[pad].store(on ? 1 : 0); }
    bool LockEnabled(int pad) const { return lockEnabled_[pad].load() != 0; }
    std::uint16_t TakePadsWentOn() { return padsWentOn_.exchange(0); }
    std::uint16_t TakePadsWentOff() { return padsWentOff_.exchange(0); }
    std::uint16_t HeldRowStates() const { return heldStates_.load(); }
    std::uint16_t SequencerStepMask() const { return stepMask_.load(); }
    int LastTouchedPad() const { return lastTouched_.load(); }
    // The pad's switch as processing sees it before quantization.
    bool PadOn(int pad) const;
    // The granular semitone setting (a +/- range outside manual mode).
    int GranularSemitones() const;
    bool SequencerFlag() const { return sequencerFlag_.load() != 0; }
    void SeedRandom(std::uint32_t seed);

    // Support operations of the audio path.
    double Bpm() const;
    int LengthSamples(int param) const;
    double GrainPeriodSamples() const;
    double ShufflePeriodSamples() const;
    int Wrap(int index) const;
    float ChunkEnvelope(int position, int length) const;

private:
    struct Block;

    float P(int i) const { return params_[i].load(std::memory_order_relaxed); }
    bool Switch(int i) const { return P(i) >= 0.5f; }
    bool TimeSync() const { return static_cast<int>(P(0) + 0.5f) > 0; }
    int PlayMode() const;
    void Notify() { UpdateEditor(); }
    void InitializeParamInfo();
    std::string ValueText(int index, double v, bool& isNumber) const;
    double TimeSeconds(int param, double v) const;
    void Prepare(int rate);
    void ComputeLengths(Block& b) const;
    void StartStutter(int length);
    void StartRetrigger(int length);
    template <typename T>
    void Process(T** channels, int frames, int channelCount, bool playing);
    void RunSequencer(int s, Block& b);
    float Chain(int chainIndex, int c, float v, const Block& b);

    std::array<std::atomic<float>, kParamCount> params_;
    std::array<EffectParamInfo, kParamCount> info_{};
    std::atomic<std::uint64_t> order_{kIdentityOrder};
    std::array<std::atomic<int>, kPads> tweakOverride_;
    std::array<std::atomic<std::uint8_t>, kPads> lockEnabled_;
    std::array<std::atomic<float>, kPads> lockSaved_;
    std::array<std::atomic<int>, kPads> lockParam_;
    std::array<std::atomic<std::uint8_t>, kParamCount> padHeld_;
    std::atomic<std::uint16_t> stepMask_{0};
    std::uint16_t stepRowMask_ = 0;
    std::atomic<std::uint16_t> heldStates_{0};
    std::atomic<std::uint16_t> padsWentOn_{0};
    std::atomic<std::uint16_t> padsWentOff_{0};
    std::atomic<int> lastTouched_{-1};
    std::atomic<int> lastTweaked_{-1};
    std::atomic<bool> playing_{false};
    std::atomic<int> sequencerFlag_{0};
    std::minstd_rand random_;
    std::minstd_rand pitchRandom_{1};

    GlitchSequencer sequencer_;
    std::vector<QuendraMidiEvent> events_;
    std::size_t eventCursor_ = 0;
    GranularEngine granular_;
    GranularEngine shuffle_;
    FmEngine fm_;

    // Audio state.
    int rate_ = 44100;
    int mainLength_ = 0;
    float ramp5ms_ = 1.0f;
    float fadeStep_ = 1.0f;
    DelayLine recorder_, stutterLine_, retrigLine_, tapeLine_, stretchLine_, pitchLine_;
    int recorderWrite_ = 0, stutterWrite_ = 0, retrigWrite_ = 0, tapeWrite_ = 0, stretchWrite_ = 0,
        pitchWrite_ = 0;
    int tapeLength_ = 8, stretchLength_ = 8, pitchLength_ = 8;
    std::array<bool, kPads> cooked_{};

    int freezeState_ = 0, freezeStart_ = 0, freezeSection_ = 0, freezeRecorded_ = 0;
    int fragStart_ = 0, fragLength_ = 0, fragPosition_ = 0;
    bool fragReversed_ = false;
    float freezeWet_ = 0.0f;
    int revStart_ = 0, revLength_ = 0, revPosition_ = 0;
    float revWet_ = 0.0f;
    bool stutterActive_ = false;
    int stutterStart_ = 0, stutterLength_ = 1, stutterPosition_ = 0, stutterCount_ = 0;
    float stutterWet_ = 0.0f;
    bool retrigActive_ = false;
    int retrigStart_ = 0, retrigPeriod_ = 1, retrigPosition_ = 0, retrigRecorded_ = 0, retrigCount_ = 0;
    float retrigWet_ = 0.0f;
    int gatePhase_ = 0, gatePeriod_ = 0;
    float gateWet_ = 0.0f;
    bool tapeActive_ = false;
    int tapeMode_ = 0, tapePosition_ = 0, tapePeriod_ = 1, tapeRamp_ = 1;
    double tapeDelay_ = 0.0;
    float tapeSpeed_ = 1.0f, tapeWet_ = 0.0f;
    int stretchPosition_ = 0, stretchGrain_ = 1;
    double stretchTapA_ = 0.0, stretchTapB_ = 0.0, stretchDelay_ = 0.0;
    float stretchWet_ = 0.0f;
    double pitchPhase_ = 0.0;
    int curvePosition_ = 0, curveLength_ = 0, randomSemitones_ = 0;
    float pitchWet_ = 0.0f;
    std::uint64_t orderInUse_ = kIdentityOrder;
    std::array<int, 10> chainInUse_{};
    float crossfade_ = 1.0f;
};

} // namespace Quendra::DSP::Glitch
