#include "Bedrock/FrameworkBase/Platform.h"

#include <cstdio>

namespace Quendra {
std::string pathFolderOverride;

namespace Threading {
pthread_t mainThreadId = 0;

bool IsMainThread() {
    return mainThreadId != 0 && pthread_equal(mainThreadId, pthread_self());
}
} // namespace Threading
} // namespace Quendra

std::int32_t testsRunning = 0;
std::int32_t isDoingStressTest = 0;
void* audioDevWorkgroup = nullptr;
std::map<void*, void*> threadsJoinToken;
WindowImpl* hwind = nullptr;

float currentDip = -1.0f;
float dipStack[kDipStackSize] = {};
std::int32_t dipStackDepth = 0;

namespace {
float uiScaleFactor = 1.0f;
}

void PushDip(float scale) {
    if (dipStackDepth >= 0 && dipStackDepth < kDipStackSize) {
        dipStack[dipStackDepth] = currentDip;
    }
    ++dipStackDepth;
    currentDip = scale;
}

void PopDip() {
    if (dipStackDepth <= 0) {
        currentDip = -1.0f;
        return;
    }
    const std::int32_t oldDepth = dipStackDepth--;
    currentDip = oldDepth <= kDipStackSize ? dipStack[oldDepth - 1] : -1.0f;
}

const char* GetPlatform() {
    return "linux";
}
const char* GetPlatformType() {
    return "desktop";
}

void SetUIScaleFactor(float scale) {
    uiScaleFactor = scale;
}
float GetUIScaleFactor() {
    return uiScaleFactor;
}

WindowImpl* DoGetMainProgramWindow() {
    return hwind;
}

void SetMessageBoxAssertLink(MessageBoxAssertLink) {}

void CheckExtractAssetFile(const std::string&, const std::string&) {}
