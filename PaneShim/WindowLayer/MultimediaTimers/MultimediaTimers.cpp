#include "PaneShim/WindowLayer/MultimediaTimers/MultimediaTimers.h"

#include "PaneShim/WindowLayer/MultimediaTimers/TimerThread.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

using Quendra::MultimediaTimers::TimerThread;

namespace {
// The one timer thread of the process; the thread itself starts on first need.
TimerThread& ThreadForTimers() {
    static TimerThread threadForTimers;
    return threadForTimers;
}
} // namespace

std::int64_t timeSetEvent(unsigned delay, unsigned, LPTIMECALLBACK callback, std::uint64_t user,
                          unsigned flags) {
    return static_cast<std::int64_t>(
        ThreadForTimers().Set(delay, callback, user, (flags & TIME_PERIODIC) != 0));
}

unsigned timeKillEvent(std::int64_t handle) {
    if (handle != 0) {
        ThreadForTimers().Kill(static_cast<std::uint64_t>(handle));
    }
    return TIMERR_NOERROR;
}

unsigned timeBeginPeriod(unsigned) {
    ThreadForTimers().Start();
    return TIMERR_NOERROR;
}

unsigned timeEndPeriod(unsigned) {
    return TIMERR_NOERROR;
}

unsigned timeGetDevCaps(timecaps_tag*, unsigned) {
    return TIMERR_NOERROR;
}

unsigned timeGetSystemTime(mmtime_tag* time, unsigned) {
    if (time) {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        const auto milliseconds = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                                  static_cast<std::uint64_t>(ts.tv_nsec) / 1'000'000u;
        time->u.ms = static_cast<std::uint32_t>(milliseconds);
    }
    return TIMERR_NOERROR;
}

namespace Quendra::AvThreadPriorities {
void SetIsAudioThread() {}
} // namespace Quendra::AvThreadPriorities

int SetPriorityClass(void*, unsigned) {
    return 0;
}

void* GetCurrentProcess() {
    return nullptr;
}

bool IsIos14_2() {
    return false;
}

unsigned GetFileAttributes(const char* path) {
    return path && access(path, W_OK) == 0 ? 0 : FILE_ATTRIBUTE_READONLY;
}

int SetFileAttributes(const char* path, unsigned attributes) {
    struct stat status {};
    if (!path || stat(path, &status) != 0) {
        return 0;
    }
    const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    const mode_t mode = readOnly ? (status.st_mode & ~S_IWUSR) : (status.st_mode | S_IWUSR);
    if ((mode & 07777) == (status.st_mode & 07777)) {
        return 1;
    }
    return chmod(path, mode & 07777) == 0 ? 1 : 0;
}
