#pragma once

// Moving the focus between Trellon and the program the person works in. A hands-free run leaves the
// focus in the other program; a value to type or a message to read brings Trellon forward for a moment,
// and the focus goes back once that is done. The platform's part is one source file per platform.

class QWindow;

class WindowActivation {
public:
    virtual ~WindowActivation() = default;

    // The window brought forward: Trellon's main window, once it exists on screen.
    virtual void setWindow(QWindow *window) = 0;
    // Remembers the window that has the focus now, unless it is one of ours, so that returnFocus() can
    // give the focus back after Trellon took it. Both do nothing where the platform does not allow it.
    virtual void rememberFocus() = 0;
    virtual void returnFocus() = 0;
    // Raises and activates the window, also from behind another program, as far as the platform lets a
    // program do that.
    virtual void bringForward() = 0;
};
