#pragma once

// Pieces the classic effects share: their settings records are arrays of
// 32-bit words that the main thread writes and the audio thread reads, with
// relaxed atomic access; parameter tables built from rows; level texts in
// tenths of a decibel; rounding half away from zero.

#include "SignalCore/EffectFramework/QuendraEffectBase.h"

#include <atomic>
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

} // namespace Quendra::DSP::Classic
