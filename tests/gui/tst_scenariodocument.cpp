// The scenario as a document: which file Save writes to, when it asks before the scenario goes away or
// writes over another program's change, the edits kept for recovery, and the title; without a window.

#include "core/recoveryfile.h"
#include "core/scenariojson.h"
#include "gui/scenariodocument.h"
#include "mainwindowfixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

class TstScenarioDocument : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // A path in the system's form, as the document shows paths.
    QString file(const char *name) const { return QDir::toNativeSeparators(dir.filePath(QString::fromUtf8(name))); }

    static QByteArray contents(const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static bool writeBytes(const QString &path, const QByteArray &bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }

    static QString recoveryPath(const QString &scenario) {
        return fileNameFromNative(RecoveryFile(nativeFileName(scenario)).fileName());
    }

    // A scenario file of steps A and B, opened in `document`, and B deleted there without saving.
    void openAndChange(const QString &path, TTaskFile &task, ScenarioDocument &document) {
        QVERIFY(WriteScenario(path, {makeStep(stCopy, "A"), makeStep(stCopy, "B")}));
        QVERIFY(document.open(path));
        task.DeleteStep(1);
        document.markChanged();
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    // A failed "Сохранить как" leaves the document aimed at its own file: the next Save writes there.
    void failedSaveAsKeepsThePath() {
        const QString own = file("свой.trellon");
        QVERIFY(WriteScenario(own, {makeStep(stCopy, "A")}));
        TTaskFile task;
        ScriptedDialogs dialogs;
        ScenarioDocument document(task, dialogs, nullptr);
        QVERIFY(document.open(own));
        QCOMPARE(document.path(), own);
        QSignalSpy titles(&document, &ScenarioDocument::titleChanged);

        task.AddStep(makeStep(stCopy, "B"));
        document.markChanged();
        dialogs.savePaths = {dir.filePath(QStringLiteral("нет такой папки/новый.trellon"))};
        QVERIFY(!document.saveAs());
        QCOMPARE(dialogs.messages().size(), 1);
        QVERIFY(dialogs.messages().first().startsWith(QStringLiteral("Unable to create file")));
        QCOMPARE(document.path(), own);
        QVERIFY(document.isChanged());
        QVERIFY(titles.isEmpty());

        QVERIFY(document.save());
        QVERIFY(contents(own).contains("\"B\""));
        QVERIFY(!document.isChanged());
    }

    // A file that cannot be opened leaves the open scenario as it was.
    void failedOpenKeepsTheScenario() {
        const QString own = file("открытый.trellon");
        QVERIFY(WriteScenario(own, {makeStep(stCopy, "A")}));
        const QString broken = file("сломанный.trellon");
        QFile out(broken);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("{ not json");
        out.close();

        TTaskFile task;
        ScriptedDialogs dialogs;
        ScenarioDocument document(task, dialogs, nullptr);
        QVERIFY(document.open(own));
        QVERIFY(!document.open(broken));
        // The loader's words, then the file and where in it the text goes wrong.
        QCOMPARE(dialogs.messages(),
                 QStringList{QStringLiteral("Ошибка парсинга файла\nФайл: сломанный.trellon\nстрока 1, символ 7: "
                                            "ожидалось двоеточие после имени члена, а стоит «j»")});
        QCOMPARE(document.path(), own);
        QCOMPARE(task.Steps.size(), std::size_t(1));
    }

    // Before the scenario goes away: no question when nothing changed; Да saves, Нет goes on, Отмена stays.
    void maybeSave_data() {
        QTest::addColumn<bool>("changed");
        QTest::addColumn<int>("answer"); // -1: no question expected
        QTest::addColumn<bool>("goOn");
        QTest::addColumn<bool>("saved");
        QTest::newRow("unchanged") << false << -1 << true << false;
        QTest::newRow("yes") << true << int(UserDialogs::Answer::Yes) << true << true;
        QTest::newRow("no") << true << int(UserDialogs::Answer::No) << true << false;
        QTest::newRow("cancel") << true << int(UserDialogs::Answer::Cancel) << false << false;
    }

    void maybeSave() {
        QFETCH(bool, changed);
        QFETCH(int, answer);
        QFETCH(bool, goOn);
        QFETCH(bool, saved);
        const QString path = file("вопрос.trellon");
        QVERIFY(WriteScenario(path, {makeStep(stCopy, "A")}));
        TTaskFile task;
        ScriptedDialogs dialogs;
        ScenarioDocument document(task, dialogs, nullptr);
        QVERIFY(document.open(path));
        if (changed) {
            task.AddStep(makeStep(stCopy, "B"));
            document.markChanged();
        }
        if (answer >= 0) {
            dialogs.yesNoCancelAnswers = {UserDialogs::Answer(answer)};
        }
        QCOMPARE(document.maybeSave(), goOn);
        QCOMPARE(dialogs.shown.size(), answer >= 0 ? 1 : 0);
        QCOMPARE(contents(path).contains("\"B\""), saved);
        QVERIFY(dialogs.unscripted.isEmpty());
    }

    // Save looks at the file before writing over it: a change by another program since the scenario was
    // opened or saved, or a file gone, is written over only on Да; Нет keeps the file and the edits.
    void saveOverChangedFile_data() {
        QTest::addColumn<QString>("change"); // what the other program did
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("replace");
        const QString changed = QStringLiteral("Файл изменён другой программой. Заменить его?");
        const QString gone =
            QStringLiteral("Файл удалён или переименован другой программой. Сохранить сценарий под прежним именем?");
        QTest::newRow("nothing") << "nothing" << QString() << true;
        QTest::newRow("rewritten, yes") << "rewrite" << changed << true;
        QTest::newRow("rewritten, no") << "rewrite" << changed << false;
        QTest::newRow("same size, later time, no") << "touch" << changed << false;
        QTest::newRow("replaced by a new file, no") << "replace" << changed << false;
        QTest::newRow("removed, yes") << "remove" << gone << true;
        QTest::newRow("removed, no") << "remove" << gone << false;
    }

    void saveOverChangedFile() {
        QFETCH(QString, change);
        QFETCH(QString, question);
        QFETCH(bool, replace);
        const QString path = file("чужой.trellon");
        TTaskFile task;
        ScriptedDialogs dialogs;
        ScenarioDocument document(task, dialogs, nullptr);
        openAndChange(path, task, document);

        const QByteArray theirs = "{ \"steps\" : [] }\r\n";
        if (change == QLatin1String("rewrite")) {
            QVERIFY(writeBytes(path, theirs));
        } else if (change == QLatin1String("touch")) {
            // Rewritten in place to the same length, as a program that patches bytes would.
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            const qint64 at = contents(path).indexOf("\"B\"");
            QVERIFY(at > 0 && f.seek(at) && f.write("\"C\"") == 3 && f.flush());
            // Within one tick of the clock the time alone would not tell; another program writes later.
            QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
        } else if (change == QLatin1String("replace")) {
            QVERIFY(QFile::remove(path));
            QVERIFY(WriteScenario(path, {makeStep(stCopy, "A"), makeStep(stCopy, "C")}));
        } else if (change == QLatin1String("remove")) {
            QVERIFY(QFile::remove(path));
        }
        const QByteArray before = contents(path);
        dialogs.yesNoAnswers = {replace};

        QCOMPARE(document.save(), replace);
        QCOMPARE(dialogs.shown.size(), question.isEmpty() ? 0 : 1);
        if (!question.isEmpty()) {
            QCOMPARE(dialogs.shown.first().kind, QStringLiteral("yesno"));
            QCOMPARE(dialogs.shown.first().text, question);
        }
        QCOMPARE(document.isChanged(), !replace);
        if (!replace) {
            QCOMPARE(contents(path), before);
            QCOMPARE(QFile::exists(path), change != QLatin1String("remove"));
            return;
        }
        QVERIFY(contents(path).contains("\"A\"") && !contents(path).contains("\"B\""));
        // The file as this save left it is the one the next save compares with.
        task.AddStep(makeStep(stCopy, "D"));
        document.markChanged();
        QVERIFY(document.save());
        QCOMPARE(dialogs.shown.size(), question.isEmpty() ? 0 : 1);
    }

    // Changed steps go to the recovery file by themselves a few seconds after a change, and only while
    // they differ from the file.
    void changedStepsAreKept() {
        const QString path = file("черновик.trellon");
        TTaskFile task;
        ScriptedDialogs dialogs;
        ScenarioDocument document(task, dialogs, nullptr);
        openAndChange(path, task, document);
        QVERIFY(!QFile::exists(recoveryPath(path)));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(recoveryPath(path)), 10000);
        // The recovery file is a scenario of its own, as people and trellon-cli read it.
        TTaskFile asScenario;
        asScenario.FileName = nativeFileName(recoveryPath(path));
        QVERIFY(asScenario.LoadFromFile());
        QCOMPARE(asScenario.Steps, task.Steps);
        QCOMPARE(asScenario.Steps.size(), std::size_t(1));

        QVERIFY(document.save());
        QVERIFY(!QFile::exists(recoveryPath(path)));
    }

    // The window closed while its changed steps are being kept: they are all in the recovery file, not a
    // part of them or the steps kept before.
    void closingWaitsForTheKeptSteps() {
        const QString path = file("закрытый.trellon");
        TTaskFile task;
        ScriptedDialogs dialogs;
        auto document = std::make_unique<ScenarioDocument>(task, dialogs, nullptr);
        openAndChange(path, task, *document);
        for (int i = 0; i < 20000; ++i) {
            task.AddStep(makeStep(stCopy, "Шаг", 0, std::string(200, 'x')));
        }
        document->markChanged();
        auto *timer = document->findChild<QTimer *>();
        QVERIFY(timer != nullptr && timer->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(!timer->isActive(), 10000);
        document.reset();
        TTaskFile kept;
        kept.FileName = nativeFileName(recoveryPath(path));
        QVERIFY(kept.LoadFromFile());
        QCOMPARE(kept.Steps, task.Steps);
    }

    // The next time the scenario is opened, the kept edits are offered: Да brings them back as unsaved
    // changes, Нет drops them for good. Each way ends with no recovery file once the question is settled.
    void keptStepsAreOffered_data() {
        QTest::addColumn<bool>("restore");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }

    void keptStepsAreOffered() {
        QFETCH(bool, restore);
        const QString path = file(restore ? "вернуть.trellon" : "не возвращать.trellon");
        {
            TTaskFile task;
            ScriptedDialogs dialogs;
            ScenarioDocument killed(task, dialogs, nullptr);
            openAndChange(path, task, killed);
            // The session ends without leave to ask: the edits are kept at once.
            QVERIFY(killed.endSession(false));
            QVERIFY(dialogs.shown.isEmpty());
            QVERIFY(QFile::exists(recoveryPath(path)));
        }

        TTaskFile task;
        ScriptedDialogs dialogs;
        ScenarioDocument next(task, dialogs, nullptr);
        dialogs.yesNoAnswers = {restore};
        QVERIFY(next.open(path));
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown.first().text, QStringLiteral("Восстановить несохранённые изменения?"));
        QCOMPARE(task.Steps.size(), std::size_t(restore ? 1 : 2));
        QCOMPARE(next.isChanged(), restore);
        QCOMPARE(QFile::exists(recoveryPath(path)), restore);
        QVERIFY(contents(path).contains("\"B\""));

        // Closing now: Нет drops restored edits as well.
        dialogs.yesNoCancelAnswers = {UserDialogs::Answer::No};
        QVERIFY(next.maybeSave());
        QVERIFY(!QFile::exists(recoveryPath(path)));
        QVERIFY(next.open(path));
        QCOMPARE(dialogs.shown.size(), restore ? 2 : 1);
        QVERIFY(dialogs.unscripted.isEmpty());
    }

    // Kept edits that came back to the file's own steps are not worth a question.
    void keptStepsLikeTheFileAreDropped() {
        const QString path = file("как было.trellon");
        QVERIFY(WriteScenario(path, {makeStep(stCopy, "A")}));
        QVERIFY(RecoveryFile(nativeFileName(path)).keep({makeStep(stCopy, "A")}));
        TTaskFile task;
        ScriptedDialogs dialogs;
        ScenarioDocument document(task, dialogs, nullptr);
        QVERIFY(document.open(path));
        QVERIFY(dialogs.shown.isEmpty());
        QVERIFY(!QFile::exists(recoveryPath(path)));
    }

    // "Сохранить как" onto a file that exists asks before it replaces it, unless the save dialog asked
    // already, and says so when another Trellon window has that file open; Нет leaves the file and the
    // document as they were.
    void saveAsAsksBeforeReplacing_data() {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("dialogAsked");
        QTest::addColumn<bool>("openElsewhere");
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<QStringList>("questions");
        QTest::addColumn<bool>("replaced");
        const QString exists = QStringLiteral("Файл «цель.trellon» уже существует. Заменить его?");
        const QString open =
            QStringLiteral("Файл «цель.trellon» открыт в другом окне Trellon. Всё равно заменить его?");
        QTest::newRow("a new file") << false << false << false << QList<bool>() << QStringList() << true;
        QTest::newRow("a file there, yes")
            << true << false << false << QList<bool>{true} << QStringList{exists} << true;
        QTest::newRow("a file there, no")
            << true << false << false << QList<bool>{false} << QStringList{exists} << false;
        QTest::newRow("the dialog asked") << true << true << false << QList<bool>() << QStringList() << true;
        QTest::newRow("open in another window, yes")
            << true << false << true << QList<bool>{true, true} << QStringList{exists, open} << true;
        QTest::newRow("open in another window, no")
            << true << true << true << QList<bool>{false} << QStringList{open} << false;
    }

    void saveAsAsksBeforeReplacing() {
        QFETCH(bool, exists);
        QFETCH(bool, dialogAsked);
        QFETCH(bool, openElsewhere);
        QFETCH(QList<bool>, answers);
        QFETCH(QStringList, questions);
        QFETCH(bool, replaced);
        QTemporaryDir folder;
        const QString target = QDir::toNativeSeparators(folder.filePath(QStringLiteral("цель.trellon")));
        if (exists) {
            QVERIFY(WriteScenario(target, {makeStep(stCopy, "чужой")}));
        }
        const QByteArray before = contents(target);
        TTaskFile otherTask;
        ScriptedDialogs otherDialogs;
        ScenarioDocument other(otherTask, otherDialogs, nullptr);
        if (openElsewhere) {
            QVERIFY(other.open(target));
        }

        const QString own = file("свой-как.trellon");
        QVERIFY(WriteScenario(own, {makeStep(stCopy, "свой")}));
        TTaskFile task;
        ScriptedDialogs dialogs;
        ScenarioDocument document(task, dialogs, nullptr);
        QVERIFY(document.open(own));
        QSignalSpy titles(&document, &ScenarioDocument::titleChanged);
        dialogs.saveDialogAsks = dialogAsked;
        dialogs.savePaths = {target};
        dialogs.yesNoAnswers = answers;

        QCOMPARE(document.saveAs(), replaced);
        QStringList asked;
        for (const ScriptedDialogs::Shown &shown : dialogs.shown) {
            if (shown.kind == QLatin1String("yesno")) {
                asked.append(shown.text);
            }
        }
        QCOMPARE(asked, questions);
        QVERIFY(dialogs.unscripted.isEmpty());
        QCOMPARE(contents(target).contains("\"свой\""), replaced);
        if (!replaced) {
            QCOMPARE(contents(target), before);
        }
        QCOMPARE(document.path(), replaced ? target : own);
        QCOMPARE(titles.size(), replaced ? 1 : 0);
    }

    // A recovery file belongs to the window that keeps it: a second window on the same file is not offered
    // those live edits and neither overwrites nor deletes them, even when it has edits of its own and drops
    // them. Once the first window is gone (ended, or killed: its lock goes with its process), the edits
    // are offered again.
    void recoveryBelongsToItsWindow() {
        const QString path = file("двое.trellon");
        TTaskFile firstTask;
        ScriptedDialogs firstDialogs;
        auto first = std::make_unique<ScenarioDocument>(firstTask, firstDialogs, nullptr);
        openAndChange(path, firstTask, *first);
        QVERIFY(first->endSession(false));
        const QByteArray kept = contents(recoveryPath(path));
        QVERIFY(!kept.isEmpty());

        {
            TTaskFile task;
            ScriptedDialogs dialogs;
            ScenarioDocument second(task, dialogs, nullptr);
            QVERIFY(second.open(path));
            QVERIFY(dialogs.shown.isEmpty());
            QCOMPARE(task.Steps.size(), std::size_t(2));
            task.AddStep(makeStep(stCopy, "C"));
            second.markChanged();
            QVERIFY(second.endSession(false));
            QCOMPARE(contents(recoveryPath(path)), kept);
            dialogs.yesNoCancelAnswers = {UserDialogs::Answer::No};
            QVERIFY(second.maybeSave());
            QCOMPARE(contents(recoveryPath(path)), kept);
        }

        first.reset();
        TTaskFile task;
        ScriptedDialogs dialogs;
        ScenarioDocument next(task, dialogs, nullptr);
        dialogs.yesNoAnswers = {true};
        QVERIFY(next.open(path));
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown.first().text, QStringLiteral("Восстановить несохранённые изменения?"));
        QCOMPARE(task.Steps, firstTask.Steps);
    }

#ifndef Q_OS_WIN
    // The edits may be private: each recovery file is the user's alone whatever the umask, and so is their
    // folder, also one that was opened to others since; a link in the folder's place is not written through.
    void recoveryFilesArePrivate_data() {
        QTest::addColumn<QString>("folder"); // what stands where the recovery files go
        QTest::newRow("the folder as Trellon makes it") << "made";
        QTest::newRow("a folder opened to others") << "open";
        QTest::newRow("a link to another folder") << "link";
    }

    void recoveryFilesArePrivate() {
        QFETCH(QString, folder);
        const QString place = RecoveryFile::folder();
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        // A link left by a run that failed midway goes too; this run's goes however it ends.
        const auto removeLink = [&] { QFile::remove(place); };
        removeLink();
        const auto cleanup = qScopeGuard(removeLink);
        QVERIFY(QDir(place).removeRecursively());
        if (folder == QLatin1String("open")) {
            QVERIFY(QDir().mkpath(place));
            QCOMPARE(::chmod(QFile::encodeName(place).constData(), 0755), 0);
        } else if (folder == QLatin1String("link")) {
            QVERIFY(QDir().mkpath(elsewhere));
            QCOMPARE(::chmod(QFile::encodeName(elsewhere).constData(), 0700), 0);
            QVERIFY(QFile::link(elsewhere, place));
        }
        const mode_t umask = ::umask(022);
        const QString path = file("личное.trellon");
        TTaskFile task;
        ScriptedDialogs dialogs;
        ScenarioDocument document(task, dialogs, nullptr);
        openAndChange(path, task, document);
        QVERIFY(document.endSession(false));
        ::umask(umask);

        struct stat info {};
        if (folder == QLatin1String("link")) {
            QVERIFY(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
            return;
        }
        QCOMPARE(::lstat(QFile::encodeName(place).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 07777), 0700);
        QCOMPARE(::stat(QFile::encodeName(recoveryPath(path)).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 07777), 0600);
    }

    // A save written in place (here: of a file with a second name) that was interrupted leaves the file
    // half written and its previous content in a copy beside it. Opening the file says so: Да opens the copy's
    // steps as unsaved changes and keeps the copy until a save succeeds; Нет keeps the file as it is and
    // the copy goes. A file the interruption left unreadable is opened from the copy, or not at all.
    void interruptedSaveIsOffered_data() {
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("takeCopy");
        QTest::newRow("mixed file, the copy") << true << true;
        QTest::newRow("mixed file, the file") << true << false;
        QTest::newRow("unreadable file, the copy") << false << true;
        QTest::newRow("unreadable file, neither") << false << false;
    }

    void interruptedSaveIsOffered() {
        QFETCH(bool, readable);
        QFETCH(bool, takeCopy);
        const QString path = file(readable ? (takeCopy ? "смесь-копия.trellon" : "смесь-файл.trellon")
                                           : (takeCopy ? "обрыв-копия.trellon" : "обрыв.trellon"));
        const std::vector<TStep> good = {makeStep(stCopy, "A"), makeStep(stCopy, "B")};
        QVERIFY(WriteScenario(path, good));
        const QByteArray before = contents(path);
        const QString backup = QFileInfo(path).path() + QStringLiteral("/.") + QFileInfo(path).fileName() +
                               QStringLiteral(".trellon-backup~");
        QVERIFY(writeBytes(backup, before));
        QCOMPARE(::chmod(QFile::encodeName(backup).constData(), 0600), 0);
        // Written by hand: a save that succeeds removes the copy.
        const std::vector<TStep> mixed = {makeStep(stCopy, "A"), makeStep(stCopy, "A")};
        QVERIFY(writeBytes(path, readable ? QByteArray::fromStdString(WriteScenarioJson(mixed))
                                          : before.left(before.size() / 2)));
        const QByteArray left = contents(path);

        TTaskFile task;
        ScriptedDialogs dialogs;
        ScenarioDocument document(task, dialogs, nullptr);
        dialogs.yesNoAnswers = {takeCopy};
        QCOMPARE(document.open(path), readable || takeCopy);
        QVERIFY(!dialogs.shown.isEmpty());
        QCOMPARE(dialogs.shown.first().kind, QStringLiteral("yesno"));
        QCOMPARE(dialogs.shown.first().text,
                 QStringLiteral("Сохранение было прервано. Открыть копию, сделанную перед ним?"));
        QCOMPARE(contents(path), left);
        if (!readable && !takeCopy) {
            QCOMPARE(dialogs.messages().size(), 1);
            QVERIFY(dialogs.messages().first().startsWith(QStringLiteral("Ошибка парсинга файла\n")));
            QCOMPARE(contents(backup), before);
            return;
        }
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(task.Steps, takeCopy ? good : mixed);
        QCOMPARE(document.isChanged(), takeCopy);
        QCOMPARE(QFile::exists(backup), takeCopy);
        if (takeCopy) {
            QVERIFY(document.save());
            QCOMPARE(contents(path), before);
            QVERIFY(!QFile::exists(backup));
        }
    }
#endif

    // At a logout the question is the close question; once answered, the close that follows asks no more,
    // and Отмена is passed on to cancel the logout.
    void sessionEndAsks_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("goOn");
        QTest::newRow("yes") << int(UserDialogs::Answer::Yes) << true;
        QTest::newRow("no") << int(UserDialogs::Answer::No) << true;
        QTest::newRow("cancel") << int(UserDialogs::Answer::Cancel) << false;
    }

    void sessionEndAsks() {
        QFETCH(int, answer);
        QFETCH(bool, goOn);
        const QString path = file("выход.trellon");
        TTaskFile task;
        ScriptedDialogs dialogs;
        ScenarioDocument document(task, dialogs, nullptr);
        openAndChange(path, task, document);
        dialogs.yesNoCancelAnswers = {UserDialogs::Answer(answer)};
        QCOMPARE(document.endSession(true), goOn);
        QCOMPARE(dialogs.shown.size(), 1);
        dialogs.yesNoCancelAnswers = {UserDialogs::Answer::Cancel};
        QCOMPARE(document.maybeSave(), goOn);
        QCOMPARE(dialogs.shown.size(), goOn ? 1 : 2);
        // A change after the answer is asked about again.
        task.AddStep(makeStep(stCopy, "E"));
        document.markChanged();
        dialogs.yesNoCancelAnswers = {UserDialogs::Answer::Cancel};
        QVERIFY(!document.maybeSave());
    }

    // On Windows a path from a file dialog comes with '/'; the person reads it with '\\' everywhere.
    void pathsShowInTheSystemsForm() {
        TTaskFile task;
        ScriptedDialogs dialogs;
        ScenarioDocument document(task, dialogs, nullptr);
        document.create();
        const QString chosen = dir.path() + QStringLiteral("/нет папки/путь.trellon");
        dialogs.savePaths = {chosen};
        QVERIFY(!document.saveAs());
        QCOMPARE(dialogs.messages(),
                 QStringList{QStringLiteral("Unable to create file \"%1\"").arg(QDir::toNativeSeparators(chosen))});
        const QString opened = file("путь.trellon");
        QVERIFY(WriteScenario(opened, {makeStep(stCopy, "A")}));
        QVERIFY(document.open(QDir::fromNativeSeparators(opened)));
        QCOMPARE(document.path(), QDir::toNativeSeparators(opened));
        // The scenario is that file's: what belongs to the file by its name is found through the scenario.
        QCOMPARE(task.FileName, nativeFileName(QDir::toNativeSeparators(opened)));
    }

    void titles() {
        TTaskFile task;
        ScriptedDialogs dialogs;
        ScenarioDocument document(task, dialogs, nullptr);
        QSignalSpy titles(&document, &ScenarioDocument::titleChanged);
        document.create();
        QCOMPARE(document.path(), QString());
        dialogs.savePaths = {file("имя.trellon")};
        QVERIFY(document.save()); // no file yet: Save asks for one
        QCOMPARE(titles.size(), 2);
        QCOMPARE(titles.at(0).at(0).toString(), QStringLiteral("Новый[*] - Trellon"));
        QCOMPARE(titles.at(1).at(0).toString(), QStringLiteral("имя.trellon[*] - Trellon"));
        QCOMPARE(document.path(), file("имя.trellon"));
        // Opening names the scenario at once, not only after a save.
        QVERIFY(WriteScenario(file("другое.trellon"), {}));
        QVERIFY(document.open(file("другое.trellon")));
        QCOMPARE(titles.last().at(0).toString(), QStringLiteral("другое.trellon[*] - Trellon"));
    }
};

QTEST_MAIN(TstScenarioDocument)
#include "tst_scenariodocument.moc"
