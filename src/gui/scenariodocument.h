#pragma once

// The scenario as a document: the file it lives in (the name's own bytes), whether the steps changed since
// it was opened, created or saved, the window title, and the file commands with their messages. The path
// changes only when a file was opened or written under it, so a failed "Сохранить как" leaves Save aimed
// at the scenario's own file.
//
// Nothing is lost on the way: Save asks before it writes over a file that another program changed or
// removed since it was opened or saved, changed steps of a scenario with a file are kept in its recovery
// file (recoveryfile.h) a few seconds after a change and offered back when that file is opened next, and
// the end of the desktop session asks as closing the window does.

#include "core/nativefiles.h"
#include "core/taskfile.h"

#include <QObject>
#include <QString>
#include <memory>
#include <string>

class QSessionManager;
class QTimer;
class RecoveryFile;
class QUndoStack;
class QWidget;
class UserDialogs;

class ScenarioDocument : public QObject {
    Q_OBJECT

public:
    // task: the scenario the window edits and runs; window: the parent of the messages and dialogs.
    ScenarioDocument(TTaskFile &task, UserDialogs &dialogs, QWidget *window);
    ~ScenarioDocument() override;

    // The file's name as Qt holds it (nativefiles.h), empty for a scenario never saved.
    QString path() const;
    // The steps differ from the file: the undo stack is away from its clean state, or the steps changed in a
    // way that cannot be undone.
    bool isChanged() const;
    // The steps changed in a way that cannot be undone; undoing cannot bring them back to the file's.
    void markChanged();
    // The edit page's changes, undone and redone here; where the stack stands decides isChanged().
    QUndoStack *undoStack() const { return undo; }

    // Opens the file into the scenario; on failure the message was shown and the scenario is as before.
    // Once the file proved readable, changed steps of the scenario it replaces are asked about as
    // maybeSave() does; a cancel leaves everything as it was. Edits of that file kept for recovery are
    // offered back.
    bool open(const QString &path);
    // A new, empty scenario with no file, after the question about changed steps; false when cancelled.
    bool create();
    // Saves to the scenario's file, or asks for one when it has none; true when the file was written.
    bool save();
    // Asks for a file and saves there; true when the file was written.
    bool saveAs();
    // Before the scenario goes away: asks whether to save changed steps. True when the caller may go on
    // (saved, or not to be saved); false when the person cancelled or the save failed.
    bool maybeSave();
    // The desktop session ends (logout, shutdown). mayAsk: the session manager lets the program ask; it
    // asks as maybeSave() does and returns the answer (false cancels the logout), and the close that follows
    // asks nothing more. Without that, changed steps are kept for recovery at once.
    bool endSession(bool mayAsk);

signals:
    // The path shown in the window, or the window title, changed; the title has the "[*]" where the window
    // shows that the steps changed.
    void pathChanged(const QString &path);
    void titleChanged(const QString &title);
    // isChanged() may have become other than it was.
    void changedStateChanged(bool changed);
    // The steps were written to the scenario's file.
    void saved();

private:
    bool writeTo(const std::string &fileName);
    void setFileName(const std::string &fileName);
    // A scenario other than the one before: nothing to undo, nothing changed.
    void startAfresh();
    // The undo stack moved: changed steps are kept for recovery, steps back at the file's drop what was kept.
    void stepsMoved();
    void offerRecovery();
    void keepForRecovery();
    // The kept edits are not needed any more: saved, or not to be saved.
    void dropRecovery();
    void commitData(QSessionManager &manager);

    TTaskFile &task;
    UserDialogs &dialogs;
    QWidget *window;
    std::string fileName; // the system's own bytes; empty for a scenario with no file
    // The person said what becomes of the changed steps (Нет, or a session end that could not ask): no
    // further question until the next change.
    bool settled = false;
    FileIdentity identity; // the file as it was opened or last saved
    QTimer *recoveryTimer;
    // The recovery file of the scenario's file, this window's while it has that file open; none without a file.
    std::unique_ptr<RecoveryFile> recovery;
    QUndoStack *undo;
};
