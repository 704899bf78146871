#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"
#include "QuendraCore/TimeBase/TimeConversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

using namespace Quendra::TimeConversion;

// Points the engine's rate at a value for the life of the scope.
class RateScope {
public:
    explicit RateScope(std::int32_t rate) : saved_(currentGlobalSamplingFrequency), rate_(rate) {
        currentGlobalSamplingFrequency = &rate_;
    }
    ~RateScope() { currentGlobalSamplingFrequency = saved_; }

private:
    std::int32_t* saved_;
    std::int32_t rate_;
};

class MapSource : public TempoMapSource {
public:
    explicit MapSource(tempo_map& map) : map_(map) { SetTempoMapSource(this); }
    ~MapSource() override { SetTempoMapSource(nullptr); }
    tempo_map& GetTempoMap() override { return map_; }

private:
    tempo_map& map_;
};

// A map with `count` changes: meters every few measures, tempos in between.
tempo_map BusyMap(int count, unsigned seed) {
    std::mt19937 rng(seed);
    tempo_map map;
    map.SetDefaults();
    const int dens[] = {2, 4, 8, 16};
    std::int32_t measure = 1;
    for (int i = 0; i < count; ++i) {
        measure += 1 + static_cast<std::int32_t>(rng() % 3);
        if (i % 3 == 0) {
            map.push_back(TempoChange::MakeMeter(MBT(measure, 1, 0),
                                                 1 + static_cast<std::int32_t>(rng() % 11), dens[rng() % 4]));
        } else {
            map.push_back(TempoChange::MakeTempo(MBT(measure, 1 + static_cast<std::int32_t>(rng() % 2),
                                                     static_cast<std::int32_t>(rng() % 200)),
                                                 30000 + static_cast<std::int32_t>(rng() % 270000)));
        }
    }
    map.sanity_check();
    return map;
}

TEST(MBT, CompareAndText) {
    EXPECT_TRUE(MBT(1, 2, 3) <= MBT(1, 2, 3));
    EXPECT_TRUE(MBT(1, 4, 900) <= MBT(2, 1, 0));
    EXPECT_FALSE(MBT(2, 1, 1) <= MBT(2, 1, 0));
    EXPECT_EQ(MBT(12, 3, 7).ToString(), "12:3:007");
    EXPECT_EQ(MBT(1, 1, 1234).ToString(), "1:1:234");
}

TEST(MBT, ArithmeticGoesThroughTicks) {
    GetTempoMap().SetDefaults();
    EXPECT_EQ(MBT(1, 1, 0) + MBT(1, 2, 0), MBT(1, 2, 0));
    EXPECT_EQ(MBT(1, 4, 0) + MBT(1, 2, 0), MBT(2, 1, 0));
    EXPECT_EQ(MBT(3, 1, 0) - MBT(2, 4, 480), MBT(1, 1, 480));
    EXPECT_EQ(MBT(2, 1, 0).ToTicks(), 3840);
    EXPECT_EQ(delta_ticks(MBT(1, 1, 0), MBT(2, 1, 0)), -3840);
}

TEST(TempoChange, LayoutOrderAndText) {
    TempoChange tempo = TempoChange::MakeTempo(MBT(2, 1, 0), 98765);
    TempoChange meter = TempoChange::MakeMeter(MBT(2, 1, 0), 3, 4);
    EXPECT_TRUE(meter < tempo);
    EXPECT_FALSE(tempo < meter);
    EXPECT_TRUE(tempo < TempoChange::MakeMeter(MBT(2, 1, 1), 3, 4));
    EXPECT_EQ(tempo.bpm_stringa(), "98.77");
    EXPECT_EQ(TempoChange::MakeTempo(MBT(), 120000).bpm_stringa(), "120.00");
    std::int32_t words[8];
    std::memcpy(words, &tempo, sizeof words);
    const std::int32_t expected[8] = {0, 2, 1, 0, 98765, 0, 4, 4};
    EXPECT_EQ(0, std::memcmp(words, expected, sizeof words));
}

TEST(TempoMap, DefaultsAreMeterThenTempoAtStart) {
    tempo_map map;
    map.push_back(TempoChange::MakeTempo(MBT(5, 1, 0), 1000));
    map.SetDefaults();
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map[0], TempoChange::MakeMeter(MBT(1, 1, 0), 4, 4));
    EXPECT_EQ(map[1], TempoChange::MakeTempo(MBT(1, 1, 0), 120000));
}

TEST(TempoMap, SanityCheckRepairs) {
    tempo_map map;
    map.push_back(TempoChange::MakeTempo(MBT(3, 1, 0), 90000));
    map.push_back(TempoChange::MakeMeter(MBT(2, 3, 10), 0, 5));  // mid-measure, bad figures
    map.push_back(TempoChange::MakeTempo(MBT(3, 1, 0), 100000)); // newer entry at the same place
    map.push_back(TempoChange::MakeTempo(MBT(4, 1, 0), 0));      // not a tempo
    map.push_back(TempoChange::MakeTempo(MBT(0, 1, 0), 70000));  // before the start
    map.sanity_check();
    const tempo_map::value_type expected[] = {
        TempoChange::MakeMeter(MBT(1, 1, 0), 4, 4),
        TempoChange::MakeTempo(MBT(1, 1, 0), 70000),
        TempoChange::MakeMeter(MBT(2, 1, 0), 4, 4),
        TempoChange::MakeTempo(MBT(3, 1, 0), 100000),
    };
    ASSERT_EQ(map.size(), std::size(expected));
    for (std::size_t i = 0; i < map.size(); ++i) {
        EXPECT_EQ(map[i], expected[i]) << i;
    }
}

TEST(TempoMap, MeasuresFollowMeters) {
    tempo_map map;
    map.SetDefaults();
    map.push_back(TempoChange::MakeMeter(MBT(3, 1, 0), 6, 8));
    map.push_back(TempoChange::MakeMeter(MBT(5, 1, 0), 7, 16));
    map.sanity_check();
    // Two 4/4 measures of 3840, two 6/8 of 6 x 480, then 7/16 of 7 x 240.
    EXPECT_EQ(mbt_to_ticks(MBT(3, 1, 0), map), 7680);
    EXPECT_EQ(mbt_to_ticks(MBT(3, 6, 479), map), 7680 + 5 * 480 + 479);
    EXPECT_EQ(mbt_to_ticks(MBT(5, 1, 0), map), 7680 + 5760);
    EXPECT_EQ(mbt_to_ticks(MBT(6, 2, 10), map), 7680 + 5760 + 1680 + 250);
    EXPECT_EQ(ticks_to_mbt(7680 + 5760 + 1680 + 250, map), MBT(6, 2, 10));
    EXPECT_EQ(tick_at_mbt(MBT(4, 1, 0), map), 480);
    // Before the start the first meter rules.
    EXPECT_EQ(mbt_to_ticks(MBT(0, 1, 0), map), -3840);
    EXPECT_EQ(ticks_to_mbt(-1, map), MBT(0, 4, 959));
}

TEST(TempoMap, SamplesFollowTempos) {
    RateScope rate(48000);
    tempo_map map;
    map.SetDefaults();
    map.push_back(TempoChange::MakeTempo(MBT(2, 1, 0), 60000));
    map.sanity_check();
    // 120 BPM: one 4/4 measure = 2 s = 96000 samples; then a quarter lasts 1 s.
    EXPECT_EQ(mbt_to_samples(MBT(2, 1, 0), map, false), 96000);
    EXPECT_EQ(mbt_to_samples(MBT(2, 2, 0), map, false), 144000);
    EXPECT_EQ(samples_to_mbt(143999, map), MBT(2, 1, 959));
    EXPECT_EQ(samples_to_mbt(-48000, map), MBT(0, 3, 0));
    EXPECT_EQ(ticks_to_samples(0, map), 0);
    EXPECT_EQ(mbt_to_samples(MBT(1, 2, 0), 96000, map), 48000);
}

TEST(TempoMap, RoundTripsOverBusyMaps) {
    for (std::int32_t sampleRate : {44100, 48000, 96000}) {
        RateScope rate(sampleRate);
        tempo_map map = BusyMap(60, static_cast<unsigned>(sampleRate));
        std::mt19937 rng(7);
        const std::int64_t end = mbt_to_samples(MBT(200, 1, 0), map, false);
        for (int i = 0; i < 2000; ++i) {
            // Musical positions survive the trip through samples exactly.
            const MBT position = ticks_to_mbt(static_cast<std::int64_t>(rng() % 2000000), map);
            const std::int64_t samples = mbt_to_samples(position, map, false);
            ASSERT_EQ(samples_to_mbt(samples, map), position) << sampleRate << " " << position.ToString();
            // A sample maps into the tick that contains it.
            const std::int64_t s = static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(end));
            const std::int64_t t = samples_to_ticks(s, map);
            ASSERT_LE(ticks_to_samples(t, map), s);
            ASSERT_GT(ticks_to_samples(t + 1, map), s);
        }
    }
}

TEST(TempoMap, FarEndsConvertWithoutOverflow) {
    RateScope rate(192000);
    tempo_map map;
    map.SetDefaults();
    map.push_back(TempoChange::MakeTempo(MBT(1, 1, 0), 999000));
    map.sanity_check();
    const std::int64_t twelveHours = 12ll * 3600 * 192000;
    const std::int64_t ticks = samples_to_ticks(twelveHours, map);
    EXPECT_EQ(ticks, 12ll * 3600 * 999 * 960 / 60);
    EXPECT_EQ(ticks_to_samples(ticks, map), twelveHours);
    EXPECT_EQ(samples_to_ticks(-twelveHours, map), -ticks);
    EXPECT_EQ(ticks_to_samples(-ticks, map), -twelveHours);
}

TEST(TempoMap, MillisecondsUseSixtyFourBitArithmetic) {
    RateScope rate(48000);
    tempo_map map;
    map.SetDefaults();
    MapSource source(map);
    // 60 s x 48000 overflows a 32-bit product.
    EXPECT_EQ(ms_to_samples(60000), 2880000);
    EXPECT_EQ(ms_to_ticks(60000), 120 * 960);
    EXPECT_EQ(samples_to_ms(2880000), 60000);
    EXPECT_DOUBLE_EQ(samples_to_ms_double(24), 0.5);
    MBT at;
    ms_to_mbt(2500, at);
    EXPECT_EQ(at, MBT(2, 2, 0));
}

TEST(TempoMap, TempoQueriesAndEdits) {
    RateScope rate(44100);
    tempo_map map;
    map.SetDefaults();
    map.push_back(TempoChange::MakeMeter(MBT(3, 1, 0), 3, 8));
    map.push_back(TempoChange::MakeTempo(MBT(3, 1, 0), 90000));
    map.sanity_check();
    MapSource source(map);
    const std::int64_t at3 = mbt_to_samples(MBT(3, 1, 0), map, false);
    std::int32_t tempo = 0, num = 0, den = 0;
    EXPECT_EQ(bpm_n_tempo_at_sample(at3 - 1, &tempo, &num, &den, 44100), 4);
    EXPECT_EQ(tempo, 120000);
    EXPECT_EQ(bpm_n_tempo_at_sample(at3, &tempo, &num, &den, 44100), 8);
    EXPECT_EQ(tempo, 90000);
    EXPECT_EQ(num, 3);
    EXPECT_EQ(bpm1000_at_mbt(MBT(3, 2, 0)), 90000);
    EXPECT_EQ(tempo_at_mbt(MBT(2, 1, 0), &den, &num), 120000);
    EXPECT_EQ(den, 4);

    do_set_bpm_n_tempo_at_sample(at3 + 10, 150000, nullptr, nullptr, 44100);
    EXPECT_EQ(map[3].tempo, 150000);
    EXPECT_EQ(bpm1000_at_mbt(MBT(4, 1, 0)), 150000);

    EXPECT_EQ(CalculateBPMFromSamples(88200, 4, 4), 120000);
    EXPECT_EQ(CalculateBPMFromSamples(0, 4, 4), 0);
    EXPECT_DOUBLE_EQ(TicksToQuarterNotes(1440), 1.5);
    long long ticks = 1000;
    AdjustPositionInTicksWithSpeed(ticks, 2.0f);
    EXPECT_EQ(ticks, 500);
}

TEST(TempoMap, IteratorsAndMeasureStatus) {
    tempo_map map;
    map.SetDefaults();
    map.push_back(TempoChange::MakeMeter(MBT(2, 1, 0), 5, 4));
    map.sanity_check();
    _measure_status status;
    tempo_map::iterator tempoIt, meterIt;
    const MBT at =
        samples_to_mbt(mbt_to_samples(MBT(2, 5, 3), map, false), status, 44100, &tempoIt, &meterIt, map);
    EXPECT_EQ(at, MBT(2, 5, 3));
    EXPECT_EQ(status.numerator, 5);
    EXPECT_EQ(meterIt - map.begin(), 2);
    EXPECT_EQ(tempoIt - map.begin(), 1);
    mbt_to_measurestatus(status, MBT(1, 2, 0), map);
    EXPECT_EQ(status.numerator, 4);
    EXPECT_EQ(status.ticks_per_quarter, 960);
}

TEST(TempoMap, ShiftMovesChangesBySamples) {
    RateScope rate(48000);
    tempo_map map;
    map.SetDefaults();
    map.push_back(TempoChange::MakeTempo(MBT(3, 1, 0), 60000));
    map.sanity_check();
    tempo_map shifted;
    map.ShiftTempoMap(96000, shifted); // one 4/4 measure at 120 BPM later
    ASSERT_EQ(shifted.size(), 3u);
    EXPECT_EQ(shifted[2], TempoChange::MakeTempo(MBT(4, 1, 0), 60000));
    tempo_map back;
    map.ShiftTempoMap(-96000 * 3, back); // the slow tempo rules from the start
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].tempo, 60000);
}

class SongProperties : public Quendra::engine::EnginePropertiesAbstract {
public:
    tempo_map* GetTempoMap() override { return &map; }
    int GetGlobalTicksPerQuarter() override { return 480; }
    int* GetGlobalSamplingFrequencyPtr() override { return &rate; }

    tempo_map map;
    int rate = 48000;
};

TEST(TempoMap, TheEnginePropertiesSupplyMapRateAndResolution) {
    SongProperties properties;
    properties.map.SetDefaults();
    properties.map.push_back(TempoChange::MakeTempo(MBT(1, 1, 0), 60000));
    properties.map.sanity_check();
    Quendra::engine::InitEngineProperties(&properties);
    EXPECT_EQ(&GetTempoMap(), &properties.map);
    EXPECT_EQ(SampleRate(), 48000);
    EXPECT_EQ(TicksPerQuarter(), 480);
    EXPECT_EQ(mbt_to_samples(MBT(1, 2, 0)), 48000); // one quarter at 60 BPM
    EXPECT_EQ(MBT(2, 1, 0).ToTicks(), 4 * 480);
    Quendra::engine::InitEngineProperties(nullptr);
    EXPECT_NE(&GetTempoMap(), &properties.map);
    EXPECT_EQ(SampleRate(), 44100);
}

} // namespace
