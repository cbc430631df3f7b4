#include "userdialogs.h"

#include "core/nativefiles.h"
#include "desktop/filedialogtraces.h"
#include "gui/windowplacement.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>

namespace {

const QString ScenarioFilter = QStringLiteral("Задачи Trellon (*.trellon)");
const QString AllFilesFilter = QStringLiteral("Все файлы (*)");
const QString ScenarioSuffix = QStringLiteral("trellon");

// A message shows its text as it stands: a file name or a title may hold "<" and "&". It is as large as its
// text needs, so its frame offers no maximise box. One with no window of ours under it (the answer to
// "trellon --help") stays on top itself: a running Trellon's window, which stays above all others, would
// cover it, and the command would wait for a message nobody sees.
void prepareMessage(QMessageBox &box) {
    box.setTextFormat(Qt::PlainText);
    setFixedFrame(&box, Qt::Dialog);
    if (!box.parentWidget()) {
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    }
}

// A file dialog that leaves the settings Qt's file dialogs share as it found them: members are made in their
// order and end in the reverse one, so the keeper of those settings is there before the dialog and after it.
struct TracelessDialog {
    explicit TracelessDialog(QWidget *parent) : dialog(parent) {}
    FileDialogTraces traces;
    QFileDialog dialog;
};

// Where a file dialog over `parent` begins: in the folder of the scenario its window holds (and with that
// scenario's name where `withName`), else in the person's documents; never in the working folder, which
// is the program's own when Trellon is started from the Start menu.
void startIn(QFileDialog &dialog, const QWidget *parent, bool withName) {
    for (const QWidget *window = parent; window; window = window->parentWidget()) {
        const QFileInfo scenario(window->windowFilePath());
        if (!window->windowFilePath().isEmpty() && scenario.absoluteDir().exists()) {
            dialog.setDirectory(scenario.absolutePath());
            if (withName) {
                dialog.selectFile(scenario.fileName());
            }
            return;
        }
    }
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    dialog.setDirectory(!documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath());
}

// A dialog that opens a file of the kind `filter` names, with all files to be had as well.
void setUpOpening(QFileDialog &dialog, QFileDialog::FileMode mode, const QString &filter) {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(mode);
    dialog.setNameFilters({filter, AllFilesFilter});
    dialog.selectNameFilter(filter);
    dialog.setViewMode(QFileDialog::Detail);
}

} // namespace

void QtUserDialogs::showMessage(QWidget *parent, const QString &caption, const QString &text) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
    prepareMessage(box);
    box.exec();
}

bool QtUserDialogs::askYesNo(QWidget *parent, const QString &caption, const QString &text) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
    prepareMessage(box);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

UserDialogs::Answer QtUserDialogs::askYesNoCancel(QWidget *parent, const QString &caption, const QString &text) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                    parent);
    prepareMessage(box);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    default:
        return Answer::Cancel;
    }
}

QString QtUserDialogs::openScenarioPath(QWidget *parent) {
    TracelessDialog traceless(parent);
    QFileDialog &dialog = traceless.dialog;
    // A typed name of a missing file is handed on; opening it then reports the failure.
    setUpOpening(dialog, QFileDialog::AnyFile, ScenarioFilter);
    startIn(dialog, parent, false);
    // The dialog's own default suffix would go on every typed name without a dot, also on the name of an
    // existing file, which then could not be opened; the suffix goes only on a name that names no file.
    const QString path = choosePath(dialog);
    if (path.isEmpty() || fileExists(path) || QFileInfo(path).fileName().contains(QLatin1Char('.'))) {
        return path;
    }
    return path + QLatin1Char('.') + ScenarioSuffix;
}

QString QtUserDialogs::saveScenarioPath(QWidget *parent) {
    TracelessDialog traceless(parent);
    QFileDialog &dialog = traceless.dialog;
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(ScenarioFilter);
    dialog.setDefaultSuffix(ScenarioSuffix);
    dialog.setViewMode(QFileDialog::Detail);
    // Replacing a file loses what it held: the dialog asks first, in the platform's own words.
    startIn(dialog, parent, true);
    return choosePath(dialog);
}

QString QtUserDialogs::choosePath(QFileDialog &dialog) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    // The dialog shows a name that is not UTF-8 with U+FFFD in it and hands it on so; the file it showed is
    // found again by that.
    return existingFileName(dialog.selectedFiles().first());
}

QString QtUserDialogs::openTablePath(QWidget *parent) {
    const QString tableFilter = QStringLiteral("Таблицы (*.csv *.tsv *.txt *.xlsx *.ods)");
    TracelessDialog traceless(parent);
    QFileDialog &dialog = traceless.dialog;
    setUpOpening(dialog, QFileDialog::ExistingFile, tableFilter);
    startIn(dialog, parent, false);
    return choosePath(dialog);
}
