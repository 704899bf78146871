#pragma once

// The horizontal and vertical mapping of a zoomable time view and the
// controller that changes it; the view itself answers through ZoomHost.
// Pixels are doubles internally; x = margin + time / scale + offset, with
// time in the state's unit (samples or ticks) and the offset 0 or negative
// while scrolled right. Everything here runs on the main thread.

#include "Bedrock/FrameworkBase/FileBase.h"
#include "Bedrock/FrameworkBase/Win32Types.h"
#include "QuendraCore/TimeBase/Notification.h"
#include "QuendraCore/TimeBase/TimeValues.h"

#include <functional>
#include <limits>
#include <memory>
#include <vector>

class ZoomState {
public:
    static constexpr double kMinScale = 1.0 / 64.0;
    static constexpr double kMaxLimitedScale = 400000.0;

    // Units (samples or ticks) per pixel; the first field.
    double scale = 1.0;
    // Horizontal offset in pixels; the second field.
    double offsetLeft = 0.0;
    int leftMargin = 0;
    // Vertical offset in pixels (the top of the first track), 0 or negative.
    double offsetTop = 0.0;
    // Pixels per 1000 units (the horizontal zoom) and the vertical zoom.
    float zoomX = 1000.0f;
    float zoomY = 1.0f;
    TimeUnitFactory timeUnit;
    // Added to displayed times.
    TimeUnit displayOffset = 0;
    // The scale at which the whole song fits, written by views that need it.
    std::int32_t fullViewScale = 0;

    // Clamped to kMinScale and, when limited, to at most kMaxLimitedScale.
    void SetScale(double samplesPerPixel, bool limited);

    // Pixel of a sample position, rounded to the nearest pixel.
    long long XFromTime(TimeUnit time) const;
    long long XFromSamples(long long samples) const { return XFromTime(samples); }
    double XFromTimeF(TimeUnit time) const;
    long long MXFromTime(const TimeUnitMulti& time) const;
    // Width in pixels of a duration.
    double XExtentFromTimeF(TimeUnit duration) const;
    // Sample position at a pixel, rounded half up; unrounded for TimeFromXF.
    TimeUnit TimeFromX(long long x) const;
    double TimeFromXF(double x) const;
    TimeUnitMulti MTimeFromX(long long x) const;

private:
    double UnitsFromSamples(TimeUnit samples) const;
    TimeUnit SamplesFromUnits(double units) const;
};

// The owner view of a zoom controller. Virtual slots in this order.
class ZoomHost {
public:
    virtual TimeUnit GetTotalLength() = 0;
    virtual RECT SelectionPanelGetRect() = 0;
    virtual RECT SelectionPanelGetRectNoScrollbars() { return SelectionPanelGetRect(); }
    virtual int GetTotalHeight() = 0;
    // Content height measured from the current vertical offset.
    virtual float GetTotalHeightFloat() = 0;
    virtual int GetTotalHeightFixed() = 0;
    virtual TimeUnitSpan GetSelection() = 0;
    virtual void UpdateHScroll() = 0;
    virtual void UpdateVScroll() = 0;
    virtual void ZoomYChanged() = 0;
    virtual void redraw() = 0;
    virtual void RefreshVScroll() {}
    virtual float GetMinZoomY(float proposed) { return proposed; }
    virtual double GetOffsetCompensateForZoom() { return 0.0; }
    virtual void CancelInertia() {}
    virtual double GetMaxScale() { return std::numeric_limits<float>::max(); }
    virtual bool LimitAutozoom() { return true; }
    virtual bool AllowPositiveXOffset() { return true; }
    virtual bool AllowVerticalZoom() { return true; }
    virtual void DisableAutoScrollForSometime() = 0;
    virtual void AppBecameActive() {}
    virtual ~ZoomHost() = default;
};

// Told after every horizontal or vertical zoom update.
class ZoomObserver {
public:
    virtual void OnZoomChanged() = 0;
    virtual ~ZoomObserver() = default;
};

class ZoomController {
public:
    // The anchor of a zoom change: the left (top) edge stays, the middle
    // stays, the right (bottom) edge stays; 3 keeps the given time in place
    // (without one, the middle when scrolled, else the left edge); 4 keeps
    // the given time in place.
    enum ZoomCenterOn : int { Left = 0, Middle = 1, Right = 2, ZoomOutRule = 3, GivenTime = 4 };

    static constexpr float kDefaultStep = 1.3f;
    static constexpr float kMaxZoomY = 1500.0f;
    static constexpr float kMinZoomY = 1e-5f;

    ZoomController() = default;
    ZoomController(const ZoomController& other);
    ZoomController& operator=(const ZoomController& other);
    virtual ~ZoomController() = default;

    // Slots in this order.
    virtual void SetScale(double samplesPerPixel);
    virtual void SetOffsetLeft(double x, bool notify);
    virtual void SetOffsetTop(double y);
    virtual TimeUnit GetTotalLength() const;
    virtual int GetTotalHeight() const;
    virtual float GetTotalHeightFloat() const;

    RECT GetAreaRect() const;
    double GetScale() const { return state.scale; }
    double GetOffsetLeft() const { return state.offsetLeft; }
    double GetOffsetTop() const { return state.offsetTop; }
    TimeUnitSpan GetSelection() const;

    // One step in or out (factor 0 takes the default step).
    void DoZoomX(bool in, ZoomCenterOn centre, float factor, TimeUnit time);
    void DoZoomY(bool in, float factor, int y);
    void SetZoomX(float zoomX, ZoomCenterOn centre, TimeUnit time);
    void SetZoomY(float zoomY, ZoomCenterOn centre, int y);
    // After the horizontal zoom changed: scale = base / zoomX (capped by the
    // host), re-anchored, offset kept in range, observers told.
    void OnZoomXUpdate(ZoomCenterOn centre, TimeUnit time);
    double DetermineNewScale() const;
    // Offsets to 0; the song fits the area width less 6 scaled pixels and
    // the tracks its height less 4.
    void ZoomAll();
    // ZoomAll while auto-zoom is engaged; true when something changed.
    bool AutoZoomAll();
    void EngageAutoZoomAll() { autoZoomAll = true; }
    void DisengageAutoZoomAll() { autoZoomAll = false; }
    // Fits the host's selection into the area.
    void ZoomSelection();
    // false keeps the current zoom as the previous one; true swaps them.
    void ZoomLast(bool restore);
    void DoZoomDoubleTouch(POINT first, POINT second, bool starting, bool active);
    void ResetPinch();
    void AppBecameActive();
    void OffsetLeftCheckLimit();
    void SetBlockVerticalZoom(bool block) { blockVerticalZoom = block; }
    // Asks the host to redraw and to update its vertical scroll bar.
    void RefreshParent(int what);

    long long MXFromTime(const TimeUnitMulti& time) const { return state.MXFromTime(time); }
    TimeUnitMulti MTimeFromX(long long x) const { return state.MTimeFromX(x); }

    void AttachObserver(ZoomObserver* observer);
    void DetachObserver(ZoomObserver* observer);

    // int32 version 1, scale, offsets (double), zooms (float), margin and
    // unit (int32), base (double), auto-zoom (bool as int32). Reading
    // refuses damaged values with QuendraException and keeps the zoom.
    void Serialize(BrixFiles::CFileBase& file) const;
    void DeSerialize(BrixFiles::CFileBase& file);

    // While it lives the controller's auto-zoom is disengaged; its end
    // re-engages it when it was the one that disengaged it.
    class BypassAutozoom {
    public:
        explicit BypassAutozoom(ZoomController& controller);
        ~BypassAutozoom();
        BypassAutozoom(const BypassAutozoom&) = delete;
        BypassAutozoom& operator=(const BypassAutozoom&) = delete;

    private:
        ZoomController& controller_;
        bool disengaged_;
    };

    ZoomState state;
    ZoomHost* host = nullptr;
    // scale = horizontalBase / zoomX.
    double horizontalBase = 1000.0;
    bool autoZoomAll = false;
    bool blockVerticalZoom = false;
    bool pinching = false;
    bool panning = false;

    Quendra::TimeBase::Notification<> OnBeforeVerticalZoom;
    Quendra::TimeBase::Notification<> OnZoomUpdated;
    Quendra::TimeBase::Notification<> OnPinchEnd;
    // May lower a proposed top offset.
    std::function<void(double&)> topClamp;

private:
    struct Snapshot {
        ZoomState state;
        bool autoZoomAll;
    };
    void Notify();
    void Anchor(double oldScale, ZoomCenterOn centre, TimeUnit time);
    double UIScale() const;

    std::unique_ptr<Snapshot> last_;
    std::vector<ZoomObserver*> observers_;
    double pinchDistance_ = 0.0;
    float pinchZoomX_ = 0.0f;
    double pinchTime_ = 0.0;
    double pinchX_ = 0.0;
};
