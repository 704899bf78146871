#pragma once

// The built-in echo (id 1003): a feedback delay per channel with a level
// for the first repeat, a decay (feedback) level, a wet/dry mix, an output
// gain and a stereo ping-pong mode. Delay times are milliseconds on a
// linear or a logarithmic scale, or note values of the song's tempo
// (straight, triplet, dotted). Fourteen presets, XY pads, a 100-byte
// settings chunk (older 92- and 180-byte records load too) and a tail on
// request.
//
// Threads: parameter, preset and chunk writes store 32-bit record words and
// raise the needs-cook flag. The engine's preparation sizes the lines for
// the longest delay at the rate and tempo; a cook on the audio thread never
// allocates and limits a longer delay (a tempo slowed after preparation) to
// the prepared line.

#include "SignalCore/Dynamics/LevelMeterProcessor.h"
#include "SignalCore/EffectFramework/QuendraEffectBase.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Quendra::DSP {

class Echo : public QuendraEffect {
public:
    static constexpr int kParamCount = 14;
    static constexpr int kRecordSize = 24;
    static constexpr int kPresetCount = 14;
    static constexpr std::size_t kChunkSize = 100;
    static constexpr std::size_t kShortChunkSize = 92;
    static constexpr std::size_t kOldChunkSize = 180;
    static constexpr float kLogScale = 8.5131855f;
    // Record positions.
    enum {
        DecayL = 0,
        DecayR = 1,
        MixL = 2,
        MixR = 3,
        TimeL = 4,
        TimeR = 5,
        LevelL = 6,
        LevelR = 7,
        OutL = 18,
        OutR = 19,
        PingPong = 20,
        ModeL = 22,
        ModeR = 23
    };

    using Record = std::array<std::int32_t, kRecordSize>;
    struct Preset {
        const char* name;
        Record values;
    };

    Echo();
    ~Echo() override;

    bool DoSetParam(int realIndex, float value, bool notify) override;
    void ProcessInternalLegacy(double* interleaved, int frames, tWAVEFORMATEX* format,
                               ProcessFlags& flags) override;
    void ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                       ProcessFlags& flags) override;
    void CheckCookProperties(tWAVEFORMATEX* format, bool reset) override;
    void GetSettingsChunk(std::vector<char>& chunk) override;
    void SetSettingsChunk(std::vector<char>& chunk) override;
    // Silences the lines (they stay allocated, so the next buffer needs none).
    void Cleanup() override;
    int NumPresets() override { return kPresetCount; }
    std::string GetPresetName(int preset) override;
    void SetPreset(int preset) override;
    std::wstring GetParameterFormattedText(int publicIndex, double value) override;
    float GetParam(int publicIndex) override { return GetParamFromProp(RealIndexOf(publicIndex), -1); }
    int GetParamCountReal() override { return kParamCount; }
    std::string GetName() override { return "Echo"; }
    int GetDefaultPreset() override { return 0; }
    bool WantsXySerialization() override { return true; }
    std::string GetImage() override { return "builtinEcho.png"; }
    std::vector<std::string> GetParameterAvailableValues(int) override;
    bool AllowChangeParamFromInputBox(int) override { return true; }
    float GetParamValueNormalizedFromText(int publicIndex, std::string text) override;
    void GetParamSectionInfo(int publicIndex, PluginParameterInfo& info) override;
    std::vector<std::string> GetParamUiSections() override { return {"Echo", "Output"}; }
    std::string GetPluginIconPath() override { return "BuiltinPlugins/Echo@3x.png"; }
    void InitResetProcessingLight(bool) override;
    void InitializeXyEditingData(GenericUIData& data) override;
    float GetParamFromProp(int realIndex, int preset) override;
    const EffectParamInfo* GetParametersInfo() const override;
    Quendra::LevelMeterProcessor* GetVUProcessor(int channel) override {
        return meters_[channel == 0 ? 0 : 1].get();
    }

    // The time in milliseconds of a normalised delay value under the left
    // delay mode; writes its display text (50 characters) when given.
    float GetMsDelay(float value, int unused = 0, wchar_t* text = nullptr);

    Record Settings() const;
    static const Preset& FactoryPreset(int preset);
    int DelaySamples(int channel) const { return delay_[channel]; }
    std::size_t LineCapacity() const { return lines_[0].size(); }

private:
    template <typename T>
    void ChannelLoop(int ch, T* samples, int stride, int frames, ProcessFlags& flags);
    template <typename T>
    void PingPongLoop(T* left, T* right, int stride, int frames, ProcessFlags& flags);
    template <typename T>
    void ProcessAll(T** starts, int stride, int channelCount, int frames, ProcessFlags& flags);
    float MsOf(std::int32_t value, std::int32_t mode, wchar_t* text);
    static std::int32_t LogValueOf(float ms);

    Record record_{};
    double decay_[2] = {};
    double wet_[2] = {};
    double dry_[2] = {};
    double level_[2] = {};
    double out_[2] = {};
    int delay_[2] = {};
    int cookedLongest_ = -1;
    int channelsCooked_ = 0;
    std::size_t position_[2] = {};
    long long tail_[2] = {};
    std::vector<float> lines_[2];
    std::unique_ptr<Quendra::LevelMeterProcessor> meters_[2];
};

} // namespace Quendra::DSP
