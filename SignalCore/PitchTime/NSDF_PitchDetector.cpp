#include "SignalCore/PitchTime/NSDF_PitchDetector.h"

#include <algorithm>
#include <cmath>

namespace Vdsp = Quendra::DSP::Vdsp;

namespace psola {

namespace {

constexpr double kConfident = 0.65;

} // namespace

template <typename T>
NSDF_PitchDetector<T>::NSDF_PitchDetector(const NSDF_PitchDetector& other) {
    *this = other;
}

template <typename T>
NSDF_PitchDetector<T>& NSDF_PitchDetector<T>::operator=(const NSDF_PitchDetector& other) {
    if (this == &other) {
        return *this;
    }
    sampleRate = other.sampleRate;
    period = other.period;
    smoothedPeriod = other.smoothedPeriod;
    pitchConfidence = other.pitchConfidence;
    levelSum = other.levelSum;
    detectionInterval = other.detectionInterval;
    canDoPitchDetection = other.canDoPitchDetection;
    voiced = other.voiced;
    isSilence = other.isSilence;
    std::copy(std::begin(other.preFilter), std::end(other.preFilter), std::begin(preFilter));
    std::copy(std::begin(other.periodSmoother), std::end(other.periodSmoother), std::begin(periodSmoother));
    levelRing = other.levelRing;
    levelIndex = other.levelIndex;
    levelRingSize = other.levelRingSize;
    sampleRing = other.sampleRing;
    writeIndex = other.writeIndex;
    ringSize = other.ringSize;
    fftRe = other.fftRe;
    fftIm = other.fftIm;
    log2FftSize = other.log2FftSize;
    fftSize = other.fftSize;
    window = other.window;
    windowSum = other.windowSum;
    magnitudes = other.magnitudes;
    nsdf = other.nsdf;
    usePreProcessing = other.usePreProcessing;
    samplesSinceEstimate = other.samplesSinceEstimate;
    maxPeriod = other.maxPeriod;
    minPeriod = other.minPeriod;
    windowLength = other.windowLength;
    silenceThreshold = other.silenceThreshold;
    peakTrackingActive = other.peakTrackingActive;
    peakAnalysisSuspended = other.peakAnalysisSuspended;
    peakAnalysisHop = other.peakAnalysisHop;
    peakHopCounter = other.peakHopCounter;
    peakAnalysisHopMs = other.peakAnalysisHopMs;
    peakOnThreshold = other.peakOnThreshold;
    peakOnThresholdScaled = other.peakOnThresholdScaled;
    peakReleaseDropDb = other.peakReleaseDropDb;
    peakReleaseRatio = other.peakReleaseRatio;
    trackedPeakMaxRaw = other.trackedPeakMaxRaw;
    windowGain = other.windowGain;
    peakTrackingRangeCents = other.peakTrackingRangeCents;
    peakTrackingRatio = other.peakTrackingRatio;
    peakSearchMinHz = other.peakSearchMinHz;
    peakSearchMaxHz = other.peakSearchMaxHz;
    peakSearchMinBin = other.peakSearchMinBin;
    peakSearchMaxBin = other.peakSearchMaxBin;
    peakReleaseHoldFrames = other.peakReleaseHoldFrames;
    peakReleaseCounter = other.peakReleaseCounter;
    trackedBin = other.trackedBin;
    hasCandidate = other.hasCandidate;
    trackedPeakConfidence = other.trackedPeakConfidence;
    isFollowingPeak = other.isFollowingPeak;
    trackedPeakFrequency = other.trackedPeakFrequency;
    trackedPeakPeriod = other.trackedPeakPeriod;
    trackedPeakMagnitude = other.trackedPeakMagnitude;
    peakTrackId = other.peakTrackId;
    manualFftSize = other.manualFftSize;
    manualHop = other.manualHop;
    manualSampleCount = other.manualSampleCount;
    manualHopCounter = other.manualHopCounter;
    lowBandMaxHz = other.lowBandMaxHz;
    midBandMaxHz = other.midBandMaxHz;
    previousRms = other.previousRms;
    rmsPeak = other.rmsPeak;
    manualFrame = other.manualFrame;
    manualRe = other.manualRe;
    manualIm = other.manualIm;
    manualWindow = other.manualWindow;
    manualFft.reset();
    if (other.manualFft) {
        manualFft = std::make_unique<Quendra::DSP::QuendraFFT>();
        manualFft->Allocate(manualFftSize, 0);
    }
    fft.reset();
    if (other.fft) {
        PrepareFft();
    }
    tuner.reset();
    if (other.tuner) {
        tuner = std::make_unique<Tuner>();
        tuner->PrepareHarmonicSpectrum(windowLength);
    }
    return *this;
}

template <typename T>
void NSDF_PitchDetector<T>::initDetector() {
    levelSum = 0;
    tuner = std::make_unique<Tuner>();
    tuner->PrepareHarmonicSpectrum(windowLength);
}

template <typename T>
void NSDF_PitchDetector<T>::setSampleRate(T rate) {
    if (rate == sampleRate) {
        return;
    }
    levelSum = 0;
    sampleRate = rate;
    detectionInterval = static_cast<T>(0.01 * static_cast<double>(rate));
    minPeriod = static_cast<std::int32_t>(std::floor(rate / T(2000))) + 1;
    maxPeriod = static_cast<std::int32_t>(std::floor(rate / T(30)));
    const double whole = static_cast<int>(rate);
    preFilter[0].SetCorner(50.0, whole);
    preFilter[1].SetCorner(500.0, whole);
    preFilter[2].SetCorner(30.0, whole);
    setWindowLenght(static_cast<int>(std::floor(static_cast<double>(rate) * 4096.0 / 48000.0)));
    periodSmoother[0].SetCorner(100.0, static_cast<double>(rate));
    periodSmoother[1].SetCorner(100.0, static_cast<double>(rate));
    nsdf.assign(static_cast<size_t>(std::min(2 * maxPeriod, windowLength)), T(0));
    resetPeakTracking();
}

template <typename T>
void NSDF_PitchDetector<T>::PrepareFft() {
    fft = std::make_unique<Quendra::DSP::QuendraFFT>();
    fft->Allocate(fftSize, 0);
}

template <typename T>
void NSDF_PitchDetector<T>::setWindowLenght(int n) {
    n = std::max(n, 1);
    int length =
        static_cast<int>(std::pow(2.0, std::ceil(std::log(static_cast<double>(n)) / 0.6931471824645996)));
    length = std::clamp(length, 1, 16384);
    windowLength = length;
    silenceThreshold = static_cast<T>(length * 0.001);
    levelRing.assign(static_cast<size_t>(length + 18), T(0));
    levelRingSize = length + 10;
    levelIndex = 0;
    levelSum = 0;
    sampleRing.assign(static_cast<size_t>(2 * length + 8), T(0));
    ringSize = 2 * length;
    writeIndex = 0;
    window.resize(static_cast<size_t>(length));
    const T step = static_cast<T>(2.0 * 3.14159265358979323846 / length);
    windowSum = 0;
    for (int i = 0; i < length; ++i) {
        const T theta = static_cast<T>(i) * step;
        window[static_cast<size_t>(i)] = T(0.355768) - T(0.487396) * std::cos(theta) +
                                         T(0.144232) * std::cos(T(2) * theta) -
                                         T(0.012604) * std::cos(T(3) * theta);
        windowSum += window[static_cast<size_t>(i)];
    }
    magnitudes.assign(static_cast<size_t>(length), 0.0f);
    fftSize = 2 * length;
    fft.reset();
    PrepareFft();
    fftRe.assign(static_cast<size_t>(fftSize), 0.0);
    fftIm.assign(static_cast<size_t>(fftSize), 0.0);
    log2FftSize = 0;
    while ((1 << (log2FftSize + 1)) <= fftSize) {
        ++log2FftSize;
    }
    if (tuner) {
        tuner->PrepareHarmonicSpectrum(length);
    }
    windowGain = windowSum > T(0) ? T(2) / windowSum : T(1);
    updatePeakThresholds();
    updatePeakSearchBins();
    if (peakAnalysisHopMs > T(0)) {
        setPeakAnalysisHopMs(peakAnalysisHopMs);
    } else {
        peakAnalysisHop = std::clamp(peakAnalysisHop, 32, windowLength);
    }
    resetPeakTracking();
}

template <typename T>
T NSDF_PitchDetector<T>::Frame(int i) const {
    int at = writeIndex - 1 - i;
    at %= ringSize;
    if (at < 0) {
        at += ringSize;
    }
    return sampleRing[static_cast<size_t>(at)];
}

template <typename T>
void NSDF_PitchDetector<T>::feedSample(T x) {
    if (ringSize <= 0) {
        return;
    }
    if (usePreProcessing) {
        const T s1 = preFilter[0].Step(x);
        const T s2 = preFilter[1].Step(s1);
        const T s3 = preFilter[2].Step(s2);
        x = (s2 - s3) * T(10);
    }
    sampleRing[static_cast<size_t>(writeIndex)] = x;
    if (++writeIndex >= ringSize) {
        writeIndex = 0;
    }
    const T magnitude = std::fabs(x);
    levelRing[static_cast<size_t>(levelIndex)] = magnitude;
    if (++levelIndex >= levelRingSize) {
        levelIndex = 0;
    }
    const T previous = levelSum;
    int oldest = (levelIndex - windowLength) % levelRingSize;
    if (oldest < 0) {
        oldest += levelRingSize;
    }
    levelSum = previous + magnitude - levelRing[static_cast<size_t>(oldest)];
    if (levelSum > previous) {
        isSilence = static_cast<double>(levelSum) < static_cast<double>(silenceThreshold);
    } else {
        isSilence = static_cast<double>(levelSum) < 0.3 * static_cast<double>(silenceThreshold);
    }
    if (peakTrackingActive && !peakAnalysisSuspended && ++peakHopCounter >= peakAnalysisHop) {
        peakHopCounter = 0;
        analyseSpectrumPeak();
    }
}

template <typename T>
void NSDF_PitchDetector<T>::checkIfBufferIsSilent() {
    if (levelRingSize <= 0) {
        return;
    }
    const int newest = (levelIndex - 1 + levelRingSize) % levelRingSize;
    const T previous = levelSum;
    int oldest = (levelIndex - windowLength) % levelRingSize;
    if (oldest < 0) {
        oldest += levelRingSize;
    }
    levelSum = previous + levelRing[static_cast<size_t>(newest)] - levelRing[static_cast<size_t>(oldest)];
    if (levelSum > previous) {
        isSilence = static_cast<double>(levelSum) < static_cast<double>(silenceThreshold);
    } else {
        isSilence = static_cast<double>(levelSum) < 0.3 * static_cast<double>(silenceThreshold);
    }
}

template <typename T>
T NSDF_PitchDetector<T>::StepSmoother(T x) {
    return periodSmoother[1].Step(periodSmoother[0].Step(x));
}

template <typename T>
T NSDF_PitchDetector<T>::processSample(T x) {
    feedSample(x);
    T result = 0;
    if (isSilence) {
        pitchConfidence = 0;
        voiced = false;
        result = T(-2);
        samplesSinceEstimate = 0;
    }
    samplesSinceEstimate += canDoPitchDetection ? 1 : 0;
    if (static_cast<T>(samplesSinceEstimate) >= detectionInterval && ringSize > 0) {
        samplesSinceEstimate = 0;
        const T p = findFoundamentalPeriodWithFFT();
        if (p > T(0)) {
            voiced = true;
            period = p;
            result = std::trunc(StepSmoother(p));
        } else {
            result = std::trunc(smoothedPeriod);
        }
    }
    smoothedPeriod = StepSmoother(period);
    return result;
}

template <typename T>
void NSDF_PitchDetector<T>::processBuffer(const T* x, int n) {
    for (int i = 0; i < n; ++i) {
        processSample(x[i]);
    }
}

template <typename T>
T NSDF_PitchDetector<T>::getFrequency() const {
    return static_cast<double>(pitchConfidence) >= kConfident ? sampleRate / period : T(-1);
}

template <typename T>
void NSDF_PitchDetector<T>::ForwardFft() {
    Vdsp::DSPDoubleSplitComplex split{fftRe.data(), fftIm.data()};
    Vdsp::fft_zipD(fft->setupD, &split, 1, static_cast<Vdsp::vDSP_Length>(log2FftSize),
                   Vdsp::kFFTDirection_Forward);
}

template <typename T>
void NSDF_PitchDetector<T>::computeMagnitudeSpectrum() {
    std::fill(fftRe.begin(), fftRe.end(), 0.0);
    std::fill(fftIm.begin(), fftIm.end(), 0.0);
    for (int i = 0; i < windowLength; ++i) {
        fftRe[static_cast<size_t>(i)] = static_cast<double>(Frame(i) * window[static_cast<size_t>(i)]);
    }
    ForwardFft();
    for (int k = 0; k < windowLength; ++k) {
        const double re = fftRe[static_cast<size_t>(k)];
        const double im = fftIm[static_cast<size_t>(k)];
        magnitudes[static_cast<size_t>(k)] = static_cast<float>(std::sqrt(re * re + im * im));
    }
}

template <typename T>
T NSDF_PitchDetector<T>::findFoundamentalPeriodWithFFT() {
    if (!fft || !tuner) {
        return T(-1);
    }
    computeMagnitudeSpectrum();
    const int rate = static_cast<int>(sampleRate);
    tuner->HarmonicSpectrumPitchDetection(magnitudes, windowLength, 0, windowLength, rate, false);
    const double candidate = static_cast<double>(sampleRate) / tuner->frequency;
    if (!(candidate > minPeriod && candidate < maxPeriod)) {
        return T(-1);
    }
    if (voiced) {
        pitchConfidence = calculateAutoCorrelationAtLag(static_cast<int>(std::floor(candidate)), 2048);
        if (static_cast<double>(pitchConfidence) >= kConfident) {
            return static_cast<T>(candidate);
        }
    }
    updateEquationsWithFFT();
    const T p = findFoundamentalPeriod();
    if (static_cast<double>(pitchConfidence) >= kConfident) {
        return p;
    }
    return T(-1);
}

template <typename T>
T NSDF_PitchDetector<T>::calculateAutoCorrelationAtLag(int lag, int span) const {
    if (span <= 0) {
        span = 2048;
    }
    const int n = std::min(span, ringSize) - lag - 1;
    if (n <= 0 || lag < 0) {
        return T(0);
    }
    T r = 0, m = 0;
    for (int i = 0; i < n; ++i) {
        const T a = Frame(i);
        const T b = Frame(i + lag);
        r += a * b;
        m += a * a + b * b;
    }
    return m > T(0) ? static_cast<T>(2.0 * static_cast<double>(r) / static_cast<double>(m)) : T(0);
}

template <typename T>
void NSDF_PitchDetector<T>::updateEquationsWithFFT() {
    const int w = windowLength;
    std::fill(fftRe.begin(), fftRe.end(), 0.0);
    std::fill(fftIm.begin(), fftIm.end(), 0.0);
    for (int i = 0; i < w; ++i) {
        fftRe[static_cast<size_t>(i)] = static_cast<double>(Frame(i));
    }
    ForwardFft();
    for (int k = 0; k < fftSize; ++k) {
        const double re = fftRe[static_cast<size_t>(k)];
        const double im = fftIm[static_cast<size_t>(k)];
        fftRe[static_cast<size_t>(k)] = re * re + im * im;
        fftIm[static_cast<size_t>(k)] = 0.0;
    }
    Vdsp::DSPDoubleSplitComplex split{fftRe.data(), fftIm.data()};
    Vdsp::fft_zipD(fft->setupD, &split, 1, static_cast<Vdsp::vDSP_Length>(log2FftSize),
                   Vdsp::kFFTDirection_Inverse);
    const double scale = 1.0 / fftSize;
    T m = static_cast<T>(2.0 * fftRe[0] * scale);
    const int count = std::min(static_cast<int>(nsdf.size()), w);
    for (int tau = 0; tau < count; ++tau) {
        const T r = static_cast<T>(fftRe[static_cast<size_t>(tau)] * scale);
        nsdf[static_cast<size_t>(tau)] = m > T(0) ? T(2) * r / m : T(0);
        const T a = Frame(tau);
        const T b = Frame(w - 1 - tau);
        m = m - a * a - b * b;
    }
}

template <typename T>
T NSDF_PitchDetector<T>::findFoundamentalPeriod() {
    pitchConfidence = 0;
    if (minPeriod >= maxPeriod - 1) {
        return 0;
    }
    const int last = std::min(maxPeriod - 2, static_cast<int>(nsdf.size()) - 2);
    auto n = [&](int tau) { return nsdf[static_cast<size_t>(tau)]; };
    T best = 0;
    int tauStar = 1;
    for (int tau = std::max(minPeriod, 1); tau <= last; ++tau) {
        if (n(tau) > best && n(tau) >= n(tau - 1) && n(tau) >= n(tau + 1)) {
            best = n(tau);
            tauStar = tau;
            pitchConfidence = best;
        }
    }
    if (static_cast<double>(best) < kConfident) {
        return 0;
    }
    for (int tau = std::max(minPeriod, 1); tau <= tauStar; ++tau) {
        if (static_cast<double>(n(tau)) > 0.95 * static_cast<double>(best) && n(tau) >= n(tau - 1) &&
            n(tau) >= n(tau + 1)) {
            tauStar = tau;
            pitchConfidence = n(tau);
            break;
        }
    }
    const T ym = n(tauStar - 1), y0 = n(tauStar), yp = n(tauStar + 1);
    const T d = T(4) * y0 - T(2) * (ym + yp);
    if (d == T(0)) {
        return static_cast<T>(tauStar);
    }
    const T delta = (yp - ym) / d;
    if (delta < T(-1)) {
        return static_cast<T>(tauStar - 1);
    }
    if (delta > T(1)) {
        return static_cast<T>(tauStar + 1);
    }
    return static_cast<T>(tauStar) + delta;
}

template <typename T>
T NSDF_PitchDetector<T>::checkForOctaveError(T& p) {
    const int p1 = static_cast<int>(std::floor(p + T(0.5)));
    const int q = 2 * p1;
    T r2 = 0, m2 = 0, r1 = 0, m1 = 0;
    for (int i = 0; i <= 2046 - p1; ++i) {
        const T x = Frame(i);
        if (i <= 2046 - q) {
            const T y = Frame(i + q);
            r2 += x * y;
            m2 += x * x + y * y;
        }
        const T y1 = Frame(i + p1);
        r1 += x * y1;
        m1 += x * x + y1 * y1;
    }
    const T a = m1 > T(0) ? std::max(r1 / m1, T(0)) : T(0);
    const T b = m2 > T(0) ? std::max(r2 / m2, T(0)) : T(0);
    if (static_cast<double>(b) > 1.2 * static_cast<double>(a)) {
        p = static_cast<T>(q);
        return T(2) * b;
    }
    return T(2) * a;
}

// ---------------------------------------------------------------------------
// Spectral peak tracking

template <typename T>
void NSDF_PitchDetector<T>::setPeakOnThreshold(T t) {
    peakOnThreshold = std::max(t, T(0));
    updatePeakThresholds();
}

template <typename T>
void NSDF_PitchDetector<T>::updatePeakThresholds() {
    peakOnThresholdScaled = windowGain > T(0) ? peakOnThreshold / windowGain : peakOnThreshold;
}

template <typename T>
void NSDF_PitchDetector<T>::setPeakReleaseDropDb(T dB) {
    peakReleaseDropDb = std::clamp(dB, T(1), T(120));
    peakReleaseRatio = static_cast<T>(std::pow(10.0, -static_cast<double>(peakReleaseDropDb) / 20.0));
}

template <typename T>
void NSDF_PitchDetector<T>::setPeakTrackingRangeCents(T cents) {
    peakTrackingRangeCents = std::clamp(cents, T(1), T(1200));
    peakTrackingRatio = static_cast<T>(std::pow(2.0, static_cast<double>(peakTrackingRangeCents) / 1200.0));
}

template <typename T>
void NSDF_PitchDetector<T>::setPeakSearchRange(T minHz, T maxHz) {
    peakSearchMinHz = minHz;
    peakSearchMaxHz = maxHz;
    updatePeakSearchBins();
}

template <typename T>
void NSDF_PitchDetector<T>::updatePeakSearchBins() {
    const int bins = static_cast<int>(magnitudes.size());
    if (sampleRate > T(0) && bins >= 4) {
        peakSearchMaxBin = std::min(
            bins - 2,
            static_cast<int>(std::floor(fftSize * static_cast<double>(peakSearchMaxHz) / sampleRate + 0.5)));
        peakSearchMinBin = std::min(
            std::max(
                static_cast<int>(std::floor(fftSize * static_cast<double>(peakSearchMinHz) / sampleRate)), 1),
            peakSearchMaxBin);
    }
}

template <typename T>
void NSDF_PitchDetector<T>::setPeakAnalysisHopMs(T ms) {
    if (ms <= T(0)) {
        return;
    }
    int hop = static_cast<int>(std::floor(static_cast<double>(sampleRate) * ms * 0.001 + 0.5));
    hop = std::max(hop, 32);
    if (windowLength > 0 && hop > windowLength) {
        hop = windowLength;
    }
    peakAnalysisHop = hop;
    peakHopCounter = 0;
    peakAnalysisHopMs = ms;
}

template <typename T>
void NSDF_PitchDetector<T>::setPeakAnalysisHopSamples(int n) {
    n = std::max(n, 32);
    if (windowLength > 0) {
        n = std::min(n, windowLength);
    }
    peakAnalysisHop = n;
    peakHopCounter = 0;
    peakAnalysisHopMs = 0;
}

template <typename T>
void NSDF_PitchDetector<T>::releaseTrackedPeak() {
    isFollowingPeak = false;
    hasCandidate = false;
    trackedPeakFrequency = trackedPeakPeriod = T(-1);
    trackedPeakMagnitude = trackedPeakMaxRaw = trackedPeakConfidence = T(0);
    peakReleaseCounter = 0;
}

template <typename T>
void NSDF_PitchDetector<T>::resetPeakTracking() {
    releaseTrackedPeak();
    trackedBin = 0;
    peakHopCounter = 0;
    peakTrackingRatio = static_cast<T>(std::pow(2.0, static_cast<double>(peakTrackingRangeCents) / 1200.0));
    peakReleaseRatio = static_cast<T>(std::pow(10.0, -static_cast<double>(peakReleaseDropDb) / 20.0));
}

template <typename T>
bool NSDF_PitchDetector<T>::processSampleForPeakTracking(T x) {
    if (!fft) {
        return false;
    }
    if (!peakTrackingActive) {
        peakTrackingActive = true;
        peakHopCounter = 0;
    }
    feedSample(x);
    return !peakAnalysisSuspended && peakHopCounter == 0;
}

template <typename T>
bool NSDF_PitchDetector<T>::processBufferForPeakTracking(const T* x, int n) {
    if (!x || n < 1 || !fft) {
        return false;
    }
    bool ran = false;
    for (int i = 0; i < n; ++i) {
        ran = processSampleForPeakTracking(x[i]) || ran;
    }
    return ran;
}

template <typename T>
bool NSDF_PitchDetector<T>::getTrackedPeak(T& frequency, T& trackedPeriod) const {
    frequency = trackedPeakFrequency;
    trackedPeriod = trackedPeakPeriod;
    return isFollowingPeak;
}

template <typename T>
int NSDF_PitchDetector<T>::findPeakInRange(int lo, int hi) const {
    const int bins = static_cast<int>(magnitudes.size());
    lo = std::max(lo, 1);
    hi = std::min(hi, bins - 2);
    if (hi < lo) {
        return -1;
    }
    auto m = [&](int k) { return magnitudes[static_cast<size_t>(k)]; };
    int peak = -1;
    for (int k = lo; k <= hi; ++k) {
        if (m(k) >= m(k - 1) && m(k) > m(k + 1) && (peak < 0 || m(k) > m(peak))) {
            peak = k;
        }
    }
    if (peak >= 0) {
        return peak;
    }
    int highest = lo;
    for (int k = lo; k <= hi; ++k) {
        if (m(k) > m(highest)) {
            highest = k;
        }
    }
    return highest;
}

template <typename T>
int NSDF_PitchDetector<T>::findFirstPeakOverThreshold() const {
    auto m = [&](int k) { return static_cast<T>(magnitudes[static_cast<size_t>(k)]); };
    for (int k = std::max(peakSearchMinBin, 1);
         k <= peakSearchMaxBin && k + 1 < static_cast<int>(magnitudes.size()); ++k) {
        if (m(k) >= peakOnThresholdScaled && m(k) >= m(k - 1) && m(k) > m(k + 1)) {
            return k;
        }
    }
    return -1;
}

template <typename T>
void NSDF_PitchDetector<T>::CountMiss() {
    if (++peakReleaseCounter >= peakReleaseHoldFrames) {
        releaseTrackedPeak();
    }
}

template <typename T>
void NSDF_PitchDetector<T>::analyseSpectrumPeak() {
    const int bins = static_cast<int>(magnitudes.size());
    if (!fft || bins < 4 || peakSearchMaxBin <= peakSearchMinBin) {
        return;
    }
    computeMagnitudeSpectrum();
    if (!hasCandidate) {
        const int k = findFirstPeakOverThreshold();
        if (k < 0) {
            return;
        }
        hasCandidate = true;
        peakReleaseCounter = 0;
        trackedPeakMaxRaw = magnitudes[static_cast<size_t>(k)];
        UpdateTrackAt(k);
        return;
    }
    const T b = trackedBin;
    int lo = static_cast<int>(std::floor(b / peakTrackingRatio));
    int hi = static_cast<int>(std::floor(peakTrackingRatio * b + T(0.5)));
    if (hi - lo < 4) {
        lo = static_cast<int>(std::floor(b)) - 2;
        hi = static_cast<int>(std::floor(b)) + 2;
    }
    lo = std::max(lo, peakSearchMinBin);
    hi = std::min(hi, peakSearchMaxBin);
    if (lo > hi) {
        CountMiss();
        return;
    }
    const int k = findPeakInRange(lo, hi);
    if (k < 0) {
        CountMiss();
        return;
    }
    const T v = magnitudes[static_cast<size_t>(k)];
    trackedPeakMaxRaw = std::max(trackedPeakMaxRaw, v);
    if (v < trackedPeakMaxRaw * peakReleaseRatio) {
        if (++peakReleaseCounter >= peakReleaseHoldFrames) {
            releaseTrackedPeak();
            return;
        }
    } else {
        peakReleaseCounter = 0;
    }
    UpdateTrackAt(k);
}

template <typename T>
void NSDF_PitchDetector<T>::UpdateTrackAt(int k) {
    const int bins = static_cast<int>(magnitudes.size());
    auto m = [&](int i) { return static_cast<T>(magnitudes[static_cast<size_t>(i)]); };
    T b = static_cast<T>(k);
    if (k > 0 && k + 1 < bins && m(k) > T(0) && m(k) >= m(k - 1) && m(k) > m(k + 1)) {
        const T d = static_cast<T>(4.0 * m(k) - 2.0 * (m(k - 1) + m(k + 1)));
        if (d != T(0)) {
            const T delta = (m(k + 1) - m(k - 1)) / d;
            b = delta < T(-1) ? static_cast<T>(k - 1) : (delta > T(1) ? static_cast<T>(k + 1) : k + delta);
        }
    }
    trackedBin = b;
    const T f = binToFrequency(b);
    T p = T(-1);
    T confidence = 0;
    if (f > T(0)) {
        p = sampleRate / f;
        if (p > T(0)) {
            int span = static_cast<int>(std::floor(6 * p));
            span = span > 0 ? span : 2048;
            confidence = calculateAutoCorrelationAtLag(static_cast<int>(std::floor(p + T(0.5))), span);
        }
    }
    trackedPeakConfidence = confidence;
    if (!isFollowingPeak) {
        if (static_cast<double>(confidence) < kConfident) {
            return;
        }
        isFollowingPeak = true;
        ++peakTrackId;
    }
    trackedPeakFrequency = f;
    trackedPeakPeriod = p;
    trackedPeakMagnitude = m(k) * windowGain;
}

// ---------------------------------------------------------------------------
// Spectrum features

template <typename T>
void NSDF_PitchDetector<T>::configureManualSpectrumAnalysis(int n, int hop, float lowMaxHz, float midMaxHz) {
    manualFftSize = n;
    manualHop = hop;
    lowBandMaxHz = lowMaxHz;
    midBandMaxHz = midMaxHz;
    manualSampleCount = manualHopCounter = 0;
    previousRms = rmsPeak = 0;
    manualFrame.assign(static_cast<size_t>(std::max(n, 0)), T(0));
    manualWindow.assign(static_cast<size_t>(std::max(n, 0)), T(0));
    manualRe.assign(static_cast<size_t>(std::max(n / 2, 0)), T(0));
    manualIm.assign(static_cast<size_t>(std::max(n / 2, 0)), T(0));
    for (int i = 0; i < n; ++i) {
        manualWindow[static_cast<size_t>(i)] =
            static_cast<T>(0.5 - 0.5 * std::cos(2.0 * 3.14159265358979323846 * i / (n - 1)));
    }
    manualFft = std::make_unique<Quendra::DSP::QuendraFFT>();
    manualFft->Allocate(std::max(n, 2), 0);
}

template <typename T>
bool NSDF_PitchDetector<T>::processSampleForManualSpectrum(T x, SpectrumFeatures& out) {
    const int n = manualFftSize;
    if (!manualFft || n < 1 || sampleRate <= T(0)) {
        return false;
    }
    feedSample(x);
    if (manualSampleCount < n) {
        ++manualSampleCount;
    }
    if (manualSampleCount < n) {
        return false;
    }
    if (++manualHopCounter < manualHop) {
        return false;
    }
    manualHopCounter = 0;
    float energy = 0.0f;
    for (int i = 0; i < n; ++i) {
        const T v = Frame(i) * manualWindow[static_cast<size_t>(i)];
        manualFrame[static_cast<size_t>(i)] = v;
        energy += static_cast<float>(v) * static_cast<float>(v);
    }
    const int h = n / 2;
    // Real transform on the even/odd split, halved: the DFT, with bin 0
    // packing the DC (real) and Nyquist (imaginary) values.
    std::vector<double>& re = fftRe;
    std::vector<double>& im = fftIm;
    if (static_cast<int>(re.size()) < h) {
        return false;
    }
    for (int k = 0; k < h; ++k) {
        re[static_cast<size_t>(k)] = manualFrame[static_cast<size_t>(2 * k)];
        im[static_cast<size_t>(k)] = manualFrame[static_cast<size_t>(2 * k + 1)];
    }
    int log2n = 0;
    while ((1 << (log2n + 1)) <= n) {
        ++log2n;
    }
    Vdsp::DSPDoubleSplitComplex split{re.data(), im.data()};
    Vdsp::fft_zripD(manualFft->setupD, &split, 1, static_cast<Vdsp::vDSP_Length>(log2n),
                    Vdsp::kFFTDirection_Forward);
    double sumMag = 0.0, sumPow = 0.0, sumF = 0.0, sumLog = 0.0, low = 0.0, mid = 0.0, high = 0.0, top = 0.0;
    int dominant = 0;
    for (int k = 0; k < h; ++k) {
        const double a = 0.5 * re[static_cast<size_t>(k)];
        const double b = 0.5 * im[static_cast<size_t>(k)];
        manualRe[static_cast<size_t>(k)] = static_cast<T>(a);
        manualIm[static_cast<size_t>(k)] = static_cast<T>(b);
        const double power = a * a + b * b;
        const double magnitude = std::sqrt(power);
        const double f = static_cast<double>(k) * sampleRate / n;
        sumMag += magnitude;
        sumPow += power;
        sumF += f * magnitude;
        sumLog += std::log(power + 1e-12);
        if (f < lowBandMaxHz) {
            low += power;
        } else if (f < midBandMaxHz) {
            mid += power;
        } else {
            high += power;
        }
        if (k >= 1 && magnitude > top) {
            top = magnitude;
            dominant = k;
        }
    }
    auto guard = [](double v) { return std::max(v, 1e-12); };
    const double rms = std::sqrt(energy / n);
    const double previous = previousRms;
    previousRms = static_cast<T>(rms);
    rmsPeak = static_cast<T>(std::max(0.995 * rmsPeak, rms));
    const double bands = low + mid + high;
    out.centroidHz = static_cast<float>(sumF / guard(sumMag));
    out.flatness = static_cast<float>(std::exp(sumLog / h) / guard(sumPow / h));
    out.lowBandRatio = static_cast<float>(low / guard(bands));
    out.midBandRatio = static_cast<float>(mid / guard(bands));
    out.highBandRatio = static_cast<float>(high / guard(bands));
    out.dominantHz = static_cast<float>(static_cast<double>(sampleRate) * dominant / n);
    out.peakToSum = static_cast<float>(top / guard(sumMag));
    out.rms = static_cast<float>(rms);
    out.rmsChange = previous > 1e-12 ? static_cast<float>(rms / previous) : 1.0f;
    out.rmsToPeak = rmsPeak > T(1e-12) ? static_cast<float>(rms / rmsPeak) : 1.0f;
    out.valid = true;
    return true;
}

template class NSDF_PitchDetector<float>;
template class NSDF_PitchDetector<double>;

} // namespace psola
