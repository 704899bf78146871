#pragma once

namespace Quendra::Debug {

// Writes the text and a line end to the standard error stream and flushes it.
void OutputDebugString(const char* text);

// printf-style message to the debug output, followed by two empty lines.
void TraceRelease(const char* format, ...) __attribute__((format(printf, 1, 2)));

void qekOutputDebugStringInternal(const char* text);

// Aborts the process.
[[noreturn]] void DebugBreak();

} // namespace Quendra::Debug
