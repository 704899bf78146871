#pragma once

// The built-in gain utility (id 1009; also 1008..1010 saved as "Gain"):
// gain, stereo width, constant-power pan and per-channel polarity flips,
// with sample-accurate automation.
//
// Threads: the user interface stores plain values (relaxed atomics) and
// raises the coefficients-stale flag; the audio thread cooks, applies the
// automation queue and processes without allocating. Chunk and layout
// queries may allocate.

#include "SignalCore/EffectFramework/QuendraEffectBase.h"
#include "SignalCore/EffectFramework/SampleAccurateAutomation.h"

#include <array>
#include <atomic>

namespace Quendra::DSP::GainEfx {

// The parameter descriptions and defaults, created on first use.
struct GainParamsDefault {
    std::array<EffectParamInfo, 5> rows;
    std::array<float, 5> defaults;

    static const GainParamsDefault& Get();
};

struct GainCoeffs {
    float side = 1.0f;
    float mid = 1.0f;
    float left = 1.0f;
    float right = 1.0f;
};

class GainEfx : public QuendraEffect {
public:
    static constexpr int kParamCount = 5;
    static constexpr std::size_t kChunkSize = 20;

    GainEfx();
    ~GainEfx() override;

    bool DoSetParam(int realIndex, float value, bool notify) override;
    void ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                       ProcessFlags& flags) override;
    void ProcessInternal(double* interleaved, int frames, tWAVEFORMATEX* format, ProcessFlags& flags);
    bool SetParametersFromInterpolatedValues(const std::vector<ParamTimedChange>& changes) override;
    bool HasSeparateLeftRightSettings() override { return false; }
    int GetLatency() override { return 0; }
    void CheckCookProperties(tWAVEFORMATEX* format, bool reset) override;
    void GetSettingsChunk(std::vector<char>& chunk) override;
    // Throws QuendraException for a chunk shorter than the record.
    void SetSettingsChunk(std::vector<char>& chunk) override;
    std::wstring GetParameterFormattedText(int publicIndex, double value) override;
    float GetParam(int publicIndex) override;
    float GetParamPlain(int index) const override;
    int GetParamCountReal() override { return kParamCount; }
    std::string GetName() override { return "Gain"; }
    float GetParamValueNormalizedFromText(int publicIndex, std::string text) override;
    void GetParamSectionInfo(int index, PluginParameterInfo& info) override;
    const EffectParamInfo* GetParametersInfo() const override { return GainParamsDefault::Get().rows.data(); }

    void InitializeParamsFromDefault();
    void SetKnobsLayout();
    void UpdateCoefficientsFromParams(GainCoeffs& coeffs);
    const GainCoeffs& Coefficients() const { return coeffs_; }

    // The plain value of a normalised one (not clamped).
    static float PlainOf(int index, float normalised);
    // The normalised value of a plain one, clamped to 0..1.
    static float NormalisedOf(int index, float plain);

private:
    template <typename T>
    void Process(T** starts, int frames, int channels, int stride);

    SampleAccurateAutomation automation_{kParamCount};
    tWAVEFORMATEX format_{};
    std::atomic<float> values_[kParamCount] = {};
    std::array<PluginParameterInfo, kParamCount> layout_;
    GainCoeffs coeffs_;
    std::atomic<bool> coefficientsStale_{true};
    std::atomic<bool> layoutStale_{true};
};

} // namespace Quendra::DSP::GainEfx
