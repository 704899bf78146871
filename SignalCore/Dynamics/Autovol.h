#pragma once

// The built-in tremolo (id 1004): a sine oscillator per channel modulates
// the amplitude, followed by an output gain with optional polarity
// inversion. Settings are 22 words (tenths of a percent, hundredths of a
// hertz, tenths of a dB) written by the user interface as relaxed atomics
// and cooked on the audio thread at the start of the next buffer.
//
// Threads: processing and cooking run on the audio thread and do not
// allocate; the chunk, preset-listing and editor operations may allocate.

#include "SignalCore/Dynamics/LevelMeterProcessor.h"
#include "SignalCore/EffectFramework/QuendraEffectBase.h"

#include <array>
#include <atomic>
#include <memory>

namespace Quendra::DSP {

namespace AutovolPrivate {
using _transform_props = std::array<std::int32_t, 22>;
} // namespace AutovolPrivate

class Autovol : public QuendraEffect {
public:
    static constexpr int kParamCount = 10;
    static constexpr int kPresetCount = 8;
    static constexpr std::size_t kChunkSize = 92;
    static constexpr std::size_t kOldChunkSize = 180;

    Autovol();
    ~Autovol() override;

    bool DoSetParam(int realIndex, float value, bool notify) override;
    void ProcessInternalLegacy(double* interleaved, int frames, tWAVEFORMATEX* format,
                               ProcessFlags& flags) override;
    void ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                       ProcessFlags& flags) override;
    void CheckCookProperties(tWAVEFORMATEX* format, bool reset) override;
    void GetSettingsChunk(std::vector<char>& chunk) override;
    // Throws QuendraException for a chunk that is neither layout.
    void SetSettingsChunk(std::vector<char>& chunk) override;
    void Cleanup() override {}
    int NumPresets() override { return kPresetCount; }
    std::string GetPresetName(int preset) override;
    void SetPreset(int preset) override;
    std::wstring GetParameterFormattedText(int publicIndex, double value) override;
    float GetParam(int publicIndex) override;
    int GetParamCountReal() override { return kParamCount; }
    std::string GetName() override { return "Tremolo"; }
    int GetDefaultPreset() override { return 0; }
    bool WantsXySerialization() override { return true; }
    std::string GetImage() override { return "builtinTremolo.png"; }
    std::vector<std::string> GetParameterAvailableValues(int publicIndex) override;
    float GetParamValueNormalizedFromText(int publicIndex, std::string text) override;
    std::string GetPluginIconPath() override { return "BuiltinPlugins/Tremolo@3x.png"; }
    void InitializeXyEditingData(GenericUIData& data) override;
    float GetParamFromProp(int realIndex, int preset) override;
    const EffectParamInfo* GetParametersInfo() const override;
    LevelMeterProcessor* GetVUProcessor(int channel) override { return meters_[channel == 0 ? 0 : 1].get(); }

    // Cooks from the current settings, whatever the re-cook mark says.
    void InitState(const void* props, tWAVEFORMATEX* format, bool reset);
    // Converts the older 180-byte chunk (8-byte fields) into settings.
    static bool FitsOldChunk(const std::vector<char>& chunk, AutovolPrivate::_transform_props& out);
    static AutovolPrivate::_transform_props GetPresetData(int preset);
    AutovolPrivate::_transform_props Settings() const;
    double Phase(int channel) const { return phase_[channel]; }

private:
    template <typename T>
    void ProcessChannel(T* samples, int frames, int stride, int channel);
    template <typename T>
    void ProcessAll(T** channels, int frames, int channelCount, int stride);
    void Store(const AutovolPrivate::_transform_props& settings);
    static float Normalized(int index, const AutovolPrivate::_transform_props& settings);

    std::atomic<std::int32_t> settings_[22] = {};
    std::unique_ptr<LevelMeterProcessor> meters_[2];
    double depth_[2] = {}, offset_[2] = {}, scale_[2] = {}, additive_[2] = {}, increment_[2] = {},
           gain_[2] = {};
    double phase_[2] = {};
};

} // namespace Quendra::DSP
