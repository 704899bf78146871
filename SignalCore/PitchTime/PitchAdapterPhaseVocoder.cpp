#include "SignalCore/PitchTime/PitchAdapterPhaseVocoder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Vdsp = Quendra::DSP::Vdsp;

namespace {

constexpr double kPi = std::numbers::pi;

double Wrap(double x) {
    return x >= 0.0 ? std::fmod(x + kPi, 2.0 * kPi) - kPi : std::fmod(x + kPi, -2.0 * kPi) + kPi;
}

} // namespace

void PhaseVocoder::initialize(unsigned length, unsigned hop, windowType kind) {
    frameLength = length;
    hopSize = hop;
    overlap = 1.0 - static_cast<double>(hop) / length;
    windowKind = kind;
    inputBuffer.assign(length, 0.0);
    outputBuffer.assign(4 * static_cast<size_t>(length), 0.0);
    inputWriteIndex = 0;
    inputCount = 0;
    frameStart = 0;
    outputReadIndex = 0;
    outputWriteIndex = 0;
    needInverseFFT = needOverlapAdd = false;
    window.assign(length, 1.0);
    for (unsigned i = 0; i < length; ++i) {
        const double a = 2.0 * kPi * i / length;
        switch (kind) {
        case windowType::kRectangularShort:
            window[i] = i + 1 < length ? 1.0 : 0.0;
            break;
        case windowType::kHann:
            window[i] = 0.5 * (1.0 - std::cos(a));
            break;
        case windowType::kBlackmanHarris:
            window[i] = 0.42323 - 0.49755 * std::cos(a) + 0.07922 * std::cos(2.0 * a);
            break;
        case windowType::kHamming:
            window[i] = i + 1 < length ? 0.54 - 0.46 * std::cos(a) : 0.0;
            break;
        default:
            break;
        }
    }
    double sum = 0.0;
    for (double w : window) {
        sum += w;
    }
    const double g = kind == windowType::kRectangular ? 1.0 : 1.0 - overlap;
    windowGain = sum > 0.0 ? g / sum : 0.0;
    fft = std::make_unique<Quendra::DSP::QuendraFFT>();
    fft->Allocate(static_cast<int>(length), 0);
    log2N = 0;
    while ((1u << (log2N + 1)) <= length) {
        ++log2N;
    }
    spectrumRe.assign(length, 0.0);
    spectrumIm.assign(length, 0.0);
}

void PhaseVocoder::Forward() {
    Vdsp::DSPDoubleSplitComplex split{spectrumRe.data(), spectrumIm.data()};
    Vdsp::fft_zipD(fft->setupD, &split, 1, log2N, Vdsp::kFFTDirection_Forward);
}

void PhaseVocoder::Inverse() {
    Vdsp::DSPDoubleSplitComplex split{spectrumRe.data(), spectrumIm.data()};
    Vdsp::fft_zipD(fft->setupD, &split, 1, log2N, Vdsp::kFFTDirection_Inverse);
    const double scale = 1.0 / frameLength;
    for (unsigned k = 0; k < frameLength; ++k) {
        spectrumRe[k] *= scale;
        spectrumIm[k] *= scale;
    }
}

PSMVocoder::PSMVocoder()
    : lastPhase(kBins, 0.0), synthPhase(kBins, 0.0), bins(kBins), previousBins(kBins), peaks(kBins, -1),
      previousPeaks(kBins, -1), frame(kBins, 0.0) {
    vocoder.initialize(4096, 1024, windowType::kHann);
}

bool PSMVocoder::reset(double) {
    std::fill(lastPhase.begin(), lastPhase.end(), 0.0);
    std::fill(synthPhase.begin(), synthPhase.end(), 0.0);
    std::fill(resampleBuffer.begin(), resampleBuffer.end(), 0.0);
    std::fill(bins.begin(), bins.end(), BinData{});
    std::fill(previousBins.begin(), previousBins.end(), BinData{});
    std::fill(peaks.begin(), peaks.end(), -1);
    std::fill(previousPeaks.begin(), previousPeaks.end(), -1);
    return true;
}

void PSMVocoder::setPitchShift(double semitones) {
    pitchShiftSemitones = semitones;
    const double ratio = std::pow(2.0, semitones / 12.0);
    // The output ring holds four frames: ratios below a quarter are held there.
    const int length = std::clamp(static_cast<int>(std::lround(4096.0 / ratio)), 2, 4 * kBins);
    if (length == resampleLength) {
        return;
    }
    pitchRatio = ratio;
    analysisHop = synthesisHop / ratio;
    resampleLength = length;
    resampleWindow.assign(static_cast<size_t>(length), 0.0);
    double sum = 0.0;
    for (int i = 0; i < length; ++i) {
        resampleWindow[static_cast<size_t>(i)] = 0.5 * (1.0 - std::cos(2.0 * kPi * i / length));
        sum += resampleWindow[static_cast<size_t>(i)];
    }
    resampleWindowSum = sum > 0.0 ? 1.0 / sum : 0.0;
    resampleBuffer.assign(static_cast<size_t>(length), 0.0);
}

void PSMVocoder::PlainUpdate() {
    PhaseVocoder& v = vocoder;
    for (int m = 0; m < kBins; ++m) {
        const double re = v.spectrumRe[static_cast<size_t>(m)], im = v.spectrumIm[static_cast<size_t>(m)];
        const double magnitude = std::sqrt(re * re + im * im);
        const double phase = std::atan2(im, re);
        const double omega = m * 2.0 * kPi / kBins * vocoder.hopSize;
        const double deviation = Wrap(phase - lastPhase[static_cast<size_t>(m)] - omega);
        lastPhase[static_cast<size_t>(m)] = phase;
        synthPhase[static_cast<size_t>(m)] =
            Wrap((omega + deviation) * pitchRatio + synthPhase[static_cast<size_t>(m)]);
        v.spectrumRe[static_cast<size_t>(m)] = magnitude * std::cos(synthPhase[static_cast<size_t>(m)]);
        v.spectrumIm[static_cast<size_t>(m)] = magnitude * std::sin(synthPhase[static_cast<size_t>(m)]);
    }
}

void PSMVocoder::LockedUpdate() {
    PhaseVocoder& v = vocoder;
    int peakCount = 0;
    for (int m = 0; m < kBins; ++m) {
        BinData& b = bins[static_cast<size_t>(m)];
        b = BinData{};
        peaks[static_cast<size_t>(m)] = -1;
        const double re = v.spectrumRe[static_cast<size_t>(m)], im = v.spectrumIm[static_cast<size_t>(m)];
        b.magnitude = std::sqrt(re * re + im * im);
        b.phase = std::atan2(im, re);
    }
    auto magnitudeAt = [&](int m) {
        return m < 0 || m >= kBins ? 0.0 : bins[static_cast<size_t>(m)].magnitude;
    };
    for (int m = 0; m < kBins; ++m) {
        const double a = magnitudeAt(m);
        if (a > 1e-5 && a > magnitudeAt(m - 2) && a > magnitudeAt(m - 1) && a > magnitudeAt(m + 1) &&
            a > magnitudeAt(m + 2)) {
            bins[static_cast<size_t>(m)].isPeak = true;
            peaks[static_cast<size_t>(peakCount++)] = m;
        }
    }
    // Tracking: the nearest peak of the previous frame within 1024 bins.
    for (int i = 0; i < peakCount; ++i) {
        const int m = peaks[static_cast<size_t>(i)];
        int best = -1;
        const int p0 = previousPeaks[0];
        if (peakTracking && p0 >= 0 && std::abs(p0 - m) <= 1024) {
            best = 0;
            int distance = std::abs(p0 - m);
            for (int j = 1; j < kBins && previousPeaks[static_cast<size_t>(j)] >= 0 &&
                            std::abs(previousPeaks[static_cast<size_t>(j)] - m) <= 1024;
                 ++j) {
                const int d = std::abs(previousPeaks[static_cast<size_t>(j)] - m);
                if (d < distance) {
                    best = j;
                    distance = d;
                }
            }
        }
        bins[static_cast<size_t>(m)].previousPeakIndex = best;
    }
    // Regions of influence.
    if (peakCount >= 2) {
        int current = 0;
        for (int m = 0; m < kBins; ++m) {
            while (current + 1 < peakCount) {
                const int here = peaks[static_cast<size_t>(current)];
                const int next = peaks[static_cast<size_t>(current + 1)];
                const int midpoint = static_cast<int>((next - here) * 0.5 + here);
                if (m > here && m >= midpoint) {
                    ++current;
                } else {
                    break;
                }
            }
            bins[static_cast<size_t>(m)].localPeakBin = peaks[static_cast<size_t>(current)];
        }
    }
    // Peaks advance their phase; a tracked peak continues its predecessor's.
    for (int m = 0; m < kBins; ++m) {
        BinData& b = bins[static_cast<size_t>(m)];
        const double omega = m * 2.0 * kPi / kBins * vocoder.hopSize;
        const double raw = b.phase - lastPhase[static_cast<size_t>(m)] - omega;
        lastPhase[static_cast<size_t>(m)] = b.phase;
        if (!b.isPeak) {
            continue;
        }
        const double g = omega + Wrap(raw);
        double start = synthPhase[static_cast<size_t>(m)];
        const int q = b.previousPeakIndex;
        if (q >= 0 && previousPeaks[static_cast<size_t>(q)] >= 0) {
            start = synthPhase[static_cast<size_t>(previousPeaks[static_cast<size_t>(q)])];
        }
        synthPhase[static_cast<size_t>(m)] = Wrap(g * pitchRatio + start);
        b.synthPhase = b.updatedPhase = synthPhase[static_cast<size_t>(m)];
    }
    // Other bins keep their phase offset to the peak of their region.
    for (int m = 0; m < kBins; ++m) {
        BinData& b = bins[static_cast<size_t>(m)];
        if (b.isPeak) {
            continue;
        }
        const BinData& peak = bins[static_cast<size_t>(b.localPeakBin)];
        b.updatedPhase = Wrap(peak.synthPhase - peak.phase + b.phase);
        synthPhase[static_cast<size_t>(m)] = b.updatedPhase;
    }
    for (int m = 0; m < kBins; ++m) {
        const BinData& b = bins[static_cast<size_t>(m)];
        v.spectrumRe[static_cast<size_t>(m)] = b.magnitude * std::cos(b.updatedPhase);
        v.spectrumIm[static_cast<size_t>(m)] = b.magnitude * std::sin(b.updatedPhase);
    }
    previousBins = bins;
    previousPeaks = peaks;
}

void PSMVocoder::MakeFrame() {
    PhaseVocoder& v = vocoder;
    const unsigned n = v.frameLength;
    const unsigned mask = n - 1;
    for (unsigned k = 0; k < n; ++k) {
        v.spectrumRe[k] = v.inputBuffer[(v.frameStart + k) & mask] * v.window[k];
        v.spectrumIm[k] = 0.0;
    }
    v.Forward();
    v.needInverseFFT = v.needOverlapAdd = true;
    v.inputCount = n - v.hopSize;
    v.frameStart = (v.frameStart + v.hopSize) & mask;
    if (phaseLocking) {
        LockedUpdate();
    } else {
        PlainUpdate();
    }
    v.Inverse();
    v.needInverseFFT = false;
    for (unsigned k = 0; k < n; ++k) {
        frame[k] = v.spectrumRe[k];
    }
    const unsigned outMask = 4 * n - 1;
    v.outputWriteIndex = v.outputReadIndex;
    const int length = resampleLength;
    if (length > 1) {
        const double step = 4095.0 / (length - 1);
        for (int m = 0; m < length; ++m) {
            const double p = m * step;
            const int j = static_cast<int>(p);
            const double t = p - j;
            const int j1 = j + 1 < kBins ? j + 1 : j;
            const double value =
                t >= 1.0 ? frame[static_cast<size_t>(j1)]
                         : t * frame[static_cast<size_t>(j1)] + (1.0 - t) * frame[static_cast<size_t>(j)];
            resampleBuffer[static_cast<size_t>(m)] = value * resampleWindow[static_cast<size_t>(m)];
        }
        for (int m = 0; m < length; ++m) {
            v.outputBuffer[v.outputWriteIndex] += resampleBuffer[static_cast<size_t>(m)];
            v.outputWriteIndex = (v.outputWriteIndex + 1) & outMask;
        }
    } else {
        for (unsigned k = 0; k < n; ++k) {
            v.outputBuffer[v.outputWriteIndex] += frame[k] * v.windowGain;
            v.outputWriteIndex = (v.outputWriteIndex + 1) & outMask;
        }
    }
    v.needOverlapAdd = false;
}

double PSMVocoder::processAudioSample(double x) {
    PhaseVocoder& v = vocoder;
    const unsigned n = v.frameLength;
    const unsigned outMask = 4 * n - 1;
    if (v.needInverseFFT) {
        v.Inverse();
        v.needInverseFFT = false;
    }
    if (v.needOverlapAdd) {
        v.outputWriteIndex = v.outputReadIndex;
        for (unsigned k = 0; k < n; ++k) {
            v.outputBuffer[v.outputWriteIndex] += v.spectrumRe[k] * v.windowGain;
            v.outputWriteIndex = (v.outputWriteIndex + 1) & outMask;
        }
        v.needOverlapAdd = false;
    }
    const double y = v.outputBuffer[v.outputReadIndex];
    v.outputBuffer[v.outputReadIndex] = 0.0;
    v.outputReadIndex = (v.outputReadIndex + 1) & outMask;
    v.inputBuffer[v.inputWriteIndex] = x;
    v.inputWriteIndex = (v.inputWriteIndex + 1) & (n - 1);
    if (++v.inputCount >= n) {
        MakeFrame();
    }
    return y;
}

void PitchAdapterPhaseVocoder::SetSamplingFrequency(int hz) {
    vocoders[0].reset(hz);
    vocoders[1].reset(hz);
}

int PitchAdapterPhaseVocoder::SetPitch(int channel, float factor) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (channel >= 0 && channel < 2 && factor > 0.0f && std::isfinite(factor)) {
        vocoders[channel].setPitchShift(12.0 * std::log2(static_cast<double>(factor)));
    }
    return GetLatency();
}

void PitchAdapterPhaseVocoder::ProcessInPlace(float** channels, int n) {
    for (int c = 0; c < std::min(channelsNum, 2); ++c) {
        for (int i = 0; i < n; ++i) {
            channels[c][i] = static_cast<float>(vocoders[c].processAudioSample(channels[c][i]));
        }
    }
}

void PitchAdapterPhaseVocoder::ProcessInPlace(double** channels, int n) {
    for (int c = 0; c < std::min(channelsNum, 2); ++c) {
        for (int i = 0; i < n; ++i) {
            channels[c][i] = vocoders[c].processAudioSample(channels[c][i]);
        }
    }
}

int PitchAdapterPhaseVocoder::ProcessBatchInPlace(float** channels, int n) {
    ProcessInPlace(channels, n);
    return n;
}

int PitchAdapterPhaseVocoder::ProcessBatchInPlace(double** channels, int n) {
    ProcessInPlace(channels, n);
    return n;
}
