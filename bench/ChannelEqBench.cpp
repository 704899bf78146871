// The channel EQ and the dynamic EQ in nanoseconds per sample: one band of
// each shape and order, the channel-strip EQ with the band sets of the peer
// equalizers (mono, 48 kHz, blocks of 512), and the dynamic EQ effect.
// Counter "per_sample" is the time per sample (processed frames per channel).

#include "SignalCore/ChannelEQ/BandFilterTable.h"
#include "SignalCore/ChannelEQ/MultiBandDynEq.h"
#include "SignalCore/ChannelEQ/ParEQ.h"
#include "bench/EqBandSets.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kBlock = 512;
constexpr int kRate = 48000;

template <typename T>
std::vector<T> Noise(int length) {
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 0.25);
    std::vector<T> x(static_cast<std::size_t>(length));
    for (T& v : x) {
        v = static_cast<T>(noise(random));
    }
    return x;
}

void PerSample(benchmark::State& state, int samplesPerIteration) {
    state.counters["per_sample"] = benchmark::Counter(
        samplesPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One band: shape, order, dynamics on or off.
template <typename T>
void BM_Band(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    const int order = static_cast<int>(state.range(1));
    const bool dynamic = state.range(2) != 0;
    std::unique_ptr<DynEqBase<T>> band(CreateBandFilter<T>(shape, order));
    band->setCutoffFreq(T(1000.0 / kRate));
    band->setQuality(T(1.2));
    band->setGain(T(4.5));
    band->setDynamicOn(dynamic ? T(1) : T(0));
    band->setEnvelopeGain(T(-6));
    band->setThreshold(T(-30));
    band->setAttack(T(5));
    band->setRelease(T(20));
    const std::vector<T> input = Noise<T>(kBlock);
    std::vector<T> buffer = input;
    for (auto _ : state) {
        std::copy(input.begin(), input.end(), buffer.begin());
        band->process(buffer.data(), buffer.data(), kBlock, 0);
        benchmark::DoNotOptimize(buffer.data());
    }
    PerSample(state, kBlock);
}
BENCHMARK_TEMPLATE(BM_Band, float)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}, {0, 1}});
BENCHMARK_TEMPLATE(BM_Band, double)->ArgsProduct({{2, 5}, {0, 1}, {0}});

using QuendraBench::BandSpec;

template <typename T>
void RunChannelEq(benchmark::State& state, const std::vector<BandSpec>& bands) {
    const builtin_effects_data settings = QuendraBench::EqSettings(bands);
    ParEQ eq;
    eq.Cook(true, false, &settings, &settings, kRate, sizeof(T) == 8, 1);
    const std::vector<T> input = Noise<T>(kBlock);
    std::vector<T> buffer = input;
    for (auto _ : state) {
        std::copy(input.begin(), input.end(), buffer.begin());
        eq.ProcessSingle(buffer.data(), kBlock, 1, false, 0);
        benchmark::DoNotOptimize(buffer.data());
    }
    PerSample(state, kBlock);
}

// The channel-strip EQ with n peak bands.
void BM_ChannelEq_Peaks(benchmark::State& state) {
    std::vector<BandSpec> bands;
    for (int b = 0; b < state.range(0); ++b) {
        bands.push_back({Peak, 100 + 900 * b, b % 2 ? 30 : -30, 191, 0, false});
    }
    RunChannelEq<float>(state, bands);
}
BENCHMARK(BM_ChannelEq_Peaks)->Arg(1)->Arg(3)->Arg(20);

// The default channel strip: low shelf, peak and high shelf, all boosted.
void BM_ChannelEq_Default(benchmark::State& state) {
    RunChannelEq<float>(state, {{LowShelf, 100, 30, 116, 0, false},
                                {Peak, 2500, -30, 191, 0, false},
                                {HighShelf, 6000, 30, 116, 0, false}});
}
BENCHMARK(BM_ChannelEq_Default);

// The filter sets of x42-eq and ZamEQ2 (bench_peers runs them beside the peers).
void BM_ChannelEq_LikeX42(benchmark::State& state) {
    RunChannelEq<float>(state, QuendraBench::kLikeX42);
}
BENCHMARK(BM_ChannelEq_LikeX42);

void BM_ChannelEq_LikeZamEQ2(benchmark::State& state) {
    RunChannelEq<float>(state, QuendraBench::kLikeZamEq2);
}
BENCHMARK(BM_ChannelEq_LikeZamEQ2);

// The dynamic EQ effect: n active bands, the first dynamic, mono float.
void BM_DynamicEq(benchmark::State& state) {
    using Quendra::DSP::MultiBandDynEq::MultiBandDynEq;
    std::unique_ptr<MultiBandDynEq> eq(Quendra::DSP::CreateMultiBandDynEq());
    const int bands = static_cast<int>(state.range(0));
    eq->SetNumActiveBands(bands);
    for (int b = 0; b < bands; ++b) {
        eq->SetEqTypeFromUI(b, 2);
        eq->SetFrequencyFromUI(b, 1000.0f + 500.0f * b);
        eq->SetGainFromUI(b, 0.0f);
        eq->SetBypassFromUI(b, false);
        eq->SetDynamicFromUI(b, b == 0);
        eq->SetDynamicGainFromUI(b, b == 0 ? -10.0f : 0.0f);
        eq->SetGainFromUI(b, b == 0 ? 0.0f : 3.0f);
        eq->SetThresholdFromUI(b, -30.0f);
    }
    tWAVEFORMATEX format = Quendra::DSP::DefaultEffectFormat();
    format.nChannels = 1;
    format.nSamplesPerSec = kRate;
    format.wBitsPerSample = 32;
    Quendra::DSP::ProcessFlags flags;
    const std::vector<float> input = Noise<float>(kBlock);
    std::vector<float> buffer = input;
    float* channels[1] = {buffer.data()};
    for (auto _ : state) {
        std::copy(input.begin(), input.end(), buffer.begin());
        eq->ProcessNoninterleaved(reinterpret_cast<double**>(channels), kBlock, &format, flags);
        benchmark::DoNotOptimize(buffer.data());
    }
    PerSample(state, kBlock);
}
BENCHMARK(BM_DynamicEq)->Arg(1)->Arg(4);

} // namespace
