#pragma once

// Process-wide user-interface events and window-wide repaints.

#include "Bedrock/FrameworkBase/Delegate.h"

namespace Quendra::UIServices {

struct Events {
    // Fired when displays are added, removed or rearranged.
    Vov::Delegate<> ScreenConfigurationChanged;
};

// Created on first use; lives until the process ends. Main thread only.
Events* GetEvents();

// Invalidates every window of the program, children included.
void InvalidateAllWindows();

} // namespace Quendra::UIServices
