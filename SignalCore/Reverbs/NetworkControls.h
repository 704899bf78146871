#pragma once

// What the network reverbs (Diffuser and Shimmer) share: damping and
// output-filter frequencies, level gains in dB steps and their texts, and
// their state chunks and preset records of fixed floats.

#include "SignalCore/EffectFramework/ClassicEffectSupport.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace Quendra::DSP::NetworkControls {

inline const float kMinDampingLog = static_cast<float>(std::log(200.0));
inline const float kMaxDampingLog = static_cast<float>(std::log(20000.0));
inline const float kLpfMinLog = static_cast<float>(std::log(100.0));
inline const float kLpfMaxLog = static_cast<float>(std::log(20000.0));

// 100 Hz at 0 up to 20000 Hz at 1, exponentially.
inline float LowPassHz(float v) {
    return static_cast<float>(
        std::exp(static_cast<double>(kLpfMinLog) + static_cast<double>(kLpfMaxLog - kLpfMinLog) * v));
}
// 40 Hz at 0 up to 7000 Hz at 1.
inline float HighPassHz(float v) {
    return static_cast<float>(40.0 + 6960.0 * v);
}
// About 20000 Hz at 0, 2000 Hz at 0.5, 200 Hz at 1.
inline float DampingHz(float v) {
    return static_cast<float>(std::exp(static_cast<double>(kMinDampingLog) +
                                       static_cast<double>(kMaxDampingLog - kMinDampingLog) * (1.0 - v)));
}
// v x 66 - 60 dB; silence at -60 dB and below.
inline double LevelGain(float v) {
    const double db = static_cast<double>(v) * 66.0 - 60.0;
    return db <= -60.0 ? 0.0 : std::pow(10.0, db / 20.0);
}
// "-Inf" at -60 dB and below, else whole dB truncated toward zero.
inline std::wstring LevelText(double v) {
    wchar_t text[50] = {};
    const int d = static_cast<int>(v * 66.0 - 60.0);
    if (d <= -60) {
        std::swprintf(text, 50, L"%ls", L"-Inf");
    } else {
        std::swprintf(text, 50, L"%d dB", d);
    }
    return text;
}
// A level typed in dB as a normalised value.
inline float LevelFromDb(float db) {
    return static_cast<float>((static_cast<double>(db) + 60.0) / 66.0);
}

// A record of N floats in stored order: position p holds parameter
// storedOrder[p]. Applies each value through set(parameter, value), the
// parameters taken in applyOrder.
template <int N, typename Set>
void ApplyRecord(const float (&record)[N], const int (&storedOrder)[N], const int (&applyOrder)[N],
                 Set&& set) {
    for (int index : applyOrder) {
        for (int p = 0; p < N; ++p) {
            if (storedOrder[p] == index) {
                set(index, record[p]);
            }
        }
    }
}

// The chunk becomes exactly N little-endian floats in stored order.
template <int N, typename Get>
void WriteFloatChunk(std::vector<char>& chunk, const int (&storedOrder)[N], Get&& get) {
    chunk.assign(4 * N, 0);
    for (int p = 0; p < N; ++p) {
        Classic::PutChunkWord(chunk, 4 * static_cast<std::size_t>(p),
                              std::bit_cast<std::int32_t>(get(storedOrder[p])));
    }
}

// The first N floats of a chunk by parameter; false (and nothing read) when
// the chunk is shorter. Bytes beyond them are ignored.
template <int N>
bool ReadFloatChunk(const std::vector<char>& chunk, const int (&storedOrder)[N], float (&values)[N]) {
    if (chunk.size() < 4 * static_cast<std::size_t>(N)) {
        return false;
    }
    for (int p = 0; p < N; ++p) {
        values[storedOrder[p]] =
            std::bit_cast<float>(Classic::ChunkWord(chunk, 4 * static_cast<std::size_t>(p)));
    }
    return true;
}

} // namespace Quendra::DSP::NetworkControls
