#pragma once

// What the run needs from the desktop, as interfaces: the desktop layer (src/desktop) implements them, and
// tests hand the run recording fakes. The run itself stays Qt Core only and links no desktop code.

#include <QString>
#include <QtGlobal>
#include <array>
#include <functional>
#include <utility>

class QWindow;

// What a global key does.
enum class HotkeyAction { NextStep, Stop, ShowWindow };

// Every action, in the order the settings list them; arrays of keys are indexed the same way.
inline constexpr std::array<HotkeyAction, 3> HotkeyActions = {HotkeyAction::NextStep, HotkeyAction::Stop,
                                                              HotkeyAction::ShowWindow};
inline constexpr int HotkeyActionCount = static_cast<int>(HotkeyActions.size());

// --- Keys sent to another program -------------------------------------------------------------------

// How a paste is asked for: Ctrl+V, or Shift+Insert for terminals that take Ctrl+V as a key of their own.
enum class PasteKeys { CtrlV, ShiftInsert };
// The key pressed after the text: none, Tab (the next field) or Enter.
enum class KeyAfter { None, Tab, Enter };

// What the global "next step" key does with a copy step's text besides putting it on the clipboard.
struct AutoPasteOptions {
    enum class Mode { Off, Paste, Type };
    // The default pause between two typed characters: most programs take keys at any pace.
    static constexpr int DefaultKeyDelayMs = 0;
    static constexpr int MaxKeyDelayMs = 500;

    Mode mode = Mode::Off;
    KeyAfter keyAfter = KeyAfter::None;
    PasteKeys pasteKeys = PasteKeys::CtrlV;
    int keyDelayMs = DefaultKeyDelayMs;

    bool operator==(const AutoPasteOptions &other) const {
        return mode == other.mode && keyAfter == other.keyAfter && pasteKeys == other.pasteKeys &&
               keyDelayMs == other.keyDelayMs;
    }
    bool operator!=(const AutoPasteOptions &other) const { return !(*this == other); }
};

// Keys sent to another program on the person's behalf, for auto-paste: the paste keystroke, a text typed
// character by character, Tab or Enter after. The platform's part is one source file per platform; where
// a platform lets no program send keys to another, the injector says why and does nothing.
class KeyInjector {
public:
    virtual ~KeyInjector() = default;

    // Empty where keys can be sent; otherwise why not, in a sentence for the person.
    virtual QString unavailableReason() const = 0;
    // What auto-paste cannot do here although it sends keys, in a sentence for the settings; empty when
    // nothing.
    virtual QString limits() const { return {}; }
    // Auto-paste was turned on: where the desktop grants the keys only on request (and may ask the person
    // first), the request is made now rather than at the first paste.
    virtual void prepare() {}
    // Where the keys went otherwise than asked (a text pasted that was to be typed), the sentence for the
    // person goes here, once.
    void setNoticeHandler(std::function<void(const QString &)> handler) { notice = std::move(handler); }
    // The window that has the keyboard focus now, down to the field where the platform can tell (on Windows
    // the control in the foreground window); 0 when none is known, or it is one of Trellon's own or one of
    // the window manager's (which may hold the focus a moment while it hands it on).
    virtual quintptr focusedWindow() = 0;
    // Whether a key is still held down that would change or swallow the keys sent: a modifier, and where a
    // global key grabs the keyboard while it is down (X11), any key.
    virtual bool keysHeld() = 0;
    // Each sends its keys to the window with the focus and returns false when they could not all be sent.
    virtual bool sendPaste(PasteKeys keys) = 0;
    // Types text whatever the keyboard layout: line breaks as Enter, tabs as Tab, other control
    // characters left out; keyDelayMs between two characters, for targets that drop keys sent too fast.
    virtual bool typeText(const QString &text, int keyDelayMs) = 0;
    virtual bool pressKey(KeyAfter key) = 0;

protected:
    std::function<void(const QString &)> notice;
};

// --- The clipboard ----------------------------------------------------------------------------------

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

// --- The focus ---------------------------------------------------------------------------------------

// Moving the focus between Trellon and the program the person works in. A hands-free run leaves the
// focus in the other program; a value to type or a message to read brings Trellon forward for a moment,
// and the focus goes back once that is done. The platform's part is one source file per platform.
class WindowActivation {
public:
    virtual ~WindowActivation() = default;

    // The window brought forward: Trellon's main window, once it exists on screen.
    virtual void setWindow(QWindow *window) = 0;
    // Remembers the window that has the focus now, unless it is one of ours, so that returnFocus() can
    // give the focus back after Trellon took it. Both do nothing where the platform does not allow it.
    virtual void rememberFocus() = 0;
    virtual void returnFocus() = 0;
    // Raises and activates the window, also from behind another program, as far as the platform lets a
    // program do that.
    virtual void bringForward() = 0;
};
