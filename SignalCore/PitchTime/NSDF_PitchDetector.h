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

private:
    void PrepareFft();
    void ForwardFft();
    T StepSmoother(T x);
};

extern template class NSDF_PitchDetector<float>;
extern template class NSDF_PitchDetector<double>;

} // namespace psola
