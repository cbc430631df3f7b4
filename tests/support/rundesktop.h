#pragma once

// A desktop for runs without a window: what the run asks of the clipboard and of the window focus, and the
// keys auto-paste sends.

#include "run/ports.h"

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
    // Ctrl+V takes what copy() put here.
    bool readyToPaste(const QString &, PasteKeys) override { return true; }

    void setWindow(QWindow *) override {}
    void rememberFocus() override { log.append(QStringLiteral("remember")); }
    void returnFocus() override { log.append(QStringLiteral("return")); }
    void bringForward() override { log.append(QStringLiteral("forward")); }

    // The log since the last call.
    QStringList take() { return std::exchange(log, {}); }
};

// Auto-paste's keys, sent to another program that this plays: the focus is in its window 7, and each paste
// or typing fills one of its fields, a paste with what the recorded clipboard holds.
struct FieldKeys : KeyInjector {
    const Recorder &desktop;
    QStringList fields;

    explicit FieldKeys(const Recorder &desktop) : desktop(desktop) {}
    QString unavailableReason() const override { return {}; }
    quintptr focusedWindow() override { return 7; }
    bool keysHeld() override { return false; }
    bool sendPaste(PasteKeys) override {
        fields.append(desktop.clipboard);
        return true;
    }
    bool typeText(const QString &text, int) override {
        fields.append(text);
        return true;
    }
    bool pressKey(KeyAfter) override { return true; }
};
