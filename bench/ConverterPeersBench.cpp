// The sample-rate converter beside libsoxr called directly (very high and
// quick settings) and libsamplerate's best sinc: mono float, blocks of 512
// input frames, 48 to 44.1 kHz and back. Ours also reports its quality the
// way the peers are measured: a 0.5 amplitude tone in, the output's RMS level
// (0.1 s skipped at each end) relative to the input's, in dB.

#include "SignalCore/PitchTime/SamplingFrequencyConverter.h"
#include "bench/PeerNoise.h"

#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr int kBlock = 512;

using QuendraBench::Noise;

// Room for one block's output and the bursts in which filters deliver.
std::size_t OutputRoom(int from, int to) {
    return static_cast<std::size_t>(kBlock) * static_cast<std::size_t>(to) / static_cast<std::size_t>(from) +
           SamplingFrequencyConverter::kBurstRoom;
}

double RmsDb(const float* x, std::size_t n) {
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += static_cast<double>(x[i]) * x[i];
    }
    return 10.0 * std::log10(sum / static_cast<double>(n) + 1e-30);
}

// Output level of a two-second tone through our converter, relative to the
// input level, in dB.
double OursLevelDb(int from, int to, double frequency) {
    SamplingFrequencyConverter converter;
    converter.InitConversion(from, to);
    converter.Init(1);
    const int n = from * 2;
    std::vector<float> in(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        in[static_cast<std::size_t>(i)] =
            static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * frequency * i / from));
    }
    const int room = n * 2 + SamplingFrequencyConverter::kBurstRoom;
    std::vector<float> out(static_cast<std::size_t>(room));
    auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
    int written = 0;
    for (int i = 0; i < n; i += kBlock) {
        written += converter.sfreq_conversion_core_block<tipo_floatbit, tipo_floatbit_outd>(
            std::min(kBlock, n - i), reinterpret_cast<const std::uint8_t*>(in.data() + i), room - written,
            bytes + written * 4, 1, 4, 4, nullptr);
    }
    written += converter.Flush<tipo_floatbit_outd>(room - written, bytes + written * 4, 1, 4, nullptr);
    const std::size_t skip = static_cast<std::size_t>(to / 10);
    return RmsDb(out.data() + skip, static_cast<std::size_t>(written) - 2 * skip) -
           RmsDb(in.data(), static_cast<std::size_t>(n));
}

void ResampleOurs(benchmark::State& state) {
    const int from = static_cast<int>(state.range(0));
    const int to = static_cast<int>(state.range(1));
    SamplingFrequencyConverter converter;
    converter.InitConversion(from, to);
    converter.Init(1);
    const std::vector<float> in = Noise(kBlock);
    std::vector<float> out(OutputRoom(from, to));
    for (auto _ : state) {
        benchmark::DoNotOptimize(converter.sfreq_conversion_core_block<tipo_floatbit, tipo_floatbit_outd>(
            kBlock, reinterpret_cast<const std::uint8_t*>(in.data()), static_cast<int>(out.size()),
            reinterpret_cast<std::uint8_t*>(out.data()), 1, 4, 4, nullptr));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["pass_1k_dB"] = OursLevelDb(from, to, 1000.0);
    state.counters["pass_20k_dB"] = OursLevelDb(from, to, 20000.0);
    if (to < from) {
        state.counters["alias_23k_dB"] = OursLevelDb(from, to, 23000.0);
    }
}

void ResampleSoxr(benchmark::State& state, unsigned long recipe) {
    const double from = static_cast<double>(state.range(0));
    const double to = static_cast<double>(state.range(1));
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(recipe, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_t resampler = soxr_create(from, to, 1, nullptr, &io, &quality, &runtime);
    const std::vector<float> in = Noise(kBlock);
    std::vector<float> out(OutputRoom(static_cast<int>(from), static_cast<int>(to)));
    for (auto _ : state) {
        std::size_t produced = 0;
        soxr_process(resampler, in.data(), kBlock, nullptr, out.data(), out.size(), &produced);
        benchmark::DoNotOptimize(produced);
        benchmark::ClobberMemory();
    }
    soxr_delete(resampler);
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void ResampleSoxrVhq(benchmark::State& state) {
    ResampleSoxr(state, SOXR_VHQ);
}
void ResampleSoxrQuick(benchmark::State& state) {
    ResampleSoxr(state, SOXR_QQ);
}

void ResampleLibsamplerate(benchmark::State& state) {
    const double from = static_cast<double>(state.range(0));
    const double to = static_cast<double>(state.range(1));
    int error = 0;
    SRC_STATE* converter = src_new(SRC_SINC_BEST_QUALITY, 1, &error);
    const std::vector<float> in = Noise(kBlock);
    std::vector<float> out(OutputRoom(static_cast<int>(from), static_cast<int>(to)));
    SRC_DATA data{};
    data.src_ratio = to / from;
    for (auto _ : state) {
        data.data_in = in.data();
        data.input_frames = kBlock;
        data.data_out = out.data();
        data.output_frames = static_cast<long>(out.size());
        data.end_of_input = 0;
        src_process(converter, &data);
        benchmark::DoNotOptimize(data.output_frames_gen);
        benchmark::ClobberMemory();
    }
    src_delete(converter);
    state.SetItemsProcessed(state.iterations() * kBlock);
}

} // namespace

BENCHMARK(ResampleOurs)->Name("Resample/ours")->Args({48000, 44100})->Args({44100, 48000});
BENCHMARK(ResampleSoxrVhq)->Name("Resample/soxr_vhq")->Args({48000, 44100})->Args({44100, 48000});
BENCHMARK(ResampleSoxrQuick)->Name("Resample/soxr_quick")->Args({48000, 44100})->Args({44100, 48000});
BENCHMARK(ResampleLibsamplerate)->Name("Resample/libsamplerate")->Args({48000, 44100})->Args({44100, 48000});
