#pragma once

#include <QClipboard>

// Whether the program that holds the clipboard answers at all. Qt waits seconds for each format it asks a
// program for that has stopped answering (suspended, hung), and would freeze Trellon's window that long for
// every format; a short question first tells such a program apart.

class ClipboardOwnerProbe {
public:
    virtual ~ClipboardOwnerProbe() = default;
    // True when the clipboard (or X11's PRIMARY selection) has no owner, or its owner answers within ms
    // milliseconds.
    virtual bool ownerAnswers(int ms, QClipboard::Mode mode) = 0;
};
