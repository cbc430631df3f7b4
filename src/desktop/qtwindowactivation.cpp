/*
 * Holds a guarded pointer to the window and, on request, restores it if minimised, raises and
 * activates it.
 */
#include "qtwindowactivation.h"

void QtWindowActivation::setWindow(QWindow *window) {
    this->window = window;
}

void QtWindowActivation::bringForward() {
    if (!window) {
        return;
    }
    if (window->windowStates() & Qt::WindowMinimized) {
        window->showNormal();
    }
    window->raise();
    window->requestActivate();
}
