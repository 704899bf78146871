#pragma once

// The value texts the dynamics effects share.

#include <cstdio>
#include <string>

namespace Quendra::DSP {

// A level in tenths of a decibel as "-12.5", or "-Inf." when silent.
inline std::wstring TenthsText(long long tenths, bool silent) {
    if (silent) {
        return L"-Inf.";
    }
    const unsigned long long magnitude = static_cast<unsigned long long>(tenths < 0 ? -tenths : tenths);
    wchar_t text[64];
    std::swprintf(text, 64, L"%s%llu.%llu", tenths < 0 ? "-" : "", magnitude / 10, magnitude % 10);
    return text;
}

} // namespace Quendra::DSP
