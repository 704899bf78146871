#pragma once

// The objects behind window handles: the reference-counted handle base, the
// nodes of the layer's own view tree, the native view of an own window and
// the own-window record. Everything here is main-thread state except the
// reference count, which posted messages from other threads also take.

#include "PaneShim/WindowLayer/WindowMessages.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class PlatformWindow;
class WindowImplO;
struct WindowTimerRecord;

// Holds a reference for a scope (exceptions included).
template <typename T>
class ScopedRetain {
public:
    explicit ScopedRetain(T* handle) : handle_(handle) {
        if (handle_) {
            handle_->Retain();
        }
    }
    ~ScopedRetain() {
        if (handle_) {
            handle_->Release();
        }
    }
    ScopedRetain(const ScopedRetain&) = delete;
    ScopedRetain& operator=(const ScopedRetain&) = delete;

private:
    T* handle_;
};

// A rectangle in floating-point view or screen coordinates (origin top-left).
struct FrameRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const FrameRect&) const = default;
    bool IsEmpty() const { return width <= 0 || height <= 0; }
    bool Contains(double px, double py) const {
        return px >= x && py >= y && px < x + width && py < y + height;
    }
    FrameRect Intersect(const FrameRect& o) const;
    FrameRect Union(const FrameRect& o) const;
};

// Base of every handle. Own windows, native views and foreign views all
// derive from it; the kind tells them apart without a dynamic cast.
class WindowImpl {
public:
    enum class Kind { OwnWindow, NavigatorView, ForeignView };

    explicit WindowImpl(Kind kind) : kind_(kind) {}
    WindowImpl(const WindowImpl&) = delete;
    WindowImpl& operator=(const WindowImpl&) = delete;

    Kind GetKind() const { return kind_; }

    // Any thread. The last Release deletes the object.
    void Retain() { refs_.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    int RetainCountForTesting() const { return refs_.load(); }

protected:
    virtual ~WindowImpl() = default;

private:
    const Kind kind_;
    std::atomic<int> refs_{1};
};

// A node of the view tree: frame in the superview's coordinates, subviews in
// z-order (last drawn on top). A view retains its subviews.
class ViewBase : public WindowImpl {
public:
    using WindowImpl::WindowImpl;

    const FrameRect& Frame() const { return frame_; }
    // Sets the frame without any notification; NavigatorView adds the messages.
    virtual void SetFrame(const FrameRect& frame) { frame_ = frame; }

    ViewBase* Superview() const { return superview_; }
    const std::vector<ViewBase*>& Subviews() const { return subviews_; }
    void AddSubview(ViewBase* view);
    // Releases the superview's reference; the caller keeps the view alive if needed.
    void RemoveFromSuperview();

    bool IsHidden() const { return hidden_; }
    void SetHidden(bool hidden);
    // Hidden itself or below a hidden view.
    bool IsHiddenOrHasHiddenAncestor() const;

    int Tag() const { return tag_; }
    void SetTag(int tag) { tag_ = tag; }

    // The platform window whose content view this is (roots only).
    PlatformWindow* HostWindow() const { return hostWindow_; }
    void SetHostWindow(PlatformWindow* window) { hostWindow_ = window; }
    ViewBase* RootView();

    // Converts between this view's coordinates and its root's.
    void ToRoot(double& x, double& y) const;
    void FromRoot(double& x, double& y) const;

    // Marks the view, in its own coordinates, for redrawing in the next pass.
    void SetNeedsDisplay(const FrameRect* rect);

    // The message entry point the outside controls library uses on views.
    virtual LRESULT OnSwellMessage(UINT message, WPARAM wParam, LPARAM lParam) { return 0; }
    // The window handle answering for this view.
    virtual WindowImpl* GetHWND() { return this; }

protected:
    ~ViewBase() override;

private:
    FrameRect frame_;
    ViewBase* superview_ = nullptr;
    std::vector<ViewBase*> subviews_;
    PlatformWindow* hostWindow_ = nullptr;
    bool hidden_ = false;
    int tag_ = -1;
};

// The native view of an own window: turns drawing passes and input into
// messages. Holds the window's creation reference.
class NavigatorView : public ViewBase {
public:
    NavigatorView(WindowImplO* window, const FrameRect& frame);

    WindowImplO* Window() const { return hwnd_; }
    WindowImpl* GetHWND() override;

    // Frame changes send WM_WINDOWPOSCHANGED unless messages are bypassed.
    void SetFrame(const FrameRect& frame) override;
    void SetFrameSize(double width, double height);
    void SetFrameOrigin(double x, double y);
    void SetBypassMessages(bool bypass) { bypassMessages_ = bypass; }
    bool BypassMessages() const { return bypassMessages_; }

    LRESULT OnSwellMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnSwellSetText(const char* text);
    const char* OnSwellGetText();

    // Clears the window's user data and drops the view's reference to it.
    void QuendraWindowDestroy();

    bool IsEnabled() const { return isEnabled_; }
    void SetEnabled(bool enabled);
    bool IsTransparent() const { return isTransparent_; }
    void SetIsTransparent(bool transparent) { isTransparent_ = transparent; }
    bool IsOpaque() const { return !isTransparent_; }

    std::string windowText;
    FrameRect lastDirtyRect;
    // The pointer's shape over the view (not owned), and its tooltip: a
    // text, or an owner asked for the text when the tooltip shows.
    HCURSOR userCursor = nullptr;
    bool userCursorIsSet = false;
    std::string tooltipText;
    HWND tooltipHwnd = nullptr;
    bool hasDynamicTooltip = false;

protected:
    ~NavigatorView() override;

private:
    void CallWindowPosChanged(const FrameRect& oldFrame, const FrameRect& newFrame);

    WindowImplO* hwnd_;
    bool bypassMessages_ = false;
    bool isEnabled_ = true;
    bool isTransparent_ = false;
};

// The native holder of an own window.
struct QuendraCocoaWindow {
    PlatformWindow* window = nullptr; // top-level only; no reference taken
    NavigatorView* mainView = nullptr;
    WindowImplO* hwnd = nullptr;
    void* dropTarget = nullptr;
    HFONT currentFont = nullptr;
    std::map<std::uint32_t, std::shared_ptr<WindowTimerRecord>> timers;
    void* ownedCarbonWindow = nullptr;

    bool SetWindowText(const char* text);
    void GetWindowText(char* buffer, int size) const;
};

// The platform-window events an own top-level window answers.
class PlatformWindowDelegate {
public:
    virtual ~PlatformWindowDelegate() = default;
    virtual bool WindowShouldClose() = 0;
    virtual void WindowWillClose() = 0;
    virtual void WindowDidResignKey() = 0;
};

// The record behind an own window; the delegate of its top-level platform window.
class WindowImplO : public WindowImpl, public PlatformWindowDelegate {
public:
    WindowImplO();

    QuendraCocoaWindow cocoaWindow;
    bool isChild = false;
    LONG_PTR userData = 0;
    WORD windowClassRef = 0;
    DWORD dwStyle = 0;
    DWORD dwExStyle = 0;
    bool isDestroying = false;

    // Delegate callbacks of the top-level platform window.
    bool WindowShouldClose() override;
    void WindowWillClose() override;
    void WindowDidResignKey() override;

protected:
    ~WindowImplO() override;
};

// A snapshot of a view's subviews, each held for the snapshot's lifetime, so
// that handlers may change the tree while it is walked.
class SubviewSnapshot {
public:
    explicit SubviewSnapshot(const ViewBase* view) : views_(view->Subviews()) {
        for (ViewBase* v : views_) {
            v->Retain();
        }
    }
    ~SubviewSnapshot() {
        for (ViewBase* v : views_) {
            v->Release();
        }
    }
    SubviewSnapshot(const SubviewSnapshot&) = delete;
    SubviewSnapshot& operator=(const SubviewSnapshot&) = delete;
    const std::vector<ViewBase*>& Views() const { return views_; }

private:
    std::vector<ViewBase*> views_;
};

// Handle kind tests; all accept null.
inline WindowImplO* AsOwnWindow(WindowImpl* h) {
    return h && h->GetKind() == WindowImpl::Kind::OwnWindow ? static_cast<WindowImplO*>(h) : nullptr;
}
inline ViewBase* AsView(WindowImpl* h) {
    return h && h->GetKind() != WindowImpl::Kind::OwnWindow ? static_cast<ViewBase*>(h) : nullptr;
}
inline NavigatorView* AsNavigatorView(WindowImpl* h) {
    return h && h->GetKind() == WindowImpl::Kind::NavigatorView ? static_cast<NavigatorView*>(h) : nullptr;
}

// The window procedure of an own window's class; null when the class slot is empty.
WNDPROC WindowProcOf(WindowImplO* window);

// Destroys every subview's window (a snapshot, in order).
void DestroySubviews(ViewBase* view);

// Clears the capture without WM_CAPTURECHANGED (the capture window is being destroyed).
void PaneShimClearCaptureSilently();

// Drops a freed view from the set of views invalidated while updates are suspended.
void PaneShimForgetSuspendedView(ViewBase* view);

// Keeps a handle alive until the current pass of the main run loop ends.
void AutoreleaseHandle(WindowImpl* handle);

// The screen rectangle of a view (top-left screen coordinates); the view's
// frame when it is not inside a platform window.
FrameRect ViewScreenRect(const ViewBase* view);
