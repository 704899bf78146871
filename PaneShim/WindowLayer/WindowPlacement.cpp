#include "PaneShim/WindowLayer/WindowPlacement.h"

#include "PaneShim/Drawing/GdiObjects.h"
#include "PaneShim/Drawing/Hdc.h"

#include "PaneShim/WindowLayer/Backend.h"
#include "PaneShim/WindowLayer/Message.h"
#include "PaneShim/WindowLayer/Twinview.h"
#include "PaneShim/WindowLayer/Window.h"
#include "PaneShim/WindowLayer/WindowImpl.h"

#include <cairo.h>
#include <glib.h>

#include <algorithm>
#include <cmath>

namespace {
ViewBase* ViewOf(HWND window) {
    return AsView(GetViewFromHWND(window));
}

// The platform window an own top-level window holds.
PlatformWindow* TopLevelOf(HWND window) {
    WindowImplO* own = AsOwnWindow(window);
    if (!own) {
        if (NavigatorView* view = AsNavigatorView(window)) {
            own = view->Window();
        }
    }
    if (!own || !own->cocoaWindow.mainView) {
        return nullptr;
    }
    NavigatorView* view = own->cocoaWindow.mainView;
    return view->Superview() ? nullptr : view->HostWindow();
}

void Reorder(ViewBase* view, ViewBase* after) {
    ViewBase* parent = view->Superview();
    if (!parent) {
        return;
    }
    std::vector<ViewBase*> order = parent->Subviews();
    auto self = std::find(order.begin(), order.end(), view);
    if (after) {
        auto anchor = std::find(order.begin(), order.end(), after);
        if (anchor == order.end() || after == view) {
            return;
        }
        const auto anchorIndex = anchor - order.begin();
        order.erase(self);
        order.insert(order.begin() + std::min<long>(anchorIndex + 1, static_cast<long>(order.size())), view);
    } else {
        if (self == order.end() - 1) {
            return;
        }
        order.erase(self);
        order.push_back(view);
    }
    // The parent keeps its references; only the order changes.
    ScopedRetain<ViewBase> hold(view);
    for (ViewBase* v : order) {
        v->Retain();
        v->RemoveFromSuperview();
    }
    for (ViewBase* v : order) {
        parent->AddSubview(v);
        v->Release();
    }
    parent->SetNeedsDisplay(nullptr);
}
} // namespace

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    if (!window) {
        return 0;
    }
    ViewBase* view = ViewOf(window);
    if (!view) {
        return 0;
    }
    PlatformWindow* platform = TopLevelOf(window);
    if (!(flags & SWP_NOZORDER)) {
        if (!insertAfter) {
            SetMacChildWindowOrder(window, nullptr);
        } else if (platform && insertAfter == HWND_TOPMOST && platform->IsVisible()) {
            platform->MakeKeyAndOrderFront();
        }
    }
    if (flags & SWP_SHOWWINDOW) {
        ShowWindow(window, SW_SHOW);
    }
    if ((flags & (SWP_NOSIZE | SWP_NOMOVE)) == (SWP_NOSIZE | SWP_NOMOVE)) {
        return 1;
    }
    FrameRect frame = platform ? platform->Frame() : view->Frame();
    if (!(flags & SWP_NOMOVE)) {
        frame.x = x;
        frame.y = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        frame.width = std::max(cx, 0);
        frame.height = std::max(cy, 0);
    }
    if (platform) {
        if (!(frame == platform->Frame())) {
            platform->SetFrame(frame);
        }
    } else {
        view->SetFrame(frame);
    }
    return 1;
}

BOOL ShowWindow(HWND window, int command) {
    ViewBase* view = ViewOf(window);
    if (!window || !view) {
        return 0;
    }
    const bool show = (command & 0xFF & 5) != 0;
    if (PlatformWindow* platform = TopLevelOf(window)) {
        if (command == SW_HIDE) {
            platform->OrderOut();
        } else if (show) {
            view->SetHidden(false);
            platform->MakeKeyAndOrderFront();
        }
        return 1;
    }
    view->SetHidden(!show);
    return 1;
}

void SetMacChildWindowOrder(HWND window, HWND insertAfter) {
    ViewBase* view = ViewOf(window);
    if (!view || !view->Superview()) {
        return;
    }
    ViewBase* after = insertAfter ? ViewOf(insertAfter) : nullptr;
    if (insertAfter && (!after || after->Superview() != view->Superview())) {
        return;
    }
    Reorder(view, after);
}

void SetWindowFloatsOverOthers(HWND window) {
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
}

void AttachPopupToWindow(HWND popup, HWND owner) {
    ViewBase* popupView = ViewOf(popup);
    ViewBase* ownerView = ViewOf(owner);
    PlatformWindow* popupWindow = popupView ? popupView->RootView()->HostWindow() : nullptr;
    PlatformWindow* ownerWindow = ownerView ? ownerView->RootView()->HostWindow() : nullptr;
    if (popupWindow && ownerWindow && popupWindow != ownerWindow) {
        popupWindow->SetParentWindow(ownerWindow);
    }
}

void DetachPopupFromWindow(HWND popup) {
    ViewBase* view = ViewOf(popup);
    if (PlatformWindow* window = view ? view->RootView()->HostWindow() : nullptr) {
        window->SetParentWindow(nullptr);
    }
}

PlatformWindow* GetNSWindowFromHWND(HWND window) {
    ViewBase* view = ViewOf(window);
    return view ? view->RootView()->HostWindow() : nullptr;
}

bool DoGetChildRect(HWND window, RECT* rect) {
    ViewBase* view = ViewOf(window);
    if (!view || !rect) {
        return false;
    }
    const FrameRect& f = view->Frame();
    const auto x = static_cast<LONG>(f.x), y = static_cast<LONG>(f.y);
    *rect = RECT{x, y, static_cast<LONG>(x + f.width), static_cast<LONG>(y + f.height)};
    return true;
}

bool ClientToClient(HWND from, HWND to, POINT* point) {
    ViewBase* a = ViewOf(from);
    ViewBase* b = ViewOf(to);
    if (!a || !b || !point) {
        return false;
    }
    const FrameRect sa = ViewScreenRect(a), sb = ViewScreenRect(b);
    point->x = static_cast<LONG>(point->x + sa.x - sb.x);
    point->y = static_cast<LONG>(point->y + sa.y - sb.y);
    return true;
}

bool HitTestWindow(HWND window) {
    ViewBase* view = ViewOf(window);
    PlatformWindow* platform = view ? view->RootView()->HostWindow() : nullptr;
    if (!view || !view->Superview() || !platform) {
        return false;
    }
    // Offscreen there is no pointer: the window is never under it.
    return false;
}

int ScrollWindow(HWND window, int dx, int dy, const RECT*, const RECT*) {
    ViewBase* view = ViewOf(window);
    if (!view || (dx == 0 && dy == 0)) {
        return 0;
    }
    SubviewSnapshot subviews(view);
    for (ViewBase* sub : subviews.Views()) {
        FrameRect f = sub->Frame();
        f.x += dx;
        f.y += dy;
        sub->SetFrame(f);
    }
    view->SetNeedsDisplay(nullptr);
    return 1;
}

void ScrollToBottom(HWND, int) {}

void SetShadow(HWND, bool) {}

void SetPopupWindowFrame(HWND window, float, float, COLORREF) {
    if (NavigatorView* view = AsNavigatorView(GetViewFromHWND(window))) {
        view->SetIsTransparent(true);
    }
}

void SetDefaultButtonOnEnterPressed(HWND window) {
    // Return already answers a dialog's default push button.
}

namespace Quendra::UI {
void SetTopLevelWindowIsTransparent(HWND window) {
    if (NavigatorView* view = AsNavigatorView(GetViewFromHWND(window))) {
        view->SetIsTransparent(true);
    }
}

void SetTopLevelWindowAlphaValue(HWND window, float alpha) {
    if (PlatformWindow* platform = GetNSWindowFromHWND(window)) {
        platform->SetAlpha(alpha);
    }
}

void SetWindowIsTransparent(HWND window, bool transparent) {
    if (NavigatorView* view = AsNavigatorView(GetViewFromHWND(window))) {
        view->SetIsTransparent(transparent);
    }
}

void SetViewAlphaValue(HWND, float) {}
void SetCornerRadius(HWND, float) {}
void SetClipsToBounds(HWND, bool) {}
} // namespace Quendra::UI

void PlatformWindowMovedByUser(PlatformWindow* window) {
    if (!window || !window->ContentView()) {
        return;
    }
    HWND handle = GetHWNDFromView(window->ContentView());
    if (AsOwnWindow(handle)) {
        const FrameRect& f = window->Frame();
        SendMessage(
            handle, WM_QUENDRA_WINDOW_MOVING,
            MAKELPARAM(static_cast<WORD>(static_cast<int>(f.x)), static_cast<WORD>(static_cast<int>(f.y))),
            0);
    }
}

namespace {
// A drawing layer: a view that draws with its painter and fades by timer.
class LayerView : public ForeignView {
public:
    LayerView(ViewBase* owner, QuendraViewLayerDelegate* painter, float z)
        : ForeignView("Layer", FrameRect{0, 0, owner->Frame().width, owner->Frame().height}), owner_(owner),
          painter_(painter), z_(z) {}
    ~LayerView() override { StopFade(); }

    void Draw(cairo_t* cr) override {
        if (!painter_) {
            return;
        }
        cairo_push_group(cr);
        HDC dc = CreateDCForCairo(cr, 1.0f);
        const FrameRect& f = owner_->Frame();
        RECT frame{static_cast<LONG>(f.x), static_cast<LONG>(f.y), static_cast<LONG>(f.x + f.width),
                   static_cast<LONG>(f.y + f.height)};
        painter_->OnLayerPaint(dc, frame);
        ReleaseDCForCairo(dc);
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, fading_ ? fadeAlpha_ : 1.0);
    }

    float Z() const { return z_; }
    void SetZ(float z) { z_ = z; }
    bool primary = false;

    void Fade(bool in, double seconds) {
        StopFade();
        fadeIn_ = in;
        fadeStart_ = g_get_monotonic_time();
        fadeLength_ = std::max<gint64>(1, static_cast<gint64>(seconds * G_USEC_PER_SEC));
        fading_ = true;
        fadeAlpha_ = in ? 0.0 : 1.0;
        timer_ = g_timeout_add(16, &LayerView::Step, this);
    }
    bool Fading() const { return fading_; }
    double FadeAlpha() const { return fadeAlpha_; }

private:
    static gboolean Step(gpointer self) {
        auto* layer = static_cast<LayerView*>(self);
        const double t = double(g_get_monotonic_time() - layer->fadeStart_) / double(layer->fadeLength_);
        if (t >= 1.0) {
            // The animation ends: the layer shows at its own opacity again.
            layer->timer_ = 0;
            layer->fading_ = false;
            layer->SetNeedsDisplay(nullptr);
            return G_SOURCE_REMOVE;
        }
        layer->fadeAlpha_ = layer->fadeIn_ ? t : 1.0 - t;
        layer->SetNeedsDisplay(nullptr);
        return G_SOURCE_CONTINUE;
    }
    void StopFade() {
        if (timer_) {
            g_source_remove(timer_);
            timer_ = 0;
        }
        fading_ = false;
    }

    ViewBase* owner_; // the layer lives inside it
    QuendraViewLayerDelegate* painter_;
    float z_;
    bool fading_ = false;
    bool fadeIn_ = true;
    double fadeAlpha_ = 1.0;
    gint64 fadeStart_ = 0;
    gint64 fadeLength_ = 1;
    guint timer_ = 0;
};

LayerView* AsLayer(void* handle) {
    return dynamic_cast<LayerView*>(static_cast<ForeignView*>(handle));
}

// Puts the layer among its view's children: the primary layer first (under
// the children), further layers above them in z order.
void PlaceLayer(ViewBase* view, LayerView* layer) {
    std::vector<ViewBase*> order = view->Subviews();
    order.erase(std::remove(order.begin(), order.end(), layer), order.end());
    if (layer->primary) {
        order.insert(order.begin(), layer);
    } else {
        auto at = order.end();
        for (auto it = order.begin(); it != order.end(); ++it) {
            auto* other = dynamic_cast<LayerView*>(*it);
            if (other && !other->primary && other->Z() > layer->Z()) {
                at = it;
                break;
            }
        }
        order.insert(at, layer);
    }
    for (ViewBase* v : order) {
        v->Retain();
        if (v->Superview() == view) {
            v->RemoveFromSuperview();
        }
    }
    for (ViewBase* v : order) {
        view->AddSubview(v);
        v->Release();
    }
    view->SetNeedsDisplay(nullptr);
}

LayerView* PrimaryLayer(ViewBase* view) {
    for (ViewBase* sub : view->Subviews()) {
        if (auto* layer = dynamic_cast<LayerView*>(sub); layer && layer->primary) {
            return layer;
        }
    }
    return nullptr;
}

HPEN edgePen = nullptr;
} // namespace

void* CreateLayerForView(HWND window, QuendraViewLayerDelegate* painter, bool, bool, float z, int, int) {
    ViewBase* view = ViewOf(window);
    if (!view) {
        return nullptr;
    }
    auto* layer = new LayerView(view, painter, z);
    layer->primary = PrimaryLayer(view) == nullptr;
    view->AddSubview(layer); // the view and the handle both hold it
    PlaceLayer(view, layer);
    return static_cast<ForeignView*>(layer);
}

void SetViewLayerZOrder(HWND window, float z) {
    ViewBase* view = ViewOf(window);
    if (LayerView* layer = view ? PrimaryLayer(view) : nullptr) {
        layer->SetZ(z);
    }
}

void QuendraLayerResize(void* handle, int, int, int, int) {
    if (LayerView* layer = AsLayer(handle); layer && layer->Superview()) {
        const FrameRect& f = layer->Superview()->Frame();
        layer->SetFrame(FrameRect{0, 0, f.width, f.height});
        layer->SetNeedsDisplay(nullptr);
    }
}

void QuendraLayerRelease(void* handle) {
    if (LayerView* layer = AsLayer(handle)) {
        if (!layer->primary) {
            layer->RemoveFromSuperview();
        }
        layer->Release();
    }
}

void QuendraLayerInvalidate(void* handle) {
    if (LayerView* layer = AsLayer(handle)) {
        layer->SetNeedsDisplay(nullptr);
    }
}

void FadeInAnimation(void* handle, double seconds) {
    if (LayerView* layer = AsLayer(handle)) {
        layer->Fade(true, seconds);
    }
}

void FadeOutAnimation(void* handle, double seconds) {
    if (LayerView* layer = AsLayer(handle)) {
        layer->Fade(false, seconds);
    }
}

void setLayerScale(void*, float) {}

BOOL DrawEdge(HDC dc, RECT* rect, UINT, UINT flags) {
    if (!dc || !rect) {
        return 1;
    }
    if (!edgePen) {
        edgePen = Quendra::Gdi::CreatePen(0, 1, 0x00C0C0C0); // made once, kept for the process
    }
    Quendra::Gdi::SelectObject(dc, reinterpret_cast<HGDIOBJ>(edgePen));
    const RECT r = *rect;
    const auto line = [dc](int x0, int y0, int x1, int y1) {
        Quendra::Gdi::MoveToEx(dc, x0, y0, nullptr);
        Quendra::Gdi::LineTo(dc, x1, y1);
    };
    if (flags & 8) {
        line(r.left, r.bottom - 1, r.right, r.bottom - 1);
    }
    if (flags & 2) {
        line(r.left, r.top, r.right, r.top);
    }
    if (flags & 4) {
        line(r.right - 1, r.top, r.right - 1, r.bottom - 1);
    }
    if (flags & 1) {
        line(r.left, r.top, r.left, r.bottom - 1);
    }
    return 1;
}

BOOL DrawFrameControl(HDC dc, RECT* rect, UINT type, UINT state) {
    if (!dc || !rect) {
        return 0;
    }
    const RECT inner{rect->left + 2, rect->top + 2, rect->right - 2, rect->bottom - 2};
    if (type == 4) {
        Quendra::Gdi::FillRect(
            dc, &inner, reinterpret_cast<HBRUSH>(Quendra::Gdi::GetStockObject(Quendra::Gdi::DKGRAY_BRUSH)));
        return 0;
    }
    if (type != 3 || (state & 0xFF) > 3) {
        return 0;
    }
    Quendra::Gdi::SelectObject(dc, Quendra::Gdi::GetStockObject(Quendra::Gdi::BLACK_PEN));
    Quendra::Gdi::SelectObject(dc, Quendra::Gdi::GetStockObject((state & 0x4000) ? 5 : 3));
    const LONG l = inner.left, t = inner.top, r = inner.right, b = inner.bottom;
    const LONG cx = (l + r) / 2, cy = (t + b) / 2;
    POINT points[3];
    switch (state & 0xFF) {
    case 0:
        points[0] = {l, b - 1}, points[1] = {cx, t}, points[2] = {r, b - 1};
        break;
    case 1:
        points[0] = {l, t}, points[1] = {r, t}, points[2] = {cx, b - 1};
        break;
    case 2:
        points[0] = {r, t}, points[1] = {l, cy}, points[2] = {r, b - 1};
        break;
    default:
        points[0] = {l, t}, points[1] = {r, cy}, points[2] = {l, b - 1};
        break;
    }
    Quendra::Gdi::Polygon(dc, points, 3);
    return 0;
}
