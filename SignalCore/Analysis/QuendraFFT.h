#pragma once

// What one FFT length needs: the single- and double-precision set-ups and
// three 64-byte aligned scratch buffers. Owners call Allocate once per
// length (Free first when they change it) and make the transforms
// themselves (Vdsp::fft_zript and relatives) with these set-ups and buffers.

#include "SignalCore/EffectFramework/VectorDsp.h"

namespace Quendra::DSP {

struct QuendraFFT {
    Vdsp::FFTSetup setup = nullptr;
    Vdsp::FFTSetupD setupD = nullptr;
    // 2 x size doubles: size complex doubles, or a float transform's real
    // parts at the start and imaginary parts size floats further.
    double* buffer1 = nullptr;
    double* buffer2 = nullptr;
    // size doubles: the temporary buffer of in-place transforms.
    double* buffer3 = nullptr;

    QuendraFFT() = default;
    QuendraFFT(const QuendraFFT&) = delete;
    QuendraFFT& operator=(const QuendraFFT&) = delete;
    ~QuendraFFT() { Free(); }

    // Set-ups for 2^floor(log2(size)) points; buffers for the full size.
    // Allocates; throws std::bad_alloc when a buffer cannot be had.
    void Allocate(int size, int flags);
    // Releases set-ups and buffers; harmless when empty or called twice.
    void Free();

    // Usable bytes of an aligned buffer.
    static long UsableBytes(const double* buffer);
};

} // namespace Quendra::DSP
