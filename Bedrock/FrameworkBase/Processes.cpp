#include "Bedrock/FrameworkBase/Processes.h"

#include "Bedrock/FrameworkBase/Win32File.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace Quendra::FileNames {

namespace {

FILE* HandleFromProcessId(pid_t pid) {
    return reinterpret_cast<FILE*>(static_cast<std::intptr_t>(pid));
}

// One collection attempt. True when the child has ended, or is no child of
// ours any more (collected elsewhere).
bool Collect(pid_t pid, int options) {
    int status = 0;
    for (;;) {
        const pid_t result = ::waitpid(pid, &status, options);
        if (result == pid) {
            return true;
        }
        if (result < 0 && errno == EINTR) {
            continue;
        }
        return result < 0 && errno == ECHILD;
    }
}

} // namespace

pid_t ProcessIdFromHandle(FILE* handle) {
    return static_cast<pid_t>(reinterpret_cast<std::intptr_t>(handle));
}

FILE* LaunchProcess(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    if (arguments.empty()) {
        argv.push_back(const_cast<char*>(program.c_str()));
    }
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // posix_spawn reports a program that cannot be executed as a failed
    // start (and collects that child itself) instead of handing back a
    // process that exits with 127.
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return BrixFiles::InvalidHandle();
    }
    return HandleFromProcessId(pid);
}

bool WaitForProcess(FILE* handle, int timeoutMs) {
    if (!BrixFiles::IsValidHandle(handle)) {
        return false;
    }
    const pid_t pid = ProcessIdFromHandle(handle);
    if (timeoutMs == -1) {
        // Only this child is collected: the statuses of the program's other
        // children stay for whoever waits for them.
        return Collect(pid, 0);
    }
    // A steady clock, so that a change of the wall clock neither ends the
    // wait early nor prolongs it without end.
    const auto start = std::chrono::steady_clock::now();
    if (Collect(pid, WNOHANG)) {
        return true;
    }
    constexpr int kSleepsPerClockCheck = 200;
    for (int sleeps = 1;; ++sleeps) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (Collect(pid, WNOHANG)) {
            return true;
        }
        if (sleeps % kSleepsPerClockCheck == 0) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            if (elapsed.count() > timeoutMs) {
                return false;
            }
        }
    }
}

} // namespace Quendra::FileNames
