#pragma once

#include <compare>
#include <cstdint>

namespace CorvaneNative::Utility {

// A point in time as 100-nanosecond ticks since 1 January 1601 (UTC), the
// form stored in the trash database.
class DateTime {
public:
    static constexpr std::int64_t kTicksPerSecond = 10000000;
    static constexpr std::int64_t kTicksPerDay = 86400 * kTicksPerSecond;
    // Ticks from 1601-01-01 to the Unix epoch.
    static constexpr std::int64_t kUnixEpochTicks = 116444736000000000;

    constexpr DateTime() = default;
    constexpr explicit DateTime(std::int64_t ticks) : ticks_(ticks) {}

    // The system calendar clock.
    static DateTime Now();

    constexpr std::int64_t Ticks() const { return ticks_; }
    constexpr auto operator<=>(const DateTime&) const = default;

private:
    std::int64_t ticks_ = 0;
};

} // namespace CorvaneNative::Utility
