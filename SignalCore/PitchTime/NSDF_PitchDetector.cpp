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

template class NSDF_PitchDetector<float>;
template class NSDF_PitchDetector<double>;

} // namespace psola
