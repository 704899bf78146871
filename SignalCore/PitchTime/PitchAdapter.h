#pragma once

// One interface for every pitch and speed change in the studio: the pitch
// shift effect, the shimmer reverb, the engine's playback speed, the
// sampler's offline resampling and the spectral editor's stretcher all hold
// a PitchAdapter* and never know which algorithm is behind it.
//
// Seven algorithms are registered (ids 0 to 6), each described by a static
// PitchAdapterInfo; PitchAdapter::CreateAdapter turns a description (or an
// id, clamped into the registry) into a new adapter owned by the caller.
//
// Frame counts are per channel. A non-interleaved buffer set is one array
// per channel; an interleaved buffer holds the channels of each frame side
// by side. Real-time roads (ProcessInPlace*) take n frames and overwrite
// them with n output frames; batch roads (ProcessBatch*) write the frames
// that are ready to the start of the same buffers and return their count;
// the streaming road puts frames (PutSamplesInterleaved), and after Flush
// GetNumSamplesAvailable and ReceiveSamples deliver exactly the expected
// output length.

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Quendra {

enum PitchAdapterAlgorithmId : std::int32_t {
    kPitchAlgorithmClassic = 0,
    kPitchAlgorithmSoundTouch = 1,
    kPitchAlgorithmPhaseVocoder = 2,
    kPitchAlgorithmRubberBandMelodic = 3,
    kPitchAlgorithmRubberBandPercussive = 4,
    kPitchAlgorithmRubberBandVocal = 5,
    kPitchAlgorithmPsola = 6,
};

} // namespace Quendra

// Describes one algorithm: its display name, id and the FFT sizes and
// qualities a client lists (clients pass positions in these lists).
class PitchAdapterInfo {
public:
    std::string name;

    virtual Quendra::PitchAdapterAlgorithmId GetID() const = 0;
    virtual std::vector<int> GetFFTSizes() = 0;
    virtual std::vector<int> GetQualities() = 0;

    // The seven registered algorithms, in id order.
    static std::vector<PitchAdapterInfo*> GetPitchAdapters();

    static PitchAdapterInfo* const OldQuendra;
    static PitchAdapterInfo* const SoundTouch;
    static PitchAdapterInfo* const PhaseVocoder;
    static PitchAdapterInfo* const RubberBandMelodic;
    static PitchAdapterInfo* const RubberBandPercussive;
    static PitchAdapterInfo* const RubberBandVocal;
    static PitchAdapterInfo* const Psola;

protected:
    explicit PitchAdapterInfo(std::string displayName) : name(std::move(displayName)) {}
    ~PitchAdapterInfo() = default;
};

class PitchAdapter {
public:
    std::int32_t channelsNum = 0;
    // True after Flush and after every reset of the stream; processing
    // clears it. The playback-speed processor reads it directly.
    bool flushed = false;

    virtual void Clear() {}
    virtual void SetSamplingFrequency(int hz) = 0;
    virtual void SetChannelsNum(int n) { channelsNum = n; }
    // Pitch factor of a channel (2 = one octave up); returns GetLatency.
    virtual int SetPitch(int channel, float factor) = 0;
    // Playback speed (2 = output half as long).
    virtual void SetSpeed(float speed) {}
    virtual void CookFactors() {}
    virtual void SetFFTSize(int position) {}
    virtual void SetQuality(int position) {}
    virtual void ProcessInPlace(float** channels, int n) = 0;
    virtual void ProcessInPlace(double** channels, int n) = 0;
    virtual void ProcessInPlaceInterleaved(float* buffer, int n) = 0;
    virtual void ProcessInPlaceInterleaved(double* buffer, int n) = 0;
    virtual int ProcessBatchInPlace(float** channels, int n) = 0;
    virtual int ProcessBatchInPlaceInterleaved(float* buffer, int n) = 0;
    virtual int ProcessBatchInPlaceInterleaved(double* buffer, int n) = 0;
    virtual int ProcessBatchInPlace(double** channels, int n) = 0;
    // End of input: every remaining output becomes obtainable.
    virtual void Flush() {}
    virtual int GetNumSamplesAvailable() { return 0; }
    virtual int GetNumSamplesAvailableEnqueued() { return GetNumSamplesAvailable(); }
    virtual void SetOffline(bool offline) {}
    virtual void Study(float* mono, int n, bool final) {}
    virtual void PutSamplesInterleaved(float* buffer, int n, bool final) {}
    virtual int ReceiveSamples(float** channels, int n) = 0;
    virtual int ReceiveSamples(double** channels, int n) = 0;
    virtual void ReceiveSamplesInterleaved(float* buffer, int n) {}
    virtual void ReceiveSamplesInterleaved(double* buffer, int n) {}
    virtual ~PitchAdapter() = default;
    // Delay between input and output that the caller compensates.
    virtual int GetLatency() { return 0; }
    virtual void SetMaximumFramesPerBuffer(int frames) {}
    virtual int GetSoundTouchAAFilterLenght() { return 0; }
    virtual bool SoundTouchMacroIsActive() { return false; }

    // Transposes every channel by `semitones` (fractions are cents).
    void SetTranspose(float semitones);

    // A new adapter for the algorithm `info` is, or null for a pointer that
    // is none of the registered descriptions.
    static PitchAdapter* CreateAdapter(const PitchAdapterInfo* info);
    // Ids below 0 give the first algorithm, ids past the end the last.
    static PitchAdapter* CreateAdapter(Quendra::PitchAdapterAlgorithmId id);

protected:
    PitchAdapter() = default;
};

// (id, display name) of every algorithm in registry order; Classic left out
// when `hideClassic`.
std::vector<std::pair<Quendra::PitchAdapterAlgorithmId, std::string>>
GetPitchAdapterPresets(bool hideClassic);

// Length in frames of the engine's short fades (a fade length of -1 means
// this one); written by the user-interface thread, read by the engine.
extern std::atomic<std::int64_t> shortFaderNumSamples;
void SetShortFaderNumSamples(std::int64_t frames);
// Whether the SoundTouch engine has its click prevention at rate crossover
// built in (ours does not).
bool IsSoundtouchPreventClickMode();
