/*
 * Logs every question through record() before its answer queue is looked at, so whileShown can
 * still add the answer while the question counts as open. Answers leave a queue from the front, in
 * the order the test put them in; an empty queue adds the dialog's kind to unscripted and gives
 * the refusing answer. Both open dialogs draw on openPaths through openPath(), so their paths must
 * be queued in the order the dialogs appear.
 */
#include "scripteddialogs.h"

void ScriptedDialogs::record(const QString &kind, const QString &caption, const QString &text) {
    shown.append({kind, caption, text});
    if (whileShown) {
        // The callback gets a reference into the list, which must not be kept past the next
        // dialog's append.
        whileShown(shown.last());
    }
}

QStringList ScriptedDialogs::messages() const {
    QStringList texts;
    for (const Shown &s : shown) {
        if (s.kind == QLatin1String("message")) {
            texts.append(s.text);
        }
    }
    return texts;
}

void ScriptedDialogs::showMessage(QWidget *, const QString &caption, const QString &text) {
    record(QStringLiteral("message"), caption, text);
}

bool ScriptedDialogs::askYesNo(QWidget *, const QString &caption, const QString &text) {
    record(QStringLiteral("yesno"), caption, text);
    if (yesNoAnswers.isEmpty()) {
        unscripted.append(QStringLiteral("yesno"));
        return false;
    }
    return yesNoAnswers.takeFirst();
}

UserDialogs::Answer ScriptedDialogs::askYesNoCancel(QWidget *, const QString &caption, const QString &text) {
    record(QStringLiteral("yesnocancel"), caption, text);
    if (yesNoCancelAnswers.isEmpty()) {
        unscripted.append(QStringLiteral("yesnocancel"));
        return Answer::Cancel;
    }
    return yesNoCancelAnswers.takeFirst();
}

QString ScriptedDialogs::openScenarioPath(QWidget *) {
    return openPath(QStringLiteral("open"));
}

QString ScriptedDialogs::openTablePath(QWidget *) {
    return openPath(QStringLiteral("opentable"));
}

bool ScriptedDialogs::runWithProgress(QWidget *, const QString &text, const Work &work) {
    // Not in `shown`: the real dialog shows only for work that takes its time.
    works.append(text);
    // The work runs to its end here. A false from the callback tells it of the cancel, and the
    // result depends on cancelWork alone.
    work([this](int) { return !cancelWork; });
    return !cancelWork;
}

QString ScriptedDialogs::openPath(const QString &kind) {
    record(kind);
    if (openPaths.isEmpty()) {
        unscripted.append(kind);
        return {};
    }
    return openPaths.takeFirst();
}

QString ScriptedDialogs::saveScenarioPath(QWidget *) {
    record(QStringLiteral("save"));
    if (savePaths.isEmpty()) {
        unscripted.append(QStringLiteral("save"));
        return {};
    }
    return savePaths.takeFirst();
}
