#pragma once

// The built-in auto filter (id 1013): a resonant state-variable filter per
// channel (CombSVF.h) whose cutoff a primary modulator (an oscillator or an
// envelope follower) sweeps, with a secondary modulator on its speed, tempo
// sync, a sidechain detector and a comb of resonances; sample-accurate
// automation, 12 presets and an 88-byte settings chunk. The auto-filter
// editor calls SetParamFromUI and GetModulatedCF directly.
//
// Threads: parameter writes store plain values (relaxed atomics) and raise
// the dirty flag; the audio thread cooks them at the start of a block (or
// per sample while automation is queued). Processing allocates nothing.

#include "SignalCore/EffectFramework/ClassicEffectSupport.h"
#include "SignalCore/EffectFramework/CombSVF.h"
#include "SignalCore/EffectFramework/QuendraEffectBase.h"
#include "SignalCore/EffectFramework/SampleAccurateAutomation.h"

#include <array>
#include <atomic>
#include <string>
#include <vector>

namespace Quendra::DSP::AutoFilter {

enum modulatorTypes { Sine = 0, RisingSaw, Triangle, Square, Envelope, InvertedEnvelope, NoModulator };

struct AutoFilterParamsMapping {
    static constexpr int kCount = 21;
    std::array<EffectParamInfo, kCount> infos;
    std::array<double, kCount> lowExponent;
    std::array<double, kCount> highExponent;
    std::array<float, kCount> defaults;

    static const AutoFilterParamsMapping& getInstance();
    template <typename F>
    static F Plain(int index, F normalised);
    template <typename F>
    static F Normalised(int index, F plain);
};

// The cooked values.
struct autoFilterParamsVals {
    std::int32_t filterType = 2;
    std::int32_t resonances = 0;
    float level = 1.0f;
    float gain = 1.0f;
    float baseCutoff = 1000.0f;
    std::int32_t primaryType = 0;
    bool primaryTempo = false;
    std::int32_t primaryTempoIndex = 0;
    float primaryRate = 0.0f;
    float primaryAttack = 0.1f;
    float primaryRelease = 1.0f;
    float depth = 0.0f;
    std::int32_t secondaryType = 0;
    bool secondaryTempo = false;
    std::int32_t secondaryTempoIndex = 0;
    float secondaryRate = 0.0f;
    float secondaryAttack = 0.1f;
    float secondaryRelease = 1.0f;
    float resonance = 0.0f;
    bool feedback = false;
    bool doubleModulator = false;
};

class ModulationOscillator {
public:
    ModulationOscillator();
    void SetSampleRate(double rate) {
        sampleRate = rate;
        inverseRate = 1.0 / rate;
    }
    double Next(int type, double rate);
    double sampleRate = 48000.0;
    double inverseRate = 1.0 / 48000.0;
    double increment = 0.0;
    double phase = 0.0;
    double last = 0.0;
    std::vector<double> table;
};

class EnvelopeFollower {
public:
    void SetSampleRate(double rate) {
        sampleRate = rate;
        inverseRate = 1.0 / rate;
    }
    double Next(double x, double attack, double release);
    double envelope = 0.0;
    double square = 0.0;
    double sampleRate = 48000.0;
    double inverseRate = 1.0 / 48000.0;
};

class AutoFilter : public QuendraEffect {
public:
    static constexpr int kParamCount = AutoFilterParamsMapping::kCount;
    static constexpr int kPresetCount = 12;
    static constexpr std::size_t kChunkSize = 88;

    AutoFilter();
    ~AutoFilter() override;

    bool DoSetParam(int index, float value, bool notify) override;
    void ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                       ProcessFlags& flags) override;
    bool SetParametersFromInterpolatedValues(const std::vector<ParamTimedChange>& changes) override;
    bool HasSeparateLeftRightSettings() override { return false; }
    int GetLatency() override { return 0; }
    void CheckCookProperties(tWAVEFORMATEX* format, bool reset) override;
    void GetSettingsChunk(std::vector<char>& chunk) override;
    // Shorter than 84 bytes: ignored; ending inside its values: throws
    // QuendraException after storing the values read.
    void SetSettingsChunk(std::vector<char>& chunk) override;
    int NumPresets() override { return kPresetCount; }
    std::string GetPresetName(int preset) override;
    void SetPreset(int preset) override;
    std::wstring GetParameterFormattedText(int index, double value) override;
    float GetParam(int index) override;
    float GetParamPlain(int index) const override;
    int GetParamCountReal() override { return kParamCount; }
    std::string GetName() override { return "AutoFilter"; }
    bool IsAutoFilter() override { return true; }
    int GetNumSidechainBusses() override { return 1; }
    int GetSidechainBusNumChannelsMax(int) override { return 2; }
    void SetSidechainBuffer(int bus, double** channels) override;
    float GetParamValueNormalizedFromText(int index, std::string text) override;
    void GetParamSectionInfo(int index, PluginParameterInfo& info) override;
    std::vector<std::string> GetParamUiSections() override { return {"Filter", "Cutoff", "Resonance"}; }
    const EffectParamInfo* GetParametersInfo() const override {
        return AutoFilterParamsMapping::getInstance().infos.data();
    }

    // The editor's entries: a plain value as it stands, and the cutoff of
    // the last processed sample (at most 20000 Hz).
    void SetParamFromUI(int index, double plain);
    float GetModulatedCF() const {
        return std::min(modulatedCutoff_.load(std::memory_order_relaxed), 20000.0f);
    }
    static std::string GetSubdivisionStrings(int index);
    const autoFilterParamsVals& Cooked() const { return cooked_; }

private:
    void UpdateCoefficientsFromParams();
    double ComputeModulationSignalCF(double x);
    double ModulatorOutput(int type, ModulationOscillator& oscillator, EnvelopeFollower& follower, double x,
                           double rate, double attack, double release);
    template <typename T>
    void ProcessBlock(T** channels, int frames, bool stereo);
    void StorePlain(int index, float value) { values_[index].store(value, std::memory_order_relaxed); }

    std::atomic<float> values_[kParamCount];
    Classic::PlainBlockValues<kParamCount> block_;
    autoFilterParamsVals cooked_;
    std::atomic<bool> dirty_{true};
    std::atomic<bool> force_{true};
    std::array<PluginParameterInfo, kParamCount> layout_;
    SampleAccurateAutomation automation_{kParamCount};
    SVF<double> filters_[2];
    ModulationOscillator oscillators_[2];
    EnvelopeFollower followers_[2];
    double feedback_ = 0.0;
    double beat_ = 2.0;
    int numerator_ = 4;
    int denominator_ = 4;
    double smoothedCutoff_ = 0.0, smoothedResonance_ = 0.0, smoothedLevel_ = 0.0;
    double a200_ = 0.0, a10_ = 0.0;
    std::atomic<float> modulatedCutoff_{1000.0f};
    double logBase_ = 0.0, logTop_ = 0.0, cachedBase_ = -1.0, cachedRange_ = -1.0;
    double rateSum_ = 0.0, indexSum_ = 0.0;
    bool convertTempo_ = true;
    bool rangeChanged_ = true;
    double** sidechain_ = nullptr;
    int sidechainChannels_ = 0;
    int formatChannels_ = 2;
    double lastRate_ = 1.0;
};

} // namespace Quendra::DSP::AutoFilter
