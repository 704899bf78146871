#pragma once

// The built-in chorus and flanger (id 1001): per channel a delay line read
// at a position a sine oscillator sweeps, mixed with the dry signal; ten
// separate left/right parameters, eleven presets (with delays shortened by
// their depth), XY pads and a 92-byte settings chunk (180-byte records of
// older versions load too).
//
// Threads: parameter, preset and chunk writes store 32-bit record words and
// raise the needs-cook flag. The engine's preparation sizes both delay lines
// for the longest delay at the rate, so processing never allocates; the
// delay and depth glide from buffer to buffer.

#include "SignalCore/Dynamics/LevelMeterProcessor.h"
#include "SignalCore/EffectFramework/QuendraEffectBase.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Quendra::DSP {

class Chorus : public QuendraEffect {
public:
    static constexpr int kParamCount = 10;
    static constexpr int kRecordSize = 22;
    static constexpr int kPresetCount = 11;
    static constexpr std::size_t kChunkSize = 92;
    static constexpr std::size_t kOldChunkSize = 180;
    // Record positions.
    enum {
        RateL = 0,
        RateR = 1,
        DelayL = 2,
        DelayR = 3,
        WetL = 4,
        WetR = 5,
        DryL = 6,
        DryR = 7,
        DepthL = 8,
        DepthR = 9
    };

    using Record = std::array<std::int32_t, kRecordSize>;
    struct Preset {
        std::string name;
        Record values;
    };

    Chorus();
    ~Chorus() override;

    bool DoSetParam(int realIndex, float value, bool notify) override;
    void ProcessInternalLegacy(double* interleaved, int frames, tWAVEFORMATEX* format,
                               ProcessFlags& flags) override;
    void ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                       ProcessFlags& flags) override;
    void CheckCookProperties(tWAVEFORMATEX* format, bool reset) override;
    void GetSettingsChunk(std::vector<char>& chunk) override;
    void SetSettingsChunk(std::vector<char>& chunk) override;
    void Cleanup() override { InitResetProcessingLight(true); }
    int NumPresets() override { return kPresetCount; }
    std::string GetPresetName(int preset) override;
    void SetPreset(int preset) override;
    std::wstring GetParameterFormattedText(int publicIndex, double value) override;
    float GetParam(int publicIndex) override { return GetParamFromProp(RealIndexOf(publicIndex), -1); }
    int GetParamCountReal() override { return kParamCount; }
    std::string GetName() override { return "Chorus"; }
    int GetDefaultPreset() override { return 0; }
    bool WantsXySerialization() override { return true; }
    std::string GetImage() override { return "builtinChorus.png"; }
    float GetParamValueNormalizedFromText(int publicIndex, std::string text) override;
    int GetPreferredNumColumnsForTab() const override { return 5; }
    std::string GetPluginIconPath() override { return "BuiltinPlugins/Chorus.png"; }
    void InitResetProcessingLight(bool) override;
    void InitializeXyEditingData(GenericUIData& data) override;
    float GetParamFromProp(int realIndex, int preset) override;
    const EffectParamInfo* GetParametersInfo() const override;
    Quendra::LevelMeterProcessor* GetVUProcessor(int channel) override {
        return meters_[channel == 0 ? 0 : 1].get();
    }

    // The current record and this object's (shortened) presets.
    Record Settings() const;
    const Preset& PresetRecord(int preset) const { return presets_[static_cast<std::size_t>(preset)]; }
    static const Preset& FactoryPreset(int preset);
    std::size_t LineLength(int channel) const { return lines_[channel].size(); }
    double SmoothedDelay(int channel) const { return current_[channel].delay; }
    double SmoothedDepth(int channel) const { return current_[channel].depth; }

private:
    struct Glide {
        double depth = -1.0;
        double delay = -1.0;
    };
    template <typename T>
    void ProcessChannel(int channel, T* samples, int stride, int frames);
    template <typename T>
    void ProcessAll(T** starts, int stride, int channelCount, int frames);
    void BeginBuffer(tWAVEFORMATEX* format, const ProcessFlags& flags);

    Record record_{};
    std::vector<Preset> presets_;
    // Cooked per channel.
    double increment_[2] = {};
    double wet_[2] = {};
    double dry_[2] = {};
    double delayTarget_[2] = {};
    double depthTarget_[2] = {};
    Glide previous_[2];
    Glide current_[2];
    std::size_t position_[2] = {};
    double phase_[2] = {};
    bool wasPlaying_ = true;
    std::vector<float> lines_[2];
    std::unique_ptr<Quendra::LevelMeterProcessor> meters_[2];
};

} // namespace Quendra::DSP
