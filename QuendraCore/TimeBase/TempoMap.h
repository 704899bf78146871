#pragma once

// Musical positions and the song's tempo map. The map is a sorted vector of
// 32-byte tempo and meter changes at measure:beat:tick positions; beside the
// entries it caches each change's tick and sample position so that
// conversions cost O(log n) in the number of changes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class tempo_map;

// A musical position: measure from 1, beat from 1, tick from 0. 1:1:0 is the
// start of the song (tick 0). Streams hold it as these 12 bytes.
class MBT {
public:
    std::int32_t measure = 1;
    std::int32_t beat = 1;
    std::int32_t tick = 0;

    MBT() = default;
    MBT(std::int32_t m, std::int32_t b, std::int32_t t) : measure(m), beat(b), tick(t) {}

    // Measure, then beat, then tick.
    bool operator<=(const MBT& o) const;
    bool operator<(const MBT& o) const;
    bool operator==(const MBT& o) const { return measure == o.measure && beat == o.beat && tick == o.tick; }
    bool operator!=(const MBT& o) const { return !(*this == o); }

    // Ticks from 1:1:0 under the current song's tempo map.
    std::int64_t ToTicks() const;
    std::int64_t ToTicks(tempo_map& map) const;
    // "measure:beat:ttt", the tick (modulo 1000) zero-padded to three digits.
    std::string ToString() const;
};
static_assert(sizeof(MBT) == 12);

// The position whose tick count is the sum (difference, left minus right) of
// the two tick counts, through the current song's tempo map.
MBT operator+(const MBT& a, const MBT& b);
MBT operator-(const MBT& a, const MBT& b);

// One entry of the tempo map, 32 bytes as saved and as the scripting API
// reads it.
struct TempoChange {
    enum Kind : std::int32_t { Tempo = 0, Meter = 1 };

    std::int32_t kind = Tempo;
    MBT position;
    // Thousandths of quarter notes per minute.
    std::int32_t tempo = 120000;
    // Spare; kept and saved as it stands.
    std::int32_t reserved = 0;
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;

    static TempoChange MakeTempo(const MBT& at, std::int32_t tempo1000);
    static TempoChange MakeMeter(const MBT& at, std::int32_t numerator, std::int32_t denominator);

    bool IsTempo() const { return kind == Tempo; }
    bool IsMeter() const { return kind != Tempo; }

    // By measure, beat, tick; at equal positions a meter change sorts first.
    bool operator<(const TempoChange& o) const;
    bool operator==(const TempoChange& o) const;

    // The tempo as fixed-point text with two decimals ("120.00").
    std::string bpm_stringa() const;
};
static_assert(sizeof(TempoChange) == 32);

// The state of the measure at a position.
struct _measure_status {
    std::int32_t ticks_per_quarter = 960;
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;
    MBT position;
    // Ticks of one beat and of one measure under the meter in force.
    std::int64_t beat_ticks = 960;
    std::int64_t measure_ticks = 3840;
};

// The song's tempo map. Entries may be appended and edited like any vector;
// the cached positions follow size changes, sort(), sanity_check() and
// SetDefaults() by themselves. After editing entries in place without
// changing the count, call sanity_check() (or InvalidateCache()) before the
// next conversion. Conversions rebuild a stale cache, which allocates: the
// owner keeps the cache fresh on its own thread (sanity_check) so that
// readers on the audio thread never rebuild.
class tempo_map : public std::vector<TempoChange> {
public:
    static constexpr std::int32_t kDefaultTempo = 120000;

    tempo_map() = default;

    // Empties the map and puts 4/4 and 120 BPM at 1:1:0.
    void SetDefaults();
    // Stable sort by position, meters first at equal positions.
    void sort();
    // Restores a usable map: sorts; moves entries before 1:1:0 to it; snaps
    // meter changes to the start of their measure; repairs numerators below 1
    // and denominators that are not 1..64 and a power of two (to 4); drops
    // tempos that are not above 0; keeps the last of several entries of one
    // kind at one position; makes sure a meter and a tempo exist at 1:1:0.
    void sanity_check();
    // `out` gets this map with every change after the start moved by
    // `offset` samples (at the engine's rate); changes moved before the
    // start become the initial tempo or meter.
    void ShiftTempoMap(std::int64_t offset, tempo_map& out);
    void InvalidateCache() { cacheSize_ = kNoCache; }

    // The cached segment tables (rebuilt when stale).
    struct MeterSegment {
        std::int64_t tick;    // first tick of the segment
        std::int32_t measure; // first measure of the segment
        std::int32_t numerator;
        std::int32_t denominator;
        std::int64_t beatTicks;
        std::int64_t measureTicks;
        std::size_t entry; // index of the meter change, or npos for the default
    };
    struct TempoSegment {
        std::int64_t tick;
        std::int64_t sample;
        std::int32_t tempo;
        std::size_t entry;
    };
    const std::vector<MeterSegment>& Meters(std::int32_t ticksPerQuarter);
    const std::vector<TempoSegment>& Tempos(std::int32_t ticksPerQuarter, std::int32_t sampleRate);

private:
    static constexpr std::size_t kNoCache = static_cast<std::size_t>(-1);

    std::size_t cacheSize_ = kNoCache;
    std::int32_t cacheTpq_ = 0;
    std::int32_t cacheRate_ = 0;
    bool temposValid_ = false;
    std::vector<MeterSegment> meters_;
    std::vector<TempoSegment> tempos_;
};
