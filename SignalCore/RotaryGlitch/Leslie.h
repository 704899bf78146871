#pragma once

// The built-in rotary speaker "Zaded" (id 1021): a slow bass drum and a fast
// treble horn picked up by two microphones, a cabinet with a three-band tone
// control, a small room, dry/wet and output gain. Fifteen parameters in the
// sections "Zaded", "Cabinet" and "Output"; a 64-byte state chunk (version
// 4), reading the 56- and 60-byte layouts of older versions too.
//
// Threads: parameter and chunk writes store the normalised value and mark it
// pending; the audio thread hands pending values to the signal chain at the
// start of its next block, so the chain is only ever touched by one thread.
// The rotor state for the editor is four floats written with atomic
// exchanges after every block.

#include "SignalCore/EffectFramework/QuendraEffectBase.h"
#include "SignalCore/RotaryGlitch/LeslieProcessor.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Quendra {

// Published after every block for the editor's turning rotors.
struct LeslieRotorsState {
    float hornSpeed = 0.0f; // Hz
    float drumSpeed = 0.0f; // Hz
    float hornAngle = 0.0f; // radians
    float drumAngle = 0.0f; // radians
};

class Leslie : public DSP::QuendraEffectBase {
public:
    template <typename T>
    using Processor = LeslieProcessor<T>;

    static constexpr int kParamCount = 15;
    static constexpr int kChunkVersion = 4;
    enum {
        Input = 0,
        Speed,
        Drum,
        Horn,
        CabinetType,
        Drive,
        Low,
        Mid,
        High,
        MicDistance,
        MicSetup,
        DryWet,
        OutGain,
        SlowSpeed,
        FastSpeed
    };

    Leslie();
    ~Leslie() override;

    bool DoSetParam(int index, float value, bool notify) override;
    void ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                       DSP::ProcessFlags& flags) override;
    bool HasSeparateLeftRightSettings() override { return false; }
    void SetMaximumFramesPerBuffer(int frames) override;
    void CheckCookProperties(tWAVEFORMATEX* format, bool reset) override;
    void GetSettingsChunk(std::vector<char>& chunk) override;
    // Throws QuendraException "Error reading data" when the bytes end before
    // a value the version needs; values read before stay applied.
    void SetSettingsChunk(std::vector<char>& chunk) override;
    std::wstring GetParameterFormattedText(int index, double value) override;
    std::wstring GetParamName(int index, bool) override;
    std::wstring GetParamUnitsText(int index) override;
    float GetParam(int index) override;
    int GetParamCountReal() override { return kParamCount; }
    std::string GetName() override { return "Zaded"; }
    std::vector<std::string> GetParameterAvailableValues(int index) override;
    float GetParamValueNormalizedFromText(int index, std::string text) override;
    void GetParamSectionInfo(int index, PluginParameterInfo& info) override;
    std::vector<std::string> GetParamUiSections() override { return {"Zaded", "Cabinet", "Output"}; }
    const DSP::EffectParamInfo* GetParametersInfo() const override { return paramInfo_.data(); }

    LeslieRotorsState GetRotorsState() const;

    // The chain of the current sample width (the other is null); for tests.
    Processor<float>* FloatProcessor() const { return floatProcessor_.get(); }
    Processor<double>* DoubleProcessor() const { return doubleProcessor_.get(); }

private:
    void InitProcessor();
    void ApplyPending();
    float SpeedAmount() const;
    template <typename F>
    void EachProcessor(F&& f);
    template <typename T>
    void Run(Processor<T>& processor, double** channels, int frames, bool mono);
    float Value(int index) const { return values_[index].load(std::memory_order_relaxed); }

    std::unique_ptr<Processor<float>> floatProcessor_;
    std::unique_ptr<Processor<double>> doubleProcessor_;
    std::vector<DSP::EffectParamInfo> paramInfo_;
    std::atomic<float> values_[kParamCount] = {};
    std::atomic<std::uint32_t> pending_{0};
    std::atomic<float> rotorsState_[4] = {};

    // Audio side: what the chain has been given.
    LeslieInputMode inputMode_ = LeslieInputMode::Mono;
    float outputMakeup_ = 1.4f;
    float dryWet_ = 1.0f;
    float outGain_ = 1.0000002f;
    float drumGain_ = 1.0000002f;
    float hornGain_ = 1.0000002f;
    float sampleRate_ = 44100.0f;
    int maxFramesPerBuffer_ = 0;
    int bitsPerSample_ = 32;
};

} // namespace Quendra
