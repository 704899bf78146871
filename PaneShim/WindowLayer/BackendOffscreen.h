#pragma once

// The offscreen backend: each top-level window keeps an ARGB32 image surface
// as its backing store, and drawing passes run from the main run loop exactly
// as on screen. Screens are configurable, so tests can describe any desktop.

#include "PaneShim/WindowLayer/Backend.h"

typedef struct _GSource GSource;

class OffscreenWindow : public PlatformWindow {
public:
    OffscreenWindow(const FrameRect& frame, const PlatformWindowStyle& style);
    ~OffscreenWindow() override;

    void InvalidateRect(const FrameRect& rect) override;
    float BackingScale() const override { return scale_; }
    void SetBackingScale(float scale);

    // Runs the pending drawing pass now, if any. Returns whether one ran.
    bool Flush();
    // The pixels drawn so far (content size times the backing scale).
    cairo_surface_t* Surface();
    // The rectangle waiting for the next drawing pass; empty when none.
    const FrameRect& PendingDirtyRect() const { return dirty_; }

private:
    void NativeSetFrame(const FrameRect& frame) override;
    void NativeShow(bool visible) override;
    void ScheduleDrawingPass();
    void NativeClose() override;
    void EnsureSurface();
    static int OnIdle(void* self);

    cairo_surface_t* surface_ = nullptr;
    FrameRect dirty_;
    GSource* idle_ = nullptr;
    float scale_ = 1.0f;
};

class OffscreenBackend : public Backend {
public:
    OffscreenBackend();
    const char* Name() const override { return "offscreen"; }
    PlatformWindow* CreateWindow(const FrameRect& frame, const PlatformWindowStyle& style) override;
    std::vector<ScreenInfo> Screens() const override { return screens_; }
    void SetScreens(std::vector<ScreenInfo> screens) { screens_ = std::move(screens); }
    // The main screen at one pixel per point: black where no window is, and
    // every visible window as drawn so far at its place, later windows above.
    cairo_surface_t* CaptureScreen() override;

private:
    std::vector<ScreenInfo> screens_;
};

// The process's offscreen backend (the default backend).
OffscreenBackend& TheOffscreenBackend();

// Runs a drawing pass over the whole of an offscreen top-level window now
// (WM_ERASEBKGND and WM_PAINT for every visible view) and answers its pixels;
// null for any other handle. The surface belongs to the window.
cairo_surface_t* RenderWindow(HWND window);
