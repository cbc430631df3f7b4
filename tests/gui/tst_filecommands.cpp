// Another scenario once one is open: Ctrl+O and Ctrl+N on the run and edit pages with the question about
// changed steps first, the recent scenarios on the start page and behind Ctrl+R, a file dropped on the
// window, and the scenario's name in the title.

#include "mainwindowfixture.h"

#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QUrl>
#include <QWindow>

class TstFileCommands : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QTemporaryDir config;

    QString path(const char *name) const { return QDir::toNativeSeparators(dir.filePath(QString::fromUtf8(name))); }

    QString scenario(const char *name, const char *title) const {
        const QString file = path(name);
        if (!WriteScenario(file, {makeStep(stCopy, title), makeStep(stCopy, "Ещё")})) {
            qFatal("cannot write %s", qPrintable(file));
        }
        return file;
    }

    static QStringList recentRows(const MainWindowFixture &f) {
        QStringList files;
        const auto *list = f.find<QListWidget>("Recent_ListBox");
        for (int i = 0; i < list->count(); ++i) {
            files.append(list->item(i)->data(Qt::UserRole).toString());
        }
        return files;
    }

    static int shownOf(const MainWindowFixture &f, const char *kind) {
        int count = 0;
        for (const auto &shown : f.dialogs.shown) {
            count += shown.kind == QLatin1String(kind) ? 1 : 0;
        }
        return count;
    }
    static int questions(const MainWindowFixture &f) { return shownOf(f, "yesnocancel"); }

    // Drags the file over the window (or one of its controls) and drops it there, as a file manager does;
    // whether the window took it.
    static bool drop(MainWindowFixture &f, const QString &file, QWidget *onto = nullptr) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        QWidget *target = onto ? onto : f.form;
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted()) {
            return false;
        }
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        return dropped.isAccepted();
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        QVERIFY(config.isValid());
        // The recent list is a setting: these tests keep theirs apart.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
    }

    void init() { QFile::remove(config.filePath(QStringLiteral("Trellon/Trellon.ini"))); }

    // Ctrl+O and Ctrl+N replace the scenario from the run and edit pages as from the start page; changed
    // steps are asked about first, and Cancel keeps everything as it was.
    void otherScenario_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QKeySequence>("key");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<bool>("replaced");

        using A = UserDialogs::Answer;
        const QKeySequence open(Qt::CTRL | Qt::Key_O), create(Qt::CTRL | Qt::Key_N);
        const QList<int> none, no{int(A::No)}, cancel{int(A::Cancel)};
        QTest::newRow("run page, Ctrl+O") << "run" << open << false << none << true;
        QTest::newRow("run page, Ctrl+N") << "run" << create << false << none << true;
        QTest::newRow("run page, Ctrl+O after a change, No") << "run" << open << true << no << true;
        QTest::newRow("edit page, Ctrl+O") << "edit" << open << false << none << true;
        QTest::newRow("edit page, Ctrl+N after a change, No") << "edit" << create << true << no << true;
        QTest::newRow("edit page, Ctrl+O after a change, Cancel") << "edit" << open << true << cancel << false;
        QTest::newRow("edit page, Ctrl+N after a change, Cancel") << "edit" << create << true << cancel << false;
    }

    void otherScenario() {
        QFETCH(QString, page);
        QFETCH(QKeySequence, key);
        QFETCH(bool, changed);
        QFETCH(QList<int>, answers);
        QFETCH(bool, replaced);

        const QString first = scenario("первый.trellon", "Первый");
        const QString second = scenario("второй.trellon", "Второй");
        MainWindowFixture f({first});
        f.form->show();
        QCOMPARE(f.form->windowHandle()->title(), QStringLiteral("первый.trellon - Trellon"));
        if (changed) {
            f.click("Edit_Button");
            f.find<TStepListBox>("EditSteps_ListBox")->setCurrentRow(1);
            f.click("StepUp_Button");
        }
        if (page == QLatin1String("run")) {
            f.click(changed ? "Run_Button" : "Edit_Button");
            if (!changed) {
                f.click("Run_Button");
            }
        } else if (!changed) {
            f.click("Edit_Button");
        }
        const std::vector<TStep> before = f.form->Task.Steps;
        for (const int answer : answers) {
            f.dialogs.yesNoCancelAnswers.append(UserDialogs::Answer(answer));
        }
        f.dialogs.openPaths = {second};
        QVERIFY(Activate(f.form));
        QTest::keySequence(QApplication::focusWidget(), key);

        QCOMPARE(questions(f), changed ? 1 : 0);
        QVERIFY(f.dialogs.unscripted.isEmpty());
        const bool opening = key == QKeySequence(Qt::CTRL | Qt::Key_O);
        if (!replaced) {
            QVERIFY(f.form->Task.Steps == before);
            // Still changed, and the title says so.
            QCOMPARE(f.form->windowHandle()->title(), QStringLiteral("первый.trellon* - Trellon"));
            QCOMPARE(f.page(), QStringLiteral("EditTask_TabSheet"));
        } else if (opening) {
            QCOMPARE(f.rows("ExecSteps_ListBox"), Texts({"Второй", "Ещё"}));
            QCOMPARE(f.form->windowHandle()->title(), QStringLiteral("второй.trellon - Trellon"));
            QCOMPARE(f.page(), QStringLiteral("Task_TabSheet"));
        } else {
            QVERIFY(f.form->Task.Steps.empty());
            QCOMPARE(f.form->windowHandle()->title(), QStringLiteral("Новый - Trellon"));
            QCOMPARE(f.page(), QStringLiteral("EditTask_TabSheet"));
        }
        // The file is chosen and read first; the question comes only for a file that can replace the steps.
        if (opening) {
            QCOMPARE(f.dialogs.shown.first().kind, QStringLiteral("open"));
        }
    }

    // During a run the scenario stays: the keys and a drop do nothing until it is stopped.
    void notDuringARun() {
        const QString first = scenario("идёт.trellon", "Первый");
        const QString second = scenario("другой.trellon", "Второй");
        MainWindowFixture f({first});
        f.form->show();
        f.click("StartStop_Button");
        f.dialogs.openPaths = {second};
        QVERIFY(Activate(f.form));
        QTest::keySequence(QApplication::focusWidget(), QKeySequence(Qt::CTRL | Qt::Key_O));
        QTest::keySequence(QApplication::focusWidget(), QKeySequence(Qt::CTRL | Qt::Key_N));
        QVERIFY(!drop(f, second));
        QVERIFY(f.dialogs.shown.isEmpty());
        QVERIFY(f.form->run().Running);
        QCOMPARE(f.rows("ExecSteps_ListBox"), Texts({"Первый", "Ещё"}));
    }

    // Only a single .trellon file is taken; it opens after the question about changed steps, also when it is
    // dropped on the edit page's step list, which takes steps dragged into it but leaves files to the window.
    void dropAFile() {
        const QString first = scenario("брошенный.trellon", "Первый");
        const QString second = scenario("Перетащенный.TRELLON", "Второй");
        const QString text = path("заметки.txt");
        QVERIFY(WriteScenario(text, {}));
        MainWindowFixture f({first});
        f.form->show();
        QVERIFY(!drop(f, text));
        f.click("Edit_Button");
        f.find<TStepListBox>("EditSteps_ListBox")->setCurrentRow(1);
        f.click("StepUp_Button");
        f.dialogs.yesNoCancelAnswers = {UserDialogs::Answer::No};
        QVERIFY(drop(f, second, f.find<TStepListBox>("EditSteps_ListBox")->viewport()));
        QTRY_COMPARE(f.rows("ExecSteps_ListBox"), Texts({"Второй", "Ещё"}));
        QCOMPARE(questions(f), 1);
        QCOMPARE(f.form->windowHandle()->title(), QStringLiteral("Перетащенный.TRELLON - Trellon"));
    }

    // Opened files are listed, the latest first, once each; a vanished one is dropped; nothing is stored
    // before something is opened; the list and Ctrl+R open an entry.
    void recentScenarios() {
        const QString a = scenario("а.trellon", "А");
        const QString b = scenario("б.trellon", "Б");
        const QString gone = scenario("пропавший.trellon", "П");
        {
            MainWindowFixture f;
            f.form->show();
            QVERIFY(!f.find<QListWidget>("Recent_ListBox")->isVisible());
            f.dialogs.openPaths = {gone, a, b, a};
            for (int i = 0; i < 4; ++i) {
                QVERIFY(Activate(f.form));
                QTest::keySequence(QApplication::focusWidget(), QKeySequence(Qt::CTRL | Qt::Key_O));
            }
            QVERIFY(f.form->close());
        }
        QCOMPARE(SettingsStore().recentFiles(), (QStringList{a, b, gone}));
        QVERIFY(QFile::remove(gone));

        MainWindowFixture f;
        f.form->show();
        QCOMPARE(recentRows(f), (QStringList{a, b}));
        auto *list = f.find<QListWidget>("Recent_ListBox");
        QVERIFY(list->isVisible());
        list->setFocus();
        list->setCurrentRow(1);
        QVERIFY(Activate(f.form));
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(f.page(), QStringLiteral("Task_TabSheet"));
        QCOMPARE(f.rows("ExecSteps_ListBox"), Texts({"Б", "Ещё"}));

        QTest::keySequence(QApplication::focusWidget(), QKeySequence(Qt::CTRL | Qt::Key_R));
        auto *menu = f.form->findChild<QMenu *>(QStringLiteral("Recent_Menu"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        QStringList entries;
        for (const QAction *action : menu->actions()) {
            entries.append(action->text());
        }
        QCOMPARE(entries, (QStringList{b, a}));
        menu->actions().at(1)->trigger();
        menu->hide();
        QCOMPARE(f.rows("ExecSteps_ListBox"), Texts({"А", "Ещё"}));
        QCOMPARE(SettingsStore().recentFiles(), (QStringList{a, b}));
    }

    // A new scenario's first Ctrl+S asks for its file as "Сохранить как" does, and so makes it a recent one;
    // a save that was cancelled leaves the list as it was.
    void firstSaveIsRecent() {
        const QString earlier = scenario("раньше.trellon", "Р");
        const QString saved = path("впервые.trellon");
        MainWindowFixture f;
        f.form->show();
        f.dialogs.openPaths = {earlier};
        f.click("Open_Button");
        f.click("Edit_Button");
        f.click("Create_Button");
        QVERIFY(Activate(f.form));
        auto *list = f.find<TStepListBox>("EditSteps_ListBox");
        list->setFocus();
        f.dialogs.savePaths = {QString()};
        QTest::keyClick(list, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(shownOf(f, "save"), 1);
        QCOMPARE(f.windows.session->recentScenarios(), QStringList{earlier});
        f.dialogs.savePaths = {saved};
        QTest::keyClick(list, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(shownOf(f, "save"), 2);
        QVERIFY(QFile::exists(saved));
        QCOMPARE(f.windows.session->recentScenarios(), (QStringList{saved, earlier}));
        QCOMPARE(SettingsStore().recentFiles(), (QStringList{saved, earlier}));
        QCOMPARE(f.form->windowHandle()->title(), QStringLiteral("впервые.trellon - Trellon"));
        QVERIFY(f.dialogs.unscripted.isEmpty());
    }

    // Where the settings cannot be written (the folder is read-only, here a file stands in its place), the
    // recent list says so once in a run, not at every scenario opened.
    void unstoredRecentListIsReportedOnce() {
        const QString blocked = config.filePath(QStringLiteral("кусок"));
        QVERIFY(WriteScenario(blocked, {}));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, blocked);
        const QString a = scenario("раз.trellon", "Раз");
        const QString b = scenario("два.trellon", "Два");
        MainWindowFixture f;
        f.form->show();
        for (const QString &file : {a, b, a, b}) {
            QVERIFY(f.form->OpenScenario(file));
        }
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
        const QStringList messages = f.dialogs.messages();
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().startsWith(QStringLiteral("Не удалось сохранить параметры")),
                 qPrintable(messages.first()));
    }

    // A window that opens nothing stores nothing.
    void nothingStoredUnopened() {
        MainWindowFixture f;
        f.form->show();
        f.click("Create_Button");
        QVERIFY(f.form->close());
        QVERIFY(!QFile::exists(config.filePath(QStringLiteral("Trellon/Trellon.ini"))));
    }
};

QTEST_MAIN(TstFileCommands)
#include "tst_filecommands.moc"
