#include "SignalCore/PitchTime/PitchAdapterQuendraOld.h"

#include <algorithm>
#include <cmath>

namespace Vdsp = Quendra::DSP::Vdsp;

namespace {

constexpr int kFFTSizes[] = {256, 512, 1024, 2048, 4096, 8192};
constexpr int kOverlapFactors[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 24, 32};
constexpr double kPi = 3.14159265358979323846;

} // namespace

PitchAdapterQuendraOld::PitchAdapterQuendraOld() : fft_(std::make_unique<Quendra::DSP::QuendraFFT>()) {
    // Every per-channel array has the capacity of the largest FFT size, so
    // processing never allocates.
    window_.assign(10000, 0.0);
    for (ShiftData& d : shiftData_) {
        d.inFifo.assign(10000, 0.0f);
        d.outFifo.assign(10000, 0.0f);
        d.workspace.assign(20000, 0.0f);
        d.lastPhase.assign(5000, 0.0f);
        d.sumPhase.assign(5000, 0.0f);
        d.outputAccum.assign(20000, 0.0f);
        d.anaFreq.assign(10000, 0.0f);
        d.anaMagn.assign(10000, 0.0f);
        d.synFreq.assign(10000, 0.0f);
        d.synMagn.assign(10000, 0.0f);
        d.splitRe.assign(kMaxFFTSize / 2, 0.0f);
        d.splitIm.assign(kMaxFFTSize / 2, 0.0f);
    }
}

PitchAdapterQuendraOld::~PitchAdapterQuendraOld() = default;

void PitchAdapterQuendraOld::SetSamplingFrequency(int hz) {
    sampleRate_ = hz;
}

int PitchAdapterQuendraOld::SetPitch(int channel, float factor) {
    if (channel >= 0 && channel < 2) {
        pitch_[channel] = factor;
    }
    return GetLatency();
}

void PitchAdapterQuendraOld::SetFFTSize(int position) {
    if (position < 0 || position >= static_cast<int>(std::size(kFFTSizes))) {
        return;
    }
    fftSize_ = kFFTSizes[position];
    for (int e = 0; e < 99 && e < 31; ++e) {
        if ((1 << e) == fftSize_) {
            fftLog2_ = e;
            break;
        }
    }
    fft_->Free();
    fft_->Allocate(fftSize_, 0);
}

void PitchAdapterQuendraOld::SetQuality(int position) {
    if (position < 0 || position >= static_cast<int>(std::size(kOverlapFactors))) {
        return;
    }
    overlapFactor_ = kOverlapFactors[position];
}

void PitchAdapterQuendraOld::CookFactors() {
    if (fftSize_ <= 0 || overlapFactor_ <= 0) {
        return;
    }
    for (int c = 0; c < std::min(channelsNum, 2); ++c) {
        ShiftData& d = shiftData_[c];
        for (auto* v : {&d.inFifo, &d.outFifo, &d.workspace, &d.lastPhase, &d.sumPhase, &d.outputAccum,
                        &d.anaFreq, &d.anaMagn}) {
            std::fill(v->begin(), v->end(), 0.0f);
        }
        d.stepSize = fftSize_ / overlapFactor_;
        d.freqPerBin = static_cast<double>(sampleRate_) / fftSize_;
        d.expectedPhaseStep = static_cast<double>(d.stepSize) * 2.0 * kPi / fftSize_;
        d.inFifoLatency = fftSize_ - d.stepSize;
        d.rover = d.inFifoLatency;
        d.smoothedPitch = 1.0f;
    }
    for (int k = 0; k < fftSize_; ++k) {
        window_[static_cast<size_t>(k)] = 0.5 - 0.5 * std::cos(2.0 * kPi * k / fftSize_);
    }
}

void PitchAdapterQuendraOld::ProcessInPlace(float** channels, int n) {
    if (fftSize_ <= 0 || overlapFactor_ <= 0 || n <= 0) {
        return;
    }
    ShiftChannel(channels[0], n, pitch_[0], shiftData_[0]);
    if (channelsNum == 2) {
        ShiftChannel(channels[1], n, pitch_[1], shiftData_[1]);
    }
}

int PitchAdapterQuendraOld::ProcessBatchInPlace(float** channels, int n) {
    ProcessInPlace(channels, n);
    return n;
}

void PitchAdapterQuendraOld::ShiftChannel(float* samples, int n, float pitch, ShiftData& d) {
    d.smoothedPitch = 0.4f * d.smoothedPitch + 0.6f * pitch;
    const float p = d.smoothedPitch;
    for (int i = 0; i < n; ++i) {
        d.inFifo[static_cast<size_t>(d.rover)] = samples[i];
        samples[i] = d.outFifo[static_cast<size_t>(d.rover - d.inFifoLatency)];
        ++d.rover;
        if (d.rover >= fftSize_) {
            d.rover = d.inFifoLatency;
            ProcessFrame(d, p);
        }
    }
}

void PitchAdapterQuendraOld::ProcessFrame(ShiftData& d, float p) {
    const int N = fftSize_;
    const int h = N / 2;
    const std::int64_t s = d.stepSize;
    const double twoPi = 2.0 * kPi;
    for (int k = 0; k < N; ++k) {
        d.workspace[static_cast<size_t>(k)] =
            static_cast<float>(d.inFifo[static_cast<size_t>(k)] * window_[static_cast<size_t>(k)]);
    }
    // Real FFT on the even/odd split of the frame; halve to get the DFT.
    for (int k = 0; k < h; ++k) {
        d.splitRe[static_cast<size_t>(k)] = d.workspace[static_cast<size_t>(2 * k)];
        d.splitIm[static_cast<size_t>(k)] = d.workspace[static_cast<size_t>(2 * k + 1)];
    }
    Vdsp::DSPSplitComplex split{d.splitRe.data(), d.splitIm.data()};
    Vdsp::fft_zript(fft_->setup, &split, 1, nullptr, static_cast<Vdsp::vDSP_Length>(fftLog2_),
                    Vdsp::kFFTDirection_Forward);
    for (int k = 0; k < h; ++k) {
        d.splitRe[static_cast<size_t>(k)] *= 0.5f;
        d.splitIm[static_cast<size_t>(k)] *= 0.5f;
    }
    // Analysis: magnitude and true frequency per bin.
    for (int k = 0; k < h; ++k) {
        const double re = d.splitRe[static_cast<size_t>(k)];
        const double im = d.splitIm[static_cast<size_t>(k)];
        const double magnitude = 2.0 * std::sqrt(re * re + im * im);
        const double phase = std::atan2(im, re);
        double delta = phase - d.lastPhase[static_cast<size_t>(k)];
        d.lastPhase[static_cast<size_t>(k)] = static_cast<float>(phase);
        delta -= k * d.expectedPhaseStep;
        long q = static_cast<long>(delta / kPi);
        if (q >= 0) {
            q += q & 1;
        } else {
            q -= q & 1;
        }
        delta -= kPi * static_cast<double>(q);
        delta = overlapFactor_ * delta / twoPi;
        d.anaFreq[static_cast<size_t>(k)] = static_cast<float>(k * d.freqPerBin + delta * d.freqPerBin);
        d.anaMagn[static_cast<size_t>(k)] = static_cast<float>(magnitude);
    }
    std::fill(d.synMagn.begin(), d.synMagn.begin() + N, 0.0f);
    std::fill(d.synFreq.begin(), d.synFreq.begin() + N, 0.0f);
    // Bin mapping: each target bin looks up its source bin.
    if (d.anaMagn[0] > d.synMagn[0]) {
        d.synMagn[0] = d.anaMagn[0];
        d.synFreq[0] = d.anaFreq[0] * p;
    }
    for (int t = 1; t < h; ++t) {
        const int source = static_cast<int>(static_cast<float>(t) / p);
        if (source > h) {
            break;
        }
        if (d.anaMagn[static_cast<size_t>(source)] > d.synMagn[static_cast<size_t>(t)]) {
            d.synMagn[static_cast<size_t>(t)] = d.anaMagn[static_cast<size_t>(source)];
            d.synFreq[static_cast<size_t>(t)] = d.anaFreq[static_cast<size_t>(source)] * p;
        }
        if (d.synFreq[static_cast<size_t>(t)] == 0.0f) {
            d.synFreq[static_cast<size_t>(t)] = d.synFreq[static_cast<size_t>(t - 1)];
            d.synMagn[static_cast<size_t>(t)] = d.synMagn[static_cast<size_t>(t - 1)];
        }
    }
    // Synthesis.
    for (int k = 0; k < h; ++k) {
        const double delta =
            k * d.expectedPhaseStep +
            (d.synFreq[static_cast<size_t>(k)] - k * d.freqPerBin) / d.freqPerBin * twoPi / overlapFactor_;
        d.sumPhase[static_cast<size_t>(k)] += static_cast<float>(delta);
        const double phase = d.sumPhase[static_cast<size_t>(k)];
        const double magnitude = d.synMagn[static_cast<size_t>(k)];
        d.splitRe[static_cast<size_t>(k)] = static_cast<float>(magnitude * std::cos(phase));
        d.splitIm[static_cast<size_t>(k)] = static_cast<float>(magnitude * std::sin(phase));
    }
    Vdsp::fft_zript(fft_->setup, &split, 1, nullptr, static_cast<Vdsp::vDSP_Length>(fftLog2_),
                    Vdsp::kFFTDirection_Inverse);
    const float scale = 1.0f / static_cast<float>(N);
    for (int k = 0; k < h; ++k) {
        d.workspace[static_cast<size_t>(2 * k)] = d.splitRe[static_cast<size_t>(k)] * scale;
        d.workspace[static_cast<size_t>(2 * k + 1)] = d.splitIm[static_cast<size_t>(k)] * scale;
    }
    for (int k = 0; k < N; ++k) {
        d.outputAccum[static_cast<size_t>(k)] += static_cast<float>(
            d.workspace[static_cast<size_t>(k)] * window_[static_cast<size_t>(k)] * 2.0 / overlapFactor_);
    }
    std::copy(d.outputAccum.begin(), d.outputAccum.begin() + s, d.outFifo.begin());
    std::copy(d.outputAccum.begin() + s, d.outputAccum.begin() + s + N, d.outputAccum.begin());
    std::copy(d.inFifo.begin() + s, d.inFifo.begin() + s + d.inFifoLatency, d.inFifo.begin());
}
