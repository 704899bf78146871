#pragma once

// The vector and FFT calls the DSP code makes, with the packing and scaling
// of the platform vector library it was written against, over FFTW in single
// and double precision.
//
// Packing and scaling, for a transform of N = 2^log2n points:
// - Real transforms (fft_zrip/fft_zript, and D) work in place on split
//   complex data of N/2 values. Forward input: even samples in realp, odd
//   samples in imagp (ctoz of the real signal). Forward output: twice the
//   DFT: realp[0] = 2 X[0], imagp[0] = 2 X[N/2] (the real Nyquist value),
//   realp[k] + i imagp[k] = 2 X[k] for 1 <= k < N/2. The inverse takes that
//   layout and returns the signal times 2N in the same even/odd split, so a
//   forward and inverse pair scales by 2N.
// - Complex transforms (fft_zip/fft_zipt, and D) work in place on N split
//   complex values, unscaled both ways: X[k] = sum x[n] e^(-2 pi i k n / N)
//   forward, the conjugate kernel inverse; a pair scales by N.
// - Strides of the transforms must be 1. ctoz/ztoc count the interleaved
//   stride in scalars (2 for contiguous complex values) like the originals.
//
// A set-up serves every length up to the one it was created for. Creating a
// set-up allocates and plans (not on the audio thread); the transforms
// allocate nothing and hold no lock. A set-up holds scratch memory for split
// layouts other than {data, data + N/2}, so one set-up is used by one thread
// at a time (each owner has its own).

#include <cstddef>

namespace Quendra::DSP::Vdsp {

using vDSP_Stride = long;
using vDSP_Length = unsigned long;

struct DSPComplex {
    float real;
    float imag;
};
struct DSPDoubleComplex {
    double real;
    double imag;
};
struct DSPSplitComplex {
    float* realp;
    float* imagp;
};
struct DSPDoubleSplitComplex {
    double* realp;
    double* imagp;
};

using FFTDirection = int;
inline constexpr FFTDirection kFFTDirection_Forward = 1;
inline constexpr FFTDirection kFFTDirection_Inverse = -1;
using FFTRadix = int;
inline constexpr FFTRadix kFFTRadix2 = 0;

struct OpaqueFFTSetup;
struct OpaqueFFTSetupD;
using FFTSetup = OpaqueFFTSetup*;
using FFTSetupD = OpaqueFFTSetupD*;

// Largest supported log2 of a transform length.
inline constexpr vDSP_Length kMaxLog2n = 24;

// Null when log2n is above kMaxLog2n or memory runs out.
FFTSetup create_fftsetup(vDSP_Length log2n, FFTRadix radix);
void destroy_fftsetup(FFTSetup setup);
FFTSetupD create_fftsetupD(vDSP_Length log2n, FFTRadix radix);
void destroy_fftsetupD(FFTSetupD setup);

void fft_zrip(FFTSetup setup, const DSPSplitComplex* c, vDSP_Stride stride, vDSP_Length log2n,
              FFTDirection direction);
void fft_zript(FFTSetup setup, const DSPSplitComplex* c, vDSP_Stride stride, const DSPSplitComplex* temp,
               vDSP_Length log2n, FFTDirection direction);
void fft_zripD(FFTSetupD setup, const DSPDoubleSplitComplex* c, vDSP_Stride stride, vDSP_Length log2n,
               FFTDirection direction);
void fft_zriptD(FFTSetupD setup, const DSPDoubleSplitComplex* c, vDSP_Stride stride,
                const DSPDoubleSplitComplex* temp, vDSP_Length log2n, FFTDirection direction);
void fft_zip(FFTSetup setup, const DSPSplitComplex* c, vDSP_Stride stride, vDSP_Length log2n,
             FFTDirection direction);
void fft_zipt(FFTSetup setup, const DSPSplitComplex* c, vDSP_Stride stride, const DSPSplitComplex* temp,
              vDSP_Length log2n, FFTDirection direction);
void fft_zipD(FFTSetupD setup, const DSPDoubleSplitComplex* c, vDSP_Stride stride, vDSP_Length log2n,
              FFTDirection direction);
void fft_ziptD(FFTSetupD setup, const DSPDoubleSplitComplex* c, vDSP_Stride stride,
               const DSPDoubleSplitComplex* temp, vDSP_Length log2n, FFTDirection direction);

// Interleaved to split complex and back; ic/iz are strides in scalars/values.
void ctoz(const DSPComplex* c, vDSP_Stride ic, const DSPSplitComplex* z, vDSP_Stride iz, vDSP_Length n);
void ctozD(const DSPDoubleComplex* c, vDSP_Stride ic, const DSPDoubleSplitComplex* z, vDSP_Stride iz,
           vDSP_Length n);
void ztoc(const DSPSplitComplex* z, vDSP_Stride iz, DSPComplex* c, vDSP_Stride ic, vDSP_Length n);
void ztocD(const DSPDoubleSplitComplex* z, vDSP_Stride iz, DSPDoubleComplex* c, vDSP_Stride ic,
           vDSP_Length n);
// c[k] = a[k] * scalar
void vsmul(const float* a, vDSP_Stride ia, const float* scalar, float* c, vDSP_Stride ic, vDSP_Length n);
void vsmulD(const double* a, vDSP_Stride ia, const double* scalar, double* c, vDSP_Stride ic, vDSP_Length n);
void vclr(float* c, vDSP_Stride ic, vDSP_Length n);
void vclrD(double* c, vDSP_Stride ic, vDSP_Length n);

} // namespace Quendra::DSP::Vdsp
