#include "PaneShim/WindowLayer/ControlGlue.h"

#include "PaneShim/Drawing/GdiText.h"
#include "PaneShim/Drawing/Hdc.h"
#include "PaneShim/WindowLayer/Controls.h"
#include "PaneShim/WindowLayer/Menus.h"
#include "PaneShim/WindowLayer/Message.h"
#include "PaneShim/WindowLayer/ResourceDialogs.h"
#include "PaneShim/WindowLayer/Window.h"

#include <cairo.h>

#include <cstdlib>

namespace Twinview {
int SizeofQuendraHDC = 0;
}

namespace {
StandardControl* ControlOf(HWND window) {
    return dynamic_cast<StandardControl*>(AsView(GetViewFromHWND(window)));
}

unsigned RgbOf(COLORREF colour) {
    return (static_cast<unsigned>(GetRValue(colour)) << 16) |
           (static_cast<unsigned>(GetGValue(colour)) << 8) | GetBValue(colour);
}

// A focus highlight: an outline drawn above the view it marks.
class FocusRingView : public ForeignView {
public:
    FocusRingView(const FrameRect& frame, unsigned rgb, int thickness)
        : ForeignView("FocusRing", frame), rgb_(rgb), thickness_(thickness) {}
    void Draw(cairo_t* cr) override {
        const double inset = thickness_ / 2.0;
        cairo_set_source_rgb(cr, ((rgb_ >> 16) & 0xFF) / 255.0, ((rgb_ >> 8) & 0xFF) / 255.0,
                             (rgb_ & 0xFF) / 255.0);
        cairo_set_line_width(cr, thickness_);
        cairo_rectangle(cr, inset, inset, Frame().width - 2 * inset, Frame().height - 2 * inset);
        cairo_stroke(cr);
    }

private:
    unsigned rgb_;
    int thickness_;
};

void RemoveRing(void** slot) {
    if (auto* ring = static_cast<FocusRingView*>(*slot)) {
        ring->RemoveFromSuperview();
        ring->Release();
        *slot = nullptr;
    }
}
} // namespace

namespace Twinview {
void TwinviewNDrawFocusRect(HWND handle, const RECT* rect, COLORREF colour, int thickness, void** slot,
                            bool) {
    if (!slot) {
        return;
    }
    RemoveRing(slot);
    ViewBase* view = AsView(handle);
    if (!rect || !view || !view->Superview()) {
        return;
    }
    // The ring sits beside the view in its parent, on top, a few pixels wide.
    const int width = std::max(1, std::min(thickness, 4));
    const FrameRect& f = view->Frame();
    auto* ring = new FocusRingView(FrameRect{f.x + rect->left - width, f.y + rect->top - width,
                                             double(rect->right - rect->left + 2 * width),
                                             double(rect->bottom - rect->top + 2 * width)},
                                   RgbOf(colour), width);
    view->Superview()->AddSubview(ring); // the superview and the slot both hold it
    *slot = ring;
}

void TwinviewCreateNSApplication() {}

HMENU SwellProcessNibMenu() {
    return MainMenu();
}

void CreateMenuForModalDialogs() {}
} // namespace Twinview

int* InitMacGDI() {
    Twinview::SizeofQuendraHDC = static_cast<int>(sizeof(HdcImpl));
    return &Twinview::SizeofQuendraHDC;
}

void CocoaDrawWindowFocusRect(HWND window, const RECT* rect, COLORREF colour, int thickness, void** slot,
                              bool flag) {
    Twinview::TwinviewNDrawFocusRect(GetViewFromHWND(window), rect, colour, thickness, slot, flag);
}

void DoSetWindowFont(HWND window, HFONT font) {
    if (!font || !window) {
        return;
    }
    if (AsOwnWindow(window)) {
        SendMessage(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
        return;
    }
    if (StandardControl* control = ControlOf(window)) {
        control->fontFace = font->faceName;
        control->fontSize = std::abs(font->height);
        control->SetNeedsDisplay(nullptr);
    }
}

void SetViewFontColorAndSize(HWND window, COLORREF colour, int size) {
    StandardControl* control = ControlOf(window);
    if (!control || !control->IsTextObject()) {
        return;
    }
    control->textRgb = RgbOf(colour);
    control->fontSize = size;
    control->SetNeedsDisplay(nullptr);
}

void SetEditControlSearchStyle(HWND window) {
    if (StandardControl* control = ControlOf(window); control && control->IsTextObject()) {
        control->rounded = true;
        control->SetNeedsDisplay(nullptr);
    }
}

void EditView_SetBkColor(HWND window, COLORREF colour) {
    if (StandardControl* control = ControlOf(window)) {
        control->backgroundRgb = RgbOf(colour);
        control->SetNeedsDisplay(nullptr);
    }
}

void EditView_SetTextAlignment(HWND window, int alignment) {
    if (StandardControl* control = ControlOf(window)) {
        control->textAlignment = alignment;
        control->SetNeedsDisplay(nullptr);
    }
}

void EditView_SetTextColor(HWND window, COLORREF colour) {
    if (StandardControl* control = ControlOf(window)) {
        control->textRgb = RgbOf(colour);
        control->SetNeedsDisplay(nullptr);
    }
}

void EditView_SetFont(HWND window, HFONT font) {
    DoSetWindowFont(window, font);
}

void EditView_SetPlaceholderString(HWND window, const char* text, COLORREF, int) {
    // Every supported desktop shows placeholders.
    if (StandardControl* control = ControlOf(window)) {
        control->placeholder = text ? text : "";
        control->SetNeedsDisplay(nullptr);
    }
}
