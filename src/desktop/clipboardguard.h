#pragma once

// What Trellon does to the clipboard besides putting a copy step's text there: put back what the
// clipboard held before a run, wipe a copied text after a while, keep copies out of clipboard history.
// Each is off unless the person switches it on; then a copy is exactly the plain text of the step.

#include "desktop/clipboardprobe.h"
#include "run/ports.h"

#include <QClipboard>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QMimeData;

struct ClipboardOptions {
    bool restoreAfterRun = false; // put back the clipboard of before Start when a run is stopped or Trellon closes
    int clearAfterSeconds = 0;    // wipe a copied text this long after the copy; 0: never
    bool keepOutOfHistory = false;

    bool operator==(const ClipboardOptions &other) const {
        return restoreAfterRun == other.restoreAfterRun && clearAfterSeconds == other.clearAfterSeconds &&
               keepOutOfHistory == other.keepOutOfHistory;
    }
    bool operator!=(const ClipboardOptions &other) const { return !(*this == other); }
};

// The one timer of the guard; tests put in one they fire by hand.
class ClearTimer {
public:
    virtual ~ClearTimer() = default;
    // Calls fire once after ms milliseconds; starting again replaces what was pending.
    virtual void start(int ms, std::function<void()> fire) = 0;
    virtual void stop() = 0;
};

class ClipboardGuard : public QObject, public RunClipboard {
    Q_OBJECT

public:
    // The most a snapshot waits for the clipboard's owner, for its first answer and for each format.
    static constexpr int OwnerAnswerMs = 100;

    // timer: null for a real one; probe: null where the owner of the clipboard cannot be asked, and only
    // the time each format takes decides.
    explicit ClipboardGuard(QClipboard *clipboard, std::unique_ptr<ClearTimer> timer = nullptr,
                            std::unique_ptr<ClipboardOwnerProbe> probe = nullptr, QObject *parent = nullptr);
    ~ClipboardGuard() override;

    ClipboardOptions options() const { return current; }
    void setOptions(const ClipboardOptions &options);

    void runStarted() override;
    void copy(const QString &text) override;
    void runStopped() override;
    // For Shift+Insert on X11 the step's text is lent to the PRIMARY selection too, which terminals paste.
    bool readyToPaste(const QString &text, PasteKeys keys) override;
    // With restoring on, the clipboard of before the run comes back PasteTakenMs after the paste, while it
    // still holds the pasted text: the other program asks for the text only once it handles the keystroke.
    // A PRIMARY selection lent for the paste gets what it held back at the same time, whatever the options:
    // it is the person's selection, not the clipboard they let Trellon fill.
    void pasted() override;
    static constexpr int PasteTakenMs = 300;
    // Trellon closes: put back, or wipe a text whose time was not yet up; a lent selection comes back.
    void finish();

private:
    enum class Left { Nothing, Copy, Empty }; // what Trellon last did to the clipboard

    // The clipboard still holds what Trellon left there; anything else was put there by the person, and
    // is never touched.
    bool holdsOurs() const;
    void clearIfOurs();
    void restore();
    // A step's text as Trellon puts it on the clipboard or the selection.
    std::unique_ptr<QMimeData> plainText(const QString &text) const;
    // The PRIMARY selection gets back what it held before it was lent, unless the person has selected
    // something since.
    void giveSelectionBack();
    // What the clipboard (or the selection) holds, format by format; null when its owner did not answer in time.
    std::unique_ptr<QMimeData> snapshot(QClipboard::Mode mode);

    QClipboard *clipboard;
    std::unique_ptr<ClearTimer> timer;
    std::unique_ptr<ClipboardOwnerProbe> probe;
    ClipboardOptions current;
    bool remembering = false;         // Stop and closing are to put back the clipboard of before Start
    std::unique_ptr<QMimeData> saved; // that clipboard; null when it could not be read, and nothing is put back
    Left left = Left::Nothing;
    // The data of the last copy; the clipboard owns it and deletes it once anything else is put there.
    QPointer<QMimeData> copied;
    bool clearPending = false;
    // Counts the copies, so that a put-back planned after a paste leaves a later copy alone.
    quint64 copies = 0;
    // The step's text lent to the PRIMARY selection, and what the selection held before (null: nothing that
    // could be read, and the selection is emptied instead); lends counts the lendings as copies does.
    QPointer<QMimeData> lent;
    std::unique_ptr<QMimeData> selectionBefore;
    quint64 lends = 0;
};
