// The focus on Windows. SetForegroundWindow succeeds only for a process that may take the foreground:
// the one the person last gave input to, or one the foreground process allowed. A hot key pressed in
// another program does not count as input to Trellon, so the foreground is taken the way auto-typing
// tools take it: for the moment of the call, Trellon's input queue is joined to the foreground thread's,
// which then counts our call as its own.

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

class WindowsWindowActivation : public QtWindowActivation {
public:
    void rememberFocus() override {
        HWND window = GetForegroundWindow();
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        foreground = process == GetCurrentProcessId() ? nullptr : window;
    }

    void returnFocus() override {
        if (foreground && IsWindow(foreground)) {
            takeForeground(foreground);
        }
        foreground = nullptr;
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
};

} // namespace

std::unique_ptr<WindowActivation> createWindowsWindowActivation() {
    return std::make_unique<WindowsWindowActivation>();
}
