#pragma once

// The system's own effects on a channel's plug-in chain: audio effects as
// type 10, MIDI effects as type 13. The instance owns one effect from the
// built-in effect registry, forwards parameters, presets, state and
// processing to it, and serves it as its host.

#include "QuendraCore/PluginCore/PluginInstance.h"
#include "SignalCore/EffectFramework/QuendraEffectBase.h"
#include "SignalCore/EffectFramework/QuendraEffectHostCallback.h"

#include <memory>
#include <vector>

class PluginInstanceBuiltin : public PluginInstance, public Quendra::DSP::QuendraEffectHostCallback {
public:
    using QuendraEffectBase = Quendra::DSP::QuendraEffectBase;

    PluginInstanceBuiltin();
    ~PluginInstanceBuiltin() override;

    // Creates the effect the identity names; false for an unknown number.
    // fromState: the instance is rebuilt from saved state (the effect's own
    // default preset applies), else the "Default" rule picks the preset.
    bool Instantiate(const EffectIdent& ident, int fromState, int blockSize, int sampleRate,
                     Channel* channel);
    virtual bool InstantiateEffect(const EffectIdent& ident);
    QuendraEffectBase* GetEffect() const { return effect_.get(); }

    std::string Name() const override;
    std::int32_t GetType() const override { return 10; }
    bool IsInstrument() const override;
    bool WantsMidiInput() const override;
    int NumOutputs() const override { return 2; }
    int GetLatencyInternal() const override;
    bool IsMissingOrInError() const override { return effect_ == nullptr; }

    void SetParameter(int index, double value, bool notify) override;
    double GetParameter(int index) const override;
    int GetParametersCountAutomatable(bool) const override;
    std::string GetParameterNameAutomatable(int index) const override;
    bool IsParameterAutomatable(int index) const override;
    bool IsParameterValid(int index) const override;
    std::string GetParameterFormattedText(int index, double value) const override;
    void SetParametersFromInterpolatedValues(
        const std::vector<Quendra::PluginAutomation::ParamTimedChange>& changes) override;
    // -1 without an effect, 0 for an invalid index, else 0..1.
    float GetParamValueNormalizedFromText(int index, const std::string& text) const;

    int NumPresets() override;
    std::string GetPresetName(int index) override;
    // Applies a factory preset; both gains return to 0 dB.
    bool SetPreset(int index) override;
    // The preset named "Default", else the effect's own choice (-1 without presets).
    int GetDefaultPreset() override;

    bool WantsXySerialization() const override { return effect_ && effect_->WantsXySerialization(); }
    int GetNumInputBusses() const override;
    bool GetSidechainInfo(int index, Quendra::PluginCore::SidechainChannelInfo& info) override;
    void OnSidechainReceiveUpdate() override;

    void ProcessEvents(std::int64_t position, int frames) override;

    std::vector<char> GetDataChunk() override { return GetSettingsChunk(); }
    void SetDataChunk(const std::vector<char>& chunk) override { SetSettingsChunk(chunk); }
    void updateView() override;

    // The effect's state chunk (its settings only).
    std::vector<char> GetSettingsChunk() const;
    void SetSettingsChunk(std::vector<char> chunk);

    // The state chunk: type, name, id, version, the effect's settings and
    // both gains. The same bytes make a ".bi" preset file.
    std::vector<char> SerializeCore() override;
    // Builds an instance from a state chunk positioned after its type word.
    // A number of the built-in table that this build cannot create gives a
    // placeholder; damage throws QuendraException.
    static PluginInstanceBuiltin* DeSerializeCore(BrixFiles::CFileBase& file, int blockSize, int sampleRate);
    bool SerializePresetRaw(BrixFiles::CFileBase& file) override;
    // Applies a ".bi" file's settings and gains to this instance's effect.
    bool DeSerializePreset(BrixFiles::CFileBase& file) override;
    bool SupportsDeSerializePreset() const override { return true; }
    // "BuiltInPreset" / the effect's name / ".bi".
    bool SetInfoPresetToSave(presetSaveInfo& info) override;

    // The effects of old songs saved under type 0. IsLegacyDirectXStream
    // leaves the stream where it was.
    static bool IsLegacyDirectXStream(BrixFiles::CFileBase& file, EffectIdent* ident);
    static PluginInstanceBuiltin* DeSerializeLegacyDirectX(BrixFiles::CFileBase& file, int blockSize,
                                                           int sampleRate);
    // The settings chunk a legacy payload becomes for the simple effects.
    static std::vector<char> ConvertLegacySettings(int number, const std::vector<std::uint8_t>& payload);

    // QuendraEffectHostCallback.
    float GetSongBpm() override;
    void GetSongTimeSignature(int& numerator, int& denominator) override;
    void EnqueueOutputMidiEvent(const Quendra::DSP::QuendraMidiEvent& event, bool flag) override;
    bool HasOutputMidiEventsQueue() override { return GetOutputQueue() != nullptr; }
    Quendra::DSP::MusicalPosition GetStreamingPosition(long long& samples) override;
    long long GetStreamingSamplePosition() override;
    void SetAraEditorMode(bool) override {}
    bool IsHostedOnInstrumentTrack(bool& isDrums) override;

protected:
    bool InitProcessingInternal(const tWAVEFORMATEX& format, long maxFrames, bool internalFlag,
                                Channel* channel) override;
    void ResetProcessingInternal() override;
    int ProcessWorker(BuffersPointersTypeAll* block, int frames, int stereo, Channel* channel) override;
    void ReplaceEffect(std::unique_ptr<QuendraEffectBase> effect);
    void OnEffectInstantiation(bool fromState);

private:
    // Per-bus sidechain storage, sized when processing is initialised.
    struct SidechainBus {
        std::vector<double> samples; // channels x frames, in the mixer's precision
        std::vector<void*> pointers;
        int channels = 0;
    };

    std::unique_ptr<QuendraEffectBase> effect_;
    tWAVEFORMATEX effectFormat_{};
    std::vector<SidechainBus> sidechains_;
    std::vector<Quendra::DSP::QuendraMidiEvent> midiEvents_;
};

// Built-in MIDI effects (type 13): their audio passes untouched; they read
// the block's MIDI and send what they produce to the next plug-in.
class PluginInstanceBuiltinMidi : public PluginInstanceBuiltin {
public:
    PluginInstanceBuiltinMidi();
    bool InstantiateEffect(const EffectIdent& ident) override;
    std::int32_t GetType() const override { return 13; }
    bool IsInstrument() const override { return false; }
    bool IsMIDIPlugin() const override { return true; }
    bool GetWantMIDI() const override { return true; }
    void ProcessEvents(std::int64_t position, int frames) override;

protected:
    int ProcessWorker(BuffersPointersTypeAll*, int, int, Channel*) override { return 1; }
};
