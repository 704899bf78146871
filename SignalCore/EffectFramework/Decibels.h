#pragma once

// Levels kept as whole tenths of a decibel: channel, send and part volumes,
// EQ band gains and compressor gains (60 is +6.0 dB).

#include <cmath>
#include <cstdint>

namespace Quendra::DSP {

// The level in decibels.
inline constexpr float TenthsToDb(std::int32_t tenths) {
    return static_cast<float>(tenths) / 10.0f;
}

// The integer part of db x 10, as records store an edited gain.
inline constexpr std::int32_t DbToTenths(float db) {
    return static_cast<std::int32_t>(db * 10.0f);
}

// The linear gain factor, 10 ^ (tenths / 200).
inline double TenthsToGain(double tenths) {
    return std::pow(10.0, tenths / 200.0);
}

} // namespace Quendra::DSP
