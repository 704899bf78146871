#pragma once

// The calendar time base of the delayed jobs: 100-nanosecond ticks since
// 1601-01-01 UTC.

#include <cstdint>
#include <ctime>

namespace CorvaneNative::Utility::DateTime {
inline std::int64_t Now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 10'000'000 + ts.tv_nsec / 100 + 116'444'736'000'000'000;
}
} // namespace CorvaneNative::Utility::DateTime
