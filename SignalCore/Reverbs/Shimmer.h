#pragma once

// The built-in shimmer reverb "Shimmer" (id 1017): the input is shifted by
// one or two musical intervals, the shifted signal is diffused by a short
// feedback delay network, blended with the dry input and sent through a
// second, longer network; the result is mixed with the dry input. Eleven
// parameters in the sections "Shimmer", "Diffusion" and "Output", five
// presets and a 44-byte state chunk of eleven floats.
//
// Threads: parameter, preset and chunk writes store the normalised value
// and mark it pending; the audio thread applies pending network settings
// and gains at the start of its next buffer. Intervals reach the pitch
// shifters as their own pending pitches, and a new algorithm's adapter is
// built on the writing thread and handed over by the shifter, so the audio
// thread never waits on an adapter. Both sample widths are kept ready for
// both channels, and networks, shifters and work buffers are sized while the
// engine prepares processing: buffers never allocate. Channels beyond the
// second pass through unchanged.

#include "SignalCore/EffectFramework/PitchShift.h"
#include "SignalCore/EffectFramework/QuendraEffectBase.h"
#include "SignalCore/Reverbs/FeedbackDelayNetwork.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Quendra::DSP {

class Shimmer : public QuendraEffectBase {
public:
    static constexpr int kParamCount = 11;
    static constexpr int kPresetCount = 5;
    static constexpr int kIntervalCount = 12;
    static constexpr std::size_t kChunkSize = 44;
    enum { Type = 0, Shift, Amount, Size, Decay, Damping, ModDepth, ModRate, Color, Dry, Wet };

    // Semitones of the first and second shifter for each interval.
    static const int kFirstSemitones[kIntervalCount];
    static const int kSecondSemitones[kIntervalCount];

    // One channel's two networks and work buffers for one sample type.
    template <typename T>
    struct Processor {
        // The networks of channel c draw lengths of their own.
        explicit Processor(int channel);
        // Builds both networks for the rate and sizes the work buffers.
        void Init(int sampleRate, int maxFrames);
        // Grows the work buffers and the networks' buffers; never shrinks.
        void Reserve(int maxFrames);
        void ForEachNetwork(auto&& f) {
            f(main);
            f(shimmer);
        }

        FDN<T> shimmer;
        FDN<T> main;
        std::vector<T> a;
        std::vector<T> b;
    };

    Shimmer();
    ~Shimmer() override;

    bool DoSetParam(int index, float value, bool notify) override;
    // Automation on the audio thread: intervals retune the shifters' adapters
    // in place there, since no adapter may be built on that thread.
    bool SetParametersFromInterpolatedValues(const std::vector<ParamTimedChange>& changes) override;
    void ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                       ProcessFlags& flags) override;
    bool HasSeparateLeftRightSettings() override { return false; }
    void SetMaximumFramesPerBuffer(int frames) override;
    void CheckCookProperties(tWAVEFORMATEX* format, bool reset) override;
    void GetSettingsChunk(std::vector<char>& chunk) override;
    // Throws QuendraException for a chunk shorter than 44 bytes or holding
    // a value that is not a number; nothing changes then.
    void SetSettingsChunk(std::vector<char>& chunk) override;
    int NumPresets() override { return kPresetCount; }
    std::string GetPresetName(int preset) override;
    void SetPreset(int preset) override;
    std::wstring GetParameterFormattedText(int index, double value) override;
    std::wstring GetParamName(int index, bool) override;
    std::wstring GetParamUnitsText(int index) override;
    float GetParam(int index) override;
    int GetParamCountReal() override { return kParamCount; }
    std::string GetName() override { return "Shimmer"; }
    std::vector<std::string> GetParameterAvailableValues(int index) override;
    float GetParamValueNormalizedFromText(int index, std::string text) override;
    void GetParamSectionInfo(int index, PluginParameterInfo& info) override;
    std::vector<std::string> GetParamUiSections() override { return {"Shimmer", "Diffusion", "Output"}; }
    const EffectParamInfo* GetParametersInfo() const override { return params_.data(); }

    // The interval a Shift value selects (clamped to the table).
    static int IntervalIndex(float shift);
    // What the effect holds, for tests and editors.
    float FirstShifterGain() const { return gains_[0].load(std::memory_order_relaxed); }
    float SecondShifterGain() const { return gains_[1].load(std::memory_order_relaxed); }
    double DryGain() const { return dryGain_; }
    double WetGain() const { return wetGain_; }
    PitchShift& Shifter(int channel, int which) { return *shifters_[channel][which]; }
    Processor<float>& FloatProcessor(int channel) { return *floats_[channel]; }
    Processor<double>& DoubleProcessor(int channel) { return *doubles_[channel]; }
    const std::vector<std::pair<Quendra::PitchAdapterAlgorithmId, std::string>>& Algorithms() const {
        return algorithms_;
    }
    int SampleRate() const { return sampleRate_; }

private:
    // Audio thread: network settings and gains marked since the last block.
    void ApplyPending();
    // The shifters and buffers for a rate and a largest block. Not while
    // processing runs.
    void PrepareShifters();
    template <typename T>
    void ProcessChannel(Processor<T>& p, int channel, T* x, int frames, ProcessFlags& flags);
    template <typename F>
    void EachProcessor(F&& f);
    void MarkPending(int index) { pending_.fetch_or(1u << index, std::memory_order_release); }

    std::vector<EffectParamInfo> params_;
    std::vector<std::pair<Quendra::PitchAdapterAlgorithmId, std::string>> algorithms_;
    std::atomic<float> values_[kParamCount] = {};
    std::atomic<std::uint32_t> pending_{0};
    // Size and Mod Depth reach the networks only when they change, or for
    // the first time.
    std::atomic<bool> sizeSet_{false};
    std::atomic<bool> depthSet_{false};
    std::atomic<float> gains_[2] = {1.0f, 0.0f};
    std::unique_ptr<PitchShift> shifters_[2][2];
    std::unique_ptr<Processor<float>> floats_[2];
    std::unique_ptr<Processor<double>> doubles_[2];
    tWAVEFORMATEX monoFormats_[2] = {};
    double dryGain_ = 1.0;
    double wetGain_ = 0.0;
    int sampleRate_ = 44100;
    int blockSize_ = 0;
    int capacity_ = 512;
};

} // namespace Quendra::DSP
