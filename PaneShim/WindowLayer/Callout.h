#pragma once

// Callouts: small borderless windows with a rounded body and an arrow that
// point at a spot of a window, show one or two lines of text, fade in,
// count seconds down in front of their text, and close after their delay,
// when clicked, or when the transport they follow changes. Without a
// compositor the window is shaped to its outline. Main thread only, except
// trigger_popup_win_callout_post.

#include "Bedrock/FrameworkBase/Delegate.h"
#include "PaneShim/WindowLayer/WindowImpl.h"
#include "PaneShim/WindowLayer/WindowMessages.h"

#include <string>

class CalloutWindow;
class ITransportChangedSubject;

class ITransportChangedObserver {
public:
    virtual ~ITransportChangedObserver() = default;
    virtual void Update(ITransportChangedSubject* subject) = 0;
    // (x, y) in top-down screen coordinates.
    virtual void MoveTo(int x, int y, const char* text) = 0;
};

class ITransportChangedSubject {
public:
    virtual ~ITransportChangedSubject() = default;
    virtual void Attach(ITransportChangedObserver* observer) = 0;
    virtual void Detach(ITransportChangedObserver* observer) = 0;
};

// The callout shown last and still open, or null.
extern CalloutWindow* currentCalloutWindow;

// Placement: 0-3 left, below, right, above of the point, centred; 4-11 the
// same with the body going one way from an arrow near a corner.
enum CalloutSide { kCalloutLeft = 0, kCalloutBelow = 1, kCalloutRight = 2, kCalloutAbove = 3 };
// Chosen once, when the callout is made, from the room around the point.
inline constexpr int kCalloutAutomatic = 12;

// The side a callout takes when placed automatically. All in top-down
// screen coordinates: the visible part of the screen, the frame of the
// window the callout belongs to (the screen when null), the point, the
// body's size (text plus margins), how far the body stays from the point
// (arrow height plus distance) and the arrow's inset from the body's corner.
int CalloutAutomaticSide(const FrameRect& screen, const FrameRect* window, double x, double y, double width,
                         double height, double reach, double arrowInset);

// A callout showing text, pointing at a point (top-down screen coordinates;
// the window's centre when null) of the window (null: none, then the point
// is needed), on a side (0-11, or automatic) at a distance. It shows at once
// with the default looks and stays until it is clicked or closed.
void* CalloutAttachedToPoint(WindowImpl* window, const std::string& text, const POINT* point,
                             int side = kCalloutAutomatic, double distance = 0);
void CloseCallout(void* callout);

// The full form. Delay in ms (negative: shown at once, without fading in);
// point in top-down screen coordinates (its y is replaced by the bottom-up
// value) or null for the window's centre; side selector 1 below-right,
// 2 above-left, else above-right; alignment 1 centre, 2 right, else left.
void* trigger_popup_win_callout_align(WindowImpl* window, const std::string& text, int delay, POINT* point,
                                      int fontSize, int sideSelector, int, Vov::Delegate<> onClick,
                                      bool arrow, bool countDown, ITransportChangedSubject* subject,
                                      bool compact, float spacing, const SIZE* size, int alignment,
                                      int margin, bool wide);
void* trigger_popup_win_callout(WindowImpl* window, const std::string& text, int delay, POINT* point,
                                int fontSize, bool below, int, Vov::Delegate<> onClick, bool arrow,
                                bool countDown, ITransportChangedSubject* subject, bool compact,
                                float spacing, const SIZE* size);
void* trigger_popup_win_callout(WindowImpl* window, const std::string& text, int delay, POINT* point,
                                int fontSize, bool below, int, Vov::Delegate<> onClick, float spacing);
void trigger_popup_win_callout(WindowImpl* window, const std::string& text, int delay, POINT* point,
                               int fontSize, bool below, int);
void* trigger_popup_win_callout(WindowImpl* window, const std::string& text, int delay);
void trigger_popup_win(WindowImpl* window, bool, const char* title, const char* text, int delay, void* font);
void trigger_popup_win(WindowImpl* window, bool, const char* title, const char* text, int delay, void* font,
                       POINT* point, int fontSize, ITransportChangedSubject* subject, bool compact);
// Any thread: the callout is shown on the main thread; the caller does not wait.
void trigger_popup_win_callout_post(WindowImpl* window, const std::string& text, int delay);
// Closes the callout when it is the current one.
void trigger_popup_win_callout_close(void* callout);

// What tests and the demo read of a callout.
struct CalloutState {
    std::string shownText; // with the count-down prefix
    int side = 0;
    bool hasArrow = false;
    bool open = false;
    double alpha = 0;
    int frameX = 0, frameY = 0, width = 0, height = 0;
    float borderWidth = 0, cornerRadius = 0, arrowBaseWidth = 0, viewMargin = 0;
};
CalloutState GetCalloutState(void* callout);
// Whether the callout is still one of the open callouts.
bool IsCalloutOpen(void* callout);
void CloseAllCallouts();
// Clicks the callout as the user does (the delegate runs, then it closes).
void ClickCallout(void* callout);
