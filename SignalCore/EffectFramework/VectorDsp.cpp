#include "SignalCore/EffectFramework/VectorDsp.h"

#include <kiss_fft.h>

#include <cmath>
#include <new>
#include <numbers>
#include <utility>
#include <vector>

namespace Quendra::DSP::Vdsp {

namespace {

// cos and sin of 2 pi k / 2^log2n for k < 2^log2n / 2, computed in double.
template <typename T>
struct TwiddleTable {
    explicit TwiddleTable(vDSP_Length log2nMax) : log2n(log2nMax) {
        const std::size_t n = std::size_t{1} << log2nMax;
        cosines.resize(n / 2 + 1);
        sines.resize(n / 2 + 1);
        for (std::size_t k = 0; k <= n / 2; ++k) {
            const double angle = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
            cosines[k] = static_cast<T>(std::cos(angle));
            sines[k] = static_cast<T>(std::sin(angle));
        }
    }
    // Table step for a transform of 2^log2 points.
    std::size_t Step(vDSP_Length log2) const { return std::size_t{1} << (log2n - log2); }

    vDSP_Length log2n;
    std::vector<T> cosines;
    std::vector<T> sines;
};

// Turns the N/2-point complex transform Z of the even/odd split signal into
// twice the real signal's spectrum, packed, in place. Pairs k and M-k are
// handled together since each output needs both inputs.
template <typename T>
void RealForwardPost(T* re, T* im, vDSP_Length log2n, const TwiddleTable<T>& table) {
    const std::size_t m = std::size_t{1} << (log2n - 1);
    const std::size_t step = table.Step(log2n);
    const T z0r = re[0];
    const T z0i = im[0];
    re[0] = T(2) * (z0r + z0i);
    im[0] = T(2) * (z0r - z0i);
    for (std::size_t k = 1; k <= m / 2; ++k) {
        const std::size_t j = m - k;
        const T c = table.cosines[k * step];
        const T s = table.sines[k * step];
        const T sr = re[k] + re[j];
        const T si = im[k] - im[j];
        const T dr = re[k] - re[j];
        const T di = im[k] + im[j];
        re[k] = sr - s * dr + c * di;
        im[k] = si - s * di - c * dr;
        if (j != k) {
            re[j] = sr + s * dr - c * di;
            im[j] = -si - s * di - c * dr;
        }
    }
}

// The inverse of RealForwardPost up to the factor that makes a forward and
// inverse pair scale by 2N: builds the complex spectrum whose N/2-point
// inverse transform is the even/odd split signal.
template <typename T>
void RealInversePre(T* re, T* im, vDSP_Length log2n, const TwiddleTable<T>& table) {
    const std::size_t m = std::size_t{1} << (log2n - 1);
    const std::size_t step = table.Step(log2n);
    const T dc = re[0];
    const T nyquist = im[0];
    re[0] = dc + nyquist;
    im[0] = dc - nyquist;
    for (std::size_t k = 1; k <= m / 2; ++k) {
        const std::size_t j = m - k;
        const T c = table.cosines[k * step];
        const T s = table.sines[k * step];
        const T sr = re[k] + re[j];
        const T si = im[k] - im[j];
        const T dr = re[k] - re[j];
        const T di = im[k] + im[j];
        re[k] = sr - dr * s - di * c;
        im[k] = si + dr * c - di * s;
        if (j != k) {
            re[j] = sr + dr * s + di * c;
            im[j] = -si + dr * c - di * s;
        }
    }
}

// In-place radix-2 complex transform on split data, unscaled.
void ComplexTransformD(double* re, double* im, vDSP_Length log2n, FFTDirection direction,
                       const TwiddleTable<double>& table) {
    const std::size_t n = std::size_t{1} << log2n;
    for (std::size_t i = 0, j = 0; i < n; ++i) {
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
        std::size_t bit = n >> 1;
        while (bit && (j & bit)) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
    const double sign = direction == kFFTDirection_Inverse ? 1.0 : -1.0;
    for (vDSP_Length level = 1; level <= log2n; ++level) {
        const std::size_t length = std::size_t{1} << level;
        const std::size_t half = length / 2;
        const std::size_t step = table.Step(level);
        // Blocks outside, butterflies inside: contiguous data and twiddles.
        for (std::size_t i = 0; i < n; i += length) {
            double* reLow = re + i;
            double* imLow = im + i;
            double* reHigh = reLow + half;
            double* imHigh = imLow + half;
            for (std::size_t k = 0; k < half; ++k) {
                const double wr = table.cosines[k * step];
                const double wi = sign * table.sines[k * step];
                const double tr = reHigh[k] * wr - imHigh[k] * wi;
                const double ti = reHigh[k] * wi + imHigh[k] * wr;
                reHigh[k] = reLow[k] - tr;
                imHigh[k] = imLow[k] - ti;
                reLow[k] += tr;
                imLow[k] += ti;
            }
        }
    }
}

} // namespace

struct OpaqueFFTSetup {
    explicit OpaqueFFTSetup(vDSP_Length log2nMax)
        : table(log2nMax), scratchIn(std::size_t{1} << log2nMax), scratchOut(std::size_t{1} << log2nMax) {
        for (vDSP_Length log2 = 0; log2 <= log2nMax; ++log2) {
            const int n = 1 << log2;
            forward.push_back(kiss_fft_alloc(n, 0, nullptr, nullptr));
            inverse.push_back(kiss_fft_alloc(n, 1, nullptr, nullptr));
            if (!forward.back() || !inverse.back()) {
                Release();
                throw std::bad_alloc();
            }
        }
    }
    ~OpaqueFFTSetup() { Release(); }
    OpaqueFFTSetup(const OpaqueFFTSetup&) = delete;
    OpaqueFFTSetup& operator=(const OpaqueFFTSetup&) = delete;

    void Release() {
        for (kiss_fft_cfg cfg : forward) {
            kiss_fft_free(cfg);
        }
        for (kiss_fft_cfg cfg : inverse) {
            kiss_fft_free(cfg);
        }
        forward.clear();
        inverse.clear();
    }

    // Complex transform of 2^log2n split values in place through KISS FFT.
    void Complex(float* re, float* im, vDSP_Length log2n, FFTDirection direction) {
        const std::size_t n = std::size_t{1} << log2n;
        kiss_fft_cpx* in = scratchIn.data();
        kiss_fft_cpx* out = scratchOut.data();
        for (std::size_t k = 0; k < n; ++k) {
            in[k].r = re[k];
            in[k].i = im[k];
        }
        kiss_fft(direction == kFFTDirection_Inverse ? inverse[log2n] : forward[log2n], in, out);
        for (std::size_t k = 0; k < n; ++k) {
            re[k] = out[k].r;
            im[k] = out[k].i;
        }
    }

    TwiddleTable<float> table;
    std::vector<kiss_fft_cfg> forward;
    std::vector<kiss_fft_cfg> inverse;
    std::vector<kiss_fft_cpx> scratchIn;
    std::vector<kiss_fft_cpx> scratchOut;
};

struct OpaqueFFTSetupD {
    explicit OpaqueFFTSetupD(vDSP_Length log2nMax) : table(log2nMax) {}
    TwiddleTable<double> table;
};

namespace {

// Null instead of an exception: callers test the handle.
template <typename Setup>
Setup* CreateSetup(vDSP_Length log2n) {
    if (log2n > kMaxLog2n) {
        return nullptr;
    }
    try {
        return new Setup(log2n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

FFTSetup create_fftsetup(vDSP_Length log2n, FFTRadix) {
    return CreateSetup<OpaqueFFTSetup>(log2n);
}

void destroy_fftsetup(FFTSetup setup) {
    delete setup;
}

FFTSetupD create_fftsetupD(vDSP_Length log2n, FFTRadix) {
    return CreateSetup<OpaqueFFTSetupD>(log2n);
}

void destroy_fftsetupD(FFTSetupD setup) {
    delete setup;
}

namespace {

void ComplexCore(FFTSetup setup, float* re, float* im, vDSP_Length log2n, FFTDirection direction) {
    setup->Complex(re, im, log2n, direction);
}

void ComplexCore(FFTSetupD setup, double* re, double* im, vDSP_Length log2n, FFTDirection direction) {
    ComplexTransformD(re, im, log2n, direction, setup->table);
}

// A real transform of 2^log2n points is one of 2^(log2n-1) complex points
// with a pre- or post-processing pass.
template <typename Setup, typename T>
void RealTransform(Setup setup, T* re, T* im, vDSP_Length log2n, FFTDirection direction) {
    if (!setup || log2n == 0 || log2n > setup->table.log2n) {
        return;
    }
    if (direction == kFFTDirection_Inverse) {
        RealInversePre(re, im, log2n, setup->table);
        ComplexCore(setup, re, im, log2n - 1, kFFTDirection_Inverse);
    } else {
        ComplexCore(setup, re, im, log2n - 1, kFFTDirection_Forward);
        RealForwardPost(re, im, log2n, setup->table);
    }
}

} // namespace

void fft_zrip(FFTSetup setup, const DSPSplitComplex* c, vDSP_Stride, vDSP_Length log2n,
              FFTDirection direction) {
    RealTransform(setup, c->realp, c->imagp, log2n, direction);
}

void fft_zript(FFTSetup setup, const DSPSplitComplex* c, vDSP_Stride stride, const DSPSplitComplex*,
               vDSP_Length log2n, FFTDirection direction) {
    fft_zrip(setup, c, stride, log2n, direction);
}

void fft_zripD(FFTSetupD setup, const DSPDoubleSplitComplex* c, vDSP_Stride, vDSP_Length log2n,
               FFTDirection direction) {
    RealTransform(setup, c->realp, c->imagp, log2n, direction);
}

void fft_zriptD(FFTSetupD setup, const DSPDoubleSplitComplex* c, vDSP_Stride stride,
                const DSPDoubleSplitComplex*, vDSP_Length log2n, FFTDirection direction) {
    fft_zripD(setup, c, stride, log2n, direction);
}

void fft_zip(FFTSetup setup, const DSPSplitComplex* c, vDSP_Stride, vDSP_Length log2n,
             FFTDirection direction) {
    if (!setup || log2n > setup->table.log2n) {
        return;
    }
    setup->Complex(c->realp, c->imagp, log2n, direction);
}

void fft_zipt(FFTSetup setup, const DSPSplitComplex* c, vDSP_Stride stride, const DSPSplitComplex*,
              vDSP_Length log2n, FFTDirection direction) {
    fft_zip(setup, c, stride, log2n, direction);
}

void fft_zipD(FFTSetupD setup, const DSPDoubleSplitComplex* c, vDSP_Stride, vDSP_Length log2n,
              FFTDirection direction) {
    if (!setup || log2n > setup->table.log2n) {
        return;
    }
    ComplexTransformD(c->realp, c->imagp, log2n, direction, setup->table);
}

void fft_ziptD(FFTSetupD setup, const DSPDoubleSplitComplex* c, vDSP_Stride stride,
               const DSPDoubleSplitComplex*, vDSP_Length log2n, FFTDirection direction) {
    fft_zipD(setup, c, stride, log2n, direction);
}

namespace {

template <typename Complex, typename Split>
void ComplexToSplit(const Complex* c, vDSP_Stride ic, const Split* z, vDSP_Stride iz, vDSP_Length n) {
    using T = std::remove_pointer_t<decltype(z->realp)>;
    const T* scalars = reinterpret_cast<const T*>(c);
    for (vDSP_Length k = 0; k < n; ++k) {
        z->realp[k * iz] = scalars[k * ic];
        z->imagp[k * iz] = scalars[k * ic + 1];
    }
}

template <typename Complex, typename Split>
void SplitToComplex(const Split* z, vDSP_Stride iz, Complex* c, vDSP_Stride ic, vDSP_Length n) {
    using T = std::remove_pointer_t<decltype(z->realp)>;
    T* scalars = reinterpret_cast<T*>(c);
    for (vDSP_Length k = 0; k < n; ++k) {
        scalars[k * ic] = z->realp[k * iz];
        scalars[k * ic + 1] = z->imagp[k * iz];
    }
}

} // namespace

void ctoz(const DSPComplex* c, vDSP_Stride ic, const DSPSplitComplex* z, vDSP_Stride iz, vDSP_Length n) {
    ComplexToSplit(c, ic, z, iz, n);
}

void ctozD(const DSPDoubleComplex* c, vDSP_Stride ic, const DSPDoubleSplitComplex* z, vDSP_Stride iz,
           vDSP_Length n) {
    ComplexToSplit(c, ic, z, iz, n);
}

void ztoc(const DSPSplitComplex* z, vDSP_Stride iz, DSPComplex* c, vDSP_Stride ic, vDSP_Length n) {
    SplitToComplex(z, iz, c, ic, n);
}

void ztocD(const DSPDoubleSplitComplex* z, vDSP_Stride iz, DSPDoubleComplex* c, vDSP_Stride ic,
           vDSP_Length n) {
    SplitToComplex(z, iz, c, ic, n);
}

namespace {

template <typename T>
void Scale(const T* a, vDSP_Stride ia, T b, T* c, vDSP_Stride ic, vDSP_Length n) {
    if (ia == 1 && ic == 1) {
        for (vDSP_Length k = 0; k < n; ++k) {
            c[k] = a[k] * b;
        }
        return;
    }
    for (vDSP_Length k = 0; k < n; ++k) {
        c[k * ic] = a[k * ia] * b;
    }
}

template <typename T>
void Clear(T* c, vDSP_Stride ic, vDSP_Length n) {
    for (vDSP_Length k = 0; k < n; ++k) {
        c[k * ic] = T(0);
    }
}

} // namespace

void vsmul(const float* a, vDSP_Stride ia, const float* scalar, float* c, vDSP_Stride ic, vDSP_Length n) {
    Scale(a, ia, *scalar, c, ic, n);
}

void vsmulD(const double* a, vDSP_Stride ia, const double* scalar, double* c, vDSP_Stride ic, vDSP_Length n) {
    Scale(a, ia, *scalar, c, ic, n);
}

void vclr(float* c, vDSP_Stride ic, vDSP_Length n) {
    Clear(c, ic, n);
}

void vclrD(double* c, vDSP_Stride ic, vDSP_Length n) {
    Clear(c, ic, n);
}

} // namespace Quendra::DSP::Vdsp
