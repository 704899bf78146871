#pragma once

// Short-time Fourier analysis of a mono float signal: overlapping frames,
// a symmetric Hamming window, a forward real FFT per frame, and the complex
// spectra of all frames with the frequency of every bin and the start time
// of every frame. Init and Compute allocate (Compute only when the result
// grows); an analyser is used by one thread at a time.
//
// Stored values, for 1 <= k < fftSize / 2: X[k] = sum w[n] x[start + n]
// e^(-2 pi i k n / N), unscaled. Bin 0 is packed: its real part is X[0], its
// imaginary part the real Nyquist value X[N/2]. The last bin (k = N/2) is 0.

#include "SignalCore/Analysis/QuendraFFT.h"

#include <cstdint>
#include <memory>
#include <vector>

class STFT {
public:
    struct Result {
        std::vector<float> re; // numFrames x numBins, frame-major
        std::vector<float> im;
        std::vector<float> frequencies; // Hz, one per bin
        std::vector<float> times;       // seconds, start of each frame
        std::int32_t numFrames = 0;
        std::int32_t numBins = 0;
    };

    STFT(int sampleRate, int frameSize, int hopSize);
    ~STFT();
    STFT(const STFT&) = delete;
    STFT& operator=(const STFT&) = delete;

    // (Re)configures the analyser.
    void Init(int sampleRate, int frameSize, int hopSize);
    // Analyses the first count samples into `result`.
    void Compute(const float* samples, int count);
    // Releases the FFT set-up; Init must run again before the next Compute.
    void Free();

    std::int32_t sampleRate = 0;
    std::int32_t frameSize = 0;
    std::int32_t hopSize = 0;
    std::int32_t fftSize = 0;
    std::int32_t numBins = 0;
    std::vector<float> window;
    std::unique_ptr<Quendra::DSP::QuendraFFT> fft;
    std::vector<float> frameBuffer;
    std::vector<float> specRe;
    std::vector<float> specIm;
    std::int32_t log2Size = 0;
    Result result;
};
