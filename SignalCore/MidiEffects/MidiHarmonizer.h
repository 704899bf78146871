#pragma once

// The built-in MIDI harmonizer (id 2001, "Midi Harmonizer"): every received
// note becomes up to twelve harmony notes, one per voice. A voice transposes
// the note by an interval counted in steps of the current key, by a per-note
// rule, or plays a fixed note; each voice has a velocity factor, note-on and
// note-off delays, a bypass and a mute state, and in MPE mode its own output
// channel with its fine tune sent as pitch bend.
//
// Threads: parameters are 32-bit words (relaxed atomics) that the editor
// writes and the audio thread reads, with a needs-update flag; the audio
// thread applies them in its next block. Editor operations that re-sound
// held notes (rules, rule resets, mute and solo) and chunk loads are posted
// to the audio thread through a fixed queue and run at the start of the
// next block, so the note bookkeeping and the output queue belong to the
// audio thread alone. Nothing on the audio path allocates: the bookkeeping
// lives in fixed tables.

#include "Bedrock/Realtime/LockFreeQueue.h"
#include "SignalCore/MidiEffects/QuendraMidiEffect.h"
#include "SignalCore/PitchCorrection/HarmonizerAdvancedShift.h"
#include "SignalCore/PitchCorrection/MpeManager.h"
#include "SignalCore/PitchCorrection/NoteHandler.h"
#include "SignalCore/PitchCorrection/VocalHarmonizerParams.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace Quendra::MidiEffects {

class MidiHarmonizer : public DSP::QuendraMidiEffect {
public:
    static constexpr int kVoices = 12;
    static constexpr int kParamCount = 113;
    static constexpr std::int32_t kChunkTag = 97346348;
    static constexpr std::int32_t kVocalHarmonizerTag = 34783902;
    enum Param {
        Scale = 0,
        RootNote,
        SelectedVoice,
        MidiInputChannel,
        MidiOutputChannel,
        Velocity,
        Interval,
        KeepFixedNote,
        FixedNote,
        FineTune,
        DelayNoteOn,
        DelayNoteOff,
        Bypass,
        XPosition
    };

    MidiHarmonizer();
    ~MidiHarmonizer() override;

    void ProcessEvents(long long position, int frames, DSP::SortedEventsList* events) override;
    void CheckCookProperties(tWAVEFORMATEX* format, bool reset) override;
    void Cleanup() override {}
    void InitResetProcessingLight(bool) override {}

    // Parameters.
    bool DoSetParam(int index, float normalised, bool notify) override;
    float GetParam(int index) override;
    int GetParamCountReal() override { return kParamCount; }
    std::string GetName() override { return "Midi Harmonizer"; }
    bool HasSeparateLeftRightSettings() override { return false; }
    bool HasNativeEditor() override { return true; }
    bool IsParameterEditableFromKeyboard(int) override { return false; }
    std::wstring GetParamName(int index, bool) override;
    std::wstring GetParameterFormattedText(int index, double normalised) override;
    float GetParamValueNormalizedFromText(int index, std::string text) override;
    std::vector<std::string> GetParameterAvailableValues(int index) override;
    void GetParamSectionInfo(int index, PluginParameterInfo& info) override;
    const DSP::EffectParamInfo* GetParametersInfo() const override { return records_.data(); }
    float GetParamDefaultValueNormalized(int index) override;
    int NumPresets() override { return 0; }

    int getParamIndexFromVoice(int p, int voice) const;
    float getParamPlainFromVoice(int p, int voice) const;
    void setParamPlainFromVoice(int p, float plain, int voice);
    float getParamNormFromVoice(int p, int voice) const;
    void setParamNormFromVoice(int p, float normalised, int voice);
    float normToPlain(int index, float normalised) const;
    float plainToNorm(int index, float plain) const;
    void setVoiceToDefaultValues(int voice);
    std::wstring getIntervalOrNoteString(int voice) const;
    std::wstring getNoteString(float note);

    // Key, channels, rules, mute and solo (editor side).
    void setKey(int scale, int root);
    void SetInputOutputMidiChannel(bool input, int channel);
    int GetInputOutputMidiChannel(bool input) const;
    void onSetShiftPerNote(int voice, int key, float value, bool toggle);
    void onResetVoiceAdvancedRules(int voice, int octave, bool all);
    void onClearAdvancedRules();
    void SetVoiceMuteSoloState(int voice, DSP::VocalHarmonizer::VoiceMuteSoloState state);
    void ResetVoicesMuteSoloState();
    int getShiftPerNotePlain(int voice, int note) const;
    bool isUnison(int voice) const;
    const DSP::VocalHarmonizer::HarmonizerAdvancedShift& Rules() const { return rules_; }

    // State.
    void GetSettingsChunk(std::vector<char>& chunk) override;
    // Reads this effect's chunk or a vocal harmonizer's; a short chunk
    // throws "Error reading data". Values past the 113th are read and
    // dropped.
    void SetSettingsChunk(std::vector<char>& chunk) override;

    bool MpeMode() const { return mpeMode_; }
    const std::array<std::uint32_t, 12>& NoteDurations() const { return noteDurations_; }
    int MinNoteDuration() const { return minNoteDuration_; }

private:
    enum class Command : std::int32_t { SetRule, ResetRules, ClearRules, MuteSolo, Load };
    struct EditorCommand {
        Command type = Command::SetRule;
        std::int32_t voice = 0;
        std::int32_t key = 0;
        float value = 0.0f;
        bool flag = false;
        std::int32_t octave = 0;
    };
    // Voices that hold one output note, oldest first.
    struct VoiceList {
        static constexpr int kCapacity = 255;
        std::uint8_t count = 0;
        std::uint8_t voices[kCapacity] = {};
    };

    struct Range {
        int base, type;
        float minimum, maximum, defaultValue;
    };
    Range RangeOf(int index) const;
    float Value(int index) const { return values_[index].load(std::memory_order_relaxed); }
    void Store(int index, float plain) { values_[index].store(plain, std::memory_order_relaxed); }
    int VoiceParam(int p, int voice) const { return 5 + 9 * voice + (p - 5); }
    float VoiceValue(int p, int voice) const { return Value(VoiceParam(p, voice)); }
    int Selected() const;
    int IntervalLimit() const;
    void SetIntervalRange(int steps);
    void MarkUpdate() { needsUpdate_.store(true, std::memory_order_release); }
    void Post(const EditorCommand& command);
    void RunCommands();

    // Audio side.
    int HarmonyNote(int voice, int note) const;
    int OutputChannel(int voice) const;
    void Send(const DSP::QuendraMidiEvent& event);
    DSP::QuendraMidiEvent Note(bool on, int channel, int note, int velocity, int offset) const;
    int ProcessNote(const DSP::QuendraMidiEvent& e, int offset);
    int UpdateNoteInMidiNotesSent(int voice, int note, int velocity, int offset, bool on);
    int SendChannelPitchBend(int channel, int offset);
    int SendAllSoundsOff(bool soundOff, bool forgetHeld, int offset);
    int ActivateVoice(int voice, bool bypass, int offset);
    int HeldVelocity(int voice, int note) const;
    void CheckCookCoefficients();
    void InitAllCoefficients(bool forgetHeld);
    int ScaleOrRootChanged(int offset);
    int ResoundHeld(int voice, int offset, bool on);
    int sendConfigurationMessages(int offset);
    int deactivateMPEMode();
    void ApplySetRule(const EditorCommand& c);
    void ApplyResetRules(int voice, int octave, bool all);
    void ApplyMuteSolo(int voice, std::int32_t state);
    void ProcessDelayedQueue(int frames);
    bool CheckForDelayedNoteOn(int note);
    void LoadVocalHarmonizerPreset(std::vector<char>& chunk);

    Quendra::MPE_Manager mpeManager_;
    std::vector<DSP::EffectParamInfo> records_;
    std::vector<PluginParameterInfo> parameterInfos_;
    std::atomic<float> values_[kParamCount] = {};
    std::atomic<bool> needsUpdate_{false};
    std::atomic<bool> loadPending_{false};
    std::atomic<std::int32_t> intervalSteps_{8}; // Interval range +-this
    DSP::VocalHarmonizer::HarmonizerAdvancedShift rules_;
    std::atomic<std::int32_t> voiceMuteSolo_[kVoices] = {};

    // Editor commands for the audio thread.
    Quendra::LockFreeQueue<EditorCommand, 256> commands_;

    // Audio-side state.
    int selectedVoiceSeen_ = 0;
    std::array<std::int32_t, kVoices> voiceInterval_{};
    std::array<float, kVoices> voiceVelocityFactor_{};
    std::array<std::uint8_t, kVoices> voiceFixedNote_{};
    std::array<bool, kVoices> voiceKeepFixed_{};
    std::array<bool, kVoices> voiceBypassed_{};
    std::array<std::int32_t, kVoices> voiceFineTuneSent_{};
    std::atomic<bool> mpeMode_{true};
    int muteSoloOffset_ = 0;
    std::array<VoiceList, 128> notesSent_{};
    std::array<std::int16_t, 128> heldInputNotes_{}; // velocity, -1 not held
    std::vector<DSP::QuendraMidiEvent> delayedEvents_;
    std::int32_t sampleRate_ = -1;
    DSP::NoteHandlerStandalone noteHandler_;
    std::array<std::uint32_t, 12> noteDurations_{};
    std::int32_t minNoteDuration_ = 100;
};

} // namespace Quendra::MidiEffects
