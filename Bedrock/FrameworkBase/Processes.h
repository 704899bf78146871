#pragma once

// Starting child programs and waiting for them. A process is known by a
// Win32-style handle that carries its process id: null means no process,
// the invalid handle (-1) a start that failed.

#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Quendra::FileNames {

// Starts `program` with `arguments` as its whole argument vector (element 0
// is the program name; an empty vector passes the program path). The
// arguments go to the program as they are: no shell sees them. Returns the
// child's handle, or the invalid handle when it could not be started.
FILE* LaunchProcess(const std::string& program, const std::vector<std::string>& arguments);

// Waits for a child started by LaunchProcess and collects it. timeoutMs -1
// waits without limit; otherwise the process is polled about every
// millisecond and the clock looked at every 200 polls. True when the process
// has ended (or was already collected); false on time-out or for a null or
// invalid handle.
bool WaitForProcess(FILE* handle, int timeoutMs);

// The process id a handle carries (0 for null, -1 for the invalid handle).
pid_t ProcessIdFromHandle(FILE* handle);

} // namespace Quendra::FileNames
