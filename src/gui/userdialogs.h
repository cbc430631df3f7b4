#pragma once

// The one seam for everything that blocks on the user outside our own windows: the simple message
// box, the questions, the open and save file dialogs, and the progress of long work. Tests install a
// scripted implementation.

#include <QString>
#include <functional>

class QFileDialog;
class QWidget;

class UserDialogs {
public:
    enum class Answer { Yes, No, Cancel };

    virtual ~UserDialogs() = default;

    // The simple message box: the text and one OK button.
    virtual void showMessage(QWidget *parent, const QString &caption, const QString &text) = 0;
    // Yes and No, Yes the default; true for Yes.
    virtual bool askYesNo(QWidget *parent, const QString &caption, const QString &text) = 0;
    // Yes, No and Cancel, Yes the default; Esc and the close box answer Cancel.
    virtual Answer askYesNoCancel(QWidget *parent, const QString &caption, const QString &text) = 0;
    // The chosen path, or an empty string when the dialog was cancelled.
    virtual QString openScenarioPath(QWidget *parent) = 0;
    virtual QString saveScenarioPath(QWidget *parent) = 0;
    // Whether saveScenarioPath() asks by itself before it hands on the name of a file that exists, as the
    // platforms' save dialogs do with a question of their own; where it does not, the caller asks.
    virtual bool saveDialogAsksBeforeReplacing() const = 0;
    // A table for a batch run (CSV, TSV, text).
    virtual QString openTablePath(QWidget *parent) = 0;

    // Long work, given a function to tell the share done in thousandths (-1: not known) that returns false
    // once the person cancelled: the work then ends soon, leaving what it was to change as it was.
    using Work = std::function<void(const std::function<bool(int permille)> &progress)>;
    // Runs `work` on a thread of its own while the window goes on painting; when it takes longer than a
    // moment, a progress dialog with `text` and "Отмена" shows how far it got and keeps the windows from
    // being used meanwhile. False when the person cancelled.
    virtual bool runWithProgress(QWidget *parent, const QString &text, const Work &work) = 0;
};

// The real dialogs, built with Qt.
class QtUserDialogs : public UserDialogs {
public:
    void showMessage(QWidget *parent, const QString &caption, const QString &text) override;
    bool askYesNo(QWidget *parent, const QString &caption, const QString &text) override;
    Answer askYesNoCancel(QWidget *parent, const QString &caption, const QString &text) override;
    QString openScenarioPath(QWidget *parent) override;
    QString saveScenarioPath(QWidget *parent) override;
    bool saveDialogAsksBeforeReplacing() const override { return true; }
    QString openTablePath(QWidget *parent) override;
    bool runWithProgress(QWidget *parent, const QString &text, const Work &work) override;

protected:
    // Runs the configured file dialog; the chosen path, or an empty string when it was cancelled. Tests
    // replace it to see the dialog exactly as the person would get it.
    virtual QString choosePath(QFileDialog &dialog);
};
