#pragma once

// The EQ's breadcrumbs for the crash reporter. The crash reporter lives
// above libSignalCore; the application installs its log call here at
// start-up. Until then breadcrumbs are dropped.

#include <functional>
#include <string>

namespace Quendra::DSP {

// Receives one finished line "Thread <id>: <message>". May allocate.
using BreadcrumbSink = std::function<void(const std::string& line)>;

// Installs the sink (main thread, before effects are created); returns the previous one.
BreadcrumbSink SetBreadcrumbSink(BreadcrumbSink sink);

// Adds "Thread <id>: " and the message to the breadcrumb log; never fails
// visibly. Not for the audio thread: it formats a string.
void EqBreadcrumb(const char* message);

} // namespace Quendra::DSP
