#pragma once

// The vocal harmonizer: listens to a sung (monophonic) input, follows its
// pitch with the NSDF detector and adds up to twelve harmony voices, each a
// TD-PSOLA shifted, delayed, panned and gain-scaled copy of the input. A
// voice follows the singer at a number of scale degrees in the current key
// or sings a fixed note; per-note rules override a voice's interval for
// particular sung notes; held MIDI keys switch voices on and give them
// their intervals or notes.
//
// Threads: parameters, rules, the MIDI settings the editor may change and
// the mute/solo states are single atomic words. The main thread only writes
// those words and raises paramsChanged; the audio thread owns the
// processors, the note handler, the MIDI voice bookkeeping and the derived
// coefficients, and takes the key from the Scale and Root Note parameters
// at its next coefficient update. Nothing on the audio path allocates once
// the sample rate is known.

#include "SignalCore/EffectFramework/QuendraEffectBase.h"
#include "SignalCore/EffectFramework/SampleAccurateAutomation.h"
#include "SignalCore/EffectFramework/WaveFormatRecord.h"
#include "SignalCore/PitchCorrection/HarmonizerAdvancedShift.h"
#include "SignalCore/PitchCorrection/NoteHandler.h"
#include "SignalCore/PitchCorrection/VocalHarmonizerParams.h"
#include "SignalCore/PitchTime/NSDF_PitchDetector.h"
#include "SignalCore/PitchTime/TD_PSOLA.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace Quendra::DSP::VocalHarmonizer {

constexpr int kVoices = 12;

// Envelope states of a MIDI-driven voice.
enum VoiceMidiState : std::int32_t { VoiceAttack = 0, VoiceSustain = 1, VoiceRelease = 2, VoiceOff = 3 };
// The editor's current view; the effect only stores it.
enum harmonizerViews : std::int32_t { HarmonizerMainView = 0 };

struct VocalHarmonizerCoeffs {
    float volumeFactor = 1.0f;
    float panFactor = 1.0f;
    float keyRoot = 0.0f;
    float keyScale = 0.0f;
    std::array<float, kVoices> fixedRatio{};
    std::array<float, kVoices> fixedNote{};
    std::array<float, kVoices> spreadModulation{};
};

// A one-pole low-pass that glides a gain toward its target.
template <typename T>
struct GainSmoother {
    T a = 0;
    T b = 1;
    T x1 = 0;
    T y1 = 0;
    T Step(T target) {
        y1 = b * (target + x1) + a * y1;
        x1 = target;
        return y1;
    }
};

template <typename T>
class VocalHarmonizerProcessor {
public:
    VocalHarmonizerProcessor();

    // Sets everything up for a new rate (allocates).
    void Prepare(int rate);
    // Feeds the detector with the mono sum; returns its period result and
    // hands voiced periods to the shifters.
    T trackerProcessSample(const T* left, const T* right);
    // One output frame, in place; right is null for mono.
    void processSample(T* left, T* right);
    // Sizes a voice's delay line for the longest delay at this rate.
    int MaxDelaySamples() const { return maxDelay_; }

    psola::NSDF_PitchDetector<T> detector;
    std::vector<psola::TD_PSOLA_pitchShifter<T>> shifters;
    monoDelayLine<T> inputDelay;
    std::vector<monoDelayLine<T>> voiceDelays;
    std::array<std::array<GainSmoother<T>, 2>, kVoices> voiceSmoothers{};
    GainSmoother<T> drySmoother;
    GainSmoother<T> wetSmoother;
    std::int32_t sampleRate = -1;
    T dryTarget = 1;
    T wetTarget = 1;
    std::array<std::array<T, 2>, kVoices> voiceGains{};
    std::array<T, kVoices> envelopeGains{};
    std::uint32_t bypassMask = 0;
    std::array<std::int32_t, kVoices> muteSolo{};
    bool anySolo = false;
    bool voiced = false;
    bool confident = false;

private:
    int maxDelay_ = 0;
};

// Fixed-capacity list of keys (the audio thread never allocates for MIDI).
struct KeyList {
    static constexpr int kCapacity = 256;
    std::array<std::int32_t, kCapacity> keys{};
    int count = 0;
    void push(int key) {
        if (count < kCapacity) {
            keys[static_cast<std::size_t>(count++)] = key;
        }
    }
    bool contains(int key) const;
    void removeAll(int key);
    void removeFirst(int key);
    void clear() { count = 0; }
};

struct VocalHarmonizerMidiInput {
    std::array<std::atomic<std::int32_t>, kVoices> voiceStates;
    std::array<std::atomic<float>, kVoices> envelopes;
    KeyList finishedNotes;
    KeyList heldNotes;
    KeyList sustainedNotes;
    float attackStep = 0.05f;
    float releaseStep = 0.005f;
    bool sustain = false;
    std::atomic<std::int32_t> unisonNote{60};
    std::atomic<std::int32_t> polyphony{12};

    VocalHarmonizerMidiInput();
};

class VocalHarmonizerEfx : public QuendraEffect {
public:
    using Params = VocalHarmonizerParamsDefault;
    static constexpr int kParamCount = Params::kCount;
    static constexpr std::int32_t kChunkMagic = 0x0212C29E;
    static constexpr int kLatency = 1024;

    VocalHarmonizerEfx();
    ~VocalHarmonizerEfx() override;

    // Effect interface.
    bool DoSetParam(int index, float normalised, bool fromAutomation) override;
    void ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                       ProcessFlags& flags) override;
    void ProcessInternalLegacy(double* interleaved, int frames, tWAVEFORMATEX* format,
                               ProcessFlags& flags) override;
    bool SetParametersFromInterpolatedValues(const std::vector<ParamTimedChange>& changes) override;
    bool WantsMidiInput() override { return true; }
    bool HasSeparateLeftRightSettings() override { return separateLeftRight; }
    int GetLatency() override { return latency; }
    bool HasNativeEditor() override { return true; }
    void CheckCookProperties(tWAVEFORMATEX* format, bool reset) override;
    void GetSettingsChunk(std::vector<char>& chunk) override;
    void SetSettingsChunk(std::vector<char>& chunk) override;
    void SetMidiEvents(std::vector<QuendraMidiEvent>& events) override;
    std::wstring GetParameterFormattedText(int index, double normalised) override;
    float GetParam(int index) override;
    float GetParamPlain(int index) const override;
    int GetParamCountReal() override { return kParamCount; }
    std::string GetName() override { return "Vocal Harmonizer"; }
    std::vector<std::string> GetParameterAvailableValues(int index) override;
    float GetParamValueNormalizedFromText(int index, std::string text) override;
    void GetParamSectionInfo(int index, PluginParameterInfo& info) override;
    std::vector<std::string> GetParamUiSections() override { return {"Main", "Harmonies"}; }
    const EffectParamInfo* GetParametersInfo() const override { return Params::getInstance().Records(); }

    // Conversions between normalised and plain values of a parameter.
    float normalizedToPlain(float value, int index) const;
    float plainToNormalized(float value, int index) const;

    // Voice addressing for the editor (voice -1: the selected voice).
    int getParamIndexFromVoice(int slot, int voice) const;
    float getParamPlainFromIndex(int slot, int voice) const;
    float getParamNormFromIndex(int slot, int voice) const;
    void setParamPlain_index(float value, int slot, int voice);
    void setParamNorm_index(float value, int slot, int voice);
    void helperUpdateParamsForUI() { MarkChanged(); }
    bool getVoiceIntervalOrNote(int voice) const;
    float getVoiceEnvelopeValue(int voice) const;
    float getSpreadModulation(int voice) const;
    void setVoiceToDefaultValues(int voice, bool resetInterval);
    int countActiveVoices() const;
    void selectFirstActiveVoice();
    void ResetVoicesMuteSoloState();
    // Mute or solo a voice (0 normal, 1 muted, 2 soloed); takes effect at
    // the next coefficient update.
    void SetVoiceMuteSolo(int voice, VoiceMuteSoloState state);
    VoiceMuteSoloState GetVoiceMuteSolo(int voice) const;

    // Key, scale intervals and per-note rules.
    void setKey(int scale, int root);
    void updateIntervalsOnKeyChange();
    void setDetectedRoot(float root);
    void setDetectedScale(float scale);
    float getDetectedRoot() const { return keyRoot_.load(std::memory_order_relaxed); }
    float getDetectedScale() const { return keyScale_.load(std::memory_order_relaxed); }
    void setShiftPerNote(int voice, int note, float value, bool toggle);
    void advShiftResetVoice(int voice, int octave, bool all);
    void advShiftClearRules();
    void shiftRuleOnRootNoteChange(int delta);
    float getShiftPerNoteNorm(int voice, int note) const;
    float getShiftPerNotePlain(int voice, int note) const;
    bool doesRuleExist(int voice, int note, float value) const;
    bool isUnison(int voice) const;
    std::wstring getIntervalOrNoteString(int voice) const;
    std::wstring getNoteString(float note) const;
    void updateNoteCounter(int pitchClass, int amount);
    bool autoCalculateRootAndScale(float& majorRoot, float& minorRoot, bool& major) const;
    void ResetNoteCounters();
    std::uint32_t GetNoteCounter(int pitchClass) const;
    // Every instance's Interval range: -(L + 1) .. L + 1 of the last key set.
    static int IntervalLimit();

    // MIDI input (audio thread).
    void onNoteOn(int note, int velocity);
    void onNoteOff(int note, int velocity);
    void setupMidiNote(int voice, int note, int velocity);
    void updateEnvelopes();
    void updatePan_midiInput();
    void turnOffAllNotes();

    // Editor-visible state.
    int GetCurrentNote() const { return currentNote_.load(std::memory_order_relaxed); }
    VocalHarmonizerMidiInput& MidiInput() { return midiInput; }
    void SetPlainNotesOrIntervals(bool plain) {
        plainNotesOrIntervals.store(plain, std::memory_order_relaxed);
    }
    bool GetPlainNotesOrIntervals() const { return plainNotesOrIntervals.load(std::memory_order_relaxed); }
    // The MIDI key a voice follows, or -1 (audio thread).
    int MidiKeyOfVoice(int voice) const;
    const VocalHarmonizerCoeffs& Coeffs() const { return coeffs; }
    bool TakeEditorRefresh() { return editorRefresh_.exchange(false); }
    harmonizerViews currentView = HarmonizerMainView;

private:
    float Plain(int index) const {
        return params[static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
    }
    void SetPlain(int index, float value) {
        params[static_cast<std::size_t>(index)].store(value, std::memory_order_relaxed);
    }
    float VoicePlain(int voice, int slot) const { return Plain(Params::VoiceIndex(voice, slot)); }
    void SetVoicePlain(int voice, int slot, float value) {
        SetPlain(Params::VoiceIndex(voice, slot), value);
        MarkChanged();
    }
    void MarkChanged() { paramsChanged.store(true, std::memory_order_release); }
    void RaiseEditorRefresh() { editorRefresh_.exchange(true); }
    int SelectedVoice() const;
    int ResolveVoice(int voice) const { return voice < 0 ? SelectedVoice() : voice; }
    void InitializeParamsFromDefault();
    void FillParamInfo();
    void UpdateCoefficientsFromParams();
    void doPitchDetection(float period, bool voiced, bool confident);
    // The start of every block: format, transport start, pending releases.
    void BeginBlock(tWAVEFORMATEX* fmt, const ProcessFlags& flags);
    void EndBlock();
    void advanceAndApplyEvents();
    void Bind(int key, int voice);
    void Unbind(int key);
    bool ApplyEvent(const QuendraMidiEvent& event);
    void SetEnvelopeGain(int voice, double gain);
    template <typename T>
    void ProcessFrames(T* const* channels, int frames, int stride);
    template <typename T>
    VocalHarmonizerProcessor<T>& Active();
    std::wstring IntervalText(int interval) const;

    std::vector<QuendraMidiEvent> pendingMidi;
    VocalHarmonizerProcessor<float> processorFloat;
    VocalHarmonizerProcessor<double> processorDouble;
    std::array<std::atomic<std::int32_t>, kVoices> voiceMuteSolo;
    NoteHandlerStandalone noteHandler;
    std::int32_t latency = kLatency;
    std::int32_t channels = 2;
    bool doublePrecision = false;
    double invSampleRate = 1.0 / 44100.0;
    double sampleRate = 0.0;
    SampleAccurateAutomation automation{kParamCount};
    tWAVEFORMATEX format{};
    std::array<std::atomic<float>, kParamCount> params;
    std::array<PluginParameterInfo, kParamCount> paramInfo{};
    VocalHarmonizerCoeffs coeffs;
    HarmonizerAdvancedShift advancedShift;
    std::array<std::atomic<std::uint32_t>, 12> noteCounters;
    std::array<float, 12> majorProfile{};
    std::array<float, 12> minorProfile{};
    float majorMean = 3.4825f;
    float minorMean = 3.70917f;
    std::uint32_t countThreshold = 100;
    std::atomic<std::int32_t> currentNote_{-1};
    std::atomic<bool> paramsChanged{true};
    bool separateLeftRight = false;
    std::atomic<bool> chunkJustLoaded{false};
    std::atomic<bool> plainNotesOrIntervals{false};
    std::array<std::int32_t, 128> midiNotes{};     // key -> voice, -1 none
    std::array<std::int32_t, kVoices> voiceKey_{}; // voice -> key, -1 none
    VocalHarmonizerMidiInput midiInput;
    bool playing = false;
    std::atomic<float> keyRoot_{0.0f};
    std::atomic<float> keyScale_{0.0f};
    std::atomic<bool> editorRefresh_{false};
    std::atomic<bool> releaseMidiVoices_{false};
    std::array<float, kParamCount> automationValues_{};
    std::vector<char> eventApplied_;
    std::array<std::atomic<float>, kVoices> appliedFormant_;
    std::array<char, kParamCount> automated_{};
    bool queueConverted_ = false;
};

} // namespace Quendra::DSP::VocalHarmonizer
