#include "PaneShim/WindowLayer/Callout.h"

#include "PaneShim/WindowLayer/Backend.h"
#include "PaneShim/WindowLayer/RunLoop.h"
#include "PaneShim/WindowLayer/Twinview.h"
#include "PaneShim/WindowLayer/Window.h"
#include "PaneShim/WindowLayer/WindowServices.h"

#include <cairo.h>
#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <set>

CalloutWindow* currentCalloutWindow = nullptr;

namespace {
// "Rubik" is not packaged here: Inter stands in, then the UI face.
constexpr const char* kCalloutFamily = "Rubik,Inter,Sans";
constexpr int kFadeInMs = 200;

PangoLayout* CalloutLayout(cairo_t* cr, const std::string& text, int fontSize, int alignment) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string(kCalloutFamily);
    pango_font_description_set_absolute_size(font, fontSize * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, text.c_str(), -1);
    pango_layout_set_alignment(layout, alignment == 1   ? PANGO_ALIGN_CENTER
                                       : alignment == 2 ? PANGO_ALIGN_RIGHT
                                                        : PANGO_ALIGN_LEFT);
    return layout;
}

SIZE MeasureText(const std::string& text, int fontSize) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = CalloutLayout(cr, text, fontSize, 0);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return SIZE{w, h};
}

bool ArrowOnTop(int side) {
    return side == 1 || side == 10 || side == 11;
}
bool ArrowOnBottom(int side) {
    return side == 3 || side == 8 || side == 9;
}
bool ArrowOnLeft(int side) {
    return side == 2 || side == 6 || side == 7;
}
bool VerticalArrow(int side) {
    return ArrowOnTop(side) || ArrowOnBottom(side);
}
} // namespace

class CalloutView;

class CalloutWindow : public ITransportChangedObserver {
public:
    // Shape, colours and sizes of the body.
    double viewWidth = 0, viewHeight = 0;
    float viewMargin = 2, borderWidth = 2, cornerRadius = 8, arrowBaseWidth = 20, arrowHeight = 16;
    bool hasArrow = true;
    bool drawsRoundCornerBesideArrow = true;
    // A new callout's looks: a dark see-through bubble with a white border.
    double bubble[4] = {0.1, 0.1, 0.1, 0.75};
    double border[3] = {1, 1, 1};
    double textColour[3] = {1, 1, 1};
    int side = 9;
    double distance = 10;
    double pointX = 0, pointY = 0; // top-down screen coordinates
    std::string popupText;
    std::string shownText;
    int fontSize = 16;
    int alignment = 0;
    int timerDelayBase = 0;
    int timerDelay = 0;
    bool animationOver = false;
    int createdX = 0, createdY = 0;
    double createdFrameX = 0, createdFrameY = 0;
    Vov::Delegate<> onClick;
    ITransportChangedSubject* windowSubject = nullptr;
    PlatformWindow* window = nullptr;
    PlatformWindow* owner = nullptr;
    CalloutView* view = nullptr;
    guint closeTimer = 0, countTimer = 0, fadeTimer = 0;
    bool open = false;

    // Sizes keep within what the body can hold.
    void SetBorderWidth(float width) { borderWidth = std::min(width, viewMargin); }
    void SetViewMargin(float margin) {
        viewMargin = std::max(margin, 0.0f);
        SetCornerRadius(cornerRadius);
    }
    void SetCornerRadius(float radius) {
        const float limit = (2 * viewMargin + float(std::min(viewWidth, viewHeight)) - arrowBaseWidth) / 2;
        cornerRadius = std::max(0.0f, std::min(radius, limit));
        SetArrowBaseWidth(arrowBaseWidth);
    }
    void SetArrowBaseWidth(float width) {
        float limit = 2 * viewMargin + float(std::min(viewWidth, viewHeight)) - cornerRadius;
        if (drawsRoundCornerBesideArrow) {
            limit -= cornerRadius;
        }
        arrowBaseWidth = std::min(width, limit);
    }

    double ArrowInset() const {
        return arrowBaseWidth * 0.5 + (drawsRoundCornerBesideArrow ? cornerRadius : 0);
    }
    double Width() const { return viewWidth + 2 * viewMargin + (VerticalArrow(side) ? 0 : arrowHeight); }
    double Height() const { return viewHeight + 2 * viewMargin + (VerticalArrow(side) ? arrowHeight : 0); }

    // The frame that puts the arrow's tip at the point, per side.
    FrameRect Frame() const {
        const double W = Width(), H = Height(), d = distance, I = ArrowInset();
        const double px = pointX, py = pointY;
        double x = px, y = py;
        switch (side) {
        case 0:
            x = px - W - d, y = py - std::round(H / 2);
            break;
        case 1:
            x = px - std::round(W / 2), y = py + d;
            break;
        case 2:
            x = px + d, y = py - std::round(H / 2);
            break;
        case 3:
            x = px - std::round(W / 2), y = py - H - d;
            break;
        case 4:
            x = px - W - d, y = py + I - H;
            break;
        case 5:
            x = px - W - d, y = py - I;
            break;
        case 6:
            x = px + d, y = py + I - H;
            break;
        case 7:
            x = px + d, y = py - I;
            break;
        case 8:
            x = px - (W - I), y = py - H - d;
            break;
        case 9:
            x = px - I, y = py - H - d;
            break;
        case 10:
            x = px - (W - I), y = py + d;
            break;
        case 11:
            x = px - I, y = py + d;
            break;
        default:
            break;
        }
        return FrameRect{std::round(x), std::round(y), std::ceil(W), std::ceil(H)};
    }

    // The body (and arrow) in window coordinates.
    void Outline(cairo_t* cr) const {
        const double W = Width(), H = Height(), a = arrowHeight;
        double left = 0, top = 0, right = W, bottom = H;
        if (ArrowOnTop(side)) {
            top = a;
        } else if (ArrowOnBottom(side)) {
            bottom = H - a;
        } else if (ArrowOnLeft(side)) {
            left = a;
        } else {
            right = W - a;
        }
        const double r = cornerRadius;
        cairo_new_path(cr);
        cairo_arc(cr, right - r, top + r, r, -M_PI / 2, 0);
        cairo_arc(cr, right - r, bottom - r, r, 0, M_PI / 2);
        cairo_arc(cr, left + r, bottom - r, r, M_PI / 2, M_PI);
        cairo_arc(cr, left + r, top + r, r, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
        if (!hasArrow) {
            return;
        }
        // The tip sits at the point the callout points at.
        const FrameRect f = Frame();
        const double tipX = std::max(left + r, std::min(pointX - f.x, right - r));
        const double tipY = std::max(top + r, std::min(pointY - f.y, bottom - r));
        const double b = arrowBaseWidth / 2;
        if (ArrowOnTop(side)) {
            cairo_move_to(cr, tipX - b, top + 1), cairo_line_to(cr, tipX, 0),
                cairo_line_to(cr, tipX + b, top + 1);
        } else if (ArrowOnBottom(side)) {
            cairo_move_to(cr, tipX - b, bottom - 1), cairo_line_to(cr, tipX, H);
            cairo_line_to(cr, tipX + b, bottom - 1);
        } else if (ArrowOnLeft(side)) {
            cairo_move_to(cr, left + 1, tipY - b), cairo_line_to(cr, 0, tipY),
                cairo_line_to(cr, left + 1, tipY + b);
        } else {
            cairo_move_to(cr, right - 1, tipY - b), cairo_line_to(cr, W, tipY);
            cairo_line_to(cr, right - 1, tipY + b);
        }
        cairo_close_path(cr);
    }

    void Open();
    void Redisplay();
    void Close();
    void ScheduleClose();
    void UpdateCountDownText() {
        shownText =
            timerDelay > 0 ? "-" + std::to_string((timerDelay + 1000) / 1000) + " - " + popupText : popupText;
    }

    void Update(ITransportChangedSubject*) override { Close(); }
    void MoveTo(int x, int y, const char* text) override;
};

namespace {
std::set<CalloutWindow*>& OpenCallouts() {
    static std::set<CalloutWindow*> callouts;
    return callouts;
}

CalloutWindow* AsCallout(void* pointer) {
    auto* callout = static_cast<CalloutWindow*>(pointer);
    return OpenCallouts().count(callout) ? callout : nullptr;
}
} // namespace

// The content of a callout: its body, arrow and text; a click closes it.
class CalloutView : public ForeignView {
public:
    explicit CalloutView(CalloutWindow* callout)
        : ForeignView("CalloutWindowView", FrameRect{}), callout_(callout) {}

    void Draw(cairo_t* cr) override {
        CalloutWindow& c = *callout_;
        c.Outline(cr);
        cairo_save(cr);
        cairo_clip_preserve(cr);
        cairo_set_source_rgba(cr, c.bubble[0], c.bubble[1], c.bubble[2], c.bubble[3]);
        cairo_fill_preserve(cr);
        if (c.borderWidth > 0) {
            cairo_set_source_rgb(cr, c.border[0], c.border[1], c.border[2]);
            cairo_set_line_width(cr, 2 * c.borderWidth);
            cairo_stroke(cr);
        }
        cairo_new_path(cr);
        cairo_restore(cr);
        double x = c.viewMargin, y = c.viewMargin;
        if (!VerticalArrow(c.side) && ArrowOnLeft(c.side)) {
            x += c.arrowHeight;
        }
        if (ArrowOnTop(c.side)) {
            y += c.arrowHeight;
        }
        PangoLayout* layout = CalloutLayout(cr, c.shownText, c.fontSize, c.alignment);
        pango_layout_set_width(layout, static_cast<int>(c.viewWidth * PANGO_SCALE));
        int w = 0, h = 0;
        pango_layout_get_pixel_size(layout, &w, &h);
        cairo_set_source_rgb(cr, c.textColour[0], c.textColour[1], c.textColour[2]);
        cairo_move_to(cr, x, y + (c.viewHeight - h) / 2);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
    }

    void Mouse(UINT message, double, double) override {
        if (message != WM_LBUTTONDOWN || !callout_) {
            return;
        }
        CalloutWindow* callout = callout_;
        callout->onClick.Invoke();
        if (AsCallout(callout)) {
            callout->Close();
        }
    }

    void Forget() { callout_ = nullptr; }

private:
    CalloutWindow* callout_;
};

void CalloutWindow::Redisplay() {
    if (!window) {
        return;
    }
    const FrameRect f = Frame();
    window->SetFrame(f);
    view->SetFrame(FrameRect{0, 0, f.width, f.height});
    view->SetNeedsDisplay(nullptr);
    // The window takes the body's shape: it needs no compositor.
    cairo_surface_t* mask =
        cairo_image_surface_create(CAIRO_FORMAT_A8, std::max(1, int(f.width)), std::max(1, int(f.height)));
    cairo_t* cr = cairo_create(mask);
    Outline(cr);
    cairo_set_line_width(cr, 2 * borderWidth);
    cairo_fill_preserve(cr);
    cairo_stroke(cr);
    cairo_destroy(cr);
    window->SetShapeMask(mask);
    cairo_surface_destroy(mask);
}

void CalloutWindow::Open() {
    window = CurrentBackend().CreateWindow(Frame(), PlatformWindowStyle{});
    view = new CalloutView(this);
    window->SetContentView(view);
    open = true;
    OpenCallouts().insert(this);
    Redisplay();
}

void CalloutWindow::ScheduleClose() {
    if (closeTimer) {
        g_source_remove(closeTimer);
    }
    closeTimer = g_timeout_add(
        static_cast<guint>(timerDelayBase),
        [](gpointer self) -> gboolean {
            auto* callout = static_cast<CalloutWindow*>(self);
            callout->closeTimer = 0;
            callout->Close();
            return G_SOURCE_REMOVE;
        },
        this);
}

void CalloutWindow::Close() {
    if (!open) {
        return;
    }
    open = false;
    for (guint* timer : {&closeTimer, &countTimer, &fadeTimer}) {
        if (*timer) {
            g_source_remove(*timer);
            *timer = 0;
        }
    }
    OpenCallouts().erase(this);
    // Closing any callout ends the current one's turn.
    currentCalloutWindow = nullptr;
    if (windowSubject) {
        windowSubject->Detach(this);
    }
    view->Forget();
    window->SetAlpha(0);
    window->SetParentWindow(nullptr);
    window->SetContentView(nullptr);
    window->Close();
    window = nullptr;
    // Freed after the current event: the close may come from its own click.
    PerformOnMainRunLoop([self = this] {
        self->view->Release();
        delete self;
    });
}

void CalloutWindow::MoveTo(int x, int y, const char* text) {
    if (!animationOver || !open) {
        return;
    }
    popupText = text ? text : "";
    shownText = popupText;
    // The callout keeps its offset from the point it was made for.
    const FrameRect f = Frame();
    const double newX = x - createdX + createdFrameX, newY = y - createdY + createdFrameY;
    pointX += newX - f.x;
    pointY += newY - f.y;
    Redisplay();
    ScheduleClose();
}

void* trigger_popup_win_callout_align(WindowImpl* handle, const std::string& text, int delay, POINT* point,
                                      int fontSize, int sideSelector, int, Vov::Delegate<> onClick,
                                      bool arrow, bool countDown, ITransportChangedSubject* subject,
                                      bool compact, float spacing, const SIZE* size, int alignment,
                                      int margin, bool wide) {
    ViewBase* ownerView = AsView(GetViewFromHWND(handle));
    PlatformWindow* owner = ownerView ? ownerView->RootView()->HostWindow() : nullptr;
    if (!ownerView || !owner) {
        return nullptr;
    }
    auto* callout = new CalloutWindow();
    if (point) {
        callout->createdX = point->x;
        callout->createdY = point->y;
        callout->pointX = point->x;
        callout->pointY = point->y;
        // Callers keep the bottom-up form of the point.
        point->y = DoFlipWindowRect(point->y, 0, owner);
    } else {
        const FrameRect f = owner->Frame();
        callout->pointX = static_cast<int>(f.x + f.width / 2);
        callout->pointY = static_cast<int>(f.y + f.height / 2);
    }
    SIZE measured = MeasureText(text, fontSize);
    if (size) {
        measured = *size;
    }
    int p = compact ? 2 * (fontSize / 4) : margin;
    if (wide) {
        p = 4 * p + 10;
    }
    const float q = spacing * static_cast<float>(compact ? 2 : margin);
    callout->viewWidth = measured.cx + p;
    callout->viewHeight = measured.cy + q;
    callout->fontSize = fontSize;
    callout->alignment = alignment;
    callout->onClick = onClick;
    callout->side = sideSelector == 1 ? 11 : sideSelector == 2 ? 8 : 9;
    callout->popupText = text;
    callout->timerDelay = delay;
    callout->UpdateCountDownText();
    if (!countDown) {
        callout->shownText = text;
    }
    callout->owner = owner;
    // The notification look: a light text on a faint bubble with a grey-blue border.
    const double bubble[4] = {0, 0, 0, 0.4}, border[3] = {159 / 255.0, 172 / 255.0, 176 / 255.0},
                 textColour[3] = {196 / 255.0, 212 / 255.0, 217 / 255.0};
    std::copy(std::begin(bubble), std::end(bubble), callout->bubble);
    std::copy(std::begin(border), std::end(border), callout->border);
    std::copy(std::begin(textColour), std::end(textColour), callout->textColour);
    if (subject) {
        subject->Attach(callout);
        callout->windowSubject = subject;
    }
    // The setters in this order, so that each limit applies against the ones before.
    callout->SetViewMargin(static_cast<float>(margin));
    callout->SetBorderWidth(3);
    callout->SetCornerRadius(compact ? 7 : 15);
    callout->hasArrow = arrow;
    callout->drawsRoundCornerBesideArrow = true;
    callout->SetArrowBaseWidth(compact ? 6 : 15);
    callout->arrowHeight = compact ? 9 : 25;

    callout->Open();
    if (countDown) {
        callout->countTimer = g_timeout_add(
            1000,
            [](gpointer self) -> gboolean {
                auto* c = static_cast<CalloutWindow*>(self);
                if (c->timerDelay < 0) {
                    c->countTimer = 0;
                    return G_SOURCE_REMOVE;
                }
                c->timerDelay -= 1000;
                c->UpdateCountDownText();
                c->view->SetNeedsDisplay(nullptr);
                return G_SOURCE_CONTINUE;
            },
            callout);
        delay += 3000;
    }
    callout->window->SetParentWindow(owner);
    if (delay >= 0) {
        callout->window->SetAlpha(0);
        callout->animationOver = false;
        callout->fadeTimer = g_timeout_add(
            kFadeInMs,
            [](gpointer self) -> gboolean {
                auto* c = static_cast<CalloutWindow*>(self);
                c->fadeTimer = 0;
                c->window->SetAlpha(1);
                c->animationOver = true;
                return G_SOURCE_REMOVE;
            },
            callout);
    } else {
        callout->window->SetAlpha(1);
        callout->animationOver = true;
    }
    callout->timerDelayBase = std::abs(delay);
    callout->ScheduleClose();
    callout->window->MakeKeyAndOrderFront();
    const FrameRect f = callout->window->Frame();
    callout->createdFrameX = f.x;
    callout->createdFrameY = f.y;
    currentCalloutWindow = callout;
    return callout;
}

void* trigger_popup_win_callout(WindowImpl* window, const std::string& text, int delay, POINT* point,
                                int fontSize, bool below, int ignored, Vov::Delegate<> onClick, bool arrow,
                                bool countDown, ITransportChangedSubject* subject, bool compact,
                                float spacing, const SIZE* size) {
    return trigger_popup_win_callout_align(window, text, delay, point, fontSize, below ? 1 : 0, ignored,
                                           onClick, arrow, countDown, subject, compact, spacing, size, 1, 8,
                                           true);
}

void* trigger_popup_win_callout(WindowImpl* window, const std::string& text, int delay, POINT* point,
                                int fontSize, bool below, int ignored, Vov::Delegate<> onClick,
                                float spacing) {
    return trigger_popup_win_callout(window, text, delay, point, fontSize, below, ignored, onClick, true,
                                     false, nullptr, false, spacing, nullptr);
}

void trigger_popup_win_callout(WindowImpl* window, const std::string& text, int delay, POINT* point,
                               int fontSize, bool below, int ignored) {
    trigger_popup_win_callout(window, text, delay, point, fontSize, below, ignored, Vov::Delegate<>{}, 4.0f);
}

void* trigger_popup_win_callout(WindowImpl* window, const std::string& text, int delay) {
    return trigger_popup_win_callout(window, text, delay, nullptr, 16, false, 0, Vov::Delegate<>{}, false,
                                     false, nullptr, false, 4.0f, nullptr);
}

void trigger_popup_win(WindowImpl* window, bool, const char*, const char* text, int delay, void*) {
    trigger_popup_win_callout(window, text ? text : "", delay);
}

void trigger_popup_win(WindowImpl* window, bool, const char* title, const char* text, int delay, void*,
                       POINT* point, int fontSize, ITransportChangedSubject* subject, bool compact) {
    std::string joined = title ? title : "";
    int size = fontSize;
    if (text && *text) {
        joined += "\n";
        joined += text;
        size = 12;
    }
    if (joined.size() > 511) {
        joined.resize(511); // the joined text is kept in 512 bytes
    }
    trigger_popup_win_callout(window, joined, delay, point, size, false, 0, Vov::Delegate<>{}, true, true,
                              subject, compact, 4.0f, nullptr);
}

void trigger_popup_win_callout_post(WindowImpl* window, const std::string& text, int delay) {
    if (window) {
        window->Retain();
    }
    PerformOnMainRunLoop([window, text, delay] {
        ScopedRetain<WindowImpl> hold(window);
        if (window) {
            window->Release();
        }
        if (IsWindow(window)) {
            trigger_popup_win_callout(window, text, delay);
        }
    });
}

void trigger_popup_win_callout_close(void* pointer) {
    if (pointer && pointer == currentCalloutWindow) {
        currentCalloutWindow->Close();
    }
}

int CalloutAutomaticSide(const FrameRect& screen, const FrameRect* window, double x, double y, double width,
                         double height, double reach, double arrowInset) {
    const double sLeft = screen.x, sRight = screen.x + screen.width;
    const double sTop = screen.y, sBottom = screen.y + screen.height;
    const FrameRect f = window ? *window : screen;
    const double W = width, H = height, D = static_cast<float>(reach), I = arrowInset;
    // Below when the body fits under the point, else right, left, above, and
    // below when nothing fits.
    int side = 1;
    if (y + H + D <= sBottom) {
        side = 1;
    } else if (x + W + D < sRight) {
        side = 2;
    } else if (x - W - D >= sLeft) {
        side = 0;
    } else {
        side = y - H - D > sTop ? 3 : 1;
    }
    // A body centred on the point that would stick out of its window goes one
    // way from an arrow near its corner, as long as the screen has room.
    if (side == 1 || side == 3) {
        const double h = static_cast<float>(W * 0.5);
        if (f.x > x - h && sRight > x + W - I) {
            side = side == 1 ? 11 : 9;
        } else if (x + h >= f.x + f.width && sLeft <= x - W + I) {
            side = side == 1 ? 10 : 8;
        }
    } else {
        const double h = static_cast<float>(H * 0.5);
        if (f.y + f.height < y + h && sTop < y - H + I) {
            side = side == 0 ? 4 : 6;
        } else if (y - h <= f.y && y + H - I <= sBottom) {
            side = side == 0 ? 5 : 7;
        }
    }
    return side;
}

namespace {
// The visible part of the screen holding most of the frame's centre; the
// main screen's without a frame; empty without screens.
FrameRect VisibleScreenOf(const FrameRect* frame) {
    const std::vector<ScreenInfo> screens = CurrentBackend().Screens();
    if (screens.empty()) {
        return FrameRect{};
    }
    if (frame) {
        const double cx = frame->x + frame->width / 2, cy = frame->y + frame->height / 2;
        for (const ScreenInfo& screen : screens) {
            const FrameRect& s = screen.frame;
            if (cx >= s.x && cx < s.x + s.width && cy >= s.y && cy < s.y + s.height) {
                return screen.visibleFrame;
            }
        }
    }
    return screens.front().visibleFrame;
}
} // namespace

void* CalloutAttachedToPoint(WindowImpl* handle, const std::string& text, const POINT* point, int side,
                             double distance) {
    PlatformWindow* owner = nullptr;
    if (handle) {
        ViewBase* ownerView = AsView(GetViewFromHWND(handle));
        owner = ownerView ? ownerView->RootView()->HostWindow() : nullptr;
        if (!owner) {
            return nullptr;
        }
    }
    if (!point && !owner) {
        return nullptr;
    }
    auto* callout = new CalloutWindow();
    const FrameRect ownerFrame = owner ? owner->Frame() : FrameRect{};
    if (point) {
        callout->pointX = point->x;
        callout->pointY = point->y;
    } else {
        callout->pointX = static_cast<int>(ownerFrame.x + ownerFrame.width / 2);
        callout->pointY = static_cast<int>(ownerFrame.y + ownerFrame.height / 2);
    }
    const SIZE measured = MeasureText(text, callout->fontSize);
    callout->viewWidth = measured.cx;
    callout->viewHeight = measured.cy;
    callout->popupText = text;
    callout->shownText = text;
    callout->distance = distance;
    callout->owner = owner;
    if (side == kCalloutAutomatic) {
        const double margins = 2.0 * callout->viewMargin;
        side = CalloutAutomaticSide(VisibleScreenOf(owner ? &ownerFrame : nullptr),
                                    owner ? &ownerFrame : nullptr, callout->pointX, callout->pointY,
                                    callout->viewWidth + margins, callout->viewHeight + margins,
                                    callout->arrowHeight + distance, callout->ArrowInset());
    }
    callout->side = side;
    callout->Open();
    callout->window->SetParentWindow(owner);
    callout->window->SetAlpha(1);
    callout->animationOver = true;
    callout->window->MakeKeyAndOrderFront();
    return callout;
}

void CloseCallout(void* pointer) {
    if (CalloutWindow* callout = AsCallout(pointer)) {
        callout->Close();
    }
}

CalloutState GetCalloutState(void* pointer) {
    CalloutState state;
    CalloutWindow* c = AsCallout(pointer);
    if (!c) {
        return state;
    }
    state.shownText = c->shownText;
    state.side = c->side;
    state.hasArrow = c->hasArrow;
    state.open = c->open;
    state.alpha = c->window ? c->window->Alpha() : 0;
    const FrameRect f = c->window ? c->window->Frame() : FrameRect{};
    state.frameX = static_cast<int>(f.x);
    state.frameY = static_cast<int>(f.y);
    state.width = static_cast<int>(f.width);
    state.height = static_cast<int>(f.height);
    state.borderWidth = c->borderWidth;
    state.cornerRadius = c->cornerRadius;
    state.arrowBaseWidth = c->arrowBaseWidth;
    state.viewMargin = c->viewMargin;
    return state;
}

bool IsCalloutOpen(void* pointer) {
    return AsCallout(pointer) != nullptr;
}

void ClickCallout(void* pointer) {
    if (CalloutWindow* c = AsCallout(pointer)) {
        ScopedRetain<ViewBase> hold(c->view);
        c->view->Mouse(WM_LBUTTONDOWN, 1, 1);
    }
}

void CloseAllCallouts() {
    const std::set<CalloutWindow*> open = OpenCallouts();
    for (CalloutWindow* callout : open) {
        callout->Close();
    }
}
