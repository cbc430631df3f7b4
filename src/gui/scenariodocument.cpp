#include "scenariodocument.h"

#include "core/nativefiles.h"
#include "core/recoveryfile.h"
#include "gui/appinfo.h"
#include "gui/userdialogs.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSignalBlocker>
#include <QTimer>
#include <QUndoStack>
#include <QWidget>

#include <algorithm>

namespace {

// After the file's name: where the window marks changed steps, and the program's name.
const QString TitleSuffix = QStringLiteral("[*] - Trellon");

// How long changed steps wait before they are kept for recovery: what a program ended without a word can
// lose at most, and how often an ongoing edit writes to the disk.
constexpr int RecoveryDelayMs = 3000;

// The part of a path after its last backslash, slash or colon; a path without them is taken whole.
QString fileNamePart(const QString &path) {
    const qsizetype cut = std::max(
        {path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char(':'))});
    return path.mid(cut + 1);
}

} // namespace

ScenarioDocument::ScenarioDocument(TTaskFile &task, UserDialogs &dialogs, QWidget *window)
    : QObject(window), task(task), dialogs(dialogs), window(window), recoveryTimer(new QTimer(this)),
      undo(new QUndoStack(this)) {
    connect(undo, &QUndoStack::indexChanged, this, &ScenarioDocument::stepsMoved);
    connect(undo, &QUndoStack::cleanChanged, this, [this] { emit changedStateChanged(isChanged()); });
    recoveryTimer->setSingleShot(true);
    recoveryTimer->setInterval(RecoveryDelayMs);
    connect(recoveryTimer, &QTimer::timeout, this, &ScenarioDocument::keepForRecovery);
    if (qGuiApp != nullptr) {
        connect(qGuiApp, &QGuiApplication::commitDataRequest, this, &ScenarioDocument::commitData);
    }
}

QString ScenarioDocument::path() const {
    return fileNameFromNative(fileName);
}

ScenarioDocument::~ScenarioDocument() = default;

void ScenarioDocument::setFileName(const std::string &name) {
    if (name != fileName || !recovery) {
        recovery = name.empty() ? nullptr : std::make_unique<RecoveryFile>(name);
        // Held while this window has the file open: another window then knows.
        if (recovery) {
            recovery->claim();
        }
    }
    fileName = name;
    emit pathChanged(path());
}

bool ScenarioDocument::isChanged() const {
    return !undo->isClean();
}

void ScenarioDocument::markChanged() {
    undo->resetClean();
    stepsMoved();
}

void ScenarioDocument::stepsMoved() {
    settled = false;
    if (!isChanged()) {
        // Undone back to the file: what was kept for recovery is nothing to offer any more.
        dropRecovery();
        return;
    }
    // Started by the first change and not restarted by later ones, so that steps changed without a pause
    // are still kept every few seconds.
    if (!fileName.empty() && !recoveryTimer->isActive()) {
        recoveryTimer->start();
    }
}

void ScenarioDocument::startAfresh() {
    recoveryTimer->stop();
    // Emptying the stack says nothing about the steps of the previous scenario: its recovery file stays.
    {
        const QSignalBlocker quiet(undo);
        undo->clear();
    }
    settled = false;
    emit changedStateChanged(false);
}

void ScenarioDocument::keepForRecovery() {
    recoveryTimer->stop();
    // A recovery file that cannot be written is not worth a message every few seconds: the scenario's own
    // file and Save are untouched by it.
    if (isChanged() && recovery) {
        // A copy of the steps, taken in a moment; writing them, which may take a second, is done aside.
        recovery->keep(task.Steps);
    }
}

void ScenarioDocument::dropRecovery() {
    recoveryTimer->stop();
    if (recovery) {
        recovery->remove();
    }
}

bool ScenarioDocument::open(const QString &path) {
    // Read into a scenario of its own: a file that cannot be read leaves the open one untouched.
    TTaskFile opened;
    // A path as a dialog gives it, with '/', shows as the system writes it: in the field, the title and
    // the messages alike.
    const std::string name = nativeFileName(QDir::toNativeSeparators(path));
    // Taken before the file is read: a change made while it is read counts as one made since.
    const FileIdentity read = fileIdentity(name);
    opened.FileName = name;
    const bool loaded = opened.LoadFromFile();
    // A save written in place that was interrupted may have left the file half old, half new (or not a
    // scenario at all) and its previous content in a copy: the person chooses, and both stay until then.
    const std::string backup = interruptedSaveBackup(name);
    if (!loaded && backup.empty()) {
        dialogs.showMessage(window, QString::fromLatin1(AppTitle), QString::fromStdString(opened.ErrorMessage));
        return false;
    }
    if (!maybeSave()) {
        return false;
    }
    bool fromBackup = false;
    if (!backup.empty()) {
        if (dialogs.askYesNo(window, QString::fromLatin1(AppTitle),
                             QStringLiteral("Сохранение было прервано. Открыть копию, сделанную перед ним?"))) {
            TTaskFile copy;
            copy.FileName = backup;
            if (!copy.LoadFromFile()) {
                dialogs.showMessage(window, QString::fromLatin1(AppTitle), QString::fromStdString(copy.ErrorMessage));
                return false;
            }
            // The copy stays until a save of the file succeeds: until then it is the good content on the disk.
            opened.Steps = std::move(copy.Steps);
            opened.FileName = copy.FileName;
            fromBackup = true;
        } else if (loaded) {
            QFile::remove(fileNameFromNative(backup));
        } else {
            dialogs.showMessage(window, QString::fromLatin1(AppTitle), QString::fromStdString(opened.ErrorMessage));
            return false;
        }
    }
    startAfresh();
    task.Steps = std::move(opened.Steps);
    // Reading empties the scenario's FileName; the scenario is that file's, and what belongs to the file by
    // its name (the journals of its batch runs) is found through it.
    task.FileName = name;
    identity = read;
    setFileName(name);
    emit titleChanged(fileNamePart(displayedFileName(path)) + TitleSuffix);
    if (fromBackup) {
        // The steps differ from the file's: Save writes them there.
        markChanged();
    }
    offerRecovery();
    return true;
}

void ScenarioDocument::offerRecovery() {
    std::optional<std::vector<TStep>> kept = recovery->read();
    if (!kept) {
        return;
    }
    // Edits that came back to what the file holds are nothing to offer.
    if (*kept != task.Steps && dialogs.askYesNo(window, QString::fromLatin1(AppTitle),
                                                QStringLiteral("Восстановить несохранённые изменения?"))) {
        task.Steps = std::move(*kept);
        markChanged();
        return;
    }
    recovery->remove();
}

bool ScenarioDocument::create() {
    if (!maybeSave()) {
        return false;
    }
    startAfresh();
    task.Clear();
    identity = {};
    setFileName({});
    emit titleChanged(QStringLiteral("Новый") + TitleSuffix);
    return true;
}

bool ScenarioDocument::save() {
    if (fileName.empty()) {
        return saveAs();
    }
    const FileIdentity now = fileIdentity(fileName);
    if (now != identity) {
        const QString question = now.exists ? QStringLiteral("Файл изменён другой программой. Заменить его?")
                                            : QStringLiteral("Файл удалён или переименован другой программой. "
                                                             "Сохранить сценарий под прежним именем?");
        if (!dialogs.askYesNo(window, QString::fromLatin1(AppTitle), question)) {
            return false;
        }
    }
    if (!writeTo(fileName)) {
        return false;
    }
    emit saved();
    return true;
}

bool ScenarioDocument::saveAs() {
    const QString chosen = QDir::toNativeSeparators(dialogs.saveScenarioPath(window));
    if (chosen.isEmpty()) {
        return false;
    }
    const std::string name = nativeFileName(chosen);
    if (fileExists(chosen)) {
        const QString shown = fileNamePart(displayedFileName(chosen));
        if (!dialogs.saveDialogAsksBeforeReplacing() &&
            !dialogs.askYesNo(window, QString::fromLatin1(AppTitle),
                              QStringLiteral("Файл «%1» уже существует. Заменить его?").arg(shown))) {
            return false;
        }
        if (name != fileName && RecoveryFile(name).heldElsewhere() &&
            !dialogs.askYesNo(
                window, QString::fromLatin1(AppTitle),
                QStringLiteral("Файл «%1» открыт в другом окне Trellon. Всё равно заменить его?").arg(shown))) {
            return false;
        }
    }
    if (!writeTo(name)) {
        return false;
    }
    setFileName(task.FileName);
    emit titleChanged(fileNamePart(displayedFileName(chosen)) + TitleSuffix);
    emit saved();
    return true;
}

bool ScenarioDocument::writeTo(const std::string &name) {
    task.FileName = name;
    if (!task.SaveToFile()) {
        task.FileName = fileName;
        dialogs.showMessage(window, QString::fromLatin1(AppTitle), QString::fromStdString(task.ErrorMessage));
        return false;
    }
    // The kept edits are in the file now; under "Сохранить как" those of the previous name are too, and
    // older ones of the new name belong to content that is gone.
    dropRecovery();
    RecoveryFile(name).remove();
    identity = fileIdentity(name);
    undo->setClean();
    settled = false;
    return true;
}

bool ScenarioDocument::maybeSave() {
    if (!isChanged() || settled) {
        return true;
    }
    switch (dialogs.askYesNoCancel(window, QString::fromLatin1(AppTitle),
                                   QStringLiteral("Сохранить изменения в сценарии?"))) {
    case UserDialogs::Answer::Yes:
        return save();
    case UserDialogs::Answer::No:
        dropRecovery();
        settled = true;
        return true;
    case UserDialogs::Answer::Cancel:
        break;
    }
    return false;
}

bool ScenarioDocument::endSession(bool mayAsk) {
    if (mayAsk) {
        return maybeSave();
    }
    // Without leave to ask, this may be a checkpoint as well as the end: the steps stay changed, and only
    // what the recovery file holds is brought up to date, on the disk before the session goes on.
    keepForRecovery();
    if (recovery) {
        recovery->wait();
    }
    return true;
}

void ScenarioDocument::commitData(QSessionManager &manager) {
    const bool mayAsk = manager.allowsInteraction();
    // The cancel travels with the end of the interaction: it comes first.
    if (!endSession(mayAsk)) {
        manager.cancel();
    }
    if (mayAsk) {
        manager.release();
    }
}
