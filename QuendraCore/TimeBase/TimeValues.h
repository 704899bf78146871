#pragma once

// Time values of the engine: positions and lengths in sample frames at the
// song's rate, spans of them, and values that keep their own unit (samples
// or ticks). Nothing here allocates.

#include "Bedrock/FrameworkBase/FileBase.h"

#include <cstdint>
#include <limits>
#include <type_traits>

using TimeUnit = std::int64_t;

// The 16-byte saved form of a time value: the position, a zero unit word and
// four zero bytes.
struct TimeUnitSerialized {
    std::int64_t value = 0;
    std::int32_t mode = 0;
    std::int32_t reserved = 0;

    TimeUnitSerialized() = default;
    explicit TimeUnitSerialized(TimeUnit time) : value(time) {}
    TimeUnit ToTimeUnit() const { return value; }
};
static_assert(sizeof(TimeUnitSerialized) == 16);

// A span with an inclusive end (length = end - start + 1). A void span stands
// for "no restriction".
template <typename T>
struct TimeUnitSpanT {
    T start{};
    T end{};
    bool isVoid = true;

    TimeUnitSpanT() = default;
    TimeUnitSpanT(T s, T e, bool voidFlag = false) : start(s), end(e), isVoid(voidFlag) {}

    bool IsVoid() const { return isVoid; }
    void SetNotVoid() { isVoid = false; }
    void SetVoid() {
        start = T{};
        end = T{};
        isVoid = true;
    }

    // start <= t < end
    bool Includes(const T& t) const { return start <= t && t < end; }
    // A span that is not void with both ends negative includes everything.
    bool Includes(const TimeUnitSpanT& other) const {
        if (!isVoid && start < T{} && end < T{}) {
            return true;
        }
        return other.start >= start && other.end < end;
    }
    bool IncludesClosed(const T& t) const { return start <= t && t <= end; }
    bool IncludesClosed(const TimeUnitSpanT& other) const { return other.start >= start && other.end <= end; }
    bool IncludesStrict(const T& t) const { return start < t && t < end; }

    bool Intersects(const TimeUnitSpanT& other) const {
        return Includes(other.start) || Includes(other.end) || other.Includes(start) || other.Includes(end);
    }
    TimeUnitSpanT Intersection(const TimeUnitSpanT& other) const {
        if (!Intersects(other)) {
            return TimeUnitSpanT();
        }
        return TimeUnitSpanT(start < other.start ? other.start : start, end < other.end ? end : other.end,
                             false);
    }

    void Shift(const T& offset) {
        start = start + offset;
        end = end + offset;
    }
    // Swaps the ends of a reversed span.
    void AssurePositive() {
        if (end < start) {
            const T keep = start;
            start = end;
            end = keep;
        }
    }

    // Frame spans only: each end that is >= 0 and not the largest value
    // becomes trunc(value * factor + 0.5); a void span is returned unchanged.
    TimeUnitSpanT ScaledBy(double factor) const {
        static_assert(std::is_integral_v<T>, "only frame spans scale");
        TimeUnitSpanT result = *this;
        if (isVoid) {
            return result;
        }
        auto scale = [factor](T v) {
            if (v < 0 || v == std::numeric_limits<T>::max()) {
                return v;
            }
            const double scaled = static_cast<double>(v) * factor + 0.5;
            // Saturate rather than overflow on absurd factors.
            if (!(scaled < 9.2e18)) {
                return std::numeric_limits<T>::max() - 1;
            }
            return static_cast<T>(scaled < 0 ? 0 : scaled);
        };
        result.start = scale(start);
        result.end = scale(end);
        return result;
    }

    bool operator==(const TimeUnitSpanT& o) const {
        return start == o.start && end == o.end && isVoid == o.isVoid;
    }
    bool operator!=(const TimeUnitSpanT& o) const { return !(*this == o); }
};

using TimeUnitSpan = TimeUnitSpanT<TimeUnit>;

class MBT;
class tempo_map;

// A time value that keeps its unit: mode 0 sample frames, mode 1 ticks.
// Conversions go through the current song's tempo map.
class TimeUnitMulti {
public:
    enum Mode : std::int32_t { Samples = 0, Ticks = 1 };

    static const TimeUnitMulti MaxTime;
    static const TimeUnitMulti Invalid;

    TimeUnitMulti() = default;
    TimeUnitMulti(std::int32_t mode, std::int64_t value)
        : value_(value), mode_(mode == Ticks ? Ticks : Samples) {}

    std::int32_t GetMode() const { return mode_; }
    std::int64_t GetValue() const { return value_; }
    void SetValue(std::int64_t value) { value_ = value; }
    bool IsValid() const { return value_ >= 0; }

    TimeUnit ToSamples() const;
    TimeUnit ToSamples(tempo_map& map) const;
    std::int64_t ToTicks() const;
    std::int64_t ToTicks(tempo_map& map) const;
    MBT ToMBT() const;
    // Stores a sample position converted into this value's own mode.
    void SetFromSamples(TimeUnit samples);
    // Converts the stored position into `mode` without moving it.
    void SwitchMode(std::int32_t mode);

    void Serialize(BrixFiles::CFileBase& file) const;
    // Throws QuendraException on a short read or an unknown unit.
    void DeSerialize(BrixFiles::CFileBase& file);

    // Values of the same mode compare directly; mixed modes compare in samples.
    bool operator<(const TimeUnitMulti& o) const;
    bool operator<=(const TimeUnitMulti& o) const { return !(o < *this); }
    bool operator>(const TimeUnitMulti& o) const { return o < *this; }
    bool operator>=(const TimeUnitMulti& o) const { return !(*this < o); }
    bool operator==(const TimeUnitMulti& o) const;
    bool operator!=(const TimeUnitMulti& o) const { return !(*this == o); }
    // The sum and difference take the left value's mode.
    TimeUnitMulti operator+(const TimeUnitMulti& o) const;
    TimeUnitMulti operator-(const TimeUnitMulti& o) const;

private:
    std::int64_t ValueInMode(std::int32_t mode) const;

    std::int64_t value_ = 0;
    std::int32_t mode_ = Samples;
};

using TimeUnitSpanMulti = TimeUnitSpanT<TimeUnitMulti>;

// Makes time values in a chosen unit (a view's unit mode).
class TimeUnitFactory {
public:
    TimeUnitFactory() = default;
    explicit TimeUnitFactory(std::int32_t mode) : mode_(mode) {}
    std::int32_t GetMode() const { return mode_; }
    void SetMode(std::int32_t mode) { mode_ = mode; }
    // The sample position `samples` as a value in the factory's unit.
    TimeUnitMulti GetUnit(TimeUnit samples) const;

private:
    std::int32_t mode_ = TimeUnitMulti::Samples;
};

// Start then end as two int64. Reading clears the void flag and throws
// QuendraException on a short read.
void SerializeTimeUnitSpan(BrixFiles::CFileBase* file, TimeUnitSpan& span);
void DeSerializeTimeUnitSpan(BrixFiles::CFileBase* file, TimeUnitSpan& span);
