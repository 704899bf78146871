#include "SignalCore/PitchTime/STFT.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace Quendra::DSP;

STFT::STFT(int rate, int frame, int hop) {
    Init(rate, frame, hop);
}

STFT::~STFT() = default;

void STFT::Init(int rate, int frame, int hop) {
    sampleRate = rate;
    frameSize = std::max(frame, 0);
    // A hop below one sample would never advance.
    hopSize = std::max(hop, 1);
    fftSize = frameSize;
    numBins = fftSize / 2 + 1;
    window.resize(static_cast<std::size_t>(frameSize));
    for (int i = 0; i < frameSize; ++i) {
        const float argument =
            frameSize > 1 ? static_cast<float>(2.0 * std::numbers::pi * i / (frameSize - 1)) : 0.0f;
        window[i] = 0.54f - 0.46f * std::cos(argument);
    }
    fft.reset();
    fft = std::make_unique<QuendraFFT>();
    fft->Allocate(fftSize, 0);
    frameBuffer.assign(static_cast<std::size_t>(fftSize), 0.0f);
    specRe.assign(static_cast<std::size_t>(numBins), 0.0f);
    specIm.assign(static_cast<std::size_t>(numBins), 0.0f);
    log2Size = 0;
    while (fftSize > 0 && (2L << log2Size) <= fftSize) {
        ++log2Size;
    }
}

void STFT::Free() {
    if (fft) {
        fft->Free();
    }
}

void STFT::Compute(const float* samples, int count) {
    int frames = frameSize > 0 ? (count - frameSize) / hopSize + 1 : 0;
    if (frames < 1) {
        frames = 0;
    }
    result.numFrames = frames;
    result.numBins = numBins;
    result.re.resize(static_cast<std::size_t>(frames) * numBins);
    result.im.resize(static_cast<std::size_t>(frames) * numBins);
    result.frequencies.resize(static_cast<std::size_t>(numBins));
    result.times.resize(static_cast<std::size_t>(frames));
    for (int k = 0; k < numBins; ++k) {
        result.frequencies[k] =
            static_cast<float>(k) * static_cast<float>(sampleRate) / static_cast<float>(fftSize);
    }
    if (frames == 0 || !fft || !fft->setup) {
        return;
    }
    for (int f = 0; f < frames; ++f) {
        result.times[f] = static_cast<float>(f * hopSize) / static_cast<float>(sampleRate);
    }
    const int half = fftSize / 2;
    // Pairs past the power-of-two length the transform covers hold nothing.
    const int transformed = log2Size > 0 ? (1 << (log2Size - 1)) : 0;
    Vdsp::DSPSplitComplex split{specRe.data(), specIm.data()};
    for (int f = 0; f < frames; ++f) {
        const int start = f * hopSize;
        for (int j = 0; j < frameSize; ++j) {
            frameBuffer[j] = start + j < count ? samples[start + j] * window[j] : 0.0f;
        }
        Vdsp::ctoz(reinterpret_cast<const Vdsp::DSPComplex*>(frameBuffer.data()), 2, &split, 1,
                   static_cast<Vdsp::vDSP_Length>(half));
        Vdsp::fft_zript(fft->setup, &split, 1, nullptr, static_cast<Vdsp::vDSP_Length>(log2Size),
                        Vdsp::kFFTDirection_Forward);
        std::fill(specRe.begin() + transformed, specRe.begin() + half, 0.0f);
        std::fill(specIm.begin() + transformed, specIm.begin() + half, 0.0f);
        const float scale = 0.5f;
        Vdsp::vsmul(specRe.data(), 1, &scale, specRe.data(), 1, static_cast<Vdsp::vDSP_Length>(half));
        Vdsp::vsmul(specIm.data(), 1, &scale, specIm.data(), 1, static_cast<Vdsp::vDSP_Length>(half));
        std::copy(specRe.begin(), specRe.end(), result.re.begin() + static_cast<std::ptrdiff_t>(f) * numBins);
        std::copy(specIm.begin(), specIm.end(), result.im.begin() + static_cast<std::ptrdiff_t>(f) * numBins);
    }
}
