#pragma once

// The built-in stereo reverb (id 1000, "Reverb"): a delay-network reverb
// with separate left and right settings, twenty parameters shown to the
// host in reverse pair order, twenty factory presets, XY pads and a state
// chunk with a tone block.
//
// Threads: parameter, preset and chunk writes store 32-bit (and the tone
// settings' 64-bit) words with relaxed atomic stores and raise the
// needs-cook flag; the processing entries cook first. The engine's
// preparation (CheckCookProperties with reset) sizes every delay line for
// the longest delays the parameters can ask for at that sample rate, so
// later cooks on the audio thread never allocate.

#include "SignalCore/Dynamics/LevelMeterProcessor.h"
#include "SignalCore/EffectFramework/QuendraEffectBase.h"
#include "SignalCore/Reverbs/ReverbNetwork.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace Quendra::DSP {

class Reverb : public QuendraEffect {
public:
    using _transform_props = ReverbPrivate::_transform_props;
    using ToneSettings = ReverbPrivate::ToneSettings;
    template <typename T>
    using ChannelData = ReverbPrivate::ChannelData<T>;
    template <typename T>
    using ReverbData = ReverbPrivate::ReverbData<T>;

    static constexpr int kParamCount = 20;
    static constexpr int kPresetCount = 20;
    static constexpr std::size_t kChunkSize = 116;
    static constexpr std::size_t kFixedSize = 76;
    static constexpr std::size_t kOldChunkSize = 148;

    struct Preset {
        const char* name;
        _transform_props props;
        ToneSettings tone[2];
    };

    Reverb();
    ~Reverb() override;

    bool DoSetParam(int index, float value, bool notify) override;
    void ProcessInternalLegacy(double* interleaved, int frames, tWAVEFORMATEX* format,
                               ProcessFlags& flags) override;
    void ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                       ProcessFlags& flags) override;
    void CheckCookProperties(tWAVEFORMATEX* format, bool reset) override;
    void GetSettingsChunk(std::vector<char>& chunk) override;
    // Throws QuendraException for a chunk shorter than the fixed part (the
    // state stays) and for a tone block that ends early.
    void SetSettingsChunk(std::vector<char>& chunk) override;
    void Cleanup() override;
    int NumPresets() override { return kPresetCount; }
    std::string GetPresetName(int preset) override;
    void SetPreset(int preset) override;
    std::wstring GetParameterFormattedText(int publicIndex, double value) override;
    float GetParam(int publicIndex) override;
    int GetParamCountReal() override { return kParamCount; }
    std::string GetName() override { return "Reverb"; }
    bool WantsXySerialization() override { return true; }
    std::string GetImage() override { return "builtinReverb.png"; }
    bool AllowChangeParamFromInputBox(int) override { return true; }
    float GetParamValueNormalizedFromText(int publicIndex, std::string text) override;
    int GetPreferredNumColumnsForTab() const override { return 5; }
    void GetParamSectionInfo(int publicIndex, PluginParameterInfo& info) override;
    std::vector<std::string> GetParamUiSections() override { return {"Reverb", "Output"}; }
    std::string GetPluginIconPath() override { return "BuiltinPlugins/Reverb@3x.png"; }
    void InitResetProcessingLight(bool) override { Cleanup(); }
    void InitializeXyEditingData(GenericUIData& data) override;
    float GetParamFromProp(int slot, int preset) override;
    const EffectParamInfo* GetParametersInfo() const override;
    Quendra::LevelMeterProcessor* GetVUProcessor(int channel) override {
        return meters_[channel == 0 ? 0 : 1].get();
    }

    // The slot of a host index: the lowest bit flipped, and all three steps
    // (pair step, reversed order, flip).
    static int FixInvertedParamIndex(int index) { return index ^ 1; }
    int InvertParamIndex(int publicIndex) { return FixInvertedParamIndex(RealIndexOf(publicIndex)); }
    // The host index that reaches a slot.
    static int HostIndexOfSlot(int slot) { return (kParamCount - 1 - slot) ^ 1; }

    // True when only settings that need no new delays differ from the cache.
    bool OnlyVolumeParametersChanged() const;
    void UpdateCachedParameters();
    // Converts an old 148-byte chunk's eighteen fields (no size check).
    void FitsOldChunk(const std::vector<char>& chunk);

    static const Preset& FactoryPreset(int preset);

    // The live settings (main thread) and the processing state, for tests
    // and editors.
    _transform_props Settings() const;
    ToneSettings Tone(int channel) const;
    const std::array<std::int32_t, ReverbPrivate::kLineCount>& DelayLengths() const { return delayLengths_; }
    long long SilenceCounter() const { return silenceCounter_; }
    ReverbData<float>& FloatState() { return *floatState_; }
    ReverbData<double>& DoubleState() { return *doubleState_; }

    // The set-up of one precision's state from a record (audio thread after
    // the first preparation; allocation-free then).
    template <typename T>
    void InitState(const _transform_props* props, tWAVEFORMATEX* format, bool reset, ReverbData<T>* data);
    template <typename T>
    static void UpdateVolumesFromParameters(const _transform_props& props, ReverbData<T>* data, int fs);

private:
    void StoreSettings(const _transform_props& props);
    void StoreTone(int channel, const ToneSettings& tone);
    template <typename T>
    void Process(T* const* channels, int stride, int channelCount, int frames, tWAVEFORMATEX* format);
    template <typename T>
    void PrepareLines(ChannelData<T>& channel, int fs);

    _transform_props props_{};
    ToneSettings tone_[2];
    _transform_props cachedProps_{};
    ToneSettings cachedTone_[2];
    _transform_props cookProps_{};
    ToneSettings cookTone_[2];
    std::array<std::int32_t, ReverbPrivate::kLineCount> delayLengths_{};
    long long silenceCounter_ = 0;
    std::unique_ptr<Quendra::LevelMeterProcessor> meters_[2];
    std::unique_ptr<ReverbData<float>> floatState_;
    std::unique_ptr<ReverbData<double>> doubleState_;
};

} // namespace Quendra::DSP
