#include "WidgetKit/ControlFoundation/BaseWindow.h"

#include "PaneShim/WindowLayer/Message.h"
#include "PaneShim/WindowLayer/Window.h"
#include "PaneShim/WindowLayer/WindowPlacement.h"
#include "PaneShim/WindowLayer/WindowServices.h"

namespace Quendra::UI {

BaseWindow::~BaseWindow() {
    if (!hwnd)
        return;
    SetWindowLongPtr(hwnd, GWLP_USERDATA, 0);
    if (ownsWindow)
        DestroyWindow(hwnd);
}

void BaseWindow::SetPosition(int x, int y) {
    SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void BaseWindow::SetSize(int width, int height) {
    SetWindowPos(hwnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
}

bool BaseWindow::IsVisible() const {
    return IsWindowVisible(hwnd);
}

void BaseWindow::SetVisible(bool visible) {
    ShowWindow(hwnd, visible ? SW_SHOW : SW_HIDE);
}

void BaseWindow::Destroy() {
    DestroyWindow(hwnd);
    hwnd = nullptr;
}

std::pair<int, int> BaseWindow::GetClientSize() const {
    RECT client{};
    GetClientRect(hwnd, &client);
    return {client.right, client.bottom};
}

void BaseWindow::AssociateObjectWithWindow(WindowImpl* window, void* object) {
    SetWindowLongPtr(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
}

} // namespace Quendra::UI
