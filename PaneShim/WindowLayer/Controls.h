#pragma once

// The standard controls of the outside controls library: buttons, labels,
// edit fields, combo and list boxes, track bars, up-down controls, progress
// bars, list and tree views, address fields and animation frames. Each is an
// own view of the layer's tree (painted with the rest of the window, so that
// z-order, clipping and headless rendering hold for dialogs as for every own
// window) that answers the Win32 messages of its class and notifies its
// parent with WM_COMMAND, WM_NOTIFY or WM_HSCROLL/WM_VSCROLL as Win32 does.
// Main thread only.

#include "PaneShim/WindowLayer/ControlMessages.h"
#include "PaneShim/WindowLayer/Twinview.h"

#include <string>
#include <vector>

// Whether a class name (any case) names a standard control.
bool IsStandardControlClass(const char* className);

// A new standard control of the class (a plain foreign view for an unknown
// class), retained by the caller.
ForeignView* NewStandardControl(const char* className, DWORD style, const FrameRect& frame);

// Gives an up-down control of style UDS_AUTOBUDDY its buddy: the sibling
// made just before it. Nothing for other views.
void AttachUpDownBuddy(ForeignView* control);

// The list a combo box opens: shows the strings below the combo box and
// answers the chosen index, or -1. Installed by the menus.
void SetComboPopupFunction(int (*popup)(ViewBase* combo, const std::vector<std::string>& items,
                                        int selected));

// Base of the standard controls: the style and the parent notifications.
class StandardControl : public ForeignView {
public:
    StandardControl(const std::string& className, DWORD style, const FrameRect& frame);
    DWORD Style() const { return style_; }
    // The text's look: a face and size (empty/0: the UI face), colour, alignment
    // (-1 left, 0 centred, 1 right) and a rounded (search field) border.
    std::string fontFace;
    double fontSize = 0;
    unsigned textRgb = 0x202020;
    unsigned backgroundRgb = 0xFFFFFF;
    int textAlignment = -1;
    std::string placeholder;
    bool rounded = false;
    void SetStyle(DWORD style) { style_ = style; }
    bool IsEnabledControl() const { return (style_ & WS_DISABLED) == 0; }

protected:
    // The handle that receives the notifications: the superview's window.
    HWND NotifyTarget() const;
    // WM_COMMAND (id, code) with the control as lParam.
    LRESULT NotifyCommand(WORD code);
    // WM_NOTIFY with the header filled in.
    LRESULT NotifyHeader(NMHDR* header, UINT code);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    DWORD style_;
};

// The keyboard focus among the views of all windows: a view of a control, or
// the native view of an own window. Setting it tells both views.
namespace Twinview {
ViewBase* TwinviewGetFocus();
void TwinviewSetFocus(ViewBase* view);
// Drops the focus when it is the view or inside it (the view is going away).
void TwinviewForgetFocus(ViewBase* view);
} // namespace Twinview

// Text drawing shared by the controls, the dialogs and the menus: one line of
// UTF-8 text in the UI face, vertically centred in the box. Alignment -1
// left, 0 centred, 1 right. Returns the text's width.
double DrawControlText(cairo_t* cr, const std::string& text, double x, double y, double width, double height,
                       int alignment, unsigned rgb, double size = 0, const std::string& face = {});
double MeasureControlText(const std::string& text, double size = 0, const std::string& face = {});
