#include "QuendraCore/TimeBase/TimeConversion.h"

#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

std::int32_t defaultSamplingFrequency = 44100;
std::int32_t defaultTicksPerQuarter = 960;

constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);

std::int64_t FloorDiv(__int128 a, __int128 b) {
    __int128 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return static_cast<std::int64_t>(q);
}

std::int64_t CeilDiv(__int128 a, __int128 b) {
    return -FloorDiv(-a, b);
}

std::int64_t Saturate(__int128 v) {
    if (v > std::numeric_limits<std::int64_t>::max()) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (v < std::numeric_limits<std::int64_t>::min()) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(v);
}

std::int32_t SaturateInt(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

Quendra::TimeConversion::TempoMapSource* tempoMapSource = nullptr;

tempo_map& DefaultTempoMap() {
    static tempo_map map = [] {
        tempo_map m;
        m.SetDefaults();
        return m;
    }();
    return map;
}

// The last segment whose key is <= value (the first one for earlier values).
template <typename Segment, typename Key>
const Segment& FindSegment(const std::vector<Segment>& segments, std::int64_t value, Key key) {
    auto it = std::upper_bound(segments.begin(), segments.end(), value,
                               [&key](std::int64_t v, const Segment& s) { return v < key(s); });
    return it == segments.begin() ? segments.front() : *(it - 1);
}

const tempo_map::MeterSegment& MeterAtTick(tempo_map& map, std::int64_t ticks) {
    return FindSegment(map.Meters(Quendra::TimeConversion::TicksPerQuarter()), ticks,
                       [](const tempo_map::MeterSegment& s) { return s.tick; });
}

const tempo_map::MeterSegment& MeterAtMeasure(tempo_map& map, std::int32_t measure) {
    return FindSegment(map.Meters(Quendra::TimeConversion::TicksPerQuarter()), measure,
                       [](const tempo_map::MeterSegment& s) { return static_cast<std::int64_t>(s.measure); });
}

const tempo_map::TempoSegment& TempoAtTick(tempo_map& map, std::int64_t ticks, std::int32_t rate) {
    return FindSegment(map.Tempos(Quendra::TimeConversion::TicksPerQuarter(), rate), ticks,
                       [](const tempo_map::TempoSegment& s) { return s.tick; });
}

const tempo_map::TempoSegment& TempoAtSample(tempo_map& map, std::int64_t samples, std::int32_t rate) {
    return FindSegment(map.Tempos(Quendra::TimeConversion::TicksPerQuarter(), rate), samples,
                       [](const tempo_map::TempoSegment& s) { return s.sample; });
}

// Samples per tick is rate x 60000 / (tempo x tpq); kept as that fraction.
__int128 SamplesNumerator(std::int32_t rate) {
    return static_cast<__int128>(std::max(rate, 1)) * 60000;
}
__int128 SamplesDenominator(std::int32_t tempo) {
    return static_cast<__int128>(std::max(tempo, 1)) * Quendra::TimeConversion::TicksPerQuarter();
}

void FillStatus(_measure_status& status, const tempo_map::MeterSegment& meter, const MBT& position) {
    status.ticks_per_quarter = Quendra::TimeConversion::TicksPerQuarter();
    status.numerator = meter.numerator;
    status.denominator = meter.denominator;
    status.beat_ticks = meter.beatTicks;
    status.measure_ticks = meter.measureTicks;
    status.position = position;
}

} // namespace

std::int32_t* currentGlobalSamplingFrequency = &defaultSamplingFrequency;
std::int32_t* global_Ticks_per_quarter = &defaultTicksPerQuarter;

namespace Quendra::TimeConversion {

void SetTempoMapSource(TempoMapSource* source) {
    tempoMapSource = source;
}

tempo_map& GetTempoMap() {
    if (tempoMapSource) {
        return tempoMapSource->GetTempoMap();
    }
    if (Quendra::engine::EnginePropertiesAbstract* properties = Quendra::engine::GetEngineProperties()) {
        if (tempo_map* map = properties->GetTempoMap()) {
            return *map;
        }
    }
    return DefaultTempoMap();
}

// While the pointers still point at the built-in defaults, the engine
// properties (when installed) answer.
std::int32_t SampleRate() {
    std::int32_t rate = currentGlobalSamplingFrequency ? *currentGlobalSamplingFrequency : 44100;
    if (currentGlobalSamplingFrequency == &defaultSamplingFrequency) {
        if (Quendra::engine::EnginePropertiesAbstract* properties = Quendra::engine::GetEngineProperties()) {
            rate = properties->GetGlobalSamplingFrequency();
        }
    }
    return rate > 0 ? rate : 44100;
}

std::int32_t TicksPerQuarter() {
    std::int32_t tpq = global_Ticks_per_quarter ? *global_Ticks_per_quarter : 960;
    if (global_Ticks_per_quarter == &defaultTicksPerQuarter) {
        if (Quendra::engine::EnginePropertiesAbstract* properties = Quendra::engine::GetEngineProperties()) {
            tpq = properties->GetGlobalTicksPerQuarter();
        }
    }
    return std::max<std::int32_t>(tpq, 2);
}

std::int64_t mbt_to_ticks(const MBT& position, tempo_map& map) {
    const tempo_map::MeterSegment& meter = MeterAtMeasure(map, position.measure);
    return meter.tick +
           static_cast<std::int64_t>(position.measure - static_cast<std::int64_t>(meter.measure)) *
               meter.measureTicks +
           (static_cast<std::int64_t>(position.beat) - 1) * meter.beatTicks + position.tick;
}

void ticks_to_mbt(std::int64_t ticks, tempo_map& map, MBT& out) {
    const tempo_map::MeterSegment& meter = MeterAtTick(map, ticks);
    const std::int64_t relative = ticks - meter.tick;
    const std::int64_t measures = FloorDiv(relative, meter.measureTicks);
    const std::int64_t inMeasure = relative - measures * meter.measureTicks;
    out.measure = SaturateInt(meter.measure + measures);
    out.beat = static_cast<std::int32_t>(inMeasure / meter.beatTicks + 1);
    out.tick = static_cast<std::int32_t>(inMeasure % meter.beatTicks);
}

MBT ticks_to_mbt(std::int64_t ticks, tempo_map& map) {
    MBT out;
    ticks_to_mbt(ticks, map, out);
    return out;
}

std::int64_t ticks_to_samples(std::int64_t ticks, std::int32_t rate, tempo_map& map) {
    const tempo_map::TempoSegment& seg = TempoAtTick(map, ticks, rate);
    return Saturate(seg.sample + static_cast<__int128>(
                                     CeilDiv(static_cast<__int128>(ticks - seg.tick) * SamplesNumerator(rate),
                                             SamplesDenominator(seg.tempo))));
}

std::int64_t ticks_to_samples(std::int64_t ticks, tempo_map& map) {
    return ticks_to_samples(ticks, SampleRate(), map);
}

std::int64_t samples_to_ticks(std::int64_t samples, std::int32_t rate, tempo_map& map) {
    const tempo_map::TempoSegment& seg = TempoAtSample(map, samples, rate);
    return seg.tick + FloorDiv(static_cast<__int128>(samples - seg.sample) * SamplesDenominator(seg.tempo),
                               SamplesNumerator(rate));
}

std::int64_t samples_to_ticks(std::int64_t samples, tempo_map& map) {
    return samples_to_ticks(samples, SampleRate(), map);
}

std::int64_t mbt_to_samples(const MBT& position, std::int32_t rate, tempo_map& map, bool) {
    return ticks_to_samples(mbt_to_ticks(position, map), rate, map);
}

std::int64_t mbt_to_samples(const MBT& position, tempo_map& map, bool unused) {
    return mbt_to_samples(position, SampleRate(), map, unused);
}

std::int64_t mbt_to_samples(const MBT& position) {
    return mbt_to_samples(position, GetTempoMap(), false);
}

MBT samples_to_mbt(std::int64_t samples, std::int32_t rate, tempo_map& map) {
    return ticks_to_mbt(samples_to_ticks(samples, rate, map), map);
}

MBT samples_to_mbt(std::int64_t samples, tempo_map& map) {
    return samples_to_mbt(samples, SampleRate(), map);
}

MBT samples_to_mbt(std::int64_t samples) {
    return samples_to_mbt(samples, GetTempoMap());
}

MBT samples_to_mbt(std::int64_t samples, _measure_status& status, std::int32_t rate,
                   tempo_map::iterator* tempoChange, tempo_map::iterator* meterChange, tempo_map& map) {
    const std::int64_t ticks = samples_to_ticks(samples, rate, map);
    const tempo_map::MeterSegment meter = MeterAtTick(map, ticks);
    const tempo_map::TempoSegment tempo = TempoAtSample(map, samples, rate);
    const MBT position = ticks_to_mbt(ticks, map);
    FillStatus(status, meter, position);
    if (tempoChange) {
        *tempoChange =
            tempo.entry == kNoEntry ? map.end() : map.begin() + static_cast<std::ptrdiff_t>(tempo.entry);
    }
    if (meterChange) {
        *meterChange =
            meter.entry == kNoEntry ? map.end() : map.begin() + static_cast<std::ptrdiff_t>(meter.entry);
    }
    return position;
}

void mbt_to_measurestatus(_measure_status& status, const MBT& position, tempo_map& map) {
    const tempo_map::MeterSegment& meter = MeterAtMeasure(map, position.measure);
    FillStatus(status, meter, position);
}

std::int32_t tick_at_mbt(const MBT& position, tempo_map& map) {
    return static_cast<std::int32_t>(MeterAtMeasure(map, position.measure).beatTicks);
}

std::int64_t ms_to_samples(std::int64_t ms) {
    return Saturate(static_cast<__int128>(ms) * SampleRate() / 1000);
}

// Computed in 64 bits: a 32-bit product of milliseconds and rate overflows
// after about 44.7 s at 48 kHz.
std::int64_t ms_to_ticks(std::int64_t ms) {
    return samples_to_ticks(ms_to_samples(ms), GetTempoMap());
}

void ms_to_mbt(std::int64_t ms, MBT& out) {
    out = samples_to_mbt(ms_to_samples(ms), GetTempoMap());
}

std::int64_t samples_to_ms(std::int64_t samples) {
    return Saturate(static_cast<__int128>(samples) * 1000 / SampleRate());
}

double samples_to_ms_double(std::int64_t samples) {
    return static_cast<double>(samples) * 1000.0 / static_cast<double>(SampleRate());
}

std::int64_t delta_ticks(const MBT& to, const MBT& from) {
    tempo_map& map = GetTempoMap();
    return mbt_to_ticks(to, map) - mbt_to_ticks(from, map);
}

double TicksToQuarterNotes(std::int64_t ticks) {
    return static_cast<double>(ticks) / static_cast<double>(TicksPerQuarter());
}

std::int32_t CalculateBPMFromSamples(std::int64_t samplesPerMeasure, std::int32_t numerator,
                                     std::int32_t denominator) {
    if (samplesPerMeasure < 1 || numerator < 1 || denominator < 1) {
        return 0;
    }
    // quarters per measure = num x 4 / den; bpm = quarters x 60 x rate / samples.
    const double bpm1000 = static_cast<double>(numerator) * 4.0 / denominator * 60.0 * SampleRate() * 1000.0 /
                           static_cast<double>(samplesPerMeasure);
    return static_cast<std::int32_t>(std::min(std::llround(bpm1000), static_cast<long long>(INT32_MAX)));
}

} // namespace Quendra::TimeConversion

using namespace Quendra::TimeConversion;

std::int32_t bpm_n_tempo_at_sample(std::int64_t sample, std::int32_t* tempo, std::int32_t* numerator,
                                   std::int32_t* denominator, std::int32_t sampleRate) {
    tempo_map& map = GetTempoMap();
    const tempo_map::TempoSegment& t = TempoAtSample(map, sample, sampleRate);
    const std::int32_t tempo1000 = t.tempo;
    const tempo_map::MeterSegment& m = MeterAtTick(map, samples_to_ticks(sample, sampleRate, map));
    if (tempo) {
        *tempo = tempo1000;
    }
    if (numerator) {
        *numerator = m.numerator;
    }
    if (denominator) {
        *denominator = m.denominator;
    }
    return m.denominator;
}

void do_set_bpm_n_tempo_at_sample(std::int64_t sample, std::int32_t tempo, std::int32_t* numerator,
                                  std::int32_t* denominator, std::int32_t sampleRate) {
    tempo_map& map = GetTempoMap();
    const std::size_t tempoEntry = TempoAtSample(map, sample, sampleRate).entry;
    const std::size_t meterEntry = MeterAtTick(map, samples_to_ticks(sample, sampleRate, map)).entry;
    if (tempo > 0) {
        if (tempoEntry == kNoEntry) {
            map.push_back(TempoChange::MakeTempo(MBT(1, 1, 0), tempo));
        } else {
            map[tempoEntry].tempo = tempo;
        }
    }
    if (numerator && denominator) {
        if (meterEntry == kNoEntry) {
            map.push_back(TempoChange::MakeMeter(MBT(1, 1, 0), *numerator, *denominator));
        } else {
            map[meterEntry].numerator = *numerator;
            map[meterEntry].denominator = *denominator;
        }
    }
    map.sanity_check();
}

std::int32_t tempo_at_mbt(const MBT& position, std::int32_t* denominator, std::int32_t* numerator) {
    tempo_map& map = GetTempoMap();
    const tempo_map::MeterSegment& m = MeterAtMeasure(map, position.measure);
    if (denominator) {
        *denominator = m.denominator;
    }
    if (numerator) {
        *numerator = m.numerator;
    }
    return TempoAtTick(map, mbt_to_ticks(position, map), SampleRate()).tempo;
}

std::int32_t bpm1000_at_mbt(const MBT& position) {
    return tempo_at_mbt(position, nullptr, nullptr);
}

void AdjustPositionInTicksWithSpeed(long long& ticks, float speed) {
    if (!(speed > 0.0f)) {
        return;
    }
    // The factor stays single precision as callers expect; the product is
    // taken in double so that long positions keep every tick.
    const float factor = 1.0f / speed;
    const double scaled = static_cast<double>(ticks) * static_cast<double>(factor);
    if (scaled >= 9.2e18 || scaled <= -9.2e18) {
        ticks = scaled > 0 ? std::numeric_limits<long long>::max() : std::numeric_limits<long long>::min();
        return;
    }
    ticks = static_cast<long long>(scaled);
}
