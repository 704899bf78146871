#pragma once

// The "Phazed" algorithm: a sample-by-sample phase-vocoder pitch shifter
// with peak phase locking, one per channel (at most two). Each 4096-point
// frame (hop 1024, Hann window) is analysed, its peaks' phases advanced by
// the pitch ratio with the other bins locked to their peak, resynthesised,
// and resampled to 4096 / ratio samples before overlap-add, so that each
// hop carries the frame raised in pitch. No queue, no speed; the output
// lags the input by about one frame, and the adapter reports 0.
//
// SetPitch takes the adapter's lock while it replaces a vocoder's resample
// arrays; processing takes none, so callers configure and process from one
// thread.

#include "SignalCore/Analysis/QuendraFFT.h"
#include "SignalCore/PitchTime/PitchAdapter.h"

#include <memory>
#include <mutex>
#include <vector>

class IAudioSignalProcessor {
public:
    virtual bool reset(double sampleRate) = 0;
    virtual double processAudioSample(double x) = 0;
    virtual bool canProcessAudioFrame() = 0;
    virtual void setSampleRate(double) {}
    virtual void enableAuxInput(bool) {}
    virtual double processAuxInputAudioSample(double x) { return x; }
    virtual bool processAudioFrame(const float*, float*, unsigned, unsigned) { return false; }

protected:
    ~IAudioSignalProcessor() = default;
};

enum class windowType {
    kRectangular = 0,
    kRectangularShort = 1,
    kHann = 2,
    kBlackmanHarris = 3,
    kHamming = 4
};

// The frame engine: circular input and output, window, FFT, overlap-add.
class PhaseVocoder {
public:
    void initialize(unsigned frameLength, unsigned hopSize, windowType kind);

    std::unique_ptr<Quendra::DSP::QuendraFFT> fft;
    std::vector<double> spectrumRe;
    std::vector<double> spectrumIm;
    unsigned log2N = 0;
    std::vector<double> window;
    double windowGain = 0.0;
    std::vector<double> inputBuffer;
    unsigned inputWriteIndex = 0;
    unsigned inputCount = 0;
    unsigned frameStart = 0;
    std::vector<double> outputBuffer;
    unsigned outputReadIndex = 0;
    unsigned outputWriteIndex = 0;
    unsigned frameLength = 0;
    unsigned hopSize = 0;
    double overlap = 0.0;
    windowType windowKind = windowType::kHann;
    bool needInverseFFT = false;
    bool needOverlapAdd = false;
    bool noOverlap = false;

    void Forward();
    void Inverse();
};

class PSMVocoder : public IAudioSignalProcessor {
public:
    static constexpr int kBins = 4096;

    struct BinData {
        bool isPeak = false;
        double magnitude = 0.0;
        double phase = 0.0;
        double synthPhase = 0.0;
        int localPeakBin = 0;
        int previousPeakIndex = -1;
        double updatedPhase = 0.0;
    };

    PSMVocoder();
    bool reset(double sampleRate) override;
    double processAudioSample(double x) override;
    bool canProcessAudioFrame() override { return false; }
    void setPitchShift(double semitones);

    double pitchShiftSemitones = 0.0;
    bool phaseLocking = true;
    bool peakTracking = true;
    PhaseVocoder vocoder;
    double pitchRatio = 1.0;
    double synthesisHop = 1024.0;
    double analysisHop = 1024.0;
    std::vector<double> lastPhase;
    std::vector<double> synthPhase;
    std::vector<BinData> bins;
    std::vector<BinData> previousBins;
    std::vector<int> peaks;
    std::vector<int> previousPeaks;
    std::vector<double> resampleWindow;
    std::vector<double> resampleBuffer;
    std::vector<double> frame;
    int resampleLength = 0;
    double resampleWindowSum = 0.0;

private:
    void PlainUpdate();
    void LockedUpdate();
    void MakeFrame();
};

class PitchAdapterPhaseVocoder : public PitchAdapter {
public:
    PitchAdapterPhaseVocoder() = default;
    void SetSamplingFrequency(int hz) override;
    int SetPitch(int channel, float factor) override;
    void ProcessInPlace(float** channels, int n) override;
    void ProcessInPlace(double** channels, int n) override;
    void ProcessInPlaceInterleaved(float*, int) override {}
    void ProcessInPlaceInterleaved(double*, int) override {}
    int ProcessBatchInPlace(float** channels, int n) override;
    int ProcessBatchInPlaceInterleaved(float*, int n) override { return n; }
    int ProcessBatchInPlaceInterleaved(double*, int n) override { return n; }
    int ProcessBatchInPlace(double** channels, int n) override;
    int ReceiveSamples(float**, int) override { return 0; }
    int ReceiveSamples(double**, int) override { return 0; }

    PSMVocoder vocoders[2];

private:
    std::recursive_mutex lock_;
};
