#include "Bedrock/Realtime/tests/AllocationGuard.h"
#include "SignalCore/Analysis/QuendraFFT.h"
#include "SignalCore/EffectFramework/VectorDsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

using namespace Quendra::DSP;
using namespace Quendra::DSP::Vdsp;

namespace {

using Spectrum = std::vector<std::complex<long double>>;

// Bin k of the DFT of x (sign -1 forward), in long double.
std::complex<long double> DftBin(const std::vector<std::complex<long double>>& x, std::size_t k, int sign) {
    const std::size_t n = x.size();
    std::complex<long double> sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const long double angle = sign * 2.0L * std::numbers::pi_v<long double> *
                                  static_cast<long double>((k * i) % n) / static_cast<long double>(n);
        sum += x[i] * std::complex<long double>(std::cos(angle), std::sin(angle));
    }
    return sum;
}

// Bins to check: all for small sizes, a spread of them (with DC, Nyquist
// and both neighbours) for large ones.
std::vector<std::size_t> BinsToCheck(std::size_t half, std::mt19937& random) {
    std::vector<std::size_t> bins;
    if (half <= 512) {
        for (std::size_t k = 0; k <= half; ++k) {
            bins.push_back(k);
        }
        return bins;
    }
    bins = {0, 1, half - 1, half, half / 2};
    std::uniform_int_distribution<std::size_t> pick(0, half);
    for (int i = 0; i < 12; ++i) {
        bins.push_back(pick(random));
    }
    return bins;
}

template <typename T>
double Tolerance(int log2n) {
    const double eps = std::is_same_v<T, float> ? 1.2e-7 : 2.3e-16;
    return 8.0 * eps * log2n * std::sqrt(static_cast<double>(1 << log2n));
}

template <typename T, typename Setup, typename Split>
void CheckRealTransform(Setup setup, int log2n, std::mt19937& random,
                        void (*fft)(Setup, const Split*, vDSP_Stride, vDSP_Length, FFTDirection)) {
    const std::size_t n = std::size_t{1} << log2n;
    const std::size_t half = n / 2;
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<T> signal(n);
    std::vector<std::complex<long double>> reference(n);
    for (std::size_t i = 0; i < n; ++i) {
        signal[i] = static_cast<T>(uniform(random));
        reference[i] = signal[i];
    }
    std::vector<T> re(half), im(half);
    for (std::size_t i = 0; i < half; ++i) {
        re[i] = signal[2 * i];
        im[i] = signal[2 * i + 1];
    }
    Split split{re.data(), im.data()};
    {
        Quendra::Testing::NoAllocationScope audioThread;
        fft(setup, &split, 1, static_cast<vDSP_Length>(log2n), kFFTDirection_Forward);
    }
    const double tolerance = Tolerance<T>(log2n);
    for (std::size_t k : BinsToCheck(half, random)) {
        const std::complex<long double> expected = 2.0L * DftBin(reference, k, -1);
        if (k == 0) {
            EXPECT_NEAR(re[0], static_cast<double>(expected.real()), tolerance) << "DC, n=" << n;
        } else if (k == half) {
            EXPECT_NEAR(im[0], static_cast<double>(expected.real()), tolerance) << "Nyquist, n=" << n;
        } else {
            EXPECT_NEAR(re[k], static_cast<double>(expected.real()), tolerance) << k << " n=" << n;
            EXPECT_NEAR(im[k], static_cast<double>(expected.imag()), tolerance) << k << " n=" << n;
        }
    }
    // The inverse returns the signal times 2N.
    fft(setup, &split, 1, static_cast<vDSP_Length>(log2n), kFFTDirection_Inverse);
    for (std::size_t i = 0; i < half; i += std::max<std::size_t>(1, half / 64)) {
        EXPECT_NEAR(re[i] / (2.0 * n), signal[2 * i], tolerance / n + 1e-6) << i;
        EXPECT_NEAR(im[i] / (2.0 * n), signal[2 * i + 1], tolerance / n + 1e-6) << i;
    }
}

template <typename T, typename Setup, typename Split>
void CheckComplexTransform(Setup setup, int log2n, std::mt19937& random,
                           void (*fft)(Setup, const Split*, vDSP_Stride, vDSP_Length, FFTDirection)) {
    const std::size_t n = std::size_t{1} << log2n;
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<T> re(n), im(n);
    std::vector<std::complex<long double>> reference(n);
    for (std::size_t i = 0; i < n; ++i) {
        re[i] = static_cast<T>(uniform(random));
        im[i] = static_cast<T>(uniform(random));
        reference[i] = {re[i], im[i]};
    }
    const std::vector<T> inputRe = re, inputIm = im;
    Split split{re.data(), im.data()};
    for (int sign : {-1, +1}) {
        re = inputRe;
        im = inputIm;
        fft(setup, &split, 1, static_cast<vDSP_Length>(log2n),
            sign < 0 ? kFFTDirection_Forward : kFFTDirection_Inverse);
        const double tolerance = Tolerance<T>(log2n + 1);
        for (std::size_t k : BinsToCheck(n - 1, random)) {
            const std::complex<long double> expected = DftBin(reference, k, sign);
            EXPECT_NEAR(re[k], static_cast<double>(expected.real()), tolerance) << k << " n=" << n;
            EXPECT_NEAR(im[k], static_cast<double>(expected.imag()), tolerance) << k << " n=" << n;
        }
    }
}

} // namespace

// Every length from 2 to 2^19 (the spectrum analyser's largest) against a
// direct DFT, float and double.
TEST(VectorDsp, RealTransformsMatchTheDirectDftWithTheirPackingAndScaling) {
    std::mt19937 random(11);
    constexpr int kMaxLog2 = 19;
    FFTSetup setup = create_fftsetup(kMaxLog2, kFFTRadix2);
    FFTSetupD setupD = create_fftsetupD(kMaxLog2, kFFTRadix2);
    ASSERT_NE(setup, nullptr);
    ASSERT_NE(setupD, nullptr);
    for (int log2n = 1; log2n <= kMaxLog2; ++log2n) {
        CheckRealTransform<float>(setup, log2n, random, fft_zrip);
        CheckRealTransform<double>(setupD, log2n, random, fft_zripD);
    }
    destroy_fftsetup(setup);
    destroy_fftsetupD(setupD);
}

// The transforms run in place on the caller's memory when the imaginary
// half follows the real half (the even/odd split of one buffer), aligned or
// not, and through the set-up's scratch for any other layout: every layout
// gives the same spectrum and the same round trip.
template <typename T, typename Setup, typename Split>
void CheckLayoutsAgree(Setup setup, int log2n, std::mt19937& random,
                       void (*fft)(Setup, const Split*, vDSP_Stride, vDSP_Length, FFTDirection)) {
    const std::size_t n = std::size_t{1} << log2n;
    const std::size_t half = n / 2;
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<T> signal(n);
    for (T& v : signal) {
        v = static_cast<T>(uniform(random));
    }
    // 64-byte aligned storage with room for a one-value offset.
    std::vector<T> storage(n + 64 / sizeof(T) + 1);
    T* aligned = storage.data();
    while (reinterpret_cast<std::uintptr_t>(aligned) % 64 != 0) {
        ++aligned;
    }
    std::vector<T> separateRe(half), separateIm(half);
    const std::pair<T*, T*> layouts[] = {
        {aligned, aligned + half},
        {aligned + 1, aligned + 1 + half},
        {separateRe.data(), separateIm.data()},
    };
    std::vector<std::vector<T>> spectra;
    for (const auto& [re, im] : layouts) {
        for (std::size_t i = 0; i < half; ++i) {
            re[i] = signal[2 * i];
            im[i] = signal[2 * i + 1];
        }
        Split split{re, im};
        {
            Quendra::Testing::NoAllocationScope audioThread;
            fft(setup, &split, 1, static_cast<vDSP_Length>(log2n), kFFTDirection_Forward);
        }
        std::vector<T> spectrum(re, re + half);
        spectrum.insert(spectrum.end(), im, im + half);
        spectra.push_back(spectrum);
        {
            Quendra::Testing::NoAllocationScope audioThread;
            fft(setup, &split, 1, static_cast<vDSP_Length>(log2n), kFFTDirection_Inverse);
        }
        for (std::size_t i = 0; i < half; ++i) {
            ASSERT_NEAR(re[i] / (2.0 * n), signal[2 * i], Tolerance<T>(log2n) / n + 1e-6) << "n=" << n;
            ASSERT_NEAR(im[i] / (2.0 * n), signal[2 * i + 1], Tolerance<T>(log2n) / n + 1e-6) << "n=" << n;
        }
    }
    for (std::size_t layout = 1; layout < spectra.size(); ++layout) {
        for (std::size_t k = 0; k < n; ++k) {
            ASSERT_NEAR(spectra[layout][k], spectra[0][k], Tolerance<T>(log2n))
                << "layout " << layout << " n=" << n;
        }
    }
}

TEST(VectorDsp, EverySplitLayoutGivesTheSameTransform) {
    std::mt19937 random(13);
    FFTSetup setup = create_fftsetup(13, kFFTRadix2);
    FFTSetupD setupD = create_fftsetupD(13, kFFTRadix2);
    for (int log2n : {1, 2, 3, 5, 8, 10, 13}) {
        CheckLayoutsAgree<float>(setup, log2n, random, fft_zrip);
        CheckLayoutsAgree<double>(setupD, log2n, random, fft_zripD);
    }
    destroy_fftsetup(setup);
    destroy_fftsetupD(setupD);
}

TEST(VectorDsp, ComplexTransformsAreUnscaledDfts) {
    std::mt19937 random(12);
    FFTSetup setup = create_fftsetup(12, kFFTRadix2);
    FFTSetupD setupD = create_fftsetupD(12, kFFTRadix2);
    for (int log2n = 0; log2n <= 12; ++log2n) {
        CheckComplexTransform<float>(setup, log2n, random, fft_zip);
        CheckComplexTransform<double>(setupD, log2n, random, fft_zipD);
    }
    destroy_fftsetup(setup);
    destroy_fftsetupD(setupD);
}

TEST(VectorDsp, LengthsBeyondTheSetupAreRefused) {
    EXPECT_EQ(create_fftsetup(kMaxLog2n + 1, kFFTRadix2), nullptr);
    FFTSetup setup = create_fftsetup(4, kFFTRadix2);
    std::vector<float> re(16, 1.0f), im(16, 1.0f);
    DSPSplitComplex split{re.data(), im.data()};
    fft_zrip(setup, &split, 1, 5, kFFTDirection_Forward);
    EXPECT_EQ(re, std::vector<float>(16, 1.0f));
    destroy_fftsetup(setup);
}

TEST(VectorDsp, SplitConversionScalingAndClearing) {
    std::vector<DSPComplex> interleaved = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    std::vector<float> re(4), im(4);
    DSPSplitComplex split{re.data(), im.data()};
    ctoz(interleaved.data(), 2, &split, 1, 4);
    EXPECT_EQ(re, (std::vector<float>{1, 3, 5, 7}));
    EXPECT_EQ(im, (std::vector<float>{2, 4, 6, 8}));
    // Every other complex value, into every other split slot.
    std::vector<float> re2(4, -1), im2(4, -1);
    DSPSplitComplex sparse{re2.data(), im2.data()};
    ctoz(interleaved.data(), 4, &sparse, 2, 2);
    EXPECT_EQ(re2, (std::vector<float>{1, -1, 5, -1}));
    std::vector<DSPComplex> back(4);
    ztoc(&split, 1, back.data(), 2, 4);
    EXPECT_EQ(back[3].real, 7);
    EXPECT_EQ(back[3].imag, 8);

    std::vector<DSPDoubleComplex> interleavedD = {{1, 2}, {3, 4}};
    std::vector<double> reD(2), imD(2);
    DSPDoubleSplitComplex splitD{reD.data(), imD.data()};
    ctozD(interleavedD.data(), 2, &splitD, 1, 2);
    EXPECT_EQ(imD[1], 4);
    const double half = 0.5;
    vsmulD(reD.data(), 1, &half, reD.data(), 1, 2);
    EXPECT_EQ(reD, (std::vector<double>{0.5, 1.5}));
    const float three = 3.0f;
    vsmul(re.data(), 2, &three, re.data(), 2, 2);
    EXPECT_EQ(re, (std::vector<float>{3, 3, 15, 7}));
    vclr(im.data(), 1, 3);
    EXPECT_EQ(im, (std::vector<float>{0, 0, 0, 8}));
    vclrD(imD.data(), 1, 2);
    EXPECT_EQ(imD, (std::vector<double>{0, 0}));
}

TEST(QuendraFFT, AllocatesSetupsAndAlignedBuffers) {
    QuendraFFT fft;
    fft.Free(); // harmless on an empty record
    fft.Allocate(4096, 0);
    ASSERT_NE(fft.setup, nullptr);
    ASSERT_NE(fft.setupD, nullptr);
    EXPECT_EQ(QuendraFFT::UsableBytes(fft.buffer1), 65536);
    EXPECT_EQ(QuendraFFT::UsableBytes(fft.buffer2), 65536);
    EXPECT_EQ(QuendraFFT::UsableBytes(fft.buffer3), 32768);
    for (const double* buffer : {fft.buffer1, fft.buffer2, fft.buffer3}) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer) % 64, 0u);
    }
    // The buffers are usable to their end.
    std::fill(fft.buffer1, fft.buffer1 + 2 * 4096, 1.0);
    fft.Free();
    fft.Free();
    EXPECT_EQ(fft.buffer1, nullptr);
    EXPECT_EQ(fft.setup, nullptr);

    // A length that is not a power of two: set-ups for the power below,
    // buffers for the full size.
    fft.Allocate(5000, 0);
    EXPECT_EQ(QuendraFFT::UsableBytes(fft.buffer3), 40000);
    auto* re = reinterpret_cast<float*>(fft.buffer1);
    DSPSplitComplex split{re, re + 4096};
    std::fill(re, re + 8192, 0.0f);
    re[0] = 1.0f;
    fft_zript(fft.setup, &split, 1, nullptr, 12, kFFTDirection_Forward);
    EXPECT_FLOAT_EQ(split.realp[0], 2.0f);
    EXPECT_FLOAT_EQ(split.realp[1000], 2.0f);
    fft_zript(fft.setup, &split, 1, nullptr, 13, kFFTDirection_Forward); // beyond the set-up: no-op
    EXPECT_FLOAT_EQ(split.realp[1000], 2.0f);
    // Allocating again without Free releases the old set-ups.
    fft.Allocate(256, 0);
    EXPECT_EQ(QuendraFFT::UsableBytes(fft.buffer1), 4096);
}
