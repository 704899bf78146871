// Dynamics and meters in ns per sample, mono 48 kHz in blocks of 512
// frames: the compressor plain, with lookahead and with true-peak detection,
// the level meter in its peak, RMS and true-peak modes, and the loudness
// meter with integration.

#include "SignalCore/Dynamics/Compressor.h"
#include "SignalCore/Dynamics/LevelMeterProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

using Quendra::DSP::Compressor;

namespace {

constexpr int kBlock = 512;
constexpr int kRate = 48000;

void PerSample(benchmark::State& state) {
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBlock) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A second of noise whose level swells and falls, so that the detector and
// the map search keep moving.
template <typename T>
std::vector<T> Programme() {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<T> samples(kRate);
    for (int i = 0; i < kRate; ++i) {
        const double envelope =
            0.05 + 0.6 * (0.5 + 0.5 * std::sin(2.0 * 3.141592653589793 * 3.0 * i / kRate));
        samples[static_cast<std::size_t>(i)] = static_cast<T>(envelope * uniform(random));
    }
    return samples;
}

void RunCompressor(benchmark::State& state, int id, int preset) {
    Compressor compressor;
    compressor.SetEffectId(id);
    compressor.SetPreset(preset);
    tWAVEFORMATEX format;
    format.nSamplesPerSec = kRate;
    format.nChannels = 1;
    format.wBitsPerSample = 32;
    compressor.CheckCookProperties(&format, true);
    const std::vector<float> source = Programme<float>();
    std::vector<float> block(kBlock);
    Quendra::DSP::ProcessFlags flags;
    std::size_t position = 0;
    for (auto _ : state) {
        std::copy(source.begin() + static_cast<long>(position),
                  source.begin() + static_cast<long>(position) + kBlock, block.begin());
        double* channels[1] = {reinterpret_cast<double*>(block.data())};
        compressor.ProcessNoninterleaved(channels, kBlock, &format, flags);
        benchmark::DoNotOptimize(block.data());
        position = (position + kBlock) % (source.size() - kBlock);
    }
    PerSample(state);
}

void BM_CompressorPlain(benchmark::State& state) {
    RunCompressor(state, 1002, 2); // "Compression"
}
BENCHMARK(BM_CompressorPlain);

void BM_CompressorLookahead(benchmark::State& state) {
    RunCompressor(state, 1002, 38); // "Lookahead Compression"
}
BENCHMARK(BM_CompressorLookahead);

void BM_CompressorTruePeak(benchmark::State& state) {
    RunCompressor(state, 1015, 4); // "Lookahead Limiter (True Peak)": 4x, order 4, peak hold
}
BENCHMARK(BM_CompressorTruePeak);

void RunMeter(benchmark::State& state, std::int32_t mode, int rate = kRate) {
    Quendra::LevelMeterProcessor meter;
    meter.vu_props.requested_mode = mode;
    meter.PrepareLoudness(rate);
    meter.AddViewer();
    const std::vector<float> source = Programme<float>();
    std::size_t position = 0;
    for (auto _ : state) {
        float* channels[1] = {const_cast<float*>(source.data()) + position};
        benchmark::DoNotOptimize(
            meter.process_float_samples<float>(channels, kBlock, rate, 1, 1.0f, 1.0f, false, false));
        position = (position + kBlock) % (source.size() - kBlock);
    }
    PerSample(state);
}

void BM_LevelMeterPeak(benchmark::State& state) {
    RunMeter(state, Quendra::MeteringPeak);
}
BENCHMARK(BM_LevelMeterPeak);

void BM_LevelMeterRms(benchmark::State& state) {
    RunMeter(state, Quendra::MeteringPeak | Quendra::MeteringRms);
}
BENCHMARK(BM_LevelMeterRms);

void BM_LevelMeterTruePeak(benchmark::State& state) {
    RunMeter(state, Quendra::MeteringPeak | Quendra::MeteringTruePeak);
}
BENCHMARK(BM_LevelMeterTruePeak);

void BM_LoudnessMeter(benchmark::State& state) {
    RunMeter(state, Quendra::MeteringPeak | Quendra::MeteringLufs | Quendra::MeteringIntegrated);
}
BENCHMARK(BM_LoudnessMeter);

void BM_LoudnessMeter44k(benchmark::State& state) {
    // Away from 48 kHz the K-weighting runs as two state-variable filters.
    RunMeter(state, Quendra::MeteringPeak | Quendra::MeteringLufs | Quendra::MeteringIntegrated, 44100);
}
BENCHMARK(BM_LoudnessMeter44k);

} // namespace
