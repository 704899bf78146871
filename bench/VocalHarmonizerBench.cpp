// The vocal harmonizer in ns per sample (per stereo frame) with 1, 4 and
// 12 voices sounding, a sung harmonic tone at 48 kHz in blocks of 512, in
// 32-bit and 64-bit samples.

#include "SignalCore/PitchCorrection/VocalHarmonizer.h"
#include "SignalCore/PitchTime/tests/PitchTestSignals.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using Quendra::DSP::VocalHarmonizer::VocalHarmonizerEfx;
using P = Quendra::DSP::VocalHarmonizer::VocalHarmonizerParamsDefault;

constexpr int kRate = 48000;
constexpr int kBlock = 512;

template <typename T>
void Harmonizer(benchmark::State& state) {
    const int voices = static_cast<int>(state.range(0));
    VocalHarmonizerEfx h;
    h.setKey(0, 0);
    for (int v = 0; v < Quendra::DSP::VocalHarmonizer::kVoices; ++v) {
        h.setParamPlain_index(v < voices ? 0.0f : 1.0f, P::kGlobals + P::Bypass, v);
        h.setParamPlain_index(static_cast<float>(v % 8 + 1), P::kGlobals + P::Interval, v);
        h.setParamPlain_index(static_cast<float>(5 * v), P::kGlobals + P::Delay, v);
    }
    const std::vector<float> tone = PitchTest::HarmonicTone(196.0, kRate, kRate * 2, 8, 0.4);
    std::vector<T> left(tone.begin(), tone.end());
    std::vector<T> right(tone.begin(), tone.end());
    tWAVEFORMATEX format;
    format.wFormatTag = 3;
    format.nChannels = 2;
    format.nSamplesPerSec = kRate;
    format.wBitsPerSample = sizeof(T) * 8;
    Quendra::DSP::ProcessFlags flags;
    // The first block sets the processors up for the rate.
    T* first[2] = {left.data(), right.data()};
    h.ProcessNoninterleaved(reinterpret_cast<double**>(first), kBlock, &format, flags);
    std::size_t position = kBlock;
    for (auto _ : state) {
        if (position + kBlock > tone.size()) {
            position = 0;
            std::copy(tone.begin(), tone.end(), left.begin());
            std::copy(tone.begin(), tone.end(), right.begin());
        }
        T* channels[2] = {left.data() + position, right.data() + position};
        h.ProcessNoninterleaved(reinterpret_cast<double**>(channels), kBlock, &format, flags);
        benchmark::DoNotOptimize(left[position]);
        position += kBlock;
    }
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBlock * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK_TEMPLATE(Harmonizer, float)->Arg(1)->Arg(4)->Arg(12);
BENCHMARK_TEMPLATE(Harmonizer, double)->Arg(1)->Arg(4)->Arg(12);

} // namespace
