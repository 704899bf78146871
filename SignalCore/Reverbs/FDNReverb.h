#pragma once

// The built-in feedback-delay-network reverb "Diffuser" (id 1018): one
// network per channel (two at most), nine parameters in the sections
// "Diffusion" and "Output", five presets and a 36-byte state chunk of nine
// floats.
//
// Threads: parameter, preset and chunk writes store the normalised value and
// mark the parameter pending; the audio thread applies pending parameters
// to the networks at the start of its next buffer. Networks exist for both
// sample widths from construction on and are converted to a new rate and
// given work buffers for the longest block while the engine prepares
// processing, so buffers never allocate. Channels beyond the second pass
// through unchanged.

#include "Bedrock/Realtime/RelaxedValue.h"
#include "SignalCore/EffectFramework/QuendraEffectBase.h"
#include "SignalCore/Reverbs/FeedbackDelayNetwork.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Quendra::DSP {

class FDNReverb : public QuendraEffectBase {
public:
    static constexpr int kParamCount = 9;
    static constexpr int kPresetCount = 5;
    static constexpr std::size_t kChunkSize = 36;
    enum { Size = 0, Decay, Damping, ModDepth, ModRate, Lpf, Hpf, Wet, Dry };

    template <typename T>
    struct Processor {
        // The second channel's network draws other lengths than the first's.
        explicit Processor(int channel) : network(channel == 0 ? 0 : FDN<T>::kRoomSizeDraws) {}
        void Init(int sampleRate);
        FDN<T> network;
    };

    FDNReverb();
    ~FDNReverb() override;

    bool DoSetParam(int index, float value, bool notify) override;
    void ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                       ProcessFlags& flags) override;
    bool HasSeparateLeftRightSettings() override { return false; }
    void SetMaximumFramesPerBuffer(int frames) override;
    void CheckCookProperties(tWAVEFORMATEX* format, bool reset) override;
    void GetSettingsChunk(std::vector<char>& chunk) override;
    // A chunk shorter than 36 bytes changes nothing.
    void SetSettingsChunk(std::vector<char>& chunk) override;
    int NumPresets() override { return kPresetCount; }
    std::string GetPresetName(int preset) override;
    void SetPreset(int preset) override;
    std::wstring GetParameterFormattedText(int index, double value) override;
    std::wstring GetParamName(int index, bool) override;
    std::wstring GetParamUnitsText(int index) override;
    float GetParam(int index) override;
    int GetParamCountReal() override { return kParamCount; }
    std::string GetName() override { return "Diffuser"; }
    float GetParamValueNormalizedFromText(int index, std::string text) override;
    void GetParamSectionInfo(int index, PluginParameterInfo& info) override;
    std::vector<std::string> GetParamUiSections() override { return {"Diffusion", "Output"}; }
    const EffectParamInfo* GetParametersInfo() const override { return params_.data(); }

    // The network of a channel for a sample width (32: float), for tests.
    FDN<float>& FloatNetwork(int channel) { return floats_[channel]->network; }
    FDN<double>& DoubleNetwork(int channel) { return doubles_[channel]->network; }
    int SampleRate() const { return sampleRate_; }

private:
    void ApplyPending();
    template <typename F>
    void EachNetwork(F&& f);

    std::vector<EffectParamInfo> params_;
    std::atomic<float> values_[kParamCount] = {};
    Quendra::RequestBits pending_;
    std::unique_ptr<Processor<float>> floats_[2];
    std::unique_ptr<Processor<double>> doubles_[2];
    float wetGain_ = 0.0f;
    float dryGain_ = 0.0f;
    int sampleRate_ = 44100;
    int sampleWidth_ = 32;
    int maxFrames_ = 512;
};

} // namespace Quendra::DSP
