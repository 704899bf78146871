#pragma once

// The "Melodic", "Percussive" and "Vocal (preserves formant)" algorithms:
// Rubber Band's stretcher behind the PitchAdapter interface. Speed is a pure
// time stretch; pitch is the library's pitch scale. Around the library: the
// engine options per algorithm, a start pad so that real-time output is
// aligned, the engine's start delay dropped on the batch and receive roads,
// counters that make a flushed stream deliver exactly input / speed frames,
// and layout conversion.

#include "SignalCore/PitchTime/PitchAdapter.h"

#include <memory>
#include <mutex>
#include <vector>

namespace RubberBand {
class RubberBandStretcher;
}

class PitchAdapterRubberband : public PitchAdapter {
public:
    explicit PitchAdapterRubberband(Quendra::PitchAdapterAlgorithmId id);
    ~PitchAdapterRubberband() override;

    // The library's option flags for an algorithm (real-time flag aside).
    static int EngineOptions(Quendra::PitchAdapterAlgorithmId id);

    void Clear() override;
    void SetSamplingFrequency(int hz) override;
    void SetChannelsNum(int n) override;
    int SetPitch(int channel, float factor) override;
    void SetSpeed(float speed) override;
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
    void SetOffline(bool offline) override;
    void Study(float* mono, int n, bool final) override;
    void PutSamplesInterleaved(float* buffer, int n, bool final) override;
    int ReceiveSamples(float** channels, int n) override;
    int ReceiveSamples(double** channels, int n) override;
    void ReceiveSamplesInterleaved(float* buffer, int n) override;
    void ReceiveSamplesInterleaved(double* buffer, int n) override;
    int GetLatency() override;
    void SetMaximumFramesPerBuffer(int frames) override;

    // Read by tests.
    double EngineTimeRatio() const;
    double EnginePitchScale() const;
    Quendra::PitchAdapterAlgorithmId AlgorithmId() const { return algorithmId_; }

private:
    void InitStretcher();
    void StreamReset();
    void StartPad();
    void DropStartDelay();
    void GrowScratch(int frames);
    // Steps 1 to 4 of the real-time road on one or two float planes.
    void InPlacePlanes(float* const* planes, int n);
    // The batch road on one or two float planes; returns frames written.
    int BatchPlanes(float* const* planes, int n);
    template <typename T>
    void InPlaceInterleaved(T* buffer, int n);
    template <typename T>
    int BatchInterleaved(T* buffer, int n);
    template <typename T>
    void ReceiveInterleaved(T* buffer, int n);
    int Carried() const { return channelsNum < 2 ? 1 : 2; }

    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher_;
    std::recursive_mutex lock_;
    int sampleRate_ = 44100;
    std::int64_t totalIn_ = 0;
    std::int64_t totalOut_ = 0;
    bool padDone_ = false;
    int discardRemaining_ = -1;
    std::vector<float> scratch_[2];
    int scratchFrames_ = 0;
    std::vector<float> silence_;
    float speed_ = 1.0f;
    int maxProcessSize_ = 512;
    bool offline_ = false;
    Quendra::PitchAdapterAlgorithmId algorithmId_;
};
