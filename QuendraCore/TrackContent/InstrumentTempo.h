#pragma once

// Tempo and meter of the calling thread's song, by index and by time, in the
// form instrument hosts expect (tempo changes and meter changes counted
// separately).

#include <cstdint>

namespace IMfxMeterMap {
// 0 for a denominator of 1, 1 for 2, 2 for 4, 3 for 8, 4 for 16, 5 for 32.
enum EBeatValue : std::int32_t { Beat1 = 0, Beat2 = 1, Beat4 = 2, Beat8 = 3, Beat16 = 4, Beat32 = 5 };
} // namespace IMfxMeterMap

// 0 and the change's tick and tempo (hundredths of BPM); 1 when there is no
// such tempo change.
std::int32_t DoGetTempoAt(int index, std::int64_t* ticks, std::int32_t* bpm100);
// 0 and the change's measure, numerator and beat value (left alone for an
// unusual denominator); 1 when there is no such meter change.
std::int32_t DoGetMeterAt(int index, std::int32_t* measure, std::int32_t* numerator, std::int32_t* beatValue);
std::int32_t DoGetTempoIndexForTime(std::int64_t ticks);
std::int32_t DoGetMeterIndexForTime(std::int64_t ticks);
