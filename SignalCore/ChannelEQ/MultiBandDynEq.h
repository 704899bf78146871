#pragma once

// The dynamic EQ "Dynamic EQ" (built-in effect 1012): up to 20 bands in
// series, each a band filter of one of six shapes and two orders whose gain
// can follow a level detected on the band's input or on a sidechain.
//
// Parameters: 442 plain floats, band b owning b * 22 + key (keys below),
// 440 the number of active bands, 441 the band the editor shows. Writers
// (user interface, automation, presets, state) store plain values and raise
// change flags; the audio thread pushes flagged bands to their filters at
// the start of its next block. All 960 filters (2 channels x 2 precisions x
// 20 bands x 6 shapes x 2 orders) are made at construction, so processing
// never allocates (blocks of up to 4096 samples with automation).

#include "Bedrock/Realtime/FixedDelegate.h"
#include "SignalCore/Analysis/Spectrum.h"
#include "SignalCore/ChannelEQ/BandFilterTable.h"
#include "SignalCore/ChannelEQ/EqData.h"
#include "SignalCore/ChannelEQ/EqPresetHooks.h"
#include "SignalCore/EffectFramework/Decibels.h"
#include "SignalCore/EffectFramework/QuendraEffectBase.h"
#include "SignalCore/EffectFramework/SampleAccurateAutomation.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace Quendra::DSP::MultiBandDynEq {

enum MultiBandDynEqParamKeys : int {
    Frequency = 0,
    Quality = 2,
    Gain = 4,
    Type = 6,
    Order = 8,
    DynamicOn = 10,
    DynamicGain = 12,
    Threshold = 14,
    Attack = 16,
    Release = 18,
    Bypass = 20,
};

inline constexpr int kParamsPerBand = 22;
inline constexpr int kBands = 20;
inline constexpr int kNumActiveBandsIndex = 440;
inline constexpr int kDisplayedBandIndex = 441;
inline constexpr int kParamCount = 442;
inline constexpr int kMaxAutomatedFrames = 4096;

// The description table, the initial values and the built-in presets,
// shared by every dynamic EQ; made on first use.
class MultiBandDynEqParamsDefault {
public:
    static MultiBandDynEqParamsDefault& getInstance();

    const EffectParamInfo* Table() const { return table_.data(); }
    const std::array<float, kParamCount>& InitialValues() const { return initialValues_; }
    const EqPresetList& Presets() const { return presets_; }
    const std::vector<std::string>& TypeNames() const { return typeNames_; }
    const std::vector<std::string>& OrderNames() const { return orderNames_; }
    const std::vector<std::string>& ModeNames() const { return modeNames_; }

    // Plain value from normalized and back (clamped to 0..1, NaN gives 1).
    float ToPlain(int index, float normalized) const;
    float ToNormalized(int index, float plain) const;

private:
    MultiBandDynEqParamsDefault();
    void LoadPresets();

    std::array<EffectParamInfo, kParamCount> table_{};
    std::array<float, kParamCount> initialValues_{};
    EqPresetList presets_;
    std::vector<std::string> typeNames_, orderNames_, modeNames_;
};

// The user presets shared by all dynamic EQs, refilled from the loader hook.
EqPresetList& dynEQUserPresets();

class MultiBandDynEq final : public QuendraEffect {
public:
    MultiBandDynEq();
    ~MultiBandDynEq() override;

    // --- parameters and state
    bool DoSetParam(int index, float normalized, bool notify) override;
    void DoSetParamPlain(int index, float plain, bool notify);
    float GetParam(int index) override;
    float GetParamPlain(int index) const override;
    int GetParamCountReal() override { return kParamCount; }
    std::string GetName() override { return "Dynamic EQ"; }
    std::wstring GetParamName(int index, bool stripSide) override;
    std::wstring GetParameterFormattedText(int index, double normalized) override;
    float GetParamValueNormalizedFromText(int index, std::string text) override;
    const EffectParamInfo* GetParametersInfo() const override;
    void GetParamSectionInfo(int index, PluginParameterInfo& info) override;
    bool HasSeparateLeftRightSettings() override { return separateLeftRight_; }
    int GetLatency() override { return 0; }
    void InitializeParamsFromDefault();
    void SetKnobsLayout(bool, PluginParameterInfo*) {}
    // The state: a 12-byte header and the 442 plain values. Allocates.
    void GetSettingsChunk(std::vector<char>& chunk) override;
    // The size of the older state form (the bare values), which is still read.
    int GetSettingsChunkSize() const { return kParamCount * 4; }
    // Throws QuendraException on damaged data and then keeps the current values.
    void SetSettingsChunk(std::vector<char>& chunk) override;

    // --- processing (audio thread)
    void ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                       ProcessFlags& flags) override;
    void ProcessInternal(double*, int, tWAVEFORMATEX*, ProcessFlags&) {}
    void CheckCookProperties(tWAVEFORMATEX* format, bool reset) override { CookProperties(format); }
    // True when the editor must be rebuilt.
    bool CookProperties(tWAVEFORMATEX* format);
    void CheckSetSampleRate(int rate);
    bool SetParametersFromInterpolatedValues(const std::vector<ParamTimedChange>& changes) override;
    int GetNumSidechainBusses() override { return 1; }
    int GetSidechainBusNumChannelsMax(int) override { return 2; }
    // The buffers hold samples of the block's precision, for one block.
    void SetSidechainBuffer(int bus, double** buffers) override;

    // --- presets
    int NumPresets() override;
    std::string GetPresetName(int index) override;
    void SetPreset(int index) override;
    bool OverridePresets() override { return true; }
    bool OverrideSavePreset(std::string name, int& index) override;
    bool OverrideSetDynamicPreset(std::string name, int& index) override;
    bool OverrideDoDeletePreset(std::string name) override;
    std::string OverrideGetPresetDynamicName(int index) override;
    int OverrideGetNumPresetsDynamic() override;
    void DoSetFromPreset(const builtin_effects_data& record);
    void SetFromBuiltInEffectsData(const builtin_effects_data& record, int band);
    TrackEQPresets::_eq_data_preset ConvertToChannelEqPreset() const;

    // --- editor interface (user-interface thread)
    void SetParamFromUI(int band, MultiBandDynEqParamKeys key, float plain);
    float GetParamFromUI(int band, MultiBandDynEqParamKeys key) const;
    void SetFrequencyFromUI(int band, float hz) { SetParamFromUI(band, Frequency, hz); }
    void SetQualityFromUI(int band, float q) { SetParamFromUI(band, Quality, q); }
    void SetQualityFromUIRescaled(int band, int code);
    void SetGainFromUI(int band, float db) { SetParamFromUI(band, Gain, db); }
    void SetGainFromUIRescaled(int band, int tenths) {
        SetParamFromUI(band, Gain, Quendra::DSP::TenthsToDb(tenths));
    }
    void SetBypassFromUI(int band, bool bypass) { SetParamFromUI(band, Bypass, bypass ? 1.0f : 0.0f); }
    void SetEqTypeFromUI(int band, int shape) { SetParamFromUI(band, Type, static_cast<float>(shape)); }
    void SetEqOrderFromUI(int band, int order) { SetParamFromUI(band, Order, static_cast<float>(order)); }
    void SetDynamicFromUI(int band, bool on) { SetParamFromUI(band, DynamicOn, on ? 1.0f : 0.0f); }
    void SetDynamicGainFromUI(int band, float db) { SetParamFromUI(band, DynamicGain, db); }
    void SetThresholdFromUI(int band, float db) { SetParamFromUI(band, Threshold, db); }
    void SetAttackFromUI(int band, float ms) { SetParamFromUI(band, Attack, ms); }
    void SetReleaseFromUI(int band, float ms) { SetParamFromUI(band, Release, ms); }
    void SetNumActiveBands(int n) { DoSetParamPlain(kNumActiveBandsIndex, static_cast<float>(n), true); }
    int GetNumActiveBands() const { return static_cast<int>(GetParamPlain(kNumActiveBandsIndex)); }
    void SetDisplayedBand(int b) { DoSetParamPlain(kDisplayedBandIndex, static_cast<float>(b), true); }
    void SetFocusFromUI(int b) { SetDisplayedBand(b); }
    int GetDisplayedBand() const { return static_cast<int>(GetParamPlain(kDisplayedBandIndex)); }
    int GetFocusFromUI() const { return GetDisplayedBand(); }
    void Deleteband(int band);
    qekspectrum* GetSpectrum(int index);
    qekspectrum* GetSpectrumForDynGain(int index);
    int GetSpectrumColor(int index) const;
    int GetSpectrumAlpha(int index) const;
    void CheckEditorSizeConstraints(WindowImpl* window, int& width, int& height) override;

    // Sidechain monitor.
    bool monitorSidechain = false;
    bool IsSidechainActive() const { return sidechainActive_.load(std::memory_order_acquire); }
    // Fired on the audio thread when the sidechain comes or goes and on every
    // block the monitor replaces the output; subscribers hand their work to
    // the user-interface thread without allocating.
    Quendra::FixedDelegate<> sidechainStateChanged;

    // Change flags, for the editor and tests.
    bool ParamsChanged() const { return paramsChanged_.load(); }
    bool BandChanged(int band) const { return bandChanged_[band].load(); }

private:
    void MarkChanged(int index);
    void MarkEverything();
    template <typename T>
    BandFilterTable<T>& Filters(int channel);
    template <typename T>
    void PushParameters();
    template <typename T>
    void ProcessBlock(T** channels, int frames, int channelCount);
    template <typename T>
    void BuildAutomationRecords(int band, int frames);
    void PrepareAutomation();
    float PlainFrequency(int band) const;

    std::array<std::atomic<float>, kParamCount> values_;
    std::atomic<bool> paramsChanged_{true};
    std::array<std::atomic<bool>, kBands> bandChanged_{};
    bool holdChanges_ = false;
    bool separateLeftRight_ = false;
    std::atomic<bool> stateLoaded_{false};
    std::vector<PluginParameterInfo> uiInfo_;

    BandFilterTable<float> filtersFloat_[2]{};
    BandFilterTable<double> filtersDouble_[2]{};
    std::vector<filterParams<float>> automationParamsFloat_;
    std::vector<filterParams<double>> automationParamsDouble_;
    std::unique_ptr<SampleAccurateAutomation> automation_;
    // The block's timed changes in plain values, and each parameter's ramp
    // start (value, sample).
    std::vector<ParamTimedChange> plainChanges_;
    std::array<float, kParamCount> rampValue_{};
    std::array<int, kParamCount> rampSample_{};
    std::array<bool, kParamCount> updated_{};
    std::array<bool, kBands> bandAutomated_{};
    bool automationThisBlock_ = false;
    int pushedBits_ = 0;
    std::array<int, kBands> bandPushedBits_{};
    std::array<bool, kBands> bandRunning_{};
    tWAVEFORMATEX cookedFormat_{};
    double** sidechainBuffers_ = nullptr;
    std::atomic<int> sidechainChannels_{0};
    std::atomic<bool> sidechainActive_{false};
    bool sidechainWasActive_ = false;
    qekspectrum::spectrum_settings analyserSettings_;
    std::unique_ptr<qekspectrum> analysers_[4];
};

} // namespace Quendra::DSP::MultiBandDynEq

namespace Quendra::DSP {

// A new dynamic EQ; the caller owns it.
MultiBandDynEq::MultiBandDynEq* CreateMultiBandDynEq();

// Loads the settings of the old stand-alone dynamic EQ plug-in (five-band or
// twenty-band layout) into a dynamic EQ. Data shorter than the layout's
// minimum, or an effect that is not a dynamic EQ, changes nothing.
void SetMultiBandDynEqFromLegacyDirectX(QuendraEffectBase* effect, bool fiveBandLayout, const char* data,
                                        std::size_t length);

} // namespace Quendra::DSP
