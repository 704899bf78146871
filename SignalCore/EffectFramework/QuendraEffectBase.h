#pragma once

// The interface every built-in effect implements. The engine's built-in
// plug-in instance creates an effect from its id, forwards parameters,
// automation, presets, state and editor requests to it, and calls
// ProcessNoninterleaved once per buffer on an audio thread.
//
// Parameters cross this interface as normalised floats 0..1. A public index
// is what the engine and editors see; a real index addresses the effect's
// parameter table. Effects whose SeparateLeftRightControls() is false store
// adjacent left/right pairs (real 2k and 2k+1) behind one public index k.
//
// Threads: SetParam runs on the main thread while the audio thread may
// process. Effects keep each parameter in one atomic 32-bit word written by
// DoSetParam with relaxed order; the needs-cook flag is raised with release
// order after the words and tested with acquire order before a cook reads
// them. Processing, cooking and SetParametersFromInterpolatedValues run on
// the audio thread and must not allocate, lock or wait.

#include "SignalCore/EffectFramework/EffectRecords.h"
#include "SignalCore/EffectFramework/FlatMap.h"
#include "SignalCore/EffectFramework/QuendraEffectHostCallback.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Quendra::DSP {

class SampleAccurateAutomation;

// The static description of one parameter; every effect owns one table of
// these in real parameter order.
struct EffectParamInfo {
    std::int32_t type = 1; // 0 or 1 continuous, 2 switch, 3 list; others continuous
    std::int32_t secondWord = 1;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float defaultValue = 0.5f;
    wchar_t units[32] = {};
    wchar_t name[32] = {};
    bool automatable = true;
};

class QuendraEffectBase {
public:
    using ParamTimedChange = Quendra::PluginAutomation::ParamTimedChange;

    QuendraEffectBase();
    QuendraEffectBase(const QuendraEffectBase&) = delete;
    QuendraEffectBase& operator=(const QuendraEffectBase&) = delete;
    virtual ~QuendraEffectBase();

    // Stores one real parameter; returns true when the change needs a new cook.
    virtual bool DoSetParam(int realIndex, float value, bool notify) = 0;
    virtual void ProcessInternalLegacy(double* interleaved, int frames, tWAVEFORMATEX* format,
                                       ProcessFlags& flags) {}
    // Processes the channel buffers in place. With 32 bits per sample the
    // pointers address float samples.
    virtual void ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                               ProcessFlags& flags) = 0;
    virtual int GetHelpURLTopic() { return -1; }
    virtual bool WantMeters(int) { return true; }
    virtual bool OverridePresets() { return false; }
    virtual bool OverrideSavePreset(std::string name, int& index) { return false; }
    virtual bool OverrideSetDynamicPreset(std::string name, int& index) { return true; }
    virtual bool OverrideDoDeletePreset(std::string name) { return true; }
    virtual std::string OverrideGetPresetDynamicName(int) { return {}; }
    virtual int OverrideGetNumPresetsDynamic() { return 0; }
    // Applies a buffer's automation at once: each parameter takes its change
    // with the greatest offset (of equal offsets, the one earliest in the
    // list), in ascending parameter order. Audio thread.
    virtual bool SetParametersFromInterpolatedValues(const std::vector<ParamTimedChange>& changes);
    virtual bool WantsMidiInput() { return false; }
    virtual bool IsInstrument() { return false; }
    virtual bool HasSeparateLeftRightSettings() { return true; }
    virtual int GetLatency() { return 0; }
    virtual bool SupportsAra() { return false; }
    virtual const void* GetAraFactory() { return nullptr; }
    virtual const void* BindAraToDocumentController(const void* controller, unsigned knownRoles,
                                                    unsigned assignedRoles) {
        return nullptr;
    }
    virtual bool IsCollapsingToMono() { return false; }
    virtual bool HasNativeEditor() { return false; }
    virtual void SetEditor(BuiltinEditor* editor) { editor_ = editor; }
    // May allocate: called by the engine while it prepares processing.
    virtual void SetMaximumFramesPerBuffer(int) {}
    // Recomputes working values; the base only clears the needs-cook flag.
    virtual void CheckCookProperties(tWAVEFORMATEX* format, bool reset) { ClearNeedsCook(); }
    // State: GetSettingsChunk replaces the vector's contents with the whole
    // state; SetSettingsChunk restores it and raises the needs-cook flag.
    // Both may allocate. Damaged data throws QuendraException.
    virtual void GetSettingsChunk(std::vector<char>& chunk) {}
    virtual void SetSettingsChunk(std::vector<char>& chunk) {}
    virtual void SetMidiEvents(std::vector<QuendraMidiEvent>& events) {}
    virtual void Cleanup() {}
    virtual int NumPresets() { return 0; }
    virtual std::string GetPresetName(int) { return {}; }
    virtual void SetPreset(int) {}
    virtual std::wstring GetParameterFormattedText(int publicIndex, double normalised) { return {}; }
    virtual std::wstring GetParamName(int publicIndex, bool stripSide) { return {}; }
    virtual std::wstring GetParamUnitsText(int publicIndex) { return {}; }
    virtual float GetParam(int publicIndex) = 0;
    virtual float GetParamPlain(int) const { return 0.0f; }
    virtual int GetParamCountReal() = 0;
    virtual std::string GetName() = 0;
    virtual bool IsAurelind() { return false; }
    virtual bool IsAutoFilter() { return false; }
    virtual void SetParam(int publicIndex, float normalised, bool notify);
    virtual int GetParamCount() { return GetParamCountReal(); }
    // 1 for a switch, 2 for a list, 0 otherwise; the base takes a real index.
    virtual int GetParameterTypeAutomatable(int index);
    virtual int GetDefaultPreset() { return 0; }
    virtual bool WantsXySerialization() { return false; }
    virtual bool IsMono() const { return false; }
    virtual std::string GetImage() { return {}; }
    virtual int GetNumSidechainBusses() { return 0; }
    virtual int GetSidechainBusNumChannelsMax(int bus) { return 0; }
    virtual void SetSidechainBuffer(int bus, double** channels) {}
    virtual std::vector<std::string> GetParameterAvailableValues(int publicIndex) { return {}; }
    virtual bool SeparateLeftRightControls() { return !HasSeparateLeftRightSettings(); }
    virtual bool AllowChangeParamFromInputBox(int) { return false; }
    // -1 when the text is not understood.
    virtual float GetParamValueNormalizedFromText(int publicIndex, std::string text) { return -1.0f; }
    virtual int GetPreferredNumColumnsForTab() const { return -1; }
    virtual void GetParamSectionInfo(int, PluginParameterInfo&) {}
    virtual std::vector<std::string> GetParamUiSections() { return {}; }
    virtual std::string GetPluginIconPath() { return {}; }
    virtual unsigned GetColor(Quendra::ColorId::UIColors id);
    // Clears the processing history.
    virtual void InitResetProcessingLight(bool) {}
    virtual void InitializeXyEditingData(GenericUIData&) {}
    // The normalised value of a real parameter in a preset, or in the current
    // settings when preset is negative; -1 when unknown.
    virtual float GetParamFromProp(int realIndex, int preset) { return -1.0f; }
    virtual void CheckAdjustEditorHeight(WindowImpl*, float) {}
    virtual void CheckEditorSizeConstraints(WindowImpl*, int& width, int& height) {}
    virtual bool IsParameterEditableFromKeyboard(int) { return true; }
    // The parameter table, GetParamCountReal() entries; null when none.
    virtual const EffectParamInfo* GetParametersInfo() const = 0;
    // The table entry of a public index (pairs folded); never null.
    virtual const EffectParamInfo* GetParamInfo(int publicIndex);
    virtual float GetParamDefaultValueNormalized(int) { return -1.0f; }
    virtual bool SupportsParameterAutomation() const { return true; }
    virtual Quendra::LevelMeterProcessor* GetVUProcessor(int channel) { return nullptr; }

    // The engine's processing entries.
    void ProcessNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format, ProcessFlags& flags) {
        ProcessInternalNoninterleaved(channels, frames, format, flags);
    }
    void ProcessLegacy(double* interleaved, int frames, tWAVEFORMATEX* format, ProcessFlags& flags) {
        ProcessInternalLegacy(interleaved, frames, format, flags);
    }

    // Resizes the count list to bus + 1 entries and stores the count. Main thread.
    void SetSidechainBusNumChannels(int bus, int channels);
    int GetSidechainBusNumChannels(int bus) const { return sidechainChannels_[bus]; }
    // The number of busses whose channel count has been stored.
    int GetSidechainBusCountStored() const { return static_cast<int>(sidechainChannels_.size()); }
    // May allocate.
    std::vector<float> GetPresetValues(int preset);
    PluginParamXYGroupInfo MakeGroup(std::string name, int groupNumber, const std::vector<int>& presets,
                                     std::vector<int> parameters);
    std::vector<int> GetAllSupportedParameterIds();
    static EffectParamInfo GetDefaultParamInfo();

    // Fields the engine reads and writes.
    void SetHost(QuendraEffectHostCallback* host) { host_ = host; }
    QuendraEffectHostCallback* GetHost() const { return host_; }
    void SetEffectId(int id) { effectId_ = id; }
    int GetEffectId() const { return effectId_; }
    void SetChannelCount(int channels) { channelCount_ = channels; }
    int GetChannelCount() const { return channelCount_; }
    int GetSampleRate() const { return sampleRate_; }
    BuiltinEditor* GetEditor() const { return editor_; }
    void SetEditorUpdateCallback(std::function<void()> callback) { editorUpdate_ = std::move(callback); }
    void UpdateEditor() const {
        if (editorUpdate_) {
            editorUpdate_();
        }
    }
    bool IsReversedOrder() const { return reversedOrder_; }
    const ProcessFlags& GetLastProcessFlags() const { return lastProcessFlags_; }

    // Needs-cook flag: raised with release order after the parameter words
    // are written, tested with acquire order before a cook reads them.
    void SetNeedsCook() { needsCook_.store(true, std::memory_order_release); }
    bool NeedsCook() const { return needsCook_.load(std::memory_order_acquire); }
    // Clears the flag and says whether it was set.
    bool ClearNeedsCook() { return needsCook_.exchange(false, std::memory_order_acq_rel); }

    // Read and cleared by the engine, which then refreshes every parameter.
    bool CheckRefreshAllParams() { return refreshAllParams_.exchange(false, std::memory_order_acq_rel); }
    void SetRefreshAllParams() { refreshAllParams_.store(true, std::memory_order_release); }
    bool ExchangeUpdateUiFromScratch(bool value) { return updateUiFromScratch_.exchange(value); }
    bool WantsUpdateUiFromScratch() const { return updateUiFromScratch_.load(); }

protected:
    // Public index to real index: the pair step, then the reversed order.
    int RealIndexOf(int publicIndex);
    int PairStep(int publicIndex) { return SeparateLeftRightControls() ? publicIndex : 2 * publicIndex; }
    // Effects that follow the process flags copy them here at the start of a process call.
    void StoreProcessFlags(const ProcessFlags& flags) { lastProcessFlags_ = flags; }
    void SetReversedOrder(bool reversed) { reversedOrder_ = reversed; }
    void SetSampleRate(int rate) { sampleRate_ = rate; }

private:
    BuiltinEditor* editor_ = nullptr;
    std::atomic<bool> refreshAllParams_{false};
    bool reversedOrder_ = false;
    ProcessFlags lastProcessFlags_{};
    std::vector<std::int32_t> sidechainChannels_;
    QuendraEffectHostCallback* host_ = nullptr;
    std::atomic<bool> updateUiFromScratch_{false};
    std::int32_t effectId_ = 0;
    std::int32_t channelCount_ = 0;
    std::int32_t sampleRate_ = 0;
    std::atomic<bool> needsCook_{true};
    std::function<void()> editorUpdate_;
    // Scratch of SetParametersFromInterpolatedValues.
    FlatMap<std::int32_t, ParamTimedChange> changeMap_;
};

// The intermediate base of the classic effects: names, units and automation
// types from the table, left/right pairs folded into one public parameter,
// and the first word of their settings chunks.
class QuendraEffect : public QuendraEffectBase {
public:
    std::wstring GetParamName(int publicIndex, bool stripSide) override;
    std::wstring GetParamUnitsText(int publicIndex) override;
    int GetParamCount() override;
    int GetParameterTypeAutomatable(int publicIndex) override;
    bool SeparateLeftRightControls() override { return true; }

    // Fills the automation's queue for sample-accurate processing while the
    // transport plays; applies the changes at once otherwise. Audio thread.
    bool SetParametersFromInterpolatedValues_SampleAccurate(const std::vector<ParamTimedChange>& changes,
                                                            SampleAccurateAutomation* automation);

    std::int32_t GetEffectWord() const { return effectWord_; }
    void SetEffectWord(std::int32_t word) { effectWord_ = word; }

private:
    // Written first into the classic effects' settings chunks and restored unchanged.
    std::int32_t effectWord_ = 0;
};

// Installs the process-wide colour getter (once, at start-up).
void SetDspColors(std::function<unsigned(Quendra::ColorId::UIColors)> getter);
// True when strtof consumes the whole non-empty text and the result is finite.
bool StringIsValidFloat(const std::string& text);

} // namespace Quendra::DSP
