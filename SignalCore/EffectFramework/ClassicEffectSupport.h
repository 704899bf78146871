#pragma once

// Pieces the classic effects share: their settings records are arrays of
// 32-bit words that the main thread writes and the audio thread reads, with
// relaxed atomic access; parameter tables built from rows; level texts in
// tenths of a decibel; rounding half away from zero.

#include "Bedrock/FrameworkBase/QuendraException.h"
#include "SignalCore/EffectFramework/QuendraEffectBase.h"
#include "SignalCore/EffectFramework/SampleAccurateAutomation.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace Quendra::DSP::Classic {

inline std::int32_t Load(const std::int32_t& word) {
    return std::atomic_ref<std::int32_t>(const_cast<std::int32_t&>(word)).load(std::memory_order_relaxed);
}
inline void Store(std::int32_t& word, std::int32_t value) {
    std::atomic_ref<std::int32_t>(word).store(value, std::memory_order_relaxed);
}

// Nearest integer, halves away from zero.
inline long long RoundAway(double x) {
    return static_cast<long long>(std::round(x));
}

// "-Inf." when silent, else an optional "-" and the tenths as "%u.%u".
inline std::wstring TenthsOrInf(long long tenths, bool silent) {
    if (silent) {
        return L"-Inf.";
    }
    const unsigned long long magnitude = static_cast<unsigned long long>(tenths < 0 ? -tenths : tenths);
    wchar_t text[64];
    std::swprintf(text, 64, L"%ls%u.%u", tenths < 0 ? L"-" : L"", static_cast<unsigned>(magnitude / 10),
                  static_cast<unsigned>(magnitude % 10));
    return text;
}

struct ParamRow {
    const wchar_t* name;
    const wchar_t* units;
    float defaultValue;
    int type = 1;
};

// A parameter table from rows: range 0..1, automatable.
inline std::vector<EffectParamInfo> MakeParamTable(std::initializer_list<ParamRow> rows) {
    std::vector<EffectParamInfo> table;
    for (const ParamRow& row : rows) {
        EffectParamInfo info;
        info.type = row.type;
        info.secondWord = 1;
        info.minimum = 0.0f;
        info.maximum = 1.0f;
        info.defaultValue = row.defaultValue;
        std::wcsncpy(info.name, row.name, 31);
        std::wcsncpy(info.units, row.units, 31);
        info.automatable = true;
        table.push_back(info);
    }
    return table;
}

// The little-endian 32-bit word at a byte offset of a chunk.
inline std::int32_t ChunkWord(const std::vector<char>& chunk, std::size_t offset) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        bits |= static_cast<std::uint32_t>(
                    static_cast<unsigned char>(chunk[offset + static_cast<std::size_t>(i)]))
                << (8 * i);
    }
    return static_cast<std::int32_t>(bits);
}
inline void PutChunkWord(std::vector<char>& chunk, std::size_t offset, std::int32_t value) {
    const std::uint32_t bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        chunk[offset + static_cast<std::size_t>(i)] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    }
}

// A parameter row with plain minimum, maximum and default and the two shape
// exponents of its normalised mapping.
struct ShapedParamRow {
    const wchar_t* name;
    const wchar_t* units;
    int type;
    float minimum, maximum, defaultValue;
    double low, high;
    bool automatable;
};

template <std::size_t N>
void FillShapedTable(const ShapedParamRow (&rows)[N], std::array<EffectParamInfo, N>& infos,
                     std::array<double, N>& low, std::array<double, N>& high,
                     std::array<float, N>& defaults) {
    for (std::size_t i = 0; i < N; ++i) {
        EffectParamInfo& info = infos[i];
        info.type = rows[i].type;
        info.secondWord = 0;
        info.minimum = rows[i].minimum;
        info.maximum = rows[i].maximum;
        info.defaultValue = rows[i].defaultValue;
        std::wcsncpy(info.name, rows[i].name, 31);
        std::wcsncpy(info.units, rows[i].units, 31);
        info.automatable = rows[i].automatable;
        low[i] = rows[i].low;
        high[i] = rows[i].high;
        defaults[i] = rows[i].defaultValue;
    }
}

// A settings record of a count and that many plain values as floats.
template <typename Get>
void WritePlainValues(std::vector<char>& chunk, int count, Get get) {
    chunk.assign(4 + 4 * static_cast<std::size_t>(count), 0);
    PutChunkWord(chunk, 0, count);
    for (int i = 0; i < count; ++i) {
        PutChunkWord(chunk, 4 + 4 * static_cast<std::size_t>(i), std::bit_cast<std::int32_t>(get(i)));
    }
}
// Reads such a record: false (nothing read) under minimum bytes; otherwise
// the count, limited to maxCount, and that many values, each handed to set.
// A value cut off by the end throws QuendraException after the ones before.
template <typename Set>
bool ReadPlainValues(const std::vector<char>& chunk, std::size_t minimum, int maxCount, Set set) {
    if (chunk.size() < minimum || chunk.size() < 4) {
        return false;
    }
    const std::int32_t count = std::min<std::int32_t>(ChunkWord(chunk, 0), maxCount);
    for (int i = 0; i < count; ++i) {
        const std::size_t at = 4 + 4 * static_cast<std::size_t>(i);
        if (at + 4 > chunk.size()) {
            throw QuendraException("Error reading data");
        }
        set(i, std::bit_cast<float>(ChunkWord(chunk, at)));
    }
    return true;
}

// The plain values of effects whose automation interpolates plain values:
// the block works on a copy, which the queue (turned from normalised into
// plain values) moves sample by sample; at the end the values the block
// moved become the current ones, the others keep any change made meanwhile.
template <int N>
struct PlainBlockValues {
    float working[N] = {};
    float start[N] = {};

    template <typename Plain>
    void Begin(const std::atomic<float> (&values)[N], SampleAccurateAutomation& automation, Plain plain) {
        for (int i = 0; i < N; ++i) {
            working[i] = start[i] = values[i].load(std::memory_order_relaxed);
        }
        if (!automation.IsQueueEmpty()) {
            automation.SeedLastPoints(working, N);
            automation.TransformQueueValues([&plain](int index, double value) {
                return index >= 0 && index < N ? plain(index, value) : 0.0;
            });
        }
    }
    void End(std::atomic<float> (&values)[N]) const {
        for (int i = 0; i < N; ++i) {
            if (working[i] != start[i]) {
                values[i].store(working[i], std::memory_order_relaxed);
            }
        }
    }
};

} // namespace Quendra::DSP::Classic
