#pragma once

// Keys sent to another program on the person's behalf, for auto-paste: the paste keystroke, a text typed
// character by character, Tab or Enter after. The platform's part is one source file per platform; where
// a platform lets no program send keys to another, the injector says why and does nothing.

#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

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

// Sends nothing and names the reason.
class UnavailableKeyInjector : public KeyInjector {
public:
    explicit UnavailableKeyInjector(QString reason) : reason(std::move(reason)) {}
    QString unavailableReason() const override { return reason; }
    quintptr focusedWindow() override { return 0; }
    bool keysHeld() override { return false; }
    bool sendPaste(PasteKeys) override { return false; }
    bool typeText(const QString &, int) override { return false; }
    bool pressKey(KeyAfter) override { return false; }

private:
    QString reason;
};
