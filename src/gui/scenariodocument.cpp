#include "scenariodocument.h"

#include "core/nativefiles.h"
#include "gui/appinfo.h"
#include "gui/userdialogs.h"

#include <QWidget>

#include <algorithm>

namespace {

const QString TitleSuffix = QStringLiteral(" - Trellon");

// The part of a path after its last backslash, slash or colon; a path without them is taken whole.
QString fileNamePart(const QString &path) {
    const qsizetype cut = std::max(
        {path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char(':'))});
    return path.mid(cut + 1);
}

} // namespace

ScenarioDocument::ScenarioDocument(TTaskFile &task, UserDialogs &dialogs, QWidget *window)
    : QObject(window), task(task), dialogs(dialogs), window(window) {}

QString ScenarioDocument::path() const {
    return fileNameFromNative(fileName);
}

void ScenarioDocument::setFileName(const std::string &name) {
    fileName = name;
    emit pathChanged(path());
}

bool ScenarioDocument::open(const QString &path) {
    // Read into a scenario of its own: a file that cannot be read leaves the open one untouched.
    TTaskFile opened;
    const std::string name = nativeFileName(path);
    opened.FileName = name;
    if (!opened.LoadFromFile()) {
        dialogs.showMessage(window, QString::fromLatin1(AppTitle), QString::fromStdString(opened.ErrorMessage));
        return false;
    }
    task.Steps = std::move(opened.Steps);
    task.FileName = opened.FileName;
    changed = false;
    setFileName(name);
    return true;
}

void ScenarioDocument::create() {
    task.Clear();
    changed = false;
    setFileName({});
    emit titleChanged(QStringLiteral("Новый") + TitleSuffix);
}

bool ScenarioDocument::save() {
    if (fileName.empty()) {
        return saveAs();
    }
    return writeTo(fileName);
}

bool ScenarioDocument::saveAs() {
    const QString chosen = dialogs.saveScenarioPath(window);
    if (chosen.isEmpty()) {
        return false;
    }
    if (!writeTo(nativeFileName(chosen))) {
        return false;
    }
    setFileName(task.FileName);
    emit titleChanged(fileNamePart(displayedFileName(chosen)) + TitleSuffix);
    return true;
}

bool ScenarioDocument::writeTo(const std::string &name) {
    task.FileName = name;
    if (!task.SaveToFile()) {
        task.FileName = fileName;
        dialogs.showMessage(window, QString::fromLatin1(AppTitle), QString::fromStdString(task.ErrorMessage));
        return false;
    }
    changed = false;
    return true;
}

bool ScenarioDocument::maybeSave() {
    if (!changed) {
        return true;
    }
    switch (dialogs.askYesNoCancel(window, QString::fromLatin1(AppTitle),
                                   QStringLiteral("Сохранить изменения в сценарии?"))) {
    case UserDialogs::Answer::Yes:
        return save();
    case UserDialogs::Answer::No:
        return true;
    case UserDialogs::Answer::Cancel:
        break;
    }
    return false;
}
