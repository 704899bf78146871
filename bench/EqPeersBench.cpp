// The channel-strip EQ with the filter sets of the peer equalizers, mono,
// 48 kHz, blocks of 512: "ChannelEq/ours/8" is x42-eq's set (high-pass, low
// shelf, four peaks, high shelf, low-pass), "ChannelEq/ours/4" ZamEQ2's (low
// shelf, two peaks, high shelf). The peers are LV2 plug-ins, run by an
// external host on the same settings: scripts/bench-eq-peers.sh runs both
// sides in turn and prints the ratio. Counter "ns_per_frame" is the time per
// frame.

#include "SignalCore/ChannelEQ/ParEQ.h"

#include "bench/EqBandSets.h"
#include "bench/PeerNoise.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kBlock = 512;
constexpr int kRate = 48000;

void ChannelEq(benchmark::State& state) {
    using namespace QuendraBench;
    const builtin_effects_data settings = EqSettings(state.range(0) == 8 ? kLikeX42 : kLikeZamEq2);
    ParEQ eq;
    eq.Cook(true, false, &settings, &settings, kRate, false, 1);
    // Ten seconds of noise at -12 dBFS, a block at a time like a host.
    std::vector<float> source = QuendraBench::Noise(static_cast<std::size_t>(kRate) * 10);
    for (float& v : source) {
        v *= 0.25f;
    }
    std::vector<float> block(kBlock);
    std::size_t position = 0;
    for (auto _ : state) {
        std::copy_n(source.begin() + static_cast<long>(position), kBlock, block.begin());
        eq.ProcessSingle(block.data(), kBlock, 1, false, 0);
        benchmark::DoNotOptimize(block.data());
        position = (position + kBlock) % (source.size() - kBlock);
    }
    state.counters["ns_per_frame"] = benchmark::Counter(
        kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(ChannelEq)->Name("ChannelEq/ours")->Arg(8)->Arg(4);
