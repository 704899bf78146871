// The classic effects, the reverbs, the rotary speaker and the glitch effect in ns per sample: stereo 48 kHz
// in blocks of 512 frames, float and double, each created by id through the effect registry and run from its
// default preset over a second of noise whose level swells and falls.

#include "SignalCore/EffectFramework/EffectFactory.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr int kBlock = 512;
constexpr int kRate = 48000;

template <typename T>
std::vector<T> Programme() {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<T> samples(kRate);
    for (int i = 0; i < kRate; ++i) {
        const double envelope =
            0.05 + 0.4 * (0.5 + 0.5 * std::sin(2.0 * 3.141592653589793 * 2.0 * i / kRate));
        samples[static_cast<std::size_t>(i)] = static_cast<T>(envelope * uniform(random));
    }
    return samples;
}

// setup, when given, adjusts the effect's parameters after preparation.
template <typename T>
void RunEffect(benchmark::State& state, int id, int preset = -1,
               const std::function<void(Quendra::DSP::QuendraEffectBase&)>& setup = {}) {
    auto effect = Quendra::DSP::CreateBuiltinEffect(id);
    if (!effect) {
        state.SkipWithError("effect not registered");
        return;
    }
    if (effect->NumPresets() > 0) {
        effect->SetPreset(preset >= 0 ? preset : effect->GetDefaultPreset());
    }
    tWAVEFORMATEX format = Quendra::DSP::DefaultEffectFormat();
    format.nSamplesPerSec = kRate;
    format.nChannels = 2;
    format.wBitsPerSample = sizeof(T) == 8 ? 64 : 32;
    effect->SetNeedsCook();
    effect->SetMaximumFramesPerBuffer(kBlock);
    effect->CheckCookProperties(&format, true);
    effect->SetChannelCount(2);
    if (setup) {
        setup(*effect);
    }
    const std::vector<T> source = Programme<T>();
    std::vector<T> left(kBlock), right(kBlock);
    Quendra::DSP::ProcessFlags flags;
    flags.isPlaying = true;
    std::size_t position = 0;
    for (auto _ : state) {
        std::copy(source.begin() + static_cast<long>(position),
                  source.begin() + static_cast<long>(position) + kBlock, left.begin());
        std::copy(source.begin() + static_cast<long>(position),
                  source.begin() + static_cast<long>(position) + kBlock, right.begin());
        T* channels[2] = {left.data(), right.data()};
        effect->ProcessNoninterleaved(reinterpret_cast<double**>(channels), kBlock, &format, flags);
        benchmark::DoNotOptimize(left.data());
        position = (position + kBlock) % (source.size() - kBlock);
    }
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBlock) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ReverbFloat(benchmark::State& state) {
    RunEffect<float>(state, 1000);
}
BENCHMARK(BM_ReverbFloat);
void BM_ReverbDouble(benchmark::State& state) {
    RunEffect<double>(state, 1000);
}
BENCHMARK(BM_ReverbDouble);
void BM_DiffuserFloat(benchmark::State& state) {
    RunEffect<float>(state, 1018);
}
BENCHMARK(BM_DiffuserFloat);
void BM_DiffuserDouble(benchmark::State& state) {
    RunEffect<double>(state, 1018);
}
BENCHMARK(BM_DiffuserDouble);
void BM_ChorusFloat(benchmark::State& state) {
    RunEffect<float>(state, 1001);
}
BENCHMARK(BM_ChorusFloat);
void BM_ChorusDouble(benchmark::State& state) {
    RunEffect<double>(state, 1001);
}
BENCHMARK(BM_ChorusDouble);
void BM_EchoFloat(benchmark::State& state) {
    RunEffect<float>(state, 1003);
}
BENCHMARK(BM_EchoFloat);
void BM_EchoDouble(benchmark::State& state) {
    RunEffect<double>(state, 1003);
}
BENCHMARK(BM_EchoDouble);
void BM_PhaserFloat(benchmark::State& state) {
    RunEffect<float>(state, 1007);
}
BENCHMARK(BM_PhaserFloat);
void BM_PhaserDouble(benchmark::State& state) {
    RunEffect<double>(state, 1007);
}
BENCHMARK(BM_PhaserDouble);
void BM_LoFiVinylFloat(benchmark::State& state) {
    RunEffect<float>(state, 1011);
}
BENCHMARK(BM_LoFiVinylFloat);
void BM_LoFiVinylDouble(benchmark::State& state) {
    RunEffect<double>(state, 1011);
}
BENCHMARK(BM_LoFiVinylDouble);
// "Tube Distortion" at 1x, then "Rage Oversampled Distorsion" at 8x.
void BM_TubeFloat(benchmark::State& state) {
    RunEffect<float>(state, 1006);
}
BENCHMARK(BM_TubeFloat);
void BM_TubeDouble(benchmark::State& state) {
    RunEffect<double>(state, 1006);
}
BENCHMARK(BM_TubeDouble);
void BM_Tube8xFloat(benchmark::State& state) {
    RunEffect<float>(state, 1006, 23);
}
BENCHMARK(BM_Tube8xFloat);
void BM_Tube8xDouble(benchmark::State& state) {
    RunEffect<double>(state, 1006, 23);
}
BENCHMARK(BM_Tube8xDouble);
void BM_AutoFilterFloat(benchmark::State& state) {
    RunEffect<float>(state, 1013);
}
BENCHMARK(BM_AutoFilterFloat);
void BM_AutoFilterDouble(benchmark::State& state) {
    RunEffect<double>(state, 1013);
}
BENCHMARK(BM_AutoFilterDouble);
void BM_OscilloscopeFloat(benchmark::State& state) {
    RunEffect<float>(state, 1020);
}
BENCHMARK(BM_OscilloscopeFloat);

// The rotary speaker per cabinet, fast rotors, the default drive. Calf's
// Rotary Speaker is measured beside it by hand through the LV2 peer host.
void BM_RotarySpeakerFloat(benchmark::State& state) {
    RunEffect<float>(state, 1021, -1, [&state](Quendra::DSP::QuendraEffectBase& effect) {
        effect.SetParam(4, static_cast<float>(state.range(0)) / 3.0f, false);
        effect.SetParam(1, 1.0f, false);
    });
}
BENCHMARK(BM_RotarySpeakerFloat)->DenseRange(0, 3)->ArgName("cabinet");

// "Glitch" with every pad on (Freeze looping over the rest of the chain),
// the transport playing, played as plain effects.
template <typename T>
void GlitchEveryPad(benchmark::State& state) {
    RunEffect<T>(state, 1023, -1, [](Quendra::DSP::QuendraEffectBase& effect) {
        effect.SetParam(56, 0.0f, false);
        for (int q : {5, 7, 9, 12, 16, 20, 30, 25, 42, 33, 46, 50}) {
            effect.SetParam(q, 1.0f, false);
        }
    });
}
void BM_GlitchEveryPadFloat(benchmark::State& state) {
    GlitchEveryPad<float>(state);
}
BENCHMARK(BM_GlitchEveryPadFloat);
void BM_GlitchEveryPadDouble(benchmark::State& state) {
    GlitchEveryPad<double>(state);
}
BENCHMARK(BM_GlitchEveryPadDouble);

} // namespace
