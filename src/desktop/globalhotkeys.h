#pragma once

// Keys that reach Trellon while another program has the focus, and leave the focus there. The window
// system's part (an X11 key grab, RegisterHotKey on Windows, the desktop portal on Wayland) sits behind
// HotkeyBackend, one source file per platform; this class keeps the keys and what became of each.

#include "run/ports.h"

#include <QKeySequence>
#include <QObject>
#include <QString>
#include <array>
#include <memory>

enum class HotkeyStatus {
    Unassigned, // no key set
    Active,     // the key works
    Waiting,    // the desktop has not answered yet
    Taken,      // another program holds the key
    Refused,    // the desktop, or the person in its dialog, did not accept the key
    Unusable,   // not a key that can be global: no Ctrl, Alt or Win, or no such key on the keyboard
    Unsupported // this desktop gives programs no global keys
};

// What a platform offers. Keys are handed over whole, every time one changes; the backend answers with
// keyStatus for each action, at once or (through the desktop) later.
class HotkeyBackend : public QObject {
    Q_OBJECT

public:
    using Keys = std::array<QKeySequence, HotkeyActionCount>;

    // False where this desktop gives programs no global keys.
    virtual bool supported() const = 0;
    // Releases every key held before and takes these; an empty sequence takes none for that action.
    virtual void setKeys(const Keys &keys) = 0;
    // Gives every key back. A backend that holds keys does so on destruction too: keys of a program that
    // has ended are freed by the system as well, but not before the program is gone.
    virtual void releaseAll() = 0;

signals:
    void activated(HotkeyAction action);
    // detail: what the desktop made of the key, where it decides (shown beside the key).
    void keyStatus(HotkeyAction action, HotkeyStatus status, const QString &detail);
};

// A backend that takes no keys, for platforms and displays without global keys (offscreen, for one).
std::unique_ptr<HotkeyBackend> createUnsupportedHotkeyBackend();

// The words shown beside a key for a status; detail: what the desktop made of the key, where it decides.
QString hotkeyStatusText(HotkeyStatus status, const QString &detail = {});

// Whether a key combination may become global: it carries Ctrl, Alt or Win, or it is a function key.
// A plain letter taken from every program would make typing impossible.
bool isGlobalKeyCandidate(QKeyCombination key);

class GlobalHotkeys : public QObject {
    Q_OBJECT

public:
    explicit GlobalHotkeys(std::unique_ptr<HotkeyBackend> backend, QObject *parent = nullptr);
    ~GlobalHotkeys() override;

    bool supported() const;
    QKeySequence key(HotkeyAction action) const;
    // Takes the key at once; only the first key combination of a sequence counts.
    void setKey(HotkeyAction action, const QKeySequence &key);
    HotkeyStatus status(HotkeyAction action) const;
    // The words shown beside a key for its status; empty when there is nothing to say.
    QString statusText(HotkeyAction action) const;
    // Gives every key back to the system; setKey takes them again.
    void releaseAll();
    // paused: the keys are given back, so that they reach Trellon's own windows (the key fields of its
    // settings) as any other key does; a key set meanwhile is taken only for as long as it takes to learn
    // what becomes of it. Unpaused, the keys are taken again.
    void setPaused(bool paused);
    // Asks once more for the keys another program held, which it may have let go since; nothing when no
    // key is held elsewhere.
    void retryTaken();

signals:
    void activated(HotkeyAction action);
    void statusChanged(HotkeyAction action);

private:
    void updateStatus(HotkeyAction action, HotkeyStatus status, const QString &detail);

    std::unique_ptr<HotkeyBackend> backend;
    HotkeyBackend::Keys keys;
    std::array<HotkeyStatus, HotkeyActionCount> statuses{};
    std::array<QString, HotkeyActionCount> details;
    bool paused = false;
};
