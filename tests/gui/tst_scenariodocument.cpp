// The scenario as a document: which file Save writes to, when it asks before the scenario goes away, and
// the title; without a window.

#include "gui/scenariodocument.h"
#include "mainwindowfixture.h"

#include <QFile>
#include <QSignalSpy>

class TstScenarioDocument : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString file(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }

    static QByteArray contents(const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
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
        QSignalSpy titles(&document, &ScenarioDocument::titleChanged);
        QVERIFY(document.open(own));
        QCOMPARE(document.path(), own);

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
        QCOMPARE(dialogs.messages(), QStringList{QStringLiteral("Ошибка парсинга файла")});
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
        QCOMPARE(titles.at(0).at(0).toString(), QStringLiteral("Новый - Trellon"));
        QCOMPARE(titles.at(1).at(0).toString(), QStringLiteral("имя.trellon - Trellon"));
        QCOMPARE(document.path(), file("имя.trellon"));
    }
};

QTEST_MAIN(TstScenarioDocument)
#include "tst_scenariodocument.moc"
