#pragma once

// A small base for objects that own one window: placement, visibility,
// destruction, and the link from the window to its object (the window's
// user data). Main thread only.

#include "Bedrock/FrameworkBase/Win32Types.h"

#include <utility>

namespace Quendra::UI {

class BaseWindow {
public:
    BaseWindow() = default;
    BaseWindow(const BaseWindow&) = delete;
    BaseWindow& operator=(const BaseWindow&) = delete;
    // Unlinks the window from the object, and destroys it when owned.
    virtual ~BaseWindow();

    void SetPosition(int x, int y);
    void SetSize(int width, int height);
    bool IsVisible() const;
    void SetVisible(bool visible);
    void Destroy();
    // The client area's width and height.
    std::pair<int, int> GetClientSize() const;
    // The window procedure finds its object in the window's user data.
    static void AssociateObjectWithWindow(WindowImpl* window, void* object);

    WindowImpl* hwnd = nullptr;
    bool ownsWindow = true;
};

} // namespace Quendra::UI
