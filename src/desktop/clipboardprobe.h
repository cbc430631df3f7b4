#pragma once

#include <QClipboard>

// Whether the program that holds the clipboard answers at all. Qt waits seconds for each format it asks a
// program for that has stopped answering (suspended, hung), and would freeze Trellon's window that long for
// every format; a short question first tells such a program apart.

#include <optional>

class ClipboardOwnerProbe {
public:
    enum class Holder { Trellon, Nobody, Other };

    virtual ~ClipboardOwnerProbe() = default;
    // True when the clipboard (or X11's PRIMARY selection) has no owner, or its owner answers within ms
    // milliseconds.
    virtual bool ownerAnswers(int ms, QClipboard::Mode mode) = 0;
    // Who holds the clipboard, where Qt cannot tell: a Wayland compositor tells only the program with the
    // focus, and takes the clipboard from Qt for the copy it passes on. nullopt where Qt knows.
    virtual std::optional<Holder> holder() { return std::nullopt; }
    // Whether Qt sees what the clipboard holds now; a Wayland compositor shows it only to the program with the
    // focus, and Qt would read an old clipboard.
    virtual bool contentsVisible() { return true; }
};
