#include "QuendraCore/SongModel/WindowPlacement.h"

#include "Bedrock/FrameworkBase/Platform.h"
#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"

#include <algorithm>

using namespace Quendra::WindowPlacement;

namespace Quendra::WindowPlacement {
Hooks& GetHooks() {
    static Hooks hooks;
    return hooks;
}
} // namespace Quendra::WindowPlacement

namespace {

bool Contains(const RECT& outer, const RECT& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

bool PointInRect(const RECT& rect, LONG x, LONG y) {
    return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

HWND MainWindow() {
    auto* facade = Quendra::engine::GetRefactoringFacade();
    return facade ? facade->GetMainProgramWindow() : nullptr;
}

RECT WindowScreenRect(HWND window) {
    return GetHooks().getWindowScreenRect ? GetHooks().getWindowScreenRect(window, true) : RECT{};
}

void Move(HWND window, int x, int y) {
    if (GetHooks().setWindowPos) {
        GetHooks().setWindowPos(window, nullptr, x, y, 0, 0, kNoSize | kNoZOrder);
    }
}

} // namespace

bool RectIsOutsideScreen(RECT rect, bool) {
    if (GetHooks().displays == nullptr) {
        return false;
    }
    const std::vector<RECT> displays = GetHooks().displays();
    return std::none_of(displays.begin(), displays.end(),
                        [&](const RECT& display) { return Contains(display, rect); });
}

bool CheckWindowIsNotOutsideScreen(HWND window) {
    RECT wr{};
    if (GetHooks().getWindowRect == nullptr || !GetHooks().getWindowRect(window, &wr)) {
        return false;
    }
    const double scale = GetUIScaleFactor();
    const bool tutorial = GetHooks().tutorialRunning && GetHooks().tutorialRunning();
    RECT main{};
    bool outsideMain = false;
    if (tutorial) {
        main = WindowScreenRect(MainWindow());
        outsideMain = !PointInRect(main, wr.left, wr.top) || !PointInRect(main, wr.right, wr.bottom);
    }
    const LONG width = wr.right - wr.left;
    const LONG height = wr.bottom - wr.top;
    const bool tiny = width < 10 * scale && height < 10 * scale;
    if (!RectIsOutsideScreen(wr, false) && !outsideMain && !tiny) {
        return false;
    }
    if (tutorial) {
        Move(window, (main.left + main.right) / 2 - width / 2, (main.top + main.bottom) / 2 - height / 2);
        return true;
    }
    const RECT screen = GetHooks().getFullScreenRect ? GetHooks().getFullScreenRect(true) : RECT{};
    const LONG W = screen.right - screen.left;
    const LONG H = screen.bottom - screen.top;
    const LONG x = std::max(screen.left, std::min(W - width, W / 2 - width / 2));
    const LONG y = std::max(screen.top, std::min(H - height, H / 2 - height / 2));
    Move(window, x, y);
    return true;
}

void mostrafinestra(HWND window) {
    auto& hooks = GetHooks();
    if (!CheckWindowIsNotOutsideScreen(window) && hooks.setWindowPos) {
        hooks.setWindowPos(window, nullptr, 0, 0, 0, 0, kNoSize | kNoMove);
    }
    if (hooks.showWindow) {
        hooks.showWindow(window, kShowNormal);
    }
    if (hooks.setWindowPos) {
        hooks.setWindowPos(window, nullptr, 0, 0, 0, 0, kNoSize | kNoMove | kShowWindow);
    }
}

RECT GetDefaultWindowRectCenterOnParent(HWND parent) {
    const RECT screen = WindowScreenRect(parent);
    const LONG width = static_cast<LONG>(0.7 * (screen.right - screen.left));
    const LONG height = static_cast<LONG>(0.7 * (screen.bottom - screen.top));
    RECT pr{};
    if (GetHooks().getWindowRect) {
        GetHooks().getWindowRect(parent, &pr);
    }
    RECT result;
    result.left = (pr.left + pr.right) / 2 - width / 2;
    result.top = (pr.top + pr.bottom) / 2 - height / 2;
    result.right = result.left + width;
    result.bottom = result.top + height;
    return result;
}

RECT GetDefaultWindowRectCenterOnMainWindow() {
    return GetDefaultWindowRectCenterOnParent(MainWindow());
}
