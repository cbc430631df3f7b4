#pragma once

// UserDialogs for window tests: records every message box, question and file dialog that the windows
// open, and answers from queues the test fills beforehand. A question with no scripted answer is
// recorded in `unscripted` and answered as the user would by closing it (No, Cancel, no path), so a
// test can assert that nothing unexpected was asked.

#include "gui/userdialogs.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

class ScriptedDialogs : public UserDialogs {
public:
    struct Shown {
        QString kind; // "message", "yesno", "yesnocancel", "open", "save", "opentable"
        QString caption;
        QString text;
    };

    QList<Shown> shown;
    QStringList unscripted; // kinds of the dialogs that found no answer

    QList<bool> yesNoAnswers;
    QList<Answer> yesNoCancelAnswers;
    QStringList openPaths; // an empty path cancels the dialog
    QStringList savePaths;
    // Whether the save dialog would have asked before a file that exists is replaced, as the real ones do.
    bool saveDialogAsks = false;
    // Long work is run right away, on the caller's thread; with this set, as if the person cancelled at once.
    bool cancelWork = false;
    QStringList works; // the texts of the long work run, in order

    // Runs while a message box or question is open, so a test can look at the windows at that moment.
    std::function<void(const Shown &)> whileShown;

    QStringList messages() const; // the texts of the message boxes, in order

    void showMessage(QWidget *parent, const QString &caption, const QString &text) override;
    bool askYesNo(QWidget *parent, const QString &caption, const QString &text) override;
    Answer askYesNoCancel(QWidget *parent, const QString &caption, const QString &text) override;
    QString openScenarioPath(QWidget *parent) override;
    QString saveScenarioPath(QWidget *parent) override;
    bool saveDialogAsksBeforeReplacing() const override { return saveDialogAsks; }
    // Answered from openPaths too.
    QString openTablePath(QWidget *parent) override;
    bool runWithProgress(QWidget *parent, const QString &text, const Work &work) override;

private:
    void record(const QString &kind, const QString &caption = {}, const QString &text = {});
    QString openPath(const QString &kind);
};

// Collects the addresses the program asks the desktop to open (installed with QDesktopServices::setUrlHandler).
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls.append(url); }
};
