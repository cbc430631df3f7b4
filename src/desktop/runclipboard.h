#pragma once

#include "desktop/keyinjector.h"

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
    // The paste keys are about to be sent for a copy step's text: the text is put where those keys take
    // their text from, if it is not there now (the person copied something since the step showed, or the
    // copy was wiped; X11 terminals paste the PRIMARY selection on Shift+Insert). False when it could not
    // be put there: the keys would paste something else.
    virtual bool readyToPaste(const QString &text, PasteKeys keys) = 0;
    // The copied text was pasted into another program by a keystroke: a clipboard that is to come back
    // after the run may come back once the program has taken the text, and so does a PRIMARY selection that
    // was lent for the paste.
    virtual void pasted() {}
};
