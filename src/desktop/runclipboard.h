#pragma once

#include <QString>

// What a run does to the clipboard; ClipboardGuard is the real one.
class RunClipboard {
public:
    virtual ~RunClipboard() = default;
    // A run begins (from no run): what the clipboard holds now is what a stop puts back.
    virtual void runStarted() = 0;
    // A copy step: text onto the clipboard, replacing whatever it held.
    virtual void copy(const QString &text) = 0;
    // The run was stopped by the person: the clipboard of before the run comes back.
    virtual void runStopped() = 0;
    // The copied text was pasted into another program by a keystroke: a clipboard that is to come back
    // after the run may come back once the program has taken the text.
    virtual void pasted() {}
};
