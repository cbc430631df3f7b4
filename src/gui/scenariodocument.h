#pragma once

// The scenario as a document: the file it lives in (the name's own bytes), whether the steps changed since
// it was opened, created or saved, the window title, and the file commands with their messages. The path
// changes only when a file was opened or written under it, so a failed "Сохранить как" leaves Save aimed
// at the scenario's own file.

#include "core/taskfile.h"

#include <QObject>
#include <QString>
#include <string>

class QWidget;
class UserDialogs;

class ScenarioDocument : public QObject {
    Q_OBJECT

public:
    // task: the scenario the window edits and runs; window: the parent of the messages and dialogs.
    ScenarioDocument(TTaskFile &task, UserDialogs &dialogs, QWidget *window);

    // The file's name as Qt holds it (nativefiles.h), empty for a scenario never saved.
    QString path() const;
    bool isChanged() const { return changed; }
    // The steps were changed by the edit page.
    void markChanged() { changed = true; }

    // Opens the file into the scenario; on failure the message was shown and the scenario is as before.
    bool open(const QString &path);
    // A new, empty scenario with no file.
    void create();
    // Saves to the scenario's file, or asks for one when it has none; true when the file was written.
    bool save();
    // Asks for a file and saves there; true when the file was written.
    bool saveAs();
    // Before the scenario goes away: asks whether to save changed steps. True when the caller may go on
    // (saved, or not to be saved); false when the person cancelled or the save failed.
    bool maybeSave();

signals:
    // The path shown in the window, or the window title, changed.
    void pathChanged(const QString &path);
    void titleChanged(const QString &title);

private:
    bool writeTo(const std::string &fileName);
    void setFileName(const std::string &fileName);

    TTaskFile &task;
    UserDialogs &dialogs;
    QWidget *window;
    std::string fileName; // the system's own bytes; empty for a scenario with no file
    bool changed = false;
};
