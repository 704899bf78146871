// Loudness metering beside libebur128 on the same mono programme, in blocks
// of 512 frames at 48 and 44.1 kHz: momentary, short-term and integrated
// loudness with the loudness range, without and with true peak (4x).

#include "SignalCore/Dynamics/LevelMeterProcessor.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr int kBlock = 512;

// Ten seconds of a sine with noise and a level that moves.
std::vector<float> Programme(int rate) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    std::vector<float> samples(static_cast<std::size_t>(rate) * 10);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double level = 0.2 + 0.15 * std::sin(2.0 * std::numbers::pi * 0.3 * t);
        samples[i] = static_cast<float>(level * std::sin(2.0 * std::numbers::pi * 440.0 * t)) + noise(random);
    }
    return samples;
}

void Ours(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const bool truePeak = state.range(1) != 0;
    Quendra::LevelMeterProcessor meter;
    meter.vu_props.requested_mode = Quendra::MeteringPeak | Quendra::MeteringLufs |
                                    Quendra::MeteringIntegrated | (truePeak ? Quendra::MeteringTruePeak : 0);
    meter.PrepareLoudness(rate);
    meter.AddViewer();
    const std::vector<float> source = Programme(rate);
    std::size_t position = 0;
    for (auto _ : state) {
        float* channels[1] = {const_cast<float*>(source.data()) + position};
        benchmark::DoNotOptimize(
            meter.process_float_samples<float>(channels, kBlock, rate, 1, 1.0f, 1.0f, false, false));
        position = (position + kBlock) % (source.size() - kBlock);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void Ebur128(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const bool truePeak = state.range(1) != 0;
    ebur128_state* meter = ebur128_init(1, static_cast<unsigned long>(rate),
                                        EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA |
                                            (truePeak ? EBUR128_MODE_TRUE_PEAK : 0));
    const std::vector<float> source = Programme(rate);
    std::size_t position = 0;
    double value = 0.0;
    for (auto _ : state) {
        ebur128_add_frames_float(meter, source.data() + position, kBlock);
        // What a meter shows each block.
        ebur128_loudness_momentary(meter, &value);
        benchmark::DoNotOptimize(value);
        position = (position + kBlock) % (source.size() - kBlock);
    }
    ebur128_destroy(&meter);
    state.SetItemsProcessed(state.iterations() * kBlock);
}

} // namespace

BENCHMARK(Ours)
    ->Name("Loudness/ours")
    ->Args({48000, 0})
    ->Args({44100, 0})
    ->Args({48000, 1})
    ->Args({44100, 1});
BENCHMARK(Ebur128)
    ->Name("Loudness/libebur128")
    ->Args({48000, 0})
    ->Args({44100, 0})
    ->Args({48000, 1})
    ->Args({44100, 1});
