#pragma once

// The parts of the desktop layer that speak to a Wayland compositor or window manager directly, beside
// what the desktop portal offers.

#include "desktop/clipboardprobe.h"
#include "run/ports.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

class QClipboard;

// Where a character sits on the keyboard whichever layout of the keymap is the current one: its key (an
// evdev code) and whether Shift is held with it. Under Wayland a program is not told which layout the
// person uses now, so only what every layout of the keymap types alike is known.
struct KeyPosition {
    int code = 0;
    bool shift = false;
};

class KeyPositions {
public:
    // From an XKB keymap in its text form, as a compositor hands it to every client; empty when unreadable.
    static KeyPositions fromKeymap(const std::string &keymap);
    std::optional<KeyPosition> find(char32_t ch) const;

private:
    std::unordered_map<char32_t, KeyPosition> positions;
};

// The keymap the compositor named by WAYLAND_DISPLAY gives its clients; empty when there is none.
std::string compositorKeymap();

// Where the compositor offers wlroots' data-control (KWin does), copies that Qt makes while none of
// Trellon's windows has the focus reach the clipboard through it: a compositor takes the clipboard from
// the focused program only. It also tells the clipboard guard who holds the clipboard, which Qt does not
// learn without the focus. Null where the protocol is not offered.
class ClipboardMirror : public QObject, public ClipboardOwnerProbe {};
std::unique_ptr<ClipboardMirror> createClipboardMirror(QClipboard *clipboard);

// KWin, through scripts loaded over D-Bus: keeps the main window above the others, as Qt's stay-on-top
// hint does under X11, and brings it forward. Null where KWin's scripting is not on the session bus.
std::unique_ptr<WindowActivation> createKWinWindowActivation();
