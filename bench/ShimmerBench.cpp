// The shimmer reverb in ns per sample (each channel's sample) and per
// stereo frame: 44.1 and 48 kHz, blocks of 512 frames, float and double,
// from its default preset (two shifters, an octave and a twelfth up, half
// of the input through the shimmer path) with each pitch algorithm, and
// from "Hall" (the shimmer path off). Dragonfly's hall reverb runs the same
// material through the LV2 peer host for comparison (see the closing
// notes). Also the cost of an interval change on the editing thread, where
// the shifters' new adapters are built.

#include "SignalCore/EffectFramework/EffectFactory.h"
#include "SignalCore/Reverbs/Shimmer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kBlock = 512;

template <typename T>
std::vector<T> Programme(int rate) {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<T> samples(static_cast<std::size_t>(rate));
    for (int i = 0; i < rate; ++i) {
        const double envelope = 0.05 + 0.4 * (0.5 + 0.5 * std::sin(2.0 * 3.141592653589793 * 2.0 * i / rate));
        const double tone = std::sin(2.0 * 3.141592653589793 * 220.0 * i / rate);
        samples[static_cast<std::size_t>(i)] =
            static_cast<T>(envelope * (0.7 * tone + 0.3 * uniform(random)));
    }
    return samples;
}

std::unique_ptr<Quendra::DSP::Shimmer> Prepared(int rate, int bits, int preset, int algorithmPosition) {
    auto effect = std::make_unique<Quendra::DSP::Shimmer>();
    effect->SetPreset(preset);
    const int n = static_cast<int>(effect->Algorithms().size());
    effect->SetParam(Quendra::DSP::Shimmer::Type,
                     static_cast<float>(algorithmPosition) / static_cast<float>(n - 1), false);
    tWAVEFORMATEX format = Quendra::DSP::DefaultEffectFormat();
    format.nSamplesPerSec = static_cast<std::uint32_t>(rate);
    format.nChannels = 2;
    format.wBitsPerSample = static_cast<std::uint16_t>(bits);
    effect->SetNeedsCook();
    effect->SetMaximumFramesPerBuffer(kBlock);
    effect->CheckCookProperties(&format, true);
    effect->SetChannelCount(2);
    return effect;
}

// Arguments: sample rate, algorithm position in the Type list, preset.
template <typename T>
void Shimmer(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    auto effect = Prepared(rate, sizeof(T) == 8 ? 64 : 32, static_cast<int>(state.range(2)),
                           static_cast<int>(state.range(1)));
    tWAVEFORMATEX format = Quendra::DSP::DefaultEffectFormat();
    format.nSamplesPerSec = static_cast<std::uint32_t>(rate);
    format.nChannels = 2;
    format.wBitsPerSample = sizeof(T) == 8 ? 64 : 32;
    const std::vector<T> source = Programme<T>(rate);
    std::vector<T> left(kBlock), right(kBlock);
    Quendra::DSP::ProcessFlags flags;
    flags.isPlaying = true;
    std::size_t position = 0;
    for (auto _ : state) {
        std::copy(source.begin() + static_cast<long>(position),
                  source.begin() + static_cast<long>(position) + kBlock, left.begin());
        std::copy(left.begin(), left.end(), right.begin());
        T* channels[2] = {left.data(), right.data()};
        effect->ProcessNoninterleaved(reinterpret_cast<double**>(channels), kBlock, &format, flags);
        benchmark::DoNotOptimize(left.data());
        position = (position + kBlock) % (source.size() - kBlock);
    }
    const double frames = static_cast<double>(state.iterations()) * kBlock;
    state.counters["ns_per_frame"] =
        benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_sample"] =
        benchmark::Counter(2.0 * frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Type positions: 0 SoundTouch, 2 Rubber Band melodic, 5 PSOLA; preset 0
// "Default", 2 "Hall".
BENCHMARK(Shimmer<float>)
    ->Args({48000, 0, 0})
    ->Args({48000, 2, 0})
    ->Args({48000, 5, 0})
    ->Args({44100, 0, 0})
    ->Args({44100, 0, 2})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(Shimmer<double>)->Args({48000, 0, 0})->Args({44100, 0, 2})->Unit(benchmark::kMicrosecond);

// An interval change on the editing thread: four adapters built, set to
// their intervals and warmed, then handed over.
void IntervalChange(benchmark::State& state) {
    auto effect = Prepared(48000, 32, 0, static_cast<int>(state.range(0)));
    bool up = false;
    for (auto _ : state) {
        effect->SetParam(Quendra::DSP::Shimmer::Shift, up ? 0.8f : 0.4f, false);
        up = !up;
    }
}
BENCHMARK(IntervalChange)->Arg(0)->Arg(2)->Arg(5)->Unit(benchmark::kMillisecond);

} // namespace
