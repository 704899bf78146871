// The DSP foundation in ns per sample: the FFT wrapper beside KISS FFT
// called directly, the sample-rate converter (with its in-band and alias
// levels as counters), and the building blocks the effects share, at 48 kHz
// in blocks of 512 frames.

#include "SignalCore/Analysis/HermiteSpline.h"
#include "SignalCore/Dynamics/RmsMeter.h"
#include "SignalCore/Dynamics/TruePeakOversampler.h"
#include "SignalCore/EffectFramework/CombSVF.h"
#include "SignalCore/EffectFramework/SampleAccurateAutomation.h"
#include "SignalCore/EffectFramework/VectorDsp.h"
#include "SignalCore/PitchTime/STFT.h"
#include "SignalCore/PitchTime/SamplingFrequencyConverter.h"
#include "SignalCore/Reverbs/ModulatedDelay.h"
#include "SignalCore/Reverbs/ReverbDelayLine.h"

#include <array>
#include <benchmark/benchmark.h>
#include <kiss_fftr.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

using namespace Quendra::DSP;
using namespace Quendra::DSP::Vdsp;

namespace {

constexpr int kBlock = 512;
constexpr int kRate = 48000;

// Reports the time per processed sample: the counter's value is in ns
// (the library prints an "s" after every inverted rate).
void PerSample(benchmark::State& state, std::int64_t samplesPerIteration) {
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations() * samplesPerIteration) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <typename T>
std::vector<T> Noise(std::size_t n) {
    std::mt19937 random(1);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<T> values(n);
    for (T& v : values) {
        v = static_cast<T>(uniform(random));
    }
    return values;
}

void BM_RealFftFloat(benchmark::State& state) {
    const int log2n = static_cast<int>(state.range(0));
    const std::size_t n = std::size_t{1} << log2n;
    FFTSetup setup = create_fftsetup(static_cast<vDSP_Length>(log2n), kFFTRadix2);
    std::vector<float> data = Noise<float>(n);
    DSPSplitComplex split{data.data(), data.data() + n / 2};
    for (auto _ : state) {
        fft_zrip(setup, &split, 1, static_cast<vDSP_Length>(log2n), kFFTDirection_Forward);
        benchmark::DoNotOptimize(data.data());
    }
    destroy_fftsetup(setup);
    PerSample(state, static_cast<std::int64_t>(n));
}

void BM_RealFftDouble(benchmark::State& state) {
    const int log2n = static_cast<int>(state.range(0));
    const std::size_t n = std::size_t{1} << log2n;
    FFTSetupD setup = create_fftsetupD(static_cast<vDSP_Length>(log2n), kFFTRadix2);
    std::vector<double> data = Noise<double>(n);
    DSPDoubleSplitComplex split{data.data(), data.data() + n / 2};
    for (auto _ : state) {
        fft_zripD(setup, &split, 1, static_cast<vDSP_Length>(log2n), kFFTDirection_Forward);
        benchmark::DoNotOptimize(data.data());
    }
    destroy_fftsetupD(setup);
    PerSample(state, static_cast<std::int64_t>(n));
}

// KISS FFT's own real transform, for comparison with the wrapper's packing.
void BM_KissFftrDirect(benchmark::State& state) {
    const int n = 1 << state.range(0);
    kiss_fftr_cfg cfg = kiss_fftr_alloc(n, 0, nullptr, nullptr);
    std::vector<float> input = Noise<float>(static_cast<std::size_t>(n));
    std::vector<kiss_fft_cpx> output(static_cast<std::size_t>(n / 2 + 1));
    for (auto _ : state) {
        kiss_fftr(cfg, input.data(), output.data());
        benchmark::DoNotOptimize(output.data());
    }
    kiss_fftr_free(cfg);
    PerSample(state, n);
}

BENCHMARK(BM_RealFftFloat)->DenseRange(6, 13);
BENCHMARK(BM_RealFftDouble)->DenseRange(6, 13);
BENCHMARK(BM_KissFftrDirect)->DenseRange(6, 13);

// Mono conversion in blocks of 512 input frames; range(0) is the source
// rate, range(1) the target rate, range(2) 0 for float and 1 for double.
void BM_SampleRateConverter(benchmark::State& state) {
    const int from = static_cast<int>(state.range(0));
    const int to = static_cast<int>(state.range(1));
    const bool doubles = state.range(2) != 0;
    SamplingFrequencyConverter converter;
    converter.InitConversion(from, to);
    converter.Init(1);
    std::vector<double> inD = Noise<double>(kBlock);
    std::vector<float> inF = Noise<float>(kBlock);
    std::vector<double> out(kBlock * 2 + 64);
    const int capacity = static_cast<int>(out.size());
    auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
    for (auto _ : state) {
        if (doubles) {
            benchmark::DoNotOptimize(
                converter.sfreq_conversion_core_block<tipo_doublebit, tipo_doublebit_outd>(
                    kBlock, reinterpret_cast<const std::uint8_t*>(inD.data()), capacity, bytes, 1, 8, 8,
                    nullptr));
        } else {
            benchmark::DoNotOptimize(converter.sfreq_conversion_core_block<tipo_floatbit, tipo_floatbit_outd>(
                kBlock, reinterpret_cast<const std::uint8_t*>(inF.data()), capacity, bytes, 1, 4, 4,
                nullptr));
        }
    }
    PerSample(state, kBlock);
}

BENCHMARK(BM_SampleRateConverter)
    ->Args({44100, 48000, 0})
    ->Args({44100, 48000, 1})
    ->Args({48000, 44100, 0})
    ->Args({48000, 44100, 1});

// Quality of 48 to 44.1 kHz, measured the way the soxr/libsamplerate peer
// does: a 0.5 amplitude tone (-9 dB RMS) in, the RMS level of the output
// (skipping 0.1 s at each end) in dB.
double OutputLevelDb(double frequency) {
    SamplingFrequencyConverter converter;
    converter.InitConversion(48000, 44100);
    converter.Init(1);
    const int n = 48000 * 2;
    std::vector<float> in(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        in[static_cast<std::size_t>(i)] =
            static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * frequency * i / 48000.0));
    }
    std::vector<float> out(static_cast<std::size_t>(n));
    auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
    int written = converter.sfreq_conversion_core_block<tipo_floatbit, tipo_floatbit_outd>(
        n, reinterpret_cast<const std::uint8_t*>(in.data()), n, bytes, 1, 4, 4, nullptr);
    written += converter.Flush<tipo_floatbit_outd>(n - written, bytes + written * 4, 1, 4, nullptr);
    double sum = 0.0;
    int count = 0;
    for (int i = 4410; i < written - 4410; ++i) {
        sum += static_cast<double>(out[static_cast<std::size_t>(i)]) * out[static_cast<std::size_t>(i)];
        ++count;
    }
    return 10.0 * std::log10(sum / count + 1e-30);
}

void BM_SampleRateConverterQuality(benchmark::State& state) {
    for (auto _ : state) {
        state.counters["dB_1000Hz"] = OutputLevelDb(1000.0);
        state.counters["dB_20000Hz"] = OutputLevelDb(20000.0);
        state.counters["dB_23000Hz"] = OutputLevelDb(23000.0);
        state.counters["dB_23500Hz"] = OutputLevelDb(23500.0);
    }
}
BENCHMARK(BM_SampleRateConverterQuality)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RmsMeter(benchmark::State& state) {
    Quendra::RmsMeter meter;
    meter.Cook(kRate, 500);
    const std::vector<float> in = Noise<float>(kBlock);
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            meter.Compute(0, in[static_cast<std::size_t>(i)]);
        }
        benchmark::DoNotOptimize(meter.output[0]);
    }
    PerSample(state, kBlock);
}
BENCHMARK(BM_RmsMeter);

void BM_TruePeak(benchmark::State& state) {
    FIROversamplerFloat oversampler;
    oversampler.Design(static_cast<int>(state.range(0)));
    const std::vector<float> in = Noise<float>(kBlock);
    for (auto _ : state) {
        float peak = 0.0f;
        for (int i = 0; i < kBlock; ++i) {
            peak = std::max(peak, oversampler.TruePeak(in[static_cast<std::size_t>(i)]));
        }
        benchmark::DoNotOptimize(peak);
    }
    PerSample(state, kBlock);
}
BENCHMARK(BM_TruePeak)->Arg(2)->Arg(4)->Arg(16);

// One automated parameter with a change every 64 samples, queried every sample.
void BM_SampleAccurateAutomation(benchmark::State& state) {
    SampleAccurateAutomation automation(4);
    std::vector<Quendra::PluginAutomation::ParamTimedChange> changes;
    for (int offset = 0; offset < kBlock; offset += 64) {
        changes.push_back({1, (offset % 128) / 128.0, offset, 64});
    }
    std::array<float, 4> values{};
    for (auto _ : state) {
        automation.FillQueue(changes);
        automation.SeedLastPoints(values);
        for (int n = 0; n < kBlock; ++n) {
            automation.UpdatePluginParametersFromQueue(n, values);
        }
        benchmark::DoNotOptimize(values.data());
    }
    PerSample(state, kBlock);
}
BENCHMARK(BM_SampleAccurateAutomation);

// The auto filter's per-sample filter, cutoff moving every sample.
void BM_CombSvf(benchmark::State& state) {
    SVF<double> filter;
    filter.SetSampleRate(kRate);
    const std::vector<double> in = Noise<double>(kBlock);
    const int a = static_cast<int>(state.range(0));
    for (auto _ : state) {
        double sum = 0.0;
        for (int i = 0; i < kBlock; ++i) {
            sum += filter.Compute(0, a, 1.0, 6.0, 500.0 + i, in[static_cast<std::size_t>(i)]).lowPass;
        }
        benchmark::DoNotOptimize(sum);
    }
    PerSample(state, kBlock);
}
BENCHMARK(BM_CombSvf)->Arg(0)->Arg(7);

template <typename T>
void BM_ModulatedComb(benchmark::State& state) {
    ModDelay<T> delay;
    delay.init(40.0f, kRate);
    delay.centerDelayTime = 20.0f;
    delay.depth = 5.0f;
    delay.feedbackGain = 0.5f;
    delay.SetRate(0.7f);
    std::vector<T> block = Noise<T>(kBlock);
    for (auto _ : state) {
        delay.processAudio(block.data(), kBlock);
        benchmark::DoNotOptimize(block.data());
    }
    PerSample(state, kBlock);
}
BENCHMARK(BM_ModulatedComb<float>);
BENCHMARK(BM_ModulatedComb<double>);

// The reverb's early reflections: one write and 19 interpolated reads a sample.
void BM_ReverbTaps(benchmark::State& state) {
    DelayLineMultipleReaders<float> line(9600);
    line.SetReaderCount(19);
    line.readIdxType = DelayLinePrivate::ReadIdxType::Float;
    const std::vector<float> in = Noise<float>(kBlock);
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < kBlock; ++i) {
            line.Write(in[static_cast<std::size_t>(i)]);
            for (std::size_t tap = 0; tap < 19; ++tap) {
                line.SetReaderForDelay(tap, 100.5f + 400.0f * static_cast<float>(tap));
                sum += line.Read(tap);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    PerSample(state, kBlock);
}
BENCHMARK(BM_ReverbTaps);

// Tempo detection's analysis: frames of 1024, hop 128, over one second.
void BM_Stft(benchmark::State& state) {
    STFT stft(22050, 1024, 128);
    const std::vector<float> signal = Noise<float>(22050);
    for (auto _ : state) {
        stft.Compute(signal.data(), static_cast<int>(signal.size()));
        benchmark::DoNotOptimize(stft.result.re.data());
    }
    PerSample(state, static_cast<std::int64_t>(signal.size()));
}
BENCHMARK(BM_Stft);

void BM_DenoiserEqCurve(benchmark::State& state) {
    DenoiserPrivate::WienerEq eq;
    eq.init(2048, 6);
    Spline::HermiteSpline<float, float> spline;
    const float frequencies[6] = {22, 88, 349, 1388, 5526, 22000};
    const float gains[6] = {1, 2, 1, 3, 1, 2};
    for (auto _ : state) {
        eq.Rebuild(spline, 6, 44100.0, 4096, frequencies, gains, 0.5f);
        benchmark::DoNotOptimize(eq.curve.data());
    }
    PerSample(state, 2048);
}
BENCHMARK(BM_DenoiserEqCurve);

} // namespace
