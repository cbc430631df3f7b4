#include "userdialogs.h"

#include "core/nativefiles.h"
#include "desktop/filedialogtraces.h"
#include "gui/windowplacement.h"

#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTimer>
#include <atomic>
#include <thread>

namespace {

// How long work may take before its progress shows: shorter work is over before a dialog could be read.
constexpr int ProgressDelayMs = 300;
// How often the dialog catches up with the work.
constexpr int ProgressIntervalMs = 50;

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

bool QtUserDialogs::runWithProgress(QWidget *parent, const QString &text, const Work &work) {
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
    std::atomic<int> share{-1};
    QEventLoop loop;
    std::thread worker([&] {
        work([&](int permille) {
            share = permille;
            return !cancelled;
        });
        finished = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Until the dialog shows, the windows paint but take no input: a click meanwhile would act on a window
    // whose work is not done. The input waits; the modal dialog then keeps it from the other windows.
    QTimer::singleShot(ProgressDelayMs, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished) {
        QProgressDialog dialog(text, QStringLiteral("Отмена"), 0, 0, parent);
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.setAutoReset(false);
        dialog.setAutoClose(false);
        dialog.setMinimumDuration(0);
        setFixedFrame(&dialog, Qt::Dialog);
        // The button, the close box and Esc alike; the work may need a moment more to end.
        const auto cancel = [&] {
            cancelled = true;
            dialog.setLabelText(QStringLiteral("Отменяется…"));
        };
        QObject::connect(&dialog, &QProgressDialog::canceled, &loop, cancel);
        QObject::connect(&dialog, &QDialog::rejected, &loop, cancel);
        QTimer update;
        QObject::connect(&update, &QTimer::timeout, &dialog, [&] {
            const int permille = share;
            dialog.setMaximum(permille < 0 ? 0 : 1000); // no share known: a busy bar
            dialog.setValue(std::max(permille, 0));
        });
        update.start(ProgressIntervalMs);
        dialog.show();
        while (!finished) {
            loop.exec();
        }
        // Ended as a dialog ends, so that whoever waits for it to be answered goes on.
        dialog.done(cancelled ? QDialog::Rejected : QDialog::Accepted);
    }
    worker.join();
    return !cancelled;
}
