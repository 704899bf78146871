#pragma once

// The "Classic" algorithm: a short-time Fourier pitch shifter on magnitude
// and true-frequency estimates per bin, working in place sample by sample
// on one or two single-precision channels, with a fixed delay of one frame
// minus one hop. The user chooses its FFT size and overlap; clients call
// CookFactors after SetFFTSize and SetQuality. No queue, no speed control,
// no lock: the caller configures and processes from one thread.

#include "SignalCore/Analysis/QuendraFFT.h"
#include "SignalCore/PitchTime/PitchAdapter.h"

#include <memory>
#include <vector>

class PitchAdapterQuendraOld : public PitchAdapter {
public:
    static constexpr int kMaxFFTSize = 8192;

    PitchAdapterQuendraOld();
    ~PitchAdapterQuendraOld() override;

    void SetSamplingFrequency(int hz) override;
    int SetPitch(int channel, float factor) override;
    void SetFFTSize(int position) override;
    void SetQuality(int position) override;
    void CookFactors() override;
    void ProcessInPlace(float** channels, int n) override;
    void ProcessInPlace(double** channels, int n) override {}
    void ProcessInPlaceInterleaved(float* buffer, int n) override {}
    void ProcessInPlaceInterleaved(double* buffer, int n) override {}
    int ProcessBatchInPlace(float** channels, int n) override;
    int ProcessBatchInPlaceInterleaved(float* buffer, int n) override { return n; }
    int ProcessBatchInPlaceInterleaved(double* buffer, int n) override { return n; }
    int ProcessBatchInPlace(double** channels, int n) override { return n; }
    int ReceiveSamples(float** channels, int n) override { return 0; }
    int ReceiveSamples(double** channels, int n) override { return 0; }

    struct ShiftData {
        std::vector<float> inFifo, outFifo, workspace, lastPhase, sumPhase, outputAccum;
        std::vector<float> anaFreq, anaMagn, synFreq, synMagn;
        std::vector<float> splitRe, splitIm;
        std::int64_t rover = 0;
        std::int64_t inFifoLatency = 0;
        std::int64_t stepSize = 0;
        double expectedPhaseStep = 0.0;
        double freqPerBin = 0.0;
        float smoothedPitch = 1.0f;
    };

    // Read by tests.
    int FFTSize() const { return fftSize_; }
    int OverlapFactor() const { return overlapFactor_; }
    const ShiftData& Channel(int c) const { return shiftData_[c]; }

private:
    void ShiftChannel(float* samples, int n, float pitch, ShiftData& d);
    void ProcessFrame(ShiftData& d, float p);

    int sampleRate_ = 0;
    float pitch_[2] = {0.0f, 0.0f};
    int fftSize_ = 0;
    int fftLog2_ = 0;
    std::unique_ptr<Quendra::DSP::QuendraFFT> fft_;
    int overlapFactor_ = 0;
    std::vector<double> window_;
    ShiftData shiftData_[2];
};
