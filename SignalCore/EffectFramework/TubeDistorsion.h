#pragma once

// The built-in tube distortion "Tuvero" (id 1006): per channel a tone
// low-pass, a boost and one of four tube curves (VirtualTubeAmp.h),
// optionally oversampled 2 to 16 times through the sample-rate converter;
// 24 presets, XY pads and a 44-byte settings chunk.
//
// Threads: a new oversampling factor is prepared on the thread that sets it
// (a parameter, a preset or a chunk) in the configuration the audio thread
// is not using, and handed over through one exchange word by compare-and-
// swap at the start of the next block. Other parameter values are relaxed
// atomic words that the audio thread passes to the model at the start of
// its next block. Processing allocates nothing.

#include "Bedrock/Realtime/RelaxedValue.h"
#include "SignalCore/EffectFramework/QuendraEffectBase.h"
#include "SignalCore/EffectFramework/VirtualTubeAmp.h"
#include "SignalCore/PitchTime/SamplingFrequencyConverter.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Quendra::DSP {

class TubeDistorsion : public QuendraEffect {
public:
    static constexpr int kParamCount = 10;
    static constexpr int kPresetCount = 24;
    static constexpr std::size_t kChunkSize = 44;
    static constexpr std::uint32_t kPending = 0x10000u;

    struct ProcessSettings {
        int factor = 1;
        std::vector<double> buffers[2];
        // Per channel: up by the factor, then down again.
        std::unique_ptr<SamplingFrequencyConverter> up[2];
        std::unique_ptr<SamplingFrequencyConverter> down[2];
        // Sizes the buffers and initialises the converters. Allocates.
        void Prepare(int newFactor, int maxFrames);
    };

    TubeDistorsion();
    ~TubeDistorsion() override;

    bool DoSetParam(int index, float value, bool notify) override;
    void ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                       ProcessFlags& flags) override;
    void SetMaximumFramesPerBuffer(int frames) override { maxFrames_ = std::max(frames, 1); }
    void CheckCookProperties(tWAVEFORMATEX* format, bool reset) override;
    void GetSettingsChunk(std::vector<char>& chunk) override;
    // A chunk of another size than 44 bytes throws QuendraException and
    // changes nothing.
    void SetSettingsChunk(std::vector<char>& chunk) override;
    void Cleanup() override;
    int NumPresets() override { return kPresetCount; }
    std::string GetPresetName(int preset) override;
    void SetPreset(int preset) override;
    std::wstring GetParameterFormattedText(int publicIndex, double value) override;
    float GetParam(int publicIndex) override { return GetParamFromProp(RealIndexOf(publicIndex), -1); }
    int GetParamCountReal() override { return kParamCount; }
    std::string GetName() override { return "Tuvero"; }
    int GetDefaultPreset() override { return 1; }
    bool WantsXySerialization() override { return true; }
    std::string GetImage() override { return "builtinTube.png"; }
    std::vector<std::string> GetParameterAvailableValues(int index) override;
    float GetParamValueNormalizedFromText(int publicIndex, std::string text) override;
    int GetPreferredNumColumnsForTab() const override { return 5; }
    std::string GetPluginIconPath() override { return "BuiltinPlugins/tuvero.png"; }
    void InitializeXyEditingData(GenericUIData& data) override;
    float GetParamFromProp(int index, int preset) override;
    const EffectParamInfo* GetParametersInfo() const override;

    // The factor the audio thread processes with, and whether a prepared
    // configuration waits for it.
    int ProcessingFactor() const;
    bool HandOverPending() const { return (exchange_.load() & kPending) != 0; }
    const VirtualTubeAmp& Model() const { return model_; }
    bool CompareAndExchange(std::uint32_t expected, std::uint32_t desired) {
        return exchange_.compare_exchange_strong(expected, desired, std::memory_order_seq_cst);
    }

private:
    void PrepareFactor(int factor);
    void ApplyPendingToModel();
    template <typename T>
    void Process(T** channels, int frames, int channelCount);
    _transform_prop Values() const;

    std::atomic<float> values_[kParamCount];
    Quendra::RequestBits pending_;
    VirtualTubeAmp model_;
    ProcessSettings settings_[2];
    std::atomic<std::uint32_t> exchange_{0};
    int maxFrames_ = 1;
};

} // namespace Quendra::DSP
