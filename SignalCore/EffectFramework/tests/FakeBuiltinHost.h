#pragma once

// A stand-in for the engine's built-in plug-in instance: it creates an effect
// by id, applies the default preset, prepares processing and drives the
// effect buffer by buffer with the same sequence of calls the engine makes,
// and answers the effect's host callbacks with fixed song data.
// ProcessBuffer allocates nothing, so tests can run it under a
// NoAllocationScope.

#include "SignalCore/EffectFramework/EffectFactory.h"
#include "SignalCore/EffectFramework/QuendraEffectBase.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Quendra::Testing {

using Quendra::PluginAutomation::ParamTimedChange;

class FakeBuiltinHost : public Quendra::DSP::QuendraEffectHostCallback {
public:
    FakeBuiltinHost();
    ~FakeBuiltinHost() override;

    // Creation: the effect for id (the saved name decides for 1008..1010);
    // stores the id and installs the editor-update callback. False when no
    // effect exists for the id.
    bool InstantiateEffect(int id, const std::string& savedName = {});
    // Hands the effect this host and applies a default preset: with
    // useEffectDefault the effect's own (when it has presets); otherwise the
    // preset named "Default", else the effect's default when it has presets.
    // Returns the preset applied, or -1.
    int OnEffectInstantiation(bool useEffectDefault);
    // Set-up for a format and a maximum buffer size; bits is 32 or 64.
    void InitProcessing(int sampleRate, int channels, int maxFrames, int bits);
    // One buffer: the automation changes (when any, while playing), the
    // sidechain buffers, then ProcessNoninterleaved. T is float or double and
    // must match the bits given to InitProcessing.
    template <typename T>
    void ProcessBuffer(T* const* channels, int frames, const std::vector<ParamTimedChange>& changes) {
        ProcessRaw(reinterpret_cast<double**>(const_cast<T**>(channels)), frames, changes);
    }
    // A parameter edit from the user interface; returns the needs-cook flag.
    bool SetParameter(int publicIndex, float value);
    // The state as the engine saves it: a 32-bit length and the chunk bytes.
    std::vector<char> GetDataChunk();
    // Restores saved state; false (and nothing passed on) when the length is
    // zero or the bytes are incomplete. The effect may throw on damaged data.
    bool SetDataChunk(const std::vector<char>& data);
    void ResetProcessing() { effect_->Cleanup(); }
    // The channel count of the signal that now feeds sidechain bus 0.
    void OnSidechainReceiveUpdate(int channels);

    Quendra::DSP::QuendraEffectBase* Effect() const { return effect_.get(); }
    int EditorUpdates() const { return editorUpdates_; }
    const std::vector<Quendra::DSP::QuendraMidiEvent>& OutputEvents() const { return outputEvents_; }
    std::vector<std::vector<double>>& SidechainBus(int bus) { return sidechain_[bus]; }
    void SetPlaying(bool playing) { playing_ = playing; }
    void SetSongPosition(long long samples) { position_ = samples; }
    void SetSong(float bpm, int numerator, int denominator) {
        bpm_ = bpm;
        numerator_ = numerator;
        denominator_ = denominator;
    }

    // Host callbacks.
    float GetSongBpm() override { return bpm_; }
    void GetSongTimeSignature(int& numerator, int& denominator) override {
        numerator = numerator_;
        denominator = denominator_;
    }
    void EnqueueOutputMidiEvent(const Quendra::DSP::QuendraMidiEvent& event, bool) override;
    bool HasOutputMidiEventsQueue() override { return hasMidiQueue_; }
    Quendra::DSP::MusicalPosition GetStreamingPosition(long long& samples) override;
    long long GetStreamingSamplePosition() override { return position_; }
    void SetAraEditorMode(bool) override {}
    bool IsHostedOnInstrumentTrack(bool& isDrums) override {
        isDrums = false;
        return false;
    }
    void SetHasMidiQueue(bool has) { hasMidiQueue_ = has; }

private:
    void ProcessRaw(double** channels, int frames, const std::vector<ParamTimedChange>& changes);

    std::unique_ptr<Quendra::DSP::QuendraEffectBase> effect_;
    tWAVEFORMATEX format_{};
    std::vector<std::vector<std::vector<double>>> sidechain_;
    std::vector<std::vector<double*>> sidechainPointers_;
    std::vector<Quendra::DSP::QuendraMidiEvent> outputEvents_;
    int editorUpdates_ = 0;
    bool playing_ = true;
    bool hasMidiQueue_ = true;
    long long position_ = 0;
    float bpm_ = 120.0f;
    int numerator_ = 4;
    int denominator_ = 4;
};

// One parameter's automation as straight lines between breakpoints
// (sample position, normalised value). BuildBuffer appends the buffer's
// timed changes the way the engine's plug-in automation does: the value at
// offset 0, at every breakpoint and quantisation step inside the buffer, and
// at offset frames - 1, each only when it lies in 0..1 and differs by at
// least 0.001 from the last value queued for the parameter.
class AutomationLane {
public:
    AutomationLane(int paramIndex, std::vector<std::pair<long long, double>> points, int quantum = 32)
        : paramIndex_(paramIndex), points_(std::move(points)), quantum_(quantum) {}

    double ValueAt(long long position) const;
    void BuildBuffer(long long bufferStart, int frames, std::vector<ParamTimedChange>& out);

private:
    int paramIndex_;
    std::vector<std::pair<long long, double>> points_;
    int quantum_;
    double lastQueued_ = -10.0;
    int lastOffset_ = 0;
};

} // namespace Quendra::Testing
