#include "QuendraCore/TimeBase/Zoom.h"

#include "Bedrock/FrameworkBase/Platform.h"
#include "QuendraCore/TimeBase/TimeConversion.h"

#include <algorithm>
#include <cmath>

void ZoomState::SetScale(double samplesPerPixel, bool limited) {
    if (!(samplesPerPixel > kMinScale)) { // also catches NaN
        samplesPerPixel = kMinScale;
    }
    if (limited && samplesPerPixel > kMaxLimitedScale) {
        samplesPerPixel = kMaxLimitedScale;
    }
    scale = samplesPerPixel;
}

double ZoomState::UnitsFromSamples(TimeUnit samples) const {
    if (timeUnit.GetMode() == TimeUnitMulti::Ticks) {
        return static_cast<double>(
            Quendra::TimeConversion::samples_to_ticks(samples, Quendra::TimeConversion::GetTempoMap()));
    }
    return static_cast<double>(samples);
}

TimeUnit ZoomState::SamplesFromUnits(double units) const {
    const double rounded = std::floor(units + 0.5);
    const TimeUnit value = rounded >= 9.2e18    ? std::numeric_limits<TimeUnit>::max()
                           : rounded <= -9.2e18 ? std::numeric_limits<TimeUnit>::min()
                                                : static_cast<TimeUnit>(rounded);
    if (timeUnit.GetMode() == TimeUnitMulti::Ticks) {
        return Quendra::TimeConversion::ticks_to_samples(value, Quendra::TimeConversion::GetTempoMap());
    }
    return value;
}

double ZoomState::XFromTimeF(TimeUnit time) const {
    return leftMargin + UnitsFromSamples(time) / scale + offsetLeft;
}

long long ZoomState::XFromTime(TimeUnit time) const {
    return std::llround(XFromTimeF(time));
}

long long ZoomState::MXFromTime(const TimeUnitMulti& time) const {
    return XFromTime(time.ToSamples());
}

double ZoomState::XExtentFromTimeF(TimeUnit duration) const {
    return UnitsFromSamples(duration) / scale;
}

double ZoomState::TimeFromXF(double x) const {
    return (x - offsetLeft - leftMargin) * scale;
}

TimeUnit ZoomState::TimeFromX(long long x) const {
    return SamplesFromUnits(TimeFromXF(static_cast<double>(x)));
}

TimeUnitMulti ZoomState::MTimeFromX(long long x) const {
    return timeUnit.GetUnit(TimeFromX(x));
}

ZoomController::ZoomController(const ZoomController& other) {
    *this = other;
}

ZoomController& ZoomController::operator=(const ZoomController& other) {
    if (this == &other) {
        return *this;
    }
    state = other.state;
    host = other.host;
    horizontalBase = other.horizontalBase;
    autoZoomAll = other.autoZoomAll;
    blockVerticalZoom = other.blockVerticalZoom;
    pinching = other.pinching;
    panning = other.panning;
    topClamp = other.topClamp;
    last_ = other.last_ ? std::make_unique<Snapshot>(*other.last_) : nullptr;
    return *this;
}

double ZoomController::UIScale() const {
    const float scale = ::GetUIScaleFactor();
    return scale > 0.0f ? scale : 1.0;
}

void ZoomController::Notify() {
    const std::vector<ZoomObserver*> observers = observers_;
    for (ZoomObserver* observer : observers) {
        observer->OnZoomChanged();
    }
    OnZoomUpdated();
}

void ZoomController::AttachObserver(ZoomObserver* observer) {
    if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
        observers_.push_back(observer);
    }
}

void ZoomController::DetachObserver(ZoomObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void ZoomController::SetScale(double samplesPerPixel) {
    state.SetScale(samplesPerPixel, false);
    state.zoomX = static_cast<float>(horizontalBase / state.scale);
}

void ZoomController::SetOffsetLeft(double x, bool notify) {
    state.offsetLeft = std::min(x, 0.0);
    if (notify) {
        if (host) {
            host->UpdateHScroll();
        }
        Notify();
    }
}

void ZoomController::SetOffsetTop(double y) {
    if (blockVerticalZoom) {
        return;
    }
    if (topClamp) {
        topClamp(y);
    }
    state.offsetTop = std::min(y, 0.0);
}

TimeUnit ZoomController::GetTotalLength() const {
    return host ? host->GetTotalLength() : 0;
}

int ZoomController::GetTotalHeight() const {
    return host ? host->GetTotalHeight() : 0;
}

float ZoomController::GetTotalHeightFloat() const {
    return host ? host->GetTotalHeightFloat() : 0.0f;
}

RECT ZoomController::GetAreaRect() const {
    return host ? host->SelectionPanelGetRect() : RECT{0, 0, 0, 0};
}

TimeUnitSpan ZoomController::GetSelection() const {
    return host ? host->GetSelection() : TimeUnitSpan();
}

void ZoomController::Anchor(double oldScale, ZoomCenterOn centre, TimeUnit time) {
    const RECT area = GetAreaRect();
    double x = area.left;
    switch (centre) {
    case Middle:
        x = (area.left + area.right) / 2.0;
        break;
    case Right:
        x = area.right;
        break;
    case ZoomOutRule:
        if (time < 0) {
            x = state.offsetLeft < 0 ? (area.left + area.right) / 2.0 : area.left;
            break;
        }
        [[fallthrough]];
    case GivenTime: {
        ZoomState before = state;
        before.scale = oldScale;
        x = before.XFromTimeF(time);
        break;
    }
    default:
        break;
    }
    // The units under x before the change stay under x.
    const double units = (x - state.leftMargin - state.offsetLeft) * oldScale;
    state.offsetLeft = x - state.leftMargin - units / state.scale;
}

double ZoomController::DetermineNewScale() const {
    double scale = horizontalBase / std::max(static_cast<double>(state.zoomX), 1e-12);
    if (host) {
        scale = std::min(scale, host->GetMaxScale());
    }
    return scale;
}

void ZoomController::OffsetLeftCheckLimit() {
    if (state.offsetLeft > 0.0 && !(host && host->AllowPositiveXOffset())) {
        state.offsetLeft = 0.0;
    }
}

void ZoomController::OnZoomXUpdate(ZoomCenterOn centre, TimeUnit time) {
    if (!host) {
        return;
    }
    const double oldScale = state.scale;
    state.SetScale(DetermineNewScale(), false);
    if (state.scale != oldScale) {
        Anchor(oldScale, centre, time);
    }
    OffsetLeftCheckLimit();
    host->UpdateHScroll();
    Notify();
}

void ZoomController::SetZoomX(float zoomX, ZoomCenterOn centre, TimeUnit time) {
    if (!(zoomX > 0.0f)) {
        return;
    }
    state.zoomX = zoomX;
    OnZoomXUpdate(centre, time);
}

void ZoomController::DoZoomX(bool in, ZoomCenterOn centre, float factor, TimeUnit time) {
    const float step = factor > 0.0f ? factor : kDefaultStep;
    SetZoomX(in ? state.zoomX * step : state.zoomX / step, centre, time);
}

void ZoomController::SetZoomY(float zoomY, ZoomCenterOn centre, int y) {
    if (blockVerticalZoom || (host && !host->AllowVerticalZoom()) || !(zoomY > 0.0f)) {
        return;
    }
    // The host may raise the proposal to its minimum.
    zoomY = std::max(host ? host->GetMinZoomY(zoomY) : zoomY, kMinZoomY);
    OnBeforeVerticalZoom();
    const RECT area = GetAreaRect();
    double anchor = area.top;
    if (centre == Middle) {
        anchor = (area.top + area.bottom) / 2.0;
    } else if (centre == Right) {
        anchor = area.bottom;
    } else if ((centre == ZoomOutRule || centre == GivenTime) && y >= 0) {
        anchor = y;
    }
    const double ratio = static_cast<double>(zoomY) / state.zoomY;
    state.zoomY = zoomY;
    double top = anchor - (anchor - state.offsetTop) * ratio;
    if (topClamp) {
        topClamp(top);
    }
    state.offsetTop = std::min(top, 0.0);
    if (host) {
        host->ZoomYChanged();
    }
    Notify();
}

void ZoomController::DoZoomY(bool in, float factor, int y) {
    const float step = factor > 0.0f ? factor : kDefaultStep;
    float zoomY = state.zoomY;
    if (in) {
        zoomY = std::min(zoomY * step, kMaxZoomY);
    } else if (zoomY != 1.0f) {
        zoomY /= step;
    }
    SetZoomY(zoomY, y >= 0 ? GivenTime : Left, y);
}

void ZoomController::ZoomAll() {
    if (!host) {
        return;
    }
    const RECT area = GetAreaRect();
    const double width = (area.right - area.left) - 6.0 * UIScale();
    const double height = (area.bottom - area.top) - 4.0 * UIScale();
    state.offsetLeft = 0.0;
    state.offsetTop = 0.0;
    const double length = static_cast<double>(state.timeUnit.GetUnit(host->GetTotalLength()).GetValue());
    if (width > 0.0 && length > 0.0) {
        state.SetScale(std::min(length / width, host->GetMaxScale()), false);
        state.zoomX = static_cast<float>(horizontalBase / state.scale);
    }
    const float total = host->GetTotalHeightFloat();
    if (height > 0.0 && total > 0.0f && host->AllowVerticalZoom() && !blockVerticalZoom) {
        const float zoomY = static_cast<float>(state.zoomY * height / total);
        state.zoomY = std::max(host->GetMinZoomY(zoomY), kMinZoomY);
        host->ZoomYChanged();
    }
    host->UpdateHScroll();
    host->UpdateVScroll();
    Notify();
}

bool ZoomController::AutoZoomAll() {
    if (!autoZoomAll || !host) {
        return false;
    }
    const ZoomState before = state;
    ZoomAll();
    return before.scale != state.scale || before.offsetLeft != state.offsetLeft ||
           before.offsetTop != state.offsetTop || before.zoomY != state.zoomY;
}

void ZoomController::ZoomSelection() {
    const TimeUnitSpan selection = GetSelection();
    const RECT area = GetAreaRect();
    const double width = area.right - area.left;
    if (selection.isVoid || selection.end <= selection.start || width <= 0.0) {
        return;
    }
    const double start = static_cast<double>(state.timeUnit.GetUnit(selection.start).GetValue());
    const double end = static_cast<double>(state.timeUnit.GetUnit(selection.end).GetValue());
    state.SetScale((end - start) / width, false);
    state.zoomX = static_cast<float>(horizontalBase / state.scale);
    state.offsetLeft = area.left - state.leftMargin - start / state.scale;
    OffsetLeftCheckLimit();
    if (host) {
        host->UpdateHScroll();
    }
    Notify();
}

void ZoomController::ZoomLast(bool restore) {
    if (!restore) {
        last_ = std::make_unique<Snapshot>(Snapshot{state, autoZoomAll});
        return;
    }
    if (!last_) {
        return;
    }
    Snapshot current{state, autoZoomAll};
    state = last_->state;
    autoZoomAll = last_->autoZoomAll;
    *last_ = current;
    if (host) {
        host->UpdateHScroll();
        host->UpdateVScroll();
    }
    Notify();
}

void ZoomController::DoZoomDoubleTouch(POINT first, POINT second, bool starting, bool active) {
    if (!active) {
        ResetPinch();
        return;
    }
    const double distance =
        std::hypot(static_cast<double>(second.x - first.x), static_cast<double>(second.y - first.y));
    const double middle = (first.x + second.x) / 2.0;
    if (starting || !pinching) {
        pinching = true;
        pinchDistance_ = std::max(distance, 1.0);
        pinchZoomX_ = state.zoomX;
        pinchX_ = middle;
        pinchTime_ = state.TimeFromXF(middle);
        if (host) {
            host->CancelInertia();
        }
        return;
    }
    state.zoomX = static_cast<float>(pinchZoomX_ * std::max(distance, 1.0) / pinchDistance_);
    state.SetScale(DetermineNewScale(), false);
    state.offsetLeft = pinchX_ - state.leftMargin - pinchTime_ / state.scale;
    OffsetLeftCheckLimit();
    if (host) {
        host->UpdateHScroll();
    }
    Notify();
}

void ZoomController::ResetPinch() {
    pinching = false;
    panning = false;
    double top = state.offsetTop;
    if (topClamp) {
        topClamp(top);
    }
    state.offsetTop = std::min(top, 0.0);
    OnPinchEnd();
}

void ZoomController::AppBecameActive() {
    ResetPinch();
    if (host) {
        host->AppBecameActive();
    }
}

void ZoomController::RefreshParent(int) {
    if (host) {
        host->redraw();
        host->UpdateVScroll();
    }
}

void ZoomController::Serialize(BrixFiles::CFileBase& file) const {
    file.WriteData(std::int32_t{1});
    file.WriteData(state.scale);
    file.WriteData(state.offsetLeft);
    file.WriteData(state.offsetTop);
    file.WriteData(state.zoomX);
    file.WriteData(state.zoomY);
    file.WriteData(static_cast<std::int32_t>(state.leftMargin));
    file.WriteData(state.timeUnit.GetMode());
    file.WriteData(horizontalBase);
    file.WriteBool(autoZoomAll);
}

void ZoomController::DeSerialize(BrixFiles::CFileBase& file) {
    std::int32_t version = 0, margin = 0, mode = 0;
    ZoomState read = state;
    double base = 0.0;
    bool autoZoom = false;
    file.ReadData(version);
    if (version != 1) {
        throw QuendraException("Damaged zoom data: unknown version");
    }
    file.ReadData(read.scale);
    file.ReadData(read.offsetLeft);
    file.ReadData(read.offsetTop);
    file.ReadData(read.zoomX);
    file.ReadData(read.zoomY);
    file.ReadData(margin);
    file.ReadData(mode);
    file.ReadData(base);
    file.ReadBool(autoZoom);
    const bool finite = std::isfinite(read.scale) && std::isfinite(read.offsetLeft) &&
                        std::isfinite(read.offsetTop) && std::isfinite(read.zoomX) &&
                        std::isfinite(read.zoomY) && std::isfinite(base);
    if (!finite || read.scale <= 0.0 || read.zoomX <= 0.0f || read.zoomY <= 0.0f || base <= 0.0 ||
        (mode != TimeUnitMulti::Samples && mode != TimeUnitMulti::Ticks)) {
        throw QuendraException("Damaged zoom data");
    }
    read.leftMargin = margin;
    read.timeUnit.SetMode(mode);
    state = read;
    horizontalBase = base;
    autoZoomAll = autoZoom;
}

ZoomController::BypassAutozoom::BypassAutozoom(ZoomController& controller)
    : controller_(controller), disengaged_(controller.autoZoomAll) {
    controller_.DisengageAutoZoomAll();
}

ZoomController::BypassAutozoom::~BypassAutozoom() {
    if (disengaged_) {
        controller_.EngageAutoZoomAll();
    }
}
