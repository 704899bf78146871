#pragma once

// The built-in phaser (id 1007): per channel a chain of first-order all-pass
// stages whose break frequency a sine oscillator sweeps between a minimum
// and a maximum, with feedback and a wet/dry mix; the right oscillator runs
// ahead by the stereo width. Fifteen presets, XY pads and a 32-byte chunk.
//
// Threads: parameters are relaxed atomic words written by the main thread;
// the audio thread copies them into the channel processors at the start of
// the next buffer. Stage counts are kept to the 30 stages the processors
// hold, whether they come from a value or a chunk.

#include "SignalCore/EffectFramework/QuendraEffectBase.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace Quendra::DSP {

class PhaserImpl {
public:
    static constexpr int kMaxStages = 30;

    // One sample through the sweep, the feedback and the stages. Single
    // precision rounds the chain's input and every stage output.
    template <bool Single>
    double Tick(double x);

    int sampleRate = 44100;
    int stages = 6;
    double phase = 0.0;
    double coefficient[kMaxStages] = {};
    double state[kMaxStages] = {};
    double low = 0.0;
    double high = 0.0;
    double feedback = 0.7;
    double increment = 0.0;
    double wet = 0.5;
    double dry = 0.5;
    double feedbackState = 0.0;
};

class Phaser : public QuendraEffectBase {
public:
    static constexpr int kParamCount = 7;
    static constexpr int kPresetCount = 15;
    static constexpr std::size_t kChunkSize = 32;
    enum { Rate = 0, Feedback, Wet, MinFrequency, MaxFrequency, Width, Stages };

    Phaser();
    ~Phaser() override;

    bool DoSetParam(int index, float value, bool notify) override;
    void ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                       ProcessFlags& flags) override;
    bool HasSeparateLeftRightSettings() override { return false; }
    void CheckCookProperties(tWAVEFORMATEX* format, bool reset) override;
    void GetSettingsChunk(std::vector<char>& chunk) override;
    // A chunk shorter than 32 bytes changes nothing.
    void SetSettingsChunk(std::vector<char>& chunk) override;
    int NumPresets() override { return kPresetCount; }
    std::string GetPresetName(int preset) override;
    void SetPreset(int preset) override;
    std::wstring GetParameterFormattedText(int index, double value) override;
    std::wstring GetParamName(int index, bool) override;
    std::wstring GetParamUnitsText(int index) override;
    float GetParam(int index) override;
    int GetParamCountReal() override { return kParamCount; }
    std::string GetName() override { return "Phaser"; }
    bool WantsXySerialization() override { return true; }
    std::string GetImage() override { return "builtinPhaser.png"; }
    float GetParamValueNormalizedFromText(int index, std::string text) override;
    int GetPreferredNumColumnsForTab() const override { return 5; }
    void GetParamSectionInfo(int index, PluginParameterInfo& info) override;
    std::vector<std::string> GetParamUiSections() override { return {"Phaser", "Mix"}; }
    std::string GetPluginIconPath() override { return "BuiltinPlugins/Phaser@3x.png"; }
    void InitializeXyEditingData(GenericUIData& data) override;
    float GetParamFromProp(int index, int preset) override;
    const EffectParamInfo* GetParametersInfo() const override { return params_.data(); }
    bool SupportsParameterAutomation() const override { return true; }

    const PhaserImpl& Processor(int channel) const { return processors_[channel == 0 ? 0 : 1]; }
    int StageCount() const { return stages_.load(std::memory_order_relaxed); }

private:
    float Stored(int index) const { return values_[index].load(std::memory_order_relaxed); }
    void Store(int index, float value) { values_[index].store(value, std::memory_order_relaxed); }

    std::vector<EffectParamInfo> params_;
    // Rate, feedback, wet, minimum Hz, maximum Hz, width (stages separately).
    std::atomic<float> values_[kParamCount - 1];
    std::atomic<std::int32_t> stages_{6};
    PhaserImpl processors_[2];
    float appliedWidth_ = -1.0f;
    int appliedChannels_ = -1;
};

} // namespace Quendra::DSP
