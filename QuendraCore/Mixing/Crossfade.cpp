#include "QuendraCore/Mixing/Crossfade.h"

#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"
#include "QuendraCore/TimeBase/Envelope.h"

#include <mutex>

namespace Quendra {

CrossfadeData::CrossfadeData() {
    if (auto* properties = engine::GetEngineProperties()) {
        mode = properties->IsDefaultCrossfadeModeLog();
        length = properties->GetDefaultCrossfadeLength();
    }
}

CrossfadeData CrossfadeData::DefaultForFade() {
    return CrossfadeData();
}

namespace {

std::int32_t CurveFor(std::int32_t mode, std::int32_t kind) {
    switch (mode) {
    case CrossfadeLog:
        return static_cast<std::int32_t>(EnveloperIntepolation::log);
    case CrossfadeSmooth:
        return static_cast<std::int32_t>(kind == fade_info::FadeIn ? EnveloperIntepolation::slowStart
                                                                   : EnveloperIntepolation::slowEnd);
    default:
        return static_cast<std::int32_t>(EnveloperIntepolation::linear);
    }
}

void EraseBetween(vol_evol& envelope, int start, int end) {
    auto first = envelope.nodes.lower_bound(start);
    auto last = first;
    while (last != envelope.nodes.end() && last->first <= end) {
        ++last;
    }
    envelope.nodes.erase(first, last);
}

void WriteFade(const fade_info& fade, const TimeUnitSpan& span, vol_evol& envelope) {
    const int start = vol_evol::ClampTime(span.start);
    const int end = vol_evol::ClampTime(span.end);
    if (fade.kind == fade_info::Silence) {
        const float before = envelope.empty() ? 1.0f : envelope.Valore_offline(start - 1);
        const float after = envelope.empty() ? 1.0f : envelope.Valore_offline(end + 1);
        EraseBetween(envelope, start, end);
        const auto linear = static_cast<std::int32_t>(EnveloperIntepolation::linear);
        envelope[start - 1] = vol_evol_data(before, linear);
        envelope[start] = vol_evol_data(kFadeFloor, linear);
        envelope[end] = vol_evol_data(kFadeFloor, linear);
        envelope[end + 1] = vol_evol_data(after, linear);
        return;
    }
    // What plays before the fade keeps its level up to the fade.
    const bool hasEarlier = !envelope.empty() && envelope.nodes.begin()->first < start;
    const float before = hasEarlier ? envelope.Valore_offline(start - 1) : 1.0f;
    EraseBetween(envelope, start, end);
    if (hasEarlier) {
        envelope[start - 1] = vol_evol_data(before, static_cast<std::int32_t>(EnveloperIntepolation::linear));
    }
    const std::int32_t curve = CurveFor(fade.data.mode, fade.kind);
    const bool fadingIn = fade.kind == fade_info::FadeIn;
    envelope[start] = vol_evol_data(fadingIn ? kFadeFloor : 1.0f, curve);
    envelope[end] = vol_evol_data(fadingIn ? 1.0f : kFadeFloor, curve);
}

} // namespace

void ApplyFadeCore(fade_info& fade, TimeUnitSpan span, vol_evol* envelope, int samplingFrequency, bool lock) {
    if (envelope == nullptr || span.end < span.start) {
        return;
    }
    if (lock) {
        std::lock_guard<std::recursive_mutex> guard(envelope->GetLock());
        WriteFade(fade, span, *envelope);
    } else {
        WriteFade(fade, span, *envelope);
    }
}

} // namespace Quendra
