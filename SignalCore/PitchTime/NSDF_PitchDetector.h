#pragma once

// Follows the fundamental period of a monophonic signal sample by sample.
// A ring keeps the recent (conditioned) input; a running level decides
// whether the input is silent; every 10 ms of sound one estimate runs:
// while the previous estimate found a period it first tries the tuner's
// harmonic-spectrum candidate, confirmed by the normalised square
// difference at that lag; otherwise, or when that fails, the period comes
// from the NSDF of the frame (computed through FFTs) with peak picking and
// parabolic refinement. The accepted period is smoothed.
//
// Construct, initDetector, setSampleRate (sizes everything), then samples.
// One thread drives a detector; nothing is allocated per sample.

#include "SignalCore/Analysis/QuendraFFT.h"
#include "SignalCore/Analysis/Tuner.h"

#include "SignalCore/PitchTime/OnePole.h"
#include <cmath>

#include <cstdint>
#include <memory>
#include <vector>

namespace psola {

// Frame-wise spectrum features of the detector's input (drum classification).
struct SpectrumFeatures {
    float centroidHz = 0.0f;
    float flatness = 0.0f;
    float lowBandRatio = 0.0f;
    float midBandRatio = 0.0f;
    float highBandRatio = 0.0f;
    float dominantHz = 0.0f;
    float peakToSum = 0.0f;
    float rms = 0.0f;
    float rmsChange = 0.0f;
    float rmsToPeak = 0.0f;
    bool valid = false;
};

// Besides the period, the detector follows the lowest strong spectral peak
// in a frequency range from hop to hop (confirmed by the NSDF at its
// period, released when it disappears or drops too far below its maximum)
// and computes spectrum features per frame; both share its input ring.
template <typename T>
class NSDF_PitchDetector {
public:
    using OnePole = psola::OnePole<T>;

    NSDF_PitchDetector() = default;
    NSDF_PitchDetector(const NSDF_PitchDetector& other);
    NSDF_PitchDetector& operator=(const NSDF_PitchDetector& other);
    ~NSDF_PitchDetector() = default;

    void initDetector();
    void setSampleRate(T rate);
    void setWindowLenght(int n);
    int getWindowLenght() const { return windowLength; }
    T getSampleRate() const { return sampleRate; }
    void setUsePreProcessing(bool use) { usePreProcessing = use; }
    void setCanDoPitchDetection(bool can) { canDoPitchDetection = can; }

    void feedSample(T x);
    T processSample(T x);
    void processBuffer(const T* x, int n);

    T getPeriod() const { return period; }
    T getPitchConf() const { return pitchConfidence; }
    bool getIsSilence() const { return isSilence; }
    T getFrequency() const;

    void computeMagnitudeSpectrum();
    T findFoundamentalPeriodWithFFT();
    T calculateAutoCorrelationAtLag(int lag, int span) const;
    void updateEquationsWithFFT();
    T findFoundamentalPeriod();
    T checkForOctaveError(T& period);
    void checkIfBufferIsSilent();

    // The i-th newest conditioned sample (0 = newest).
    T Frame(int i) const;

    // Peak tracker settings; each takes effect at the next analysis.
    void setPeakOnThreshold(T t);
    void updatePeakThresholds();
    void setPeakReleaseDropDb(T dB);
    void setPeakTrackingRangeCents(T cents);
    void setPeakReleaseHoldFrames(int n) { peakReleaseHoldFrames = n < 2 ? 1 : n; }
    void setPeakSearchRange(T minHz, T maxHz);
    void updatePeakSearchBins();
    void setPeakAnalysisHopMs(T ms);
    void setPeakAnalysisHopSamples(int n);
    void setPeakAnalysisSuspended(bool suspended) { peakAnalysisSuspended = suspended; }
    void resetPeakTracking();
    void releaseTrackedPeak();
    bool processSampleForPeakTracking(T x);
    bool processBufferForPeakTracking(const T* x, int n);
    bool getTrackedPeak(T& frequency, T& trackedPeriod) const;
    bool getIsFollowingPeak() const { return isFollowingPeak; }
    T getTrackedPeakFrequency() const { return trackedPeakFrequency; }
    T getTrackedPeakPeriod() const { return trackedPeakPeriod; }
    T getTrackedPeakMagnitude() const { return trackedPeakMagnitude; }
    T getTrackedPeakConfidence() const { return trackedPeakConfidence; }
    T getTrackedPeakMaxMagnitude() const { return trackedPeakMaxRaw * windowGain; }
    int getPeakTrackId() const { return peakTrackId; }
    T tempGetCandidatePeakFrequency() const { return hasCandidate ? binToFrequency(trackedBin) : T(-1); }
    T binToFrequency(T bin) const { return fftSize < 1 ? T(0) : bin * sampleRate / static_cast<T>(fftSize); }
    int findPeakInRange(int lo, int hi) const;
    int findFirstPeakOverThreshold() const;
    void analyseSpectrumPeak();

    // Spectrum features.
    void configureManualSpectrumAnalysis(int n, int hop, float lowMaxHz, float midMaxHz);
    bool processSampleForManualSpectrum(T x, SpectrumFeatures& out);

    T sampleRate = 0;
    T period = 250;
    T smoothedPeriod = 250;
    T pitchConfidence = 0;
    T levelSum = 0;
    T detectionInterval = 0;
    bool canDoPitchDetection = true;
    bool voiced = false;
    bool isSilence = true;
    OnePole preFilter[3];
    OnePole periodSmoother[2];
    std::vector<T> levelRing;
    std::int32_t levelIndex = 0;
    std::int32_t levelRingSize = 0;
    std::vector<T> sampleRing;
    std::int32_t writeIndex = 0;
    std::int32_t ringSize = 0;
    std::unique_ptr<Quendra::DSP::QuendraFFT> fft;
    std::vector<double> fftRe;
    std::vector<double> fftIm;
    std::int32_t log2FftSize = 1;
    std::int32_t fftSize = 2;
    std::vector<T> window;
    T windowSum = 0;
    std::vector<float> magnitudes;
    std::vector<T> nsdf;
    bool usePreProcessing = true;
    std::unique_ptr<Tuner> tuner;
    std::int32_t samplesSinceEstimate = 0;
    std::int32_t maxPeriod = 2;
    std::int32_t minPeriod = 1;
    std::int32_t windowLength = 4096;
    T silenceThreshold = T(0.0001);

    bool peakTrackingActive = false;
    bool peakAnalysisSuspended = false;
    std::int32_t peakAnalysisHop = 0;
    std::int32_t peakHopCounter = 0;
    T peakAnalysisHopMs = 10;
    T peakOnThreshold = T(0.02);
    T peakOnThresholdScaled = 0;
    T peakReleaseDropDb = 12;
    T peakReleaseRatio = T(0.251);
    T trackedPeakMaxRaw = 0;
    T windowGain = 1;
    T peakTrackingRangeCents = 100;
    T peakTrackingRatio = 1;
    T peakSearchMinHz = 30;
    T peakSearchMaxHz = 2000;
    std::int32_t peakSearchMinBin = 1;
    std::int32_t peakSearchMaxBin = 2;
    std::int32_t peakReleaseHoldFrames = 1;
    std::int32_t peakReleaseCounter = 0;
    T trackedBin = 0;
    bool hasCandidate = false;
    T trackedPeakConfidence = 0;
    bool isFollowingPeak = false;
    T trackedPeakFrequency = -1;
    T trackedPeakPeriod = -1;
    T trackedPeakMagnitude = 0;
    std::int32_t peakTrackId = 0;

    std::int32_t manualFftSize = 0;
    std::int32_t manualHop = 0;
    std::int32_t manualSampleCount = 0;
    std::int32_t manualHopCounter = 0;
    float lowBandMaxHz = 500.0f;
    float midBandMaxHz = 3000.0f;
    T previousRms = 0;
    T rmsPeak = 0;
    std::unique_ptr<Quendra::DSP::QuendraFFT> manualFft;
    std::vector<T> manualFrame;
    std::vector<T> manualRe;
    std::vector<T> manualIm;
    std::vector<T> manualWindow;

private:
    void PrepareFft();
    void UpdateTrackAt(int k);
    void CountMiss();
    void ForwardFft();
    T StepSmoother(T x);
};

extern template class NSDF_PitchDetector<float>;
extern template class NSDF_PitchDetector<double>;

} // namespace psola
