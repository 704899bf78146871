#pragma once

// Dialogs of the outside controls library: the bound language library and
// its facade, dialogs made from its templates (modeless or run modally),
// dialog items, modal runs of any window, and message boxes. A dialog is a
// foreign view: its messages go to the dialog procedure; its items are
// standard controls or views of registered classes made through their
// factories. Main thread only, except where a call says otherwise.

#include "PaneShim/WindowLayer/ControlMessages.h"
#include "PaneShim/WindowLayer/ResourcesFacade.h"
#include "PaneShim/WindowLayer/Twinview.h"

#include <functional>

class PlatformWindow;

// The view of a dialog.
class DialogView : public ForeignView {
public:
    DialogView(const FrameRect& frame, DLGPROC proc, LPARAM param);

    // Sends the message to the dialog procedure; what it leaves unanswered
    // gets the default dialog handling (WM_CLOSE becomes IDCANCEL).
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Draw(cairo_t* cr) override;

    // Ends the dialog with the result (a modal run returns it).
    void End(INT_PTR result);
    bool Ended() const { return ended_; }
    INT_PTR Result() const { return result_; }
    LPARAM Param() const { return param_; }

    // The control that answers return (the default push button), or null.
    ViewBase* DefaultButton() const;

private:
    DLGPROC proc_;
    LPARAM param_;
    INT_PTR result_ = 0;
    bool ended_ = false;
};

namespace Twinview {
// Loads a library by path (dlopen); null when it cannot be loaded.
void* LoadLibrary(const char* path);

// Binds the language library behind the handle: finds SetResourcesFacade and
// LocalizedLoadResourceStringQuendra by name, hands it the facade (its
// dialogs and main menu register) and answers strings from it. Returns
// whether both entry points were found. Unbind before binding again.
bool BindResourcesDll(void* libraryHandle);
void UnBindResourcesDll();
// Never null: "" when nothing is bound or the id is unknown.
const char* DoLoadResourceStringQuendra(int id);

// The scale of dialogs at each UI-scale change (scale, 1.0, null, null).
void SetTwinviewDialogsScaleFactor(double scale, double unused, void* reserved1, void* reserved2);
// Dialog units to pixels: (1.7, dialog).
void InitDialogBoxCoordinates(double factor, HWND dialog);
double DialogScale();
double DialogWidthFactor();

// The facade handed to language libraries.
ResourcesFacade* TheResourcesFacade();
// The registered record of a dialog template, or null.
const DialogResourceRecord* FindDialogResource(int id);

// Template names are resource ids cast to a pointer (MAKEINTRESOURCE).
HWND DoCreateDialogParam(HINSTANCE module, const char* templateName, HWND parentView, DLGPROC proc,
                         LPARAM param);
INT_PTR DoDialogBoxParam(HINSTANCE module, const char* templateName, HWND parent, DLGPROC proc, LPARAM param);
BOOL EndDialog(HWND dialog, INT_PTR result);
// The dialog whose items include the view (the view itself when it is one).
DialogView* DialogOf(ViewBase* view);

BOOL SetDlgItemText(HWND dialog, int id, const char* text);
UINT GetDlgItemInt(HWND dialog, int id, std::uint8_t* translated, bool isSigned);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, bool isSigned);
void TwinviewNDoDialogColorUpdates(HWND view, DLGPROC proc, bool flag);
// Styles that replace the template's for the next dialog made (true, 2) and
// the return to the template's own (false, 0).
void SetOverrideWindowStyle(bool on, int style);
// A click outside the modal window sends it IDCANCEL.
void CocoaSetModalEscapeWindowSendIdCancelOnClickOutside(bool on);

// Runs the platform window modally until ModalWindowStop; onStart runs once
// before, onEnd once after, idle at each pass.
void ModalWindowRun(PlatformWindow* window, const std::function<void()>& onStart,
                    const std::function<void()>& idle, const std::function<void()>& onEnd);
void ModalWindowStop(PlatformWindow* window);
void SetModalWindowWantsHook(bool wants);
bool ModalWindowWantsHook();

// Set once the application is quitting.
extern bool terminateCalled;
} // namespace Twinview

// The buttons of a message box by type (flags & 0xF), and the result of
// each. Any thread: the box runs on the main thread, the caller waits.
int RunMessageBox(HWND window, const char* text, const char* caption, UINT flags);
// The dialog of the message box shown last and still open, or null.
HWND MessageBoxWindow();
