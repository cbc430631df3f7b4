#pragma once

// Auto-paste of a copy step's text into the program the person works in: the wait until the global key's
// own keys are let go, the check that the focus is still in the window the key was pressed in, the paste
// keystroke or the typing, and the key after it. The run controller decides when a step is pasted; this
// object does the paste and says how it went.

#include "run/ports.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class AutoPaster : public QObject {
    Q_OBJECT

public:
    // Milliseconds of a monotonic clock.
    using Clock = std::function<qint64()>;

    // Waiting for the global key's keys to be let go, or for the window to paste into, lasts no longer.
    static constexpr qint64 KeysReleaseWaitMs = 3000;
    // How often the wait looks again.
    static constexpr int PollMs = 5;
    // The pause between the paste keystroke and the key after it.
    static constexpr int KeyAfterPasteMs = 100;

    AutoPaster(RunClipboard &clipboard, Clock clock, QObject *parent = nullptr);

    void setClock(Clock clock) { this->clock = std::move(clock); }
    // The keys it is sent with (null, or one that names a reason: none are sent) and how. Drops a paste under
    // way.
    void setKeys(KeyInjector *keys, const AutoPasteOptions &options);
    // Whether the global key pastes at all.
    bool on() const;
    // A paste is under way: waiting for the keys to be let go, or for the key after it.
    bool busy() const;
    // The window with the focus now, for the paste that follows a key press (0 without keys).
    quintptr focusedWindow() const;

    // A step is shown: a copy step, with auto-paste on, waits for the key to paste it.
    void stepShown(bool copyStep) { waiting = copyStep && on(); }
    // The copy step on screen was not pasted by a key yet: the next key press pastes it rather than move on,
    // so that each press fills one field.
    bool pending() const { return waiting; }
    // What is on screen is no longer to be pasted (the run stopped, a batch took over).
    void forget() { waiting = false; }

    // Pastes text into `target`, the window that had the focus when the key was pressed.
    void paste(const QString &text, quintptr target);
    // Drops a paste under way.
    void cancel();

signals:
    // Nothing (or not everything) went into the other program; the sentence says why.
    void failed(const QString &message);
    // The text went in (and the key after it): the step is finished.
    void finished();

private:
    void pasteWhenReady();
    void pressKeyAfterPaste();

    RunClipboard &clipboard;
    Clock clock;
    KeyInjector *keys = nullptr;
    AutoPasteOptions options;
    bool waiting = false;
    // The paste waiting for the keys to be let go: its text, its window and when the key was pressed.
    QTimer *pollTimer;
    QString text;
    quintptr target = 0;
    qint64 since = 0;
    QTimer *keyAfterTimer;
    quintptr afterPasteTarget = 0;
};
