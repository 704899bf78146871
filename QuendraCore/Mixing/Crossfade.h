#pragma once

// Fades and crossfades written into gain envelopes: the crossfade settings
// of a part edge and the fade writer shared by parts and playback layers.

#include "QuendraCore/TimeBase/TimeValues.h"

#include <cstdint>

class vol_evol;

namespace Quendra {

enum CrossfadeSide : std::int32_t { CrossfadeStart = 0, CrossfadeEnd = 1 };

// Curve of a fade or crossfade: 0 none, 1 linear, 2 logarithmic, 3 smooth
// (slow start for a fade in, slow end for a fade out).
enum CrossfadeMode : std::int32_t {
    CrossfadeNone = 0,
    CrossfadeLinear = 1,
    CrossfadeLog = 2,
    CrossfadeSmooth = 3
};

struct CrossfadeData {
    std::int32_t mode = 0;
    float length = 0.0f;

    // The engine's default crossfade shape and length.
    CrossfadeData();
    CrossfadeData(std::int32_t m, float l) : mode(m), length(l) {}
    static CrossfadeData DefaultForFade();
    bool IsZero() const { return mode == 0 && length == 0.0f; }
    bool operator==(const CrossfadeData& o) const { return mode == o.mode && length == o.length; }
};
static_assert(sizeof(CrossfadeData) == 8);

struct fade_info {
    // 0 fade in, 1 fade out, 2 silence.
    enum _tipo : std::int32_t { FadeIn = 0, FadeOut = 1, Silence = 2 };
    std::int32_t kind = FadeIn;
    CrossfadeData data;
};

// The smallest gain a fade reaches; envelopes keep it in place of zero so
// that logarithmic curves stay defined.
inline constexpr float kFadeFloor = 1e-12f;

// Writes a fade of the given kind over `span` into the envelope: a fade in
// goes from the floor at the start to 1.0 at the end, a fade out the other
// way, with the curve of the fade's mode; nodes inside the span are
// replaced. Silence keeps the values just outside the span as nodes at
// start - 1 and end + 1 and writes the floor at both ends. Takes the
// envelope's lock when `lock` is set. May allocate.
void ApplyFadeCore(fade_info& fade, TimeUnitSpan span, vol_evol* envelope, int samplingFrequency, bool lock);

} // namespace Quendra
