// The FFT wrapper's real transform beside FFTW's real-to-complex transform
// called directly (planned with FFTW_MEASURE) and KISS FFT's, single
// precision, at 64, 1024 and 8192 points.

#include "SignalCore/EffectFramework/VectorDsp.h"
#include "bench/PeerNoise.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <kiss_fftr.h>

#include <complex>
#include <random>
#include <vector>

using namespace Quendra::DSP::Vdsp;

namespace {

using QuendraBench::Noise;

void RealFftOurs(benchmark::State& state) {
    const auto log2n = static_cast<vDSP_Length>(state.range(0));
    const std::size_t n = std::size_t{1} << log2n;
    FFTSetup setup = create_fftsetup(log2n, kFFTRadix2);
    float* data = fftwf_alloc_real(n);
    const std::vector<float> noise = Noise(n);
    std::copy(noise.begin(), noise.end(), data);
    DSPSplitComplex split{data, data + n / 2};
    for (auto _ : state) {
        fft_zrip(setup, &split, 1, log2n, kFFTDirection_Forward);
        benchmark::DoNotOptimize(data);
        benchmark::ClobberMemory();
    }
    fftwf_free(data);
    destroy_fftsetup(setup);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

void RealFftFftw(benchmark::State& state) {
    const int n = 1 << state.range(0);
    float* in = fftwf_alloc_real(static_cast<std::size_t>(n));
    fftwf_complex* out = fftwf_alloc_complex(static_cast<std::size_t>(n / 2 + 1));
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
    const std::vector<float> noise = Noise(static_cast<std::size_t>(n));
    std::copy(noise.begin(), noise.end(), in);
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(out);
    fftwf_free(in);
    state.SetItemsProcessed(state.iterations() * n);
}

void RealFftKiss(benchmark::State& state) {
    const int n = 1 << state.range(0);
    kiss_fftr_cfg cfg = kiss_fftr_alloc(n, 0, nullptr, nullptr);
    const std::vector<float> input = Noise(static_cast<std::size_t>(n));
    std::vector<kiss_fft_cpx> output(static_cast<std::size_t>(n / 2 + 1));
    for (auto _ : state) {
        kiss_fftr(cfg, input.data(), output.data());
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    kiss_fftr_free(cfg);
    state.SetItemsProcessed(state.iterations() * n);
}

} // namespace

BENCHMARK(RealFftOurs)->Name("RealFft/ours")->Arg(6)->Arg(10)->Arg(13);
BENCHMARK(RealFftFftw)->Name("RealFft/fftw")->Arg(6)->Arg(10)->Arg(13);
BENCHMARK(RealFftKiss)->Name("RealFft/kissfft")->Arg(6)->Arg(10)->Arg(13);
