#pragma once

// The built-in pitch shift (id 1005): transposes its input by -24 to +24
// semitones in real time through one of the pitch adapters, chosen from the
// adapters' list (Classic left out).
//
// Threads: the user interface stores record values (relaxed atomics) and
// raises the pitch-pending or needs-cook flags. A new algorithm's adapter is
// created and configured on the main thread and handed to the audio thread
// through an atomic slot; the adapter it replaces comes back through one of
// a few return slots and is deleted on the main thread, so once prepared the
// audio thread neither builds nor frees adapters. The audio thread alone
// calls the adapter in use, so it never waits on the adapter's lock; pitch
// changes reach the adapter at most fifteen times a second, or come with an
// adapter of their own when retuning by hand-over.

#include "SignalCore/EffectFramework/QuendraEffectBase.h"
#include "SignalCore/PitchTime/PitchAdapter.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Quendra {
class LevelMeterProcessor;
}

namespace Quendra::DSP {

class PitchShift : public QuendraEffect {
public:
    static constexpr int kRecordSize = 22;
    static constexpr std::size_t kChunkSize = 92;
    static constexpr std::size_t kOldChunkSize = 180;
    enum Record { kPitchLeft = 0, kPitchRight = 1, kQuality = 4, kFFTSize = 6, kAlgorithm = 21 };

    PitchShift();
    ~PitchShift() override;

    bool DoSetParam(int realIndex, float value, bool notify) override;
    void ProcessInternalLegacy(double* interleaved, int frames, tWAVEFORMATEX* format,
                               ProcessFlags& flags) override;
    void ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                       ProcessFlags& flags) override;
    bool HasSeparateLeftRightSettings() override { return false; }
    bool SeparateLeftRightControls() override { return false; }
    int GetLatency() override { return latency_.load(std::memory_order_relaxed); }
    void SetMaximumFramesPerBuffer(int frames) override;
    void CheckCookProperties(tWAVEFORMATEX* format, bool reset) override;
    void GetSettingsChunk(std::vector<char>& chunk) override;
    // Throws QuendraException for a chunk of neither known size.
    void SetSettingsChunk(std::vector<char>& chunk) override;
    void Cleanup() override;
    int NumPresets() override { return 7; }
    std::string GetPresetName(int preset) override;
    void SetPreset(int preset) override;
    std::wstring GetParameterFormattedText(int publicIndex, double value) override;
    float GetParam(int publicIndex) override;
    int GetParamCountReal() override { return 4; }
    std::string GetName() override { return "Pitch Shift"; }
    int GetDefaultPreset() override { return 0; }
    std::string GetImage() override { return "builtinPitch.png"; }
    std::vector<std::string> GetParameterAvailableValues(int publicIndex) override;
    bool AllowChangeParamFromInputBox(int) override { return true; }
    float GetParamValueNormalizedFromText(int publicIndex, std::string text) override;
    std::string GetPluginIconPath() override { return "BuiltinPlugins/PitchShift@3x.png"; }
    const EffectParamInfo* GetParametersInfo() const override;
    Quendra::LevelMeterProcessor* GetVUProcessor(int channel) override;

    void SetPitchFromSemitones(float semitones);
    void DoSetParamPlain(int realIndex, float plain, bool notify);
    int GetPitchedSemitones() const;
    void SetAlgorithmFromIndex(int position);
    void UpdateCounterPitchShift(int frames);
    // Retuning by hand-over: every pitch move builds a fresh adapter for the
    // new pitch on the moving thread and hands it over, and the audio thread
    // never retunes the adapter in use (SoundTouch redesigns its filters,
    // allocating, on every retune). For pitches that move in steps, as the
    // shimmer's intervals do; continuous moves keep the throttled retuning.
    void SetRetuneByHandOver(bool on) { handOverRetunes_.store(on, std::memory_order_relaxed); }
    // Audio thread (automation): moves the pitch by retuning the adapter in
    // use at the next throttled retune, even when retuning by hand-over,
    // since no adapter may be built there.
    void SetPitchFromSemitonesInPlace(float semitones);
    // While processing is stopped (preparation): runs the adapter in use
    // through half a second of silence on both sample roads and clears it,
    // so that its first blocks allocate nothing.
    void WarmAdapterInUse();

    std::int32_t RecordValue(int i) const { return record_[i].load(std::memory_order_relaxed); }
    const std::vector<std::pair<Quendra::PitchAdapterAlgorithmId, std::string>>& Algorithms() const {
        return algorithms_;
    }
    // The adapter in use (audio thread; tests).
    PitchAdapter* Adapter() const { return adapter_.get(); }
    double Ratio(int channel) const { return ratios_[channel]; }

private:
    void SetRecordValue(int i, std::int32_t v) { record_[i].store(v, std::memory_order_relaxed); }
    void MarkPitchMoved(std::int32_t oldLeft, std::int32_t oldRight, int threshold);
    // Main thread: builds and configures an adapter for the record's
    // algorithm and hands it to the audio thread; frees a returned one.
    void PrepareAdapter();
    void CollectRetired();
    // The first empty return slot, -1 when all are full.
    int FreeRetiredSlot() const;
    void ApplyPitch();
    // Counts the frames, cooks, and clears the adapter when playback starts.
    void BeginBuffer(int frames, tWAVEFORMATEX* format, const ProcessFlags& flags);
    PitchAdapter* CreateFor(int id) const;
    void Configure(PitchAdapter& adapter, int channels, int rate) const;
    void Warm(PitchAdapter& adapter, int channels, int rate) const;
    int AlgorithmPosition() const;

    std::vector<std::pair<Quendra::PitchAdapterAlgorithmId, std::string>> algorithms_;
    std::atomic<std::int32_t> record_[kRecordSize] = {};
    std::unique_ptr<PitchAdapter> adapter_;
    int adapterAlgorithm_ = -1;
    int adapterChannels_ = 0;
    int adapterRate_ = 0;
    std::atomic<PitchAdapter*> pending_{nullptr};
    std::atomic<int> pendingAlgorithm_{-1};
    // The format the handed-over adapter was configured for.
    std::atomic<int> pendingChannels_{0};
    std::atomic<int> pendingRate_{0};
    // Adapters replaced on the audio thread, freed by the main thread.
    // Between two preparations the audio thread retires at most two.
    std::array<std::atomic<PitchAdapter*>, 4> retired_{};
    // The pitch records the handed-over adapter was configured for.
    std::atomic<std::int32_t> pendingPitch_[2] = {};
    // Audio thread: the pitch records the adapter in use is set to (-1: not known).
    std::int32_t adapterPitch_[2] = {-1, -1};
    std::atomic<bool> handOverRetunes_{false};
    std::atomic<bool> retuneInPlace_{false};
    // Main thread: the algorithm of the adapter last prepared.
    int preparedAlgorithm_ = -1;
    int cookedChannels_ = 1;
    std::atomic<int> knownChannels_{2};
    std::atomic<int> knownRate_{44100};
    std::atomic<int> maxFrames_{0};
    std::atomic<std::int32_t> latency_{0};
    double ratios_[2] = {1.0, 1.0};
    int interval_ = 44100 / 15;
    int counter_ = 44100 / 15;
    std::atomic<bool> pitchPending_{true};
    bool wasPlaying_ = false;
    std::unique_ptr<Quendra::LevelMeterProcessor> meters_[2];
};

} // namespace Quendra::DSP
