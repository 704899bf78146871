#include "QuendraCore/TrackContent/InstrumentTempo.h"

#include "QuendraCore/TimeBase/TempoMap.h"
#include "QuendraCore/TimeBase/TimeConversion.h"

#include <vector>

namespace {

tempo_map& Map() {
    return Quendra::TimeConversion::GetTempoMap();
}

std::vector<const TempoChange*> ChangesOfKind(std::int32_t kind) {
    std::vector<const TempoChange*> changes;
    for (const TempoChange& change : Map()) {
        if ((kind == TempoChange::Tempo) == change.IsTempo()) {
            changes.push_back(&change);
        }
    }
    return changes;
}

std::int32_t IndexForTime(std::int32_t kind, std::int64_t ticks, std::int32_t emptyAnswer) {
    const std::vector<const TempoChange*> changes = ChangesOfKind(kind);
    if (changes.empty()) {
        return emptyAnswer;
    }
    const MBT at = Quendra::TimeConversion::ticks_to_mbt(ticks, Map());
    std::int32_t atOrBefore = 0;
    bool later = false;
    for (const TempoChange* change : changes) {
        if (change->position <= at) {
            ++atOrBefore;
        } else {
            later = true;
        }
    }
    return later ? std::max(0, atOrBefore - 1) : atOrBefore - 1;
}

} // namespace

std::int32_t DoGetTempoAt(int index, std::int64_t* ticks, std::int32_t* bpm100) {
    const std::vector<const TempoChange*> changes = ChangesOfKind(TempoChange::Tempo);
    if (index < 0 || index >= static_cast<int>(changes.size())) {
        return 1;
    }
    const TempoChange& change = *changes[static_cast<std::size_t>(index)];
    if (ticks != nullptr) {
        *ticks = change.position.ToTicks(Map());
    }
    if (bpm100 != nullptr) {
        *bpm100 = change.tempo / 10;
    }
    return 0;
}

std::int32_t DoGetMeterAt(int index, std::int32_t* measure, std::int32_t* numerator,
                          std::int32_t* beatValue) {
    const std::vector<const TempoChange*> changes = ChangesOfKind(TempoChange::Meter);
    if (index < 0 || index >= static_cast<int>(changes.size())) {
        return 1;
    }
    const TempoChange& change = *changes[static_cast<std::size_t>(index)];
    if (measure != nullptr) {
        *measure = change.position.measure;
    }
    if (numerator != nullptr) {
        *numerator = change.numerator;
    }
    if (beatValue != nullptr) {
        for (std::int32_t value = 0, denominator = 1; value <= 5; ++value, denominator *= 2) {
            if (change.denominator == denominator) {
                *beatValue = value;
            }
        }
    }
    return 0;
}

std::int32_t DoGetTempoIndexForTime(std::int64_t ticks) {
    return IndexForTime(TempoChange::Tempo, ticks, -1);
}

std::int32_t DoGetMeterIndexForTime(std::int64_t ticks) {
    return IndexForTime(TempoChange::Meter, ticks, 0);
}
