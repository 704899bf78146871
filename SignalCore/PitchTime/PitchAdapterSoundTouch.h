#pragma once

// The "Default" algorithm: SoundTouch's processor behind the PitchAdapter
// interface. Speed is SoundTouch's rate (tape-like: pitch follows speed),
// pitch its pitch factor. Around the library: layout conversion, a
// pass-through queue when the engine refuses the sample rate, counters that
// make Flush and GetNumSamplesAvailable deliver exactly input / speed frames,
// and a faded cross-over when the pitch factor crosses 1.0.
//
// Every stream operation holds one recursive mutex, so offline callers may
// configure from another thread; real-time callers configure only from
// their own processing so that the audio thread never waits on it.

#include "SignalCore/PitchTime/PitchAdapter.h"

#include <memory>
#include <mutex>
#include <vector>

namespace soundtouch {
class SoundTouch;
class FIFOSampleBuffer;
class FIFOSamplePipe;
} // namespace soundtouch

class PitchAdapterSoundTouch : public PitchAdapter {
public:
    PitchAdapterSoundTouch();
    ~PitchAdapterSoundTouch() override;

    void Clear() override;
    void SetSamplingFrequency(int hz) override;
    void SetChannelsNum(int n) override;
    int SetPitch(int channel, float factor) override;
    void SetSpeed(float speed) override;
    void SetQuality(int q) override;
    void ProcessInPlace(float** channels, int n) override;
    void ProcessInPlace(double** channels, int n) override;
    void ProcessInPlaceInterleaved(float* buffer, int n) override;
    void ProcessInPlaceInterleaved(double* buffer, int n) override;
    int ProcessBatchInPlace(float** channels, int n) override;
    int ProcessBatchInPlaceInterleaved(float* buffer, int n) override;
    int ProcessBatchInPlaceInterleaved(double* buffer, int n) override;
    int ProcessBatchInPlace(double** channels, int n) override;
    void Flush() override;
    int GetNumSamplesAvailable() override;
    int GetNumSamplesAvailableEnqueued() override;
    void SetOffline(bool offline) override;
    void PutSamplesInterleaved(float* buffer, int n, bool final) override;
    int ReceiveSamples(float** channels, int n) override;
    int ReceiveSamples(double** channels, int n) override;
    void ReceiveSamplesInterleaved(float* buffer, int n) override;
    void ReceiveSamplesInterleaved(double* buffer, int n) override;
    int GetLatency() override;
    int GetSoundTouchAAFilterLenght() override;
    bool SoundTouchMacroIsActive() override;

    // The faded hand-over between output made under the old pitch factor
    // and output under a new one on the other side of 1.0.
    struct zeroCrossingPitch {
        std::vector<float> buffer; // interleaved frames
        int pendingFrames = 0;
        bool active = false;
        float lastPitch = 1.0f;
        float fadeGain = 0.0f;
        float fadeLength = 1.0f;

        // Fades in q frames from frame s; true once the fade is complete.
        bool FadeInReceivedSamples(int s, int q, int ch);
    };

    // Read by tests.
    bool IsPassThrough() const { return pipe_ != enginePipe_; }
    const zeroCrossingPitch& CrossFader() const { return crossFader_; }
    float EnginePitchForTest() const;

private:
    void Reset();
    int CrossOverStep(int n);
    void PitchCrossOver(float factor);
    // Interleaves channels 0 and 1 of a real-time or batch block into
    // `interleaved_` (mono float input is used in place).
    const float* InterleaveInput(float** channels, int n);
    const float* InterleaveInput(double** channels, int n);
    void ProcessInPlaceFromInterleaved(const float* input, int n, float** out);
    int BatchFromInterleaved(const float* input, int n);
    template <typename T>
    int BatchPlanar(T** channels, int n);
    float* Interleaved(std::size_t floats);
    // The in-place, batch and flush roads carry one or two channels.
    bool CarriesChannels() const { return channelsNum == 1 || channelsNum == 2; }

    std::unique_ptr<soundtouch::SoundTouch> engine_;
    std::unique_ptr<soundtouch::FIFOSampleBuffer> bypass_;
    soundtouch::FIFOSamplePipe* pipe_ = nullptr;
    soundtouch::FIFOSamplePipe* enginePipe_ = nullptr;
    std::recursive_mutex lock_;
    std::int64_t totalIn_ = 0;
    std::int64_t totalOut_ = 0;
    float rate_ = 1.0f;
    bool offline_ = false;
    zeroCrossingPitch crossFader_;
    std::vector<float> interleaved_;
    std::vector<float> planes_;
    float enginePitch_ = 1.0f;
};
