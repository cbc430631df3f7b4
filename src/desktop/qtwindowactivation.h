#pragma once

#include "run/ports.h"

#include <QPointer>
#include <QWindow>

// What every platform does to bring a window forward through Qt; the platforms add what they need.
class QtWindowActivation : public WindowActivation {
public:
    void setWindow(QWindow *window) override;
    void bringForward() override;

protected:
    QPointer<QWindow> window;
};

// For displays that give no program another's focus (offscreen, Wayland): the window only comes forward.
class PassiveWindowActivation : public QtWindowActivation {
public:
    void rememberFocus() override {}
    void returnFocus() override {}
};
