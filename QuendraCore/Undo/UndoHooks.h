#pragma once

// What the undo stack, the commands and the selection use of the user
// interface services: error reporting, the log, modifier keys and the clock.
// The application installs them at start-up; each may be left empty.

#include <cstdint>
#include <functional>
#include <string>

class QuendraException;

namespace Quendra::UndoHooks {

struct Hooks {
    // Shows an error to the user; kind 3 is a failed command.
    std::function<void(QuendraException& error, int kind)> reportError;
    std::function<void(int level, const std::string& line)> log;
    std::function<bool()> isZoomKeyPressed;
    std::function<bool()> isAltPressed;
    // 100-nanosecond ticks since 1601; the system clock when empty.
    std::function<std::int64_t()> now;
};

Hooks& Get();

std::int64_t Now();
void ReportError(QuendraException& error, int kind);
void Log(int level, const std::string& line);
// A localized string with an English fallback for hosts without language
// libraries.
std::string Localized(int id, const char* fallback);

} // namespace Quendra::UndoHooks
