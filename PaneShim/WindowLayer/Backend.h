#pragma once

// The seam between the window layer and the desktop: top-level windows,
// screens and drawing passes. The GTK backend shows real windows; the
// offscreen backend keeps each top-level as an image surface so that the
// whole layer runs, and paints, without a display.

#include "PaneShim/WindowLayer/WindowImpl.h"

#include <functional>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

struct PlatformWindowStyle {
    bool titled = false;
    bool resizable = false;
    bool panel = false;
};

// One top-level window. Frames are content rectangles in top-left screen
// coordinates. Main thread only.
class PlatformWindow {
public:
    explicit PlatformWindow(const FrameRect& frame, const PlatformWindowStyle& style);
    virtual ~PlatformWindow();
    PlatformWindow(const PlatformWindow&) = delete;
    PlatformWindow& operator=(const PlatformWindow&) = delete;

    void SetDelegate(PlatformWindowDelegate* delegate) { delegate_ = delegate; }
    PlatformWindowDelegate* Delegate() const { return delegate_; }

    // The root of the window's view tree, retained; its frame follows the content size.
    ViewBase* ContentView() const { return contentView_; }
    void SetContentView(ViewBase* view);

    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& title);

    const FrameRect& Frame() const { return frame_; }
    // Moves and resizes the window; the content view's frame follows.
    void SetFrame(const FrameRect& frame);

    const PlatformWindowStyle& Style() const { return style_; }
    bool IsVisible() const { return visible_; }
    void OrderOut();
    void MakeKeyAndOrderFront();
    bool IsClosed() const { return closed_; }

    POINT MinSize() const { return minSize_; }
    POINT MaxSize() const { return maxSize_; }
    void SetMinSize(POINT size) { minSize_ = size; }
    void SetMaxSize(POINT size) { maxSize_ = size; }

    // The user asks to close: the delegate decides.
    void PerformClose();
    // Closes the window: the delegate's WindowWillClose runs, then the window
    // leaves the screen and is freed at the end of the run-loop pass.
    void Close();
    // The window stopped being the key window.
    void ResignKey();

    // Queues a drawing pass over the rectangle (content coordinates).
    virtual void InvalidateRect(const FrameRect& rect) = 0;
    // The scale of the backing store (device pixels per point).
    virtual float BackingScale() const { return 1.0f; }

    // The pointer's shape over the window (null: the arrow); not owned.
    void SetCursor(const CursorImpl* cursor) {
        cursor_ = cursor;
        NativeSetCursor(cursor);
    }
    const CursorImpl* Cursor() const { return cursor_; }
    // The tooltip shown over the window now (empty: none).
    void SetTooltipText(const std::string& text) {
        if (text != tooltip_) {
            tooltip_ = text;
            NativeSetTooltip(text);
        }
    }
    const std::string& TooltipText() const { return tooltip_; }
    // Kept for the desktop; without a compositor it shows nothing.
    void SetAlpha(double alpha) {
        alpha_ = alpha;
        NativeSetAlpha(alpha);
    }
    double Alpha() const { return alpha_; }
    bool IsMinimized() const { return minimized_; }
    bool IsZoomed() const { return zoomed_; }
    void SetZoomed(bool zoomed) {
        zoomed_ = zoomed;
        NativeSetZoomed(zoomed);
    }
    void SetMinimized(bool minimized) {
        minimized_ = minimized;
        NativeSetMinimized(minimized);
    }
    // Keeps this window above the owner (a popup attached to it); null detaches.
    void SetParentWindow(PlatformWindow* owner) {
        parent_ = owner;
        NativeSetParent(owner);
    }
    PlatformWindow* ParentWindow() const { return parent_; }
    // Limits the window to the opaque pixels of an A1 or A8 mask of its
    // size (shaped windows need no compositor); null removes the shape.
    virtual void SetShapeMask(cairo_surface_t* mask) {}
    // A toolkit widget shown above the window's own content at a rectangle of
    // the content (a web view); false when the backend has no widgets.
    virtual bool AddNativeChild(void* widget, const FrameRect& frame) { return false; }
    virtual void MoveNativeChild(void* widget, const FrameRect& frame) {}
    virtual void RemoveNativeChild(void* widget) {}
    // A menu bar above the content and outside it: the content keeps its
    // frame and the window grows by the bar. Each time one of its menus
    // opens, the menu's items are read again (states, checks, texts); a
    // chosen command goes to onCommand. Null removes the bar.
    void SetMenuBar(HMENU menu, std::function<void(UINT id)> onCommand) {
        menuBar_ = menu;
        menuCommand_ = menu ? std::move(onCommand) : nullptr;
        NativeSetMenuBar(menu);
    }
    HMENU MenuBar() const { return menuBar_; }
    // Reads the bar's own items again (after items were added or removed).
    void UpdateMenuBar() { NativeSetMenuBar(menuBar_); }
    // The height the bar takes above the content (0 without a bar).
    virtual int MenuBarHeight() const { return 0; }
    // Starts a move of the window by the user, from the pointer's position.
    virtual void BeginUserMove(int button, double rootX, double rootY) {}

    // Synthetic input through the desktop's own event path, at a point of
    // the content (for tests and demos); false when the backend has none.
    virtual bool SimulateButton(double x, double y, int button, bool press, unsigned modifiers) {
        return false;
    }
    virtual bool SimulateMotion(double x, double y, unsigned modifiers) { return false; }
    virtual bool SimulateKey(unsigned keyval, bool press, unsigned modifiers) { return false; }

    // Called by a backend when the desktop moved or resized the window.
    void FrameChangedByPlatform(const FrameRect& frame);

protected:
    virtual void NativeSetCursor(const CursorImpl* cursor) {}
    virtual void NativeSetTooltip(const std::string& text) {}
    virtual void NativeSetAlpha(double alpha) {}
    virtual void NativeSetZoomed(bool zoomed) {}
    virtual void NativeSetMinimized(bool minimized) {}
    virtual void NativeSetParent(PlatformWindow* owner) {}
    virtual void NativeSetTitle(const std::string& title) {}
    virtual void NativeSetFrame(const FrameRect& frame) {}
    virtual void NativeShow(bool visible) {}
    virtual void NativeClose() {}
    virtual void NativeSetMenuBar(HMENU menu) {}
    // A command chosen in the menu bar.
    void MenuBarCommand(UINT id) {
        if (menuCommand_) {
            std::function<void(UINT)> command = menuCommand_;
            command(id);
        }
    }

private:
    void UpdateContentFrame();

    FrameRect frame_;
    PlatformWindowStyle style_;
    PlatformWindowDelegate* delegate_ = nullptr;
    ViewBase* contentView_ = nullptr;
    HMENU menuBar_ = nullptr;
    std::function<void(UINT)> menuCommand_;
    std::string title_;
    POINT minSize_{0, 0};
    POINT maxSize_{0, 0};
    bool visible_ = false;
    bool closed_ = false;
    const CursorImpl* cursor_ = nullptr;
    std::string tooltip_;
    double alpha_ = 1.0;
    bool minimized_ = false;
    bool zoomed_ = false;
    PlatformWindow* parent_ = nullptr;
};

struct ScreenInfo {
    FrameRect frame;
    FrameRect visibleFrame;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual const char* Name() const = 0;
    // A new hidden top-level window; the layer owns it until it is closed.
    virtual PlatformWindow* CreateWindow(const FrameRect& frame, const PlatformWindowStyle& style) = 0;
    // Screens, the main one first.
    virtual std::vector<ScreenInfo> Screens() const = 0;
    // A picture of everything on the main screen, in pixels, owned by the
    // caller; null when the desktop gives none.
    virtual cairo_surface_t* CaptureScreen() = 0;
};

// The backend in use: the offscreen one until another is installed.
Backend& CurrentBackend();
// Installs a backend (main thread, before the first window); null restores the offscreen one.
void SetBackend(Backend* backend);

// Every open platform window, in creation order.
const std::vector<PlatformWindow*>& OpenPlatformWindows();

// The drawing pass of a view tree: every visible view meeting the dirty
// rectangle (root coordinates) receives WM_ERASEBKGND and WM_PAINT, parents
// before children, with the context clipped and translated to the view.
void PaintViewTree(ViewBase* root, cairo_t* cr, const FrameRect& dirty, float scale);
