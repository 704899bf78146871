#pragma once

// The built-in lo-fi noise generator (id 1011, "Lo-Fi"), in eight modes:
// vinyl (VinylNoise.h), brown, pink, white, velvet and sparse noise added to
// the signal, and a sample-rate crush and a bit crush that replace it, with
// sample-accurate automation, 21 presets and a 76-byte settings chunk.
//
// Every generator is seeded from the clock in seconds at construction;
// Reseed gives tests a reproducible seed. Threads: parameter, preset and
// chunk writes store plain values (relaxed atomics) and raise the changed
// flag; the audio thread cooks at the start of its next block.

#include "SignalCore/EffectFramework/ClassicEffectSupport.h"
#include "SignalCore/EffectFramework/QuendraEffectBase.h"
#include "SignalCore/EffectFramework/SampleAccurateAutomation.h"
#include "SignalCore/EffectFramework/VinylNoise.h"

#include <array>
#include <atomic>
#include <string>
#include <vector>

namespace Quendra::DSP::NoisesGen {

// The parameter table, the shape exponents and the defaults.
struct NoiseParamsMapping {
    static constexpr int kCount = 18;
    std::array<EffectParamInfo, kCount> infos;
    std::array<double, kCount> lowExponent;
    std::array<double, kCount> highExponent;
    std::array<float, kCount> defaults;

    static const NoiseParamsMapping& getInstance();
    // Normalised to plain and back; single precision unless Double.
    template <typename F>
    static F Plain(int index, F normalised);
    template <typename F>
    static F Normalised(int index, F plain);
};

struct NoisesCoeffs {
    std::int32_t mode = 0;
    float level = 0.0f;
    float values[16] = {}; // parameters 2 .. 17
};

// One channel's generators and filters.
struct NoiseChannel {
    explicit NoiseChannel(unsigned seed) : vinyl(seed) {}
    NoiseLcg white, pink, brown, sparseAmplitude, sparseTrigger, velvetAmplitude, velvetTrigger;
    double pinkY[8] = {};
    double pinkPole[8] = {};
    double pinkWeight[8] = {};
    double brownY = 0.0, brownPole = 0.0;
    double density = 100.0, threshold = 1.0 - 100.0 / 48000.0;
    double holdPhase = 0.0, holdFrequency = 1000.0, holdIncrement = 1000.0 / 48000.0, held = 0.0;
    double levels = 8.0;
    double waveshaper = 0.0;
    double sampleRate = 48000.0;
    VinylNoise<double> vinyl;
};

class NoisesGen : public QuendraEffect {
public:
    static constexpr int kParamCount = NoiseParamsMapping::kCount;
    static constexpr int kPresetCount = 21;
    static constexpr std::size_t kChunkSize = 76;

    NoisesGen();
    ~NoisesGen() override;

    bool DoSetParam(int index, float value, bool notify) override;
    void ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                       ProcessFlags& flags) override;
    bool SetParametersFromInterpolatedValues(const std::vector<ParamTimedChange>& changes) override;
    bool HasSeparateLeftRightSettings() override { return false; }
    int GetLatency() override { return 0; }
    void CheckCookProperties(tWAVEFORMATEX* format, bool reset) override;
    void GetSettingsChunk(std::vector<char>& chunk) override;
    // A chunk shorter than 72 bytes changes nothing; one that ends inside
    // its values throws QuendraException after storing those read.
    void SetSettingsChunk(std::vector<char>& chunk) override;
    int NumPresets() override { return kPresetCount; }
    std::string GetPresetName(int preset) override;
    void SetPreset(int preset) override;
    std::wstring GetParameterFormattedText(int index, double value) override;
    float GetParam(int index) override;
    float GetParamPlain(int index) const override;
    int GetParamCountReal() override { return kParamCount; }
    std::string GetName() override { return "Lo-Fi"; }
    float GetParamValueNormalizedFromText(int index, std::string text) override;
    void GetParamSectionInfo(int index, PluginParameterInfo& info) override;
    std::vector<std::string> GetParamUiSections() override {
        return {"Noise", "Crackles", "Clicks", "Pops", "Static", "Crush"};
    }
    const EffectParamInfo* GetParametersInfo() const override {
        return NoiseParamsMapping::getInstance().infos.data();
    }

    // Seeds every generator from seed, as construction does from the clock.
    void Reseed(unsigned seed);
    const NoisesCoeffs& Coefficients() const { return coeffs_; }
    const PluginParameterInfo& Layout(int index) const { return layout_[static_cast<std::size_t>(index)]; }

private:
    void InitializeParamsFromDefault();
    void SetParamHidden();
    void UpdateCoefficientsFromParams();
    void UpdateNoisesSR(double rate);
    template <typename T>
    void ComputeNoises(T* left, T* right);
    template <typename T>
    void ProcessBlock(T** channels, int frames, bool stereo);

    std::atomic<float> values_[kParamCount];
    Classic::PlainBlockValues<kParamCount> block_;
    NoisesCoeffs coeffs_;
    std::atomic<bool> changed_{true};
    std::atomic<bool> layoutChanged_{true};
    std::array<PluginParameterInfo, kParamCount> layout_;
    SampleAccurateAutomation automation_{kParamCount};
    NoiseChannel channels_[2]{NoiseChannel{0}, NoiseChannel{0}};
    double appliedRate_ = 0.0;
    int formatChannels_ = 2;
    int layoutChannels_ = -1;
};

} // namespace Quendra::DSP::NoisesGen
