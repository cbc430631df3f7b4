#pragma once

// A desktop for runs without a window: what the run asks of the clipboard and of the window focus.

#include "desktop/runclipboard.h"
#include "desktop/windowactivation.h"

#include <QString>
#include <QStringList>
#include <utility>

// Records what the run asks of the desktop, in order, in one log.
struct Recorder : RunClipboard, WindowActivation {
    QStringList log;
    QString clipboard = QStringLiteral("до запуска");

    void runStarted() override { log.append(QStringLiteral("started")); }
    void copy(const QString &text) override {
        clipboard = text;
        log.append(QStringLiteral("copy ") + text);
    }
    void runStopped() override { log.append(QStringLiteral("stopped")); }

    void setWindow(QWindow *) override {}
    void rememberFocus() override { log.append(QStringLiteral("remember")); }
    void returnFocus() override { log.append(QStringLiteral("return")); }
    void bringForward() override { log.append(QStringLiteral("forward")); }

    // The log since the last call.
    QStringList take() { return std::exchange(log, {}); }
};
