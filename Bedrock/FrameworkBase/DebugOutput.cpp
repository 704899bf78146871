#include "Bedrock/FrameworkBase/DebugOutput.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace Quendra::Debug {

void OutputDebugString(const char* text) {
    std::fputs(text ? text : "", stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void TraceRelease(const char* format, ...) {
    // Formatting errors are retried with a doubled buffer, each time from a
    // fresh copy of the arguments, and given up on at 1 MiB.
    constexpr std::size_t kInitial = 20480;
    constexpr std::size_t kLimit = 1u << 20;
    std::vector<char> buffer(kInitial);
    va_list args;
    va_start(args, format);
    for (;;) {
        va_list copy;
        va_copy(copy, args);
        const int written = std::vsnprintf(buffer.data(), buffer.size(), format ? format : "", copy);
        va_end(copy);
        if (written >= 0) {
            break;
        }
        if (buffer.size() >= kLimit) {
            buffer[0] = 0;
            break;
        }
        buffer.assign(buffer.size() * 2, 0);
    }
    va_end(args);
    OutputDebugString(buffer.data());
    OutputDebugString("\n");
}

void qekOutputDebugStringInternal(const char*) {}

void DebugBreak() {
    std::abort();
}

} // namespace Quendra::Debug
