#pragma once

// Channel-EQ settings for the benchmarks: bands given as a short list, and
// the filter sets of the peer equalizers (scripts/bench-eq-peers.sh gives
// the plug-ins the same frequencies and gains).

#include "SignalCore/ChannelEQ/EqData.h"

#include <vector>

namespace QuendraBench {

struct BandSpec {
    int type;
    int hz;
    int boostTenths;
    int q;
    int order = 0;
    bool dynamic = false;
};

inline builtin_effects_data EqSettings(const std::vector<BandSpec>& bands) {
    builtin_effects_data settings;
    settings.SetNumBands(static_cast<int>(bands.size()), false);
    for (std::size_t b = 0; b < bands.size(); ++b) {
        _eq_data& d = settings.bands[b];
        d.eqType = bands[b].type;
        d.eqFreq = bands[b].hz;
        d.eqBoost = bands[b].boostTenths;
        d.eqQ = bands[b].q;
        d.eqOrder = bands[b].order;
        d.eqDynamicOn = bands[b].dynamic ? 1 : 0;
        d.bypass = 0;
    }
    return settings;
}

// x42-eq: high-pass, low shelf, four peaks, high shelf, low-pass (Q code
// 116 is about an octave, 79 a Butterworth pass filter).
inline const std::vector<BandSpec> kLikeX42 = {
    {HighPass, 30, 0, 79}, {LowShelf, 80, 30, 116}, {Peak, 160, 30, 116},       {Peak, 397, -30, 116},
    {Peak, 1250, 30, 116}, {Peak, 2500, -30, 116},  {HighShelf, 8000, 30, 116}, {LowPass, 16000, 0, 79}};
// ZamEQ2: low shelf, two peaks, high shelf.
inline const std::vector<BandSpec> kLikeZamEq2 = {
    {LowShelf, 250, 30, 116}, {Peak, 500, 30, 116}, {Peak, 3000, -30, 116}, {HighShelf, 8000, 30, 116}};

} // namespace QuendraBench
