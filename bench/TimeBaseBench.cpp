// Time base costs: tempo-map conversions, envelope cooking and applying
// cooked gains per buffer.

#include "QuendraCore/TimeBase/CookVolEvol.h"
#include "QuendraCore/TimeBase/TimeConversion.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace Quendra::TimeConversion;

tempo_map MapWithChanges(int changes) {
    tempo_map map;
    map.SetDefaults();
    for (int i = 1; i < changes; ++i) {
        if (i % 4 == 0) {
            map.push_back(TempoChange::MakeMeter(MBT(1 + i, 1, 0), 3 + i % 5, 4));
        } else {
            map.push_back(TempoChange::MakeTempo(MBT(1 + i, 1 + i % 3, 0), 60000 + (i * 7919) % 120000));
        }
    }
    map.sanity_check();
    return map;
}

// Positions in order across the whole map, a buffer apart, as playback asks.
void BM_samples_to_mbt(benchmark::State& state) {
    tempo_map map = MapWithChanges(static_cast<int>(state.range(0)));
    const long long end =
        mbt_to_samples(MBT(static_cast<std::int32_t>(state.range(0)) + 2, 1, 0), map, false);
    const long long step = std::max(end / 4096, 512ll);
    long long position = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(samples_to_mbt(position, map));
        position += step;
        if (position > end) {
            position = 0;
        }
    }
}
BENCHMARK(BM_samples_to_mbt)->Arg(1)->Arg(100)->Arg(10000);

vol_evol Envelope(int nodes, EnveloperIntepolation mode) {
    vol_evol e;
    for (int i = 0; i < nodes; ++i) {
        e.nodes.insert_or_assign(i * 480,
                                 vol_evol_data(0.2f + 0.6f * static_cast<float>((i * 37) % 11) / 10.0f,
                                               static_cast<std::int32_t>(mode)));
    }
    return e;
}

void BM_CookTenThousandNodes(benchmark::State& state) {
    vol_evol volume = Envelope(10000, EnveloperIntepolation::log);
    vol_evol pan(true);
    Quendra::Mixing::cook_vol_evol<float> cooked;
    for (auto _ : state) {
        cooked.Cook(&volume, &pan, 1.0f, 1.0f, 0.0f, 0.0f, QuendraPanLawLinear);
        benchmark::DoNotOptimize(cooked.GetNumSteps());
    }
}
BENCHMARK(BM_CookTenThousandNodes)->Unit(benchmark::kMillisecond);

// Range 0: 0 for linear ramps, 1 for curved (logarithmic) segments.
template <typename T>
void BM_ApplyCookedGains512(benchmark::State& state) {
    const auto mode = state.range(0) == 0 ? EnveloperIntepolation::linear : EnveloperIntepolation::log;
    vol_evol volume = Envelope(2000, mode);
    Quendra::Mixing::cook_vol_evol<T> cooked;
    cooked.Cook(&volume, nullptr, T(1), T(1), T(0), T(0), QuendraPanLawLinear);
    std::vector<T> left(512, T(0.5)), right(512, T(0.5));
    long long position = 0;
    cooked.RepositionAutomation(position);
    for (auto _ : state) {
        cooked.ApplyStereo(left.data(), right.data(), 512);
        position += 512;
        if (position > 2000 * 480) {
            position = 0;
            cooked.RepositionAutomation(0);
        }
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_ApplyCookedGains512<float>)->Arg(0)->Arg(1);
BENCHMARK(BM_ApplyCookedGains512<double>)->Arg(0)->Arg(1);

} // namespace
