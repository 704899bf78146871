#pragma once

// The "Single melodic line (preserves formant)" algorithm: each channel's
// TD-PSOLA shifter is steered by its own NSDF detector, which listens a
// fixed look-ahead in front of what the shifter is given. Two roads share
// the channel objects: the real-time road (one output sample per input
// sample, delayed by the look-ahead that GetLatency reports) and the batch
// road (input ring, analysis and synthesis, output ring, at a rate changed
// by the speed). Every channel exists for float and for double samples.

#include "SignalCore/PitchTime/NSDF_PitchDetector.h"
#include "SignalCore/PitchTime/PitchAdapter.h"
#include "SignalCore/PitchTime/TD_PSOLA.h"

#include <mutex>
#include <vector>

namespace psola {

template <typename T>
class TD_PSOLA_interface {
public:
    TD_PSOLA_interface();

    // Batch road: appends `count` samples read with a stride, analyses and
    // synthesises output at the speed.
    void putSamples(const T* source, int count, int stride, int offset);
    // k analysis steps: detector and shifter pool advance k samples.
    void DoAnalysis(int k);
    // Real-time road: one sample in, one out, delayed by the look-ahead.
    T ProcessRealTime(T x);
    void SetSampleRate(int sr);
    void SetSpeed(double s);
    // Takes up to `count` of the oldest output samples.
    int TakeOutput(T* destination, int count, int stride);

    T sampleRate = 1;
    std::vector<T> delayBuffer;
    std::int32_t delaySize = 0;
    std::int32_t delayMask = 0;
    std::int32_t delayWriteIndex = 0;
    std::int32_t lookAheadBase = 0;
    std::int32_t lookAhead = 0;
    TD_PSOLA_pitchShifter<T> shifter;
    NSDF_PitchDetector<float> detector;
    T speed = 1;
    T hopAccumulator = 0;
    T hop = 0;
    std::int32_t correctionChunk = 5;
    std::int64_t totalIn = 0;
    std::int64_t totalOut = 0;
    std::int32_t drift = 0;
    std::vector<T> inRing;
    std::int32_t inWrite = 0;
    std::int32_t inRingLength = 0;
    std::vector<T> outRing;
    std::int32_t outWrite = 0;
    std::int32_t outRingLength = 0;
    std::int32_t inPending = 0;
    std::int32_t outAvailable = 0;

private:
    void Detect(T x);
    void ProduceOne();
    void ResizeRings(std::int32_t length);
    static void WriteMirrored(std::vector<T>& ring, std::int32_t length, std::int32_t at, T value);
    T InAt(std::int32_t position) const;
};

extern template class TD_PSOLA_interface<float>;
extern template class TD_PSOLA_interface<double>;

} // namespace psola

class PitchAdapterPsola : public PitchAdapter {
public:
    PitchAdapterPsola();
    ~PitchAdapterPsola() override;

    void Clear() override;
    void SetSamplingFrequency(int hz) override;
    void SetChannelsNum(int n) override;
    int SetPitch(int channel, float ratio) override;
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
    void SetOffline(bool offline) override;
    void PutSamplesInterleaved(float* buffer, int n, bool final) override;
    int ReceiveSamples(float** channels, int n) override;
    int ReceiveSamples(double** channels, int n) override;
    void ReceiveSamplesInterleaved(float* buffer, int n) override;
    void ReceiveSamplesInterleaved(double* buffer, int n) override;
    int GetLatency() override;

    std::vector<psola::TD_PSOLA_interface<float>> floatChannels;
    std::vector<psola::TD_PSOLA_interface<double>> doubleChannels;

private:
    void Reset();
    template <typename T>
    std::vector<psola::TD_PSOLA_interface<T>>& Set();
    template <typename T>
    void InPlace(T** channels, int n);
    template <typename T>
    void InPlaceInterleaved(T* buffer, int n);
    // The batch road over channel c's samples at base(c), base(c) + stride...
    template <typename T, typename Base>
    int BatchStrided(Base base, int stride, int n);
    template <typename T>
    int Batch(T** channels, int n);
    template <typename T>
    int BatchInterleaved(T* buffer, int n);
    template <typename T>
    int Receive(T** channels, int n);
    template <typename T>
    void ReceiveInterleaved(T* buffer, int n);
    int SmallestAvailable() const;

    std::recursive_mutex lock_;
    std::int64_t totalPut_ = 0;
    std::int64_t totalReceived_ = 0;
    float speed_ = 1.0f;
    bool offline_ = false;
    bool doublePath_ = false;
};
