#include "Bedrock/FrameworkBase/DateTime.h"

#include <ctime>

namespace CorvaneNative::Utility {

DateTime DateTime::Now() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return DateTime(static_cast<std::int64_t>(now.tv_sec) * kTicksPerSecond + now.tv_nsec / 100 +
                    kUnixEpochTicks);
}

} // namespace CorvaneNative::Utility
