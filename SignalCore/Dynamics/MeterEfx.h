#pragma once

// The built-in "Meter" effect (id 1014): passes audio through unchanged and
// feeds one level meter (peak, momentary and integrated loudness, loudness
// range) that its editor shows. Its saved state is the editor's display
// settings, opaque to the effect.
//
// Threads: processing (audio) touches only the remembered transport flag and
// the meter; the callables and the saved state belong to the user interface
// thread, where the chunk operations and the editor hooks may allocate.

#include "SignalCore/Dynamics/LevelMeterProcessor.h"
#include "SignalCore/EffectFramework/QuendraEffectBase.h"

#include <functional>
#include <memory>
#include <vector>

namespace Quendra::DSP::MeterEfx {

class MeterEfx : public QuendraEffect {
public:
    using StateCallable = std::function<void(std::vector<char>&)>;

    MeterEfx();
    ~MeterEfx() override;

    bool DoSetParam(int realIndex, float value, bool notify) override { return true; }
    void ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                       ProcessFlags& flags) override;
    // The interleaved variant; the host's legacy entry stays the base's.
    void ProcessInternal(double* interleaved, int frames, tWAVEFORMATEX* format, ProcessFlags& flags);
    int GetHelpURLTopic() override { return 83; }
    bool WantMeters(int) override { return false; }
    bool HasSeparateLeftRightSettings() override { return false; }
    int GetLatency() override { return 0; }
    bool HasNativeEditor() override { return true; }
    void CheckCookProperties(tWAVEFORMATEX*, bool) override {}
    void GetSettingsChunk(std::vector<char>& chunk) override;
    void SetSettingsChunk(std::vector<char>& chunk) override;
    float GetParam(int) override { return 0.0f; }
    float GetParamPlain(int) const override { return 0.0f; }
    int GetParamCountReal() override { return 1; }
    std::string GetName() override { return "Meter"; }
    const EffectParamInfo* GetParametersInfo() const override;
    LevelMeterProcessor* GetVUProcessor(int) override { return meter_.get(); }

    void OnUIAttached();
    void OnUIDetaching();

    // Installed by the editor while it is attached.
    StateCallable ApplyUIState;
    StateCallable ReadUIState;

    const std::vector<char>& SavedState() const { return savedState_; }

private:
    template <typename T>
    void Meter(double** channels, int frames, tWAVEFORMATEX* format, ProcessFlags& flags, bool interleaved);

    std::unique_ptr<LevelMeterProcessor> meter_;
    std::vector<char> savedState_;
    bool wasPlaying_ = false;
    mutable EffectParamInfo info_;
};

} // namespace Quendra::DSP::MeterEfx
