#pragma once

// The Win32 multimedia timer calls over the one timer thread of the process
// (TimerThread.h), and the few Win32 process and file calls that go with
// them on this platform.

#include <cstdint>

// Win32 MMTIME: only the ms member is written.
struct mmtime_tag {
    std::uint32_t wType;
    union {
        std::uint32_t ms;
        std::uint32_t sample;
        std::uint32_t cb;
        std::uint32_t ticks;
        std::uint8_t smpte[8];
        std::uint32_t songptrpos;
    } u;
};

// Win32 TIMECAPS: not written.
struct timecaps_tag {
    std::uint32_t wPeriodMin;
    std::uint32_t wPeriodMax;
};

inline constexpr unsigned TIME_ONESHOT = 0;
inline constexpr unsigned TIME_PERIODIC = 1;
inline constexpr unsigned TIMERR_NOERROR = 0;

// (identifier, message 0, user, 0, 0), on the timer thread.
using LPTIMECALLBACK = void (*)(unsigned id, unsigned message, std::uint64_t user, std::uint64_t,
                                std::uint64_t);

// A timer firing after delay ms, once or (flags bit 0) every delay ms; the
// resolution is not needed. Returns its handle, or 0 when the timer thread
// could not be started. Any thread.
std::int64_t timeSetEvent(unsigned delay, unsigned resolution, LPTIMECALLBACK callback, std::uint64_t user,
                          unsigned flags);
// Stops the timer and frees it (a one-shot timer too, after it fired); no
// new callback of it starts once this returns. 0 does nothing. Returns 0.
unsigned timeKillEvent(std::int64_t handle);
// Starts the timer thread when it is not running and waits for it. Returns 0.
unsigned timeBeginPeriod(unsigned period);
unsigned timeEndPeriod(unsigned period);
unsigned timeGetDevCaps(timecaps_tag* caps, unsigned size);
// The ms member: the system's absolute time in milliseconds, cut to 32 bits.
unsigned timeGetSystemTime(mmtime_tag* time, unsigned size);

namespace Quendra::AvThreadPriorities {
// Nothing to do on this platform: audio threads get their class from the
// audio device layer.
void SetIsAudioThread();
} // namespace Quendra::AvThreadPriorities

int SetPriorityClass(void* process, unsigned priorityClass);
void* GetCurrentProcess();
bool IsIos14_2();

inline constexpr unsigned FILE_ATTRIBUTE_READONLY = 1;
// FILE_ATTRIBUTE_READONLY when the process may not write the file (or it
// does not exist), else 0.
unsigned GetFileAttributes(const char* path);
// Read-only bit set: takes the owner's write permission away; clear: gives
// it. 1 when the permission is as asked afterwards, 0 when the file cannot
// be read or changed. Other bits are ignored.
int SetFileAttributes(const char* path, unsigned attributes);
