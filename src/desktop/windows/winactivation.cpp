// The focus on Windows. SetForegroundWindow succeeds only for a process that may take the foreground:
// the one the person last gave input to, or one the foreground process allowed. A hot key pressed in
// another program does not count as input to Trellon, so the foreground is taken the way auto-typing
// tools take it: for the moment of the call, Trellon's input queue is joined to the foreground thread's,
// which then counts our call as its own. Giving the focus back means the field as well: a form that does
// not return the keyboard to the control that had it when it is activated again (many do not) gets it
// handed back to that control.

#include "desktop/windows/windows.h"

#include <QWindow>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

// Makes `window` the foreground window, sharing the input state of the thread that owns the foreground
// now while doing so.
void takeForeground(HWND window) {
    const HWND foreground = GetForegroundWindow();
    if (foreground == window) {
        return;
    }
    const DWORD ours = GetCurrentThreadId();
    const DWORD theirs = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
    const bool attached = theirs != 0 && theirs != ours && AttachThreadInput(ours, theirs, TRUE);
    AllowSetForegroundWindow(ASFW_ANY);
    if (IsIconic(window)) {
        ShowWindow(window, SW_RESTORE);
    }
    BringWindowToTop(window);
    SetForegroundWindow(window);
    SetActiveWindow(window);
    if (attached) {
        AttachThreadInput(ours, theirs, FALSE);
    }
}

// Puts the keyboard focus back on `control`, a field of the foreground window `window`, if the window's
// own activation moved it elsewhere. The window handles its activation in its own thread: that is awaited
// first, so that its choice of a field does not come after ours.
void giveFocusTo(HWND window, HWND control) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 1000, &result);
    if (keyboardFocus() == reinterpret_cast<quintptr>(control) || GetForegroundWindow() != window) {
        return;
    }
    // SetFocus works within one input state: ours joins the window's for the call.
    const DWORD ours = GetCurrentThreadId();
    const DWORD theirs = GetWindowThreadProcessId(control, nullptr);
    const bool attached = theirs != ours && AttachThreadInput(ours, theirs, TRUE);
    SetFocus(control);
    if (attached) {
        AttachThreadInput(ours, theirs, FALSE);
    }
}

class WindowsWindowActivation : public QtWindowActivation {
public:
    void rememberFocus() override {
        HWND window = GetForegroundWindow();
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        foreground = process == GetCurrentProcessId() ? nullptr : window;
        control = foreground ? reinterpret_cast<HWND>(keyboardFocus()) : nullptr;
    }

    void returnFocus() override {
        if (foreground && IsWindow(foreground)) {
            takeForeground(foreground);
            if (control != foreground && IsWindow(control) && IsChild(foreground, control)) {
                giveFocusTo(foreground, control);
            }
        }
        foreground = nullptr;
        control = nullptr;
    }

    void bringForward() override {
        if (!window) {
            return;
        }
        // Qt's own activation first (it restores a minimised window and tells Qt which window is active);
        // Windows may still refuse the foreground to a program in the background, hence the rest.
        QtWindowActivation::bringForward();
        takeForeground(reinterpret_cast<HWND>(window->winId()));
    }

private:
    HWND foreground = nullptr;
    HWND control = nullptr; // the field in it that had the keyboard
};

} // namespace

std::unique_ptr<WindowActivation> createWindowsWindowActivation() {
    return std::make_unique<WindowsWindowActivation>();
}
