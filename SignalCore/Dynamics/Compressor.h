#pragma once

// The built-in compressor class, which also serves as the limiter and the
// noise gate (effect ids 1002, 1015, 1016: the id picks the name and the
// presets). The gain curve is a free-form transfer map per channel, moved as
// a whole by the threshold and ratio parameters; detection, envelopes,
// stereo link, lookahead and true-peak detection run per sample.
//
// Threads: the user interface thread edits `uiState` under `settingsLock`
// and hands complete settings objects to the audio thread through one atomic
// pointer; retired objects come back through a lock-free queue and are
// freed on the user interface thread only. The audio thread
// (ProcessInternalNoninterleaved, CheckCookProperties, InitState and
// DoSetParam for automation) never locks and never allocates; only a format
// change handed to CheckCookProperties (the host's preparation) may grow the
// lookahead delay lines. Presets, state chunks, SubmitUiSettingsChange and
// the editor operations allocate.

#include "Bedrock/Realtime/LockFreeQueue.h"
#include "Bedrock/Realtime/ProcessingSettingsManager.h"
#include "SignalCore/Dynamics/CompressorTypes.h"
#include "SignalCore/Dynamics/TruePeakOversampler.h"
#include "SignalCore/EffectFramework/QuendraEffectBase.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Quendra::DSP {

template <typename T>
class PeakHolder {
public:
    // One step of the eight-stage hold chain.
    T Process(T x);

    double sampleRate = 48000.0;
    double holdTime = 0.01;
    std::int32_t holdSamples = 480;
    std::int32_t counter[8] = {};
    T value[8] = {};
};

struct EnvelopeCascade {
    double sampleRate = 48000.0;
    double samplePeriod = 1.0 / 48000.0;
    double twoPi = 6.283185307179586;
    std::int32_t order = 1;
    double orderFactor = 1.0;
    double attackSeconds = 0.01;
    double releaseSeconds = 0.01;
    double releaseRetention = 0.0;
    double attackRetention = 0.0;
    double stage[4] = {};
};

struct LookaheadDelay {
    std::int32_t mask = 0;
    std::vector<double> buffer;
    std::int32_t writeIndex = 0;
    std::int32_t readIndex = 0;
    std::int32_t delaySamples = 0;
};

class Compressor;

// Map and gain sources of the sample loop: the plain getters read the runtime
// values; the smoothers glide toward them.
struct ParameterGetter {};
struct GainGetter {};

class ParameterSmoother {
public:
    void Initialize(const Compressor& compressor);
    bool UpdateState(const Compressor& compressor, int channel);
    // Channel 0's flag in bit 0, channel 1's in bit 8.
    int UpdateState(const Compressor& compressor);
    void ApplySmoothing(int channel, double coefficient);
    void ComputeIntervalGain(int channel, int segment);

    CompressorPrivate::RuntimePoint currentMap[2][CompressorPrivate::kRuntimePoints];
    CompressorPrivate::RuntimePoint targetMap[2][CompressorPrivate::kRuntimePoints];
    std::int32_t pointCount[2] = {0, 0};

private:
    void RemovePoint(int channel, int index);
};

class GainSmoother {
public:
    void Initialize(const Compressor& compressor);
    int UpdateState(const Compressor& compressor, bool smoothing[2]);
    void ApplySmoothing(const Compressor& compressor, int channel);

    double currentGain[2] = {0.0, 0.0};
};

class Compressor : public QuendraEffect {
public:
    using TRANSFORM_PARAMETERS = CompressorPrivate::TRANSFORM_PARAMETERS;
    using TRANSFORM_PROPS = CompressorPrivate::TRANSFORM_PROPS;
    using TRANSFORM_PROPS_UI = CompressorPrivate::TRANSFORM_PROPS_UI;
    using CompMapStereo = CompressorPrivate::CompMapStereo;

    static constexpr int kParamCount = 34;
    static constexpr std::uint64_t kExtensionMarker = 0x0F45765AF5E1FDC0ull;
    static constexpr std::size_t kChunkSize = 16144;
    static constexpr std::size_t kImageSize = 16096;
    static constexpr std::size_t kLegacySize = 10752;

    struct ParamChangePair {
        std::int32_t index = 0;
        float value = 0.0f;
    };

    Compressor();
    ~Compressor() override;

    // The base interface.
    bool DoSetParam(int realIndex, float value, bool fromAutomation) override;
    void ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                       ProcessFlags& flags) override;
    int GetLatency() override;
    bool HasNativeEditor() override { return true; }
    void CheckCookProperties(tWAVEFORMATEX* format, bool formatChanged) override;
    // Throws QuendraException when a block cannot be written.
    void GetSettingsChunk(std::vector<char>& chunk) override;
    // Throws QuendraException for damaged data, leaving the effect unchanged.
    void SetSettingsChunk(std::vector<char>& chunk) override;
    void Cleanup() override {}
    int NumPresets() override;
    std::string GetPresetName(int preset) override;
    void SetPreset(int preset) override;
    std::wstring GetParameterFormattedText(int publicIndex, double value) override;
    float GetParam(int publicIndex) override;
    int GetParamCountReal() override { return kParamCount; }
    std::string GetName() override;
    int GetDefaultPreset() override;
    int GetNumSidechainBusses() override { return 1; }
    int GetSidechainBusNumChannelsMax(int) override { return 2; }
    void SetSidechainBuffer(int bus, double** channels) override;
    float GetParamValueNormalizedFromText(int publicIndex, std::string text) override;
    void InitResetProcessingLight(bool) override;
    const EffectParamInfo* GetParametersInfo() const override;

    // Editor operations (user interface thread).
    void SetParamFromUi(int index, float value, bool submit);
    void SubmitUiSettingsChange();
    bool ApplyEnvelopeToUi();
    void UpdateStereoLink();
    int GetTruePeak() const { return uiState.params.truePeakFactor; }
    void ApplyRatioToMap(CompMapStereo* maps);
    void AdjustThreshold(std::int32_t threshold, int channel, CompMapStereo* maps);
    void AdjustRatio(std::int32_t ratio, int channel, CompMapStereo* maps);
    // Imports the state record of the older, separately shipped effect.
    void SetSettingsFromLegacyDirectX(const void* data, std::size_t length);

    // Builds the editor maps of ui from the blocks of props, converting older
    // blocks in place.
    static void CookMaps(TRANSFORM_PROPS_UI& ui, TRANSFORM_PROPS& props);
    // Fills one channel's block from an editor map.
    static void BuildBlock(const CompMapStereo& maps, int channel, TRANSFORM_PROPS& props);
    // A factory preset row as a settings object (no uiMap).
    static std::unique_ptr<TRANSFORM_PROPS> GetPresetDataGlobal(int row);

    bool InitState(TRANSFORM_PROPS& props, const tWAVEFORMATEX& format, bool reset);

    // Editor-visible state.
    mutable std::recursive_mutex settingsLock;
    TRANSFORM_PROPS_UI uiState;
    std::atomic<bool> editorAttached{false};
    std::atomic<bool> snapshotRequested{true};
    std::atomic<bool> uiStale{false};
    std::int32_t channelCount = 0;
    std::int32_t currentPreset = -1;
    std::int32_t thresholdSetting = -9999;
    std::int32_t ratioSetting = -9999;

    // Processing values the editor reads for display.
    double envelopeLevel[2] = {0.0, 0.0};
    double gainMeter[2] = {1.0, 1.0};

    // The audio side's settings (read by tests and the smoothers).
    const TRANSFORM_PROPS& Current() const { return settingsManager_.CurrentOnAudioThread(); }
    const CompressorPrivate::RuntimeMap& Runtime(int channel) const { return runtimeMap_[channel]; }
    double OutGainLinear(int channel) const { return outGainLinear_[channel]; }
    double SmoothCoef() const { return smoothCoef_; }
    int MapCursor(int channel) const { return mapCursor_[channel]; }
    const ParameterSmoother& MapSmoother() const { return mapSmoother_; }
    const LookaheadDelay& Delay(int channel) const { return lookaheadDelay_[channel]; }
    // Which smoothers ran in the last buffer, per channel (map, gain).
    bool LastMapSmoothing(int channel) const { return mapSmoothing_[channel]; }
    bool LastGainSmoothing(int channel) const { return gainSmoothing_[channel]; }

private:
    friend class ParameterSmoother;
    friend class GainSmoother;

    void SetParamInternal(int index, float value, TRANSFORM_PARAMETERS& params, CompMapStereo* maps);
    void RefreshPerBuffer(double fs);
    void CookSlopes(int channel);
    void BuildRuntimeMap(int channel, const TRANSFORM_PROPS& props);

    template <typename T, typename ParamSrc, typename GainSrc>
    void ProcessStereoLinked(T** channels, const T* left, const T* right, int frames, int channelCount,
                             int detectorStride);
    template <typename T, typename ParamSrc, typename GainSrc>
    void ProcessChannelMono(T* samples, const T* detector, int channel, int frames, int stride,
                            int detectorStride);
    template <typename T>
    void RunPasses(T** channels, T** detectors, int detectorCount, int channelCount, int frames,
                   bool sidechainSet);
    template <typename T, typename ParamSrc, typename GainSrc>
    void DispatchMono(T* samples, const T* detector, int channel, int frames);
    template <typename T>
    double Detect(const T* detector, int channel, int i);
    template <typename T>
    double Envelope(double d, int channel);
    // The delayed (or direct) sample times the map gain and the output gain.
    template <typename T>
    void ApplyGain(T& x, int channel, double g, double og, bool editor);

    // Hand-over.
    ProcessingSettingsManager<TRANSFORM_PROPS> settingsManager_{std::make_unique<TRANSFORM_PROPS>()};
    LockFreeQueue<ParamChangePair, 1024> paramChangeQueue_;
    std::atomic<TRANSFORM_PROPS*> uiSnapshot_{nullptr};
    std::unique_ptr<TRANSFORM_PROPS> snapshotBuffer_;
    std::atomic<bool> resetPending_{false};
    double** sidechainBuffers_ = nullptr;
    std::int32_t sidechainChannels_ = 0;
    std::atomic<bool> sidechainConnected_{false};
    bool sidechainConnectedCopy_ = false;
    // Automation changed `current` (or took a pending object): re-derive
    // its values before the next buffer.
    bool reinitPending_ = false;
    bool keepOversamplers_ = false;
    bool linkMean_ = false;
    bool linkMax_ = false;

    // Processing state.
    double sampleRate_ = 48000.0;
    double attackCoef_[2] = {0.0, 0.0};
    double releaseCoef_[2] = {0.0, 0.0};
    int mapCursor_[2] = {0, 0};
    double outGainLinear_[2] = {1.0, 1.0};
    double smoothCoef_ = 0.0;
    double meterCoef_ = 0.0;
    PeakHolder<double> peakHolder_[2];
    EnvelopeCascade cascade_[2];
    std::int32_t lastSmoothingOrder_ = 1;
    LookaheadDelay lookaheadDelay_[2];
    std::unique_ptr<FIROversamplerFloat> oversampler_[2];
    CompressorPrivate::RuntimeMap runtimeMap_[2];
    ParameterSmoother mapSmoother_;
    GainSmoother gainSmoother_;
    bool mapSmoothing_[2] = {false, false};
    bool gainSmoothing_[2] = {false, false};
    // Effective settings of the current buffer.
    int order_ = 1;
    int envelopeType_ = 0;
    int truePeakFactor_ = 0;
    bool lookahead_ = false;
    int linkMode_ = 0;
};

} // namespace Quendra::DSP
