#pragma once

// Process-wide services and globals of the framework base. Each is defined
// once, in libBedrock, so every library and program sees the same object.

#include <cstdint>
#include <map>
#include <pthread.h>
#include <string>

class WindowImpl;

namespace Quendra {
// When not empty, the program folder returned by the program-folder query.
extern std::string pathFolderOverride;

namespace Threading {
// The main (UI) thread, set once at start-up; 0 while not yet known.
extern pthread_t mainThreadId;
bool IsMainThread();
} // namespace Threading
} // namespace Quendra

// Set while automated tests run.
extern std::int32_t testsRunning;
// Non-zero while a stress test runs.
extern std::int32_t isDoingStressTest;

// The output device's thread workgroup (none on this platform: stays null)
// and the join token of every thread that joined it.
extern void* audioDevWorkgroup;
extern std::map<void*, void*> threadsJoinToken;

// The main program window.
extern WindowImpl* hwind;

// Drawing-scale overrides of nested painting scopes (main thread only).
// currentDip is -1 when no override is in force and the UI scale applies.
inline constexpr int kDipStackSize = 64;
extern float currentDip;
extern float dipStack[kDipStackSize];
extern std::int32_t dipStackDepth;
void PushDip(float scale);
void PopDip();

// Platform identification.
const char* GetPlatform();
const char* GetPlatformType();

// The factor the whole user interface multiplies its logical sizes by.
void SetUIScaleFactor(float scale);
float GetUIScaleFactor();

WindowImpl* DoGetMainProgramWindow();

// Assertion reporting is wired by the window layer; accepted and ignored here.
using MessageBoxAssertLink = int (*)(WindowImpl*, const char*, const char*, std::uint32_t);
void SetMessageBoxAssertLink(MessageBoxAssertLink link);

// Asset files already lie in the installed share/ folder: nothing to extract.
void CheckExtractAssetFile(const std::string& source, const std::string& destination);
