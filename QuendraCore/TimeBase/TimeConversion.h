#pragma once

// Conversions between sample frames, ticks, measure:beat:tick positions and
// milliseconds under a tempo map. Tempos count quarter notes per minute;
// a beat lasts ticks-per-quarter x 4 / denominator ticks. Ticks to samples
// rounds up and samples to ticks rounds down, both exactly (128-bit
// intermediates), so a tick survives the round trip through samples and a
// sample maps into the tick that contains it. Nothing here allocates once
// the map's cache is fresh (see tempo_map).

#include "QuendraCore/TimeBase/TempoMap.h"
#include "QuendraCore/TimeBase/TimeValues.h"

#include <cstdint>

// The engine's current sample rate and MIDI resolution, read through these
// pointers at each use. They point at process-wide defaults until the engine
// points them elsewhere; while they do, the engine properties answer when
// installed, else 44100 and 960.
extern std::int32_t* currentGlobalSamplingFrequency;
extern std::int32_t* global_Ticks_per_quarter;

namespace Quendra::TimeConversion {

// A source that GetTempoMap() asks first (tests, tools). Without one the
// engine properties' map is used, and without that a process-wide default
// map (4/4, 120 BPM).
class TempoMapSource {
public:
    virtual ~TempoMapSource() = default;
    virtual tempo_map& GetTempoMap() = 0;
};
// Installs `source` (nullptr restores the default map). Not owned.
void SetTempoMapSource(TempoMapSource* source);

// The current song's tempo map; never null.
tempo_map& GetTempoMap();

std::int32_t SampleRate();
std::int32_t TicksPerQuarter();

std::int64_t mbt_to_ticks(const MBT& position, tempo_map& map);
MBT ticks_to_mbt(std::int64_t ticks, tempo_map& map);
void ticks_to_mbt(std::int64_t ticks, tempo_map& map, MBT& out);

// The flag is accepted for callers' sake and has no effect.
std::int64_t mbt_to_samples(const MBT& position, tempo_map& map, bool unused = false);
std::int64_t mbt_to_samples(const MBT& position, std::int32_t sampleRate, tempo_map& map,
                            bool unused = false);
std::int64_t mbt_to_samples(const MBT& position);

MBT samples_to_mbt(std::int64_t samples, tempo_map& map);
MBT samples_to_mbt(std::int64_t samples);
MBT samples_to_mbt(std::int64_t samples, std::int32_t sampleRate, tempo_map& map);
// Also gives the measure status at the position and, when asked, iterators
// to the tempo change and the meter change in force (end() when none).
MBT samples_to_mbt(std::int64_t samples, _measure_status& status, std::int32_t sampleRate,
                   tempo_map::iterator* tempoChange, tempo_map::iterator* meterChange, tempo_map& map);

void mbt_to_measurestatus(_measure_status& status, const MBT& position, tempo_map& map);

std::int64_t samples_to_ticks(std::int64_t samples, tempo_map& map);
std::int64_t samples_to_ticks(std::int64_t samples, std::int32_t sampleRate, tempo_map& map);
std::int64_t ticks_to_samples(std::int64_t ticks, tempo_map& map);
std::int64_t ticks_to_samples(std::int64_t ticks, std::int32_t sampleRate, tempo_map& map);

// The length of one beat in ticks at the measure of `position`.
std::int32_t tick_at_mbt(const MBT& position, tempo_map& map);

// Millisecond conversions at the engine's rate, under the current map.
std::int64_t ms_to_ticks(std::int64_t ms);
std::int64_t ms_to_samples(std::int64_t ms);
void ms_to_mbt(std::int64_t ms, MBT& out);
std::int64_t samples_to_ms(std::int64_t samples);
double samples_to_ms_double(std::int64_t samples);

// Ticks from `from` to `to` (negative when `to` is earlier).
std::int64_t delta_ticks(const MBT& to, const MBT& from);
double TicksToQuarterNotes(std::int64_t ticks);
// Thousandths of BPM that make one measure of num/den last `samplesPerMeasure`
// samples at the engine's rate; 0 below one sample.
std::int32_t CalculateBPMFromSamples(std::int64_t samplesPerMeasure, std::int32_t numerator,
                                     std::int32_t denominator);

} // namespace Quendra::TimeConversion

// Tempo (thousandths of BPM) and meter in force at a sample position of the
// current map; any pointer may be null. Returns the denominator.
std::int32_t bpm_n_tempo_at_sample(std::int64_t sample, std::int32_t* tempo, std::int32_t* numerator,
                                   std::int32_t* denominator, std::int32_t sampleRate);
// Writes the tempo (and, when given, the meter) of the changes in force at a
// sample position of the current map, in place.
void do_set_bpm_n_tempo_at_sample(std::int64_t sample, std::int32_t tempo, std::int32_t* numerator,
                                  std::int32_t* denominator, std::int32_t sampleRate);
// Tempo in force at a position of the current map.
std::int32_t bpm1000_at_mbt(const MBT& position);
// Tempo in force at a position; writes the denominator and numerator in
// force (4 and 4 when the map holds no meter); either pointer may be null.
std::int32_t tempo_at_mbt(const MBT& position, std::int32_t* denominator, std::int32_t* numerator);
// ticks = trunc(ticks x (1 / speed)); a speed that is not above 0 changes nothing.
void AdjustPositionInTicksWithSpeed(long long& ticks, float speed);
