#include "WidgetKit/UIServices/UIServicesEvents.h"

#include "PaneShim/WindowLayer/Message.h"
#include "PaneShim/WindowLayer/Window.h"

namespace Quendra::UIServices {

Events* GetEvents() {
    static Events* const events = new Events();
    return events;
}

namespace {

int InvalidateTree(HWND window, LPARAM) {
    ::InvalidateRect(window, nullptr, TRUE);
    ::EnumChildWindows(window, &InvalidateTree, 0);
    return 1;
}

} // namespace

void InvalidateAllWindows() {
    ::EnumerateRoots([](HWND root) { InvalidateTree(root, 0); });
}

} // namespace Quendra::UIServices
