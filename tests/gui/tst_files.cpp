// File names as the person gives them: a name typed into the open dialog, and a name that is not UTF-8.

#include "core/nativefiles.h"
#include "core/scenariojson.h"
#include "gui/trellonwindows.h"
#include "gui/userdialogs.h"
#include "mainwindowfixture.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cstdio>

class TstFiles : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    void touch(const QString &name) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    // A name in another encoding than UTF-8 (here Windows-1251 "отчёт"), made by its bytes, and the name
    // the dialogs show for it.
    static QByteArray foreignName() { return QByteArrayLiteral("\xee\xf2\xf7\xb8\xf2.trellon"); }
    QString foreignPath() const { return dir.filePath(fileNameFromNative(foreignName().toStdString())); }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        // The dialog offers the files of a folder; these stay for every row.
        touch(QStringLiteral("без точки"));
        touch(QStringLiteral("сценарий.trellon"));
        touch(QStringLiteral("заметки.txt"));
#ifdef Q_OS_UNIX
        QVERIFY(WriteScenario(foreignPath(), {}));
#endif
    }

    // QTemporaryDir removes files by names Qt can spell; this one goes by its bytes.
    void cleanupTestCase() {
        std::remove(nativeFileName(foreignPath()).c_str());
    }

    void typedNameInOpenDialog_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("opened");
        QTest::newRow("an existing file without a dot is opened as it is")
            << QStringLiteral("без точки") << QStringLiteral("без точки");
        QTest::newRow("a name of no file gets the extension")
            << QStringLiteral("сценарий") << QStringLiteral("сценарий.trellon");
        QTest::newRow("a missing name without a dot gets it too, and fails on opening")
            << QStringLiteral("нет такого") << QStringLiteral("нет такого.trellon");
        QTest::newRow("another extension stays") << QStringLiteral("заметки.txt") << QStringLiteral("заметки.txt");
#ifdef Q_OS_UNIX
        QTest::newRow("a name that is not UTF-8, as the dialog shows it")
            << QString::fromUtf8(foreignName()) << fileNameFromNative(foreignName().toStdString());
#endif
    }

    void typedNameInOpenDialog() {
        QFETCH(QString, typed);
        QFETCH(QString, opened);
        QString dialogName;
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog) {
                return;
            }
            dialogName = QString::fromLatin1(dialog->metaObject()->className());
            dialog->setDirectory(dir.path());
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(typed);
            QMetaObject::invokeMethod(dialog, "accept");
            if (dialog->isVisible()) {
                dialog->reject(); // the dialog refused the name; the path below is then empty
            }
        });
        QtUserDialogs dialogs;
        const QString path = dialogs.openScenarioPath(nullptr);
        QCOMPARE(dialogName, QStringLiteral("QFileDialog"));
        QCOMPARE(path, dir.filePath(opened));
    }

    // The file dialogs begin in the folder of the scenario the window holds, also from a dialog over that
    // window (the table's), and "Сохранить как" proposes the scenario's name; with no scenario they begin in
    // the person's documents, not in the working folder.
    void dialogsBeginAtTheScenario_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("scenario");
        QTest::addColumn<QString>("proposed");
        for (const bool scenario : {true, false}) {
            const char *where = scenario ? ", a scenario open" : ", no scenario";
            QTest::addRow("open%s", where) << "open" << scenario << QString();
            QTest::addRow("save as%s", where) << "save" << scenario << (scenario ? "сценарий.trellon" : "");
            QTest::addRow("table%s", where) << "table" << scenario << QString();
        }
    }

    void dialogsBeginAtTheScenario() {
        QFETCH(QString, kind);
        QFETCH(bool, scenario);
        QFETCH(QString, proposed);
        QWidget window;
        if (scenario) {
            window.setWindowFilePath(dir.filePath(QStringLiteral("сценарий.trellon")));
        }
        QDialog tableDialog(&window);
        QString folder;
        QString name;
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog) {
                return;
            }
            folder = dialog->directory().absolutePath();
            name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
            dialog->reject();
        });
        QtUserDialogs dialogs;
        if (kind == QLatin1String("open")) {
            dialogs.openScenarioPath(&window);
        } else if (kind == QLatin1String("save")) {
            dialogs.saveScenarioPath(&window);
        } else {
            dialogs.openTablePath(&tableDialog);
        }
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QString expected = scenario ? dir.path() : QDir(documents).exists() ? documents : QDir::homePath();
        QCOMPARE(folder, QDir(expected).absolutePath());
        QVERIFY(folder != QDir::currentPath());
        QCOMPARE(name, proposed);
    }

    // The main window's file is the scenario it holds, none for a new one.
    void windowFileIsTheScenario() {
        const QString path = dir.filePath(QStringLiteral("окно.trellon"));
        QVERIFY(WriteScenario(path, {makeStep(stCopy, "Шаг", 0, "текст")}));
        MainWindowFixture f({path});
        f.form->show();
        QCOMPARE(f.page(), QStringLiteral("Task_TabSheet"));
        QCOMPARE(QFileInfo(f.form->windowFilePath()), QFileInfo(path));
        QVERIFY(Activate(f.form));
        QTest::keyClick(f.form, Qt::Key_N, Qt::ControlModifier);
        QTRY_COMPARE(f.page(), QStringLiteral("EditTask_TabSheet"));
        QCOMPARE(f.form->windowFilePath(), QString());
    }

    // A scenario whose name is not UTF-8 opens from the command line, shows its name as people can read
    // it, and is saved back under the same name, not beside it under one with U+FFFD in it.
    void nameThatIsNotUtf8() {
#ifdef Q_OS_WIN
        QSKIP("Windows names are UTF-16, which Qt keeps as they are");
#endif
        const std::vector<TStep> steps = {makeStep(stDisplay, "Отчёт", 0, "за декабрь")};
        QVERIFY(WriteScenario(foreignPath(), steps));
        QByteArray program("trellon");
        QByteArray name = QFile::encodeName(dir.path()) + '/' + foreignName();
        char *argv[] = {program.data(), name.data()};
        MainWindowFixture f(applicationArguments(2, argv).mid(1));
        f.form->show();
        QCOMPARE(f.page(), QStringLiteral("Task_TabSheet"));
        QCOMPARE(f.find<QLineEdit>("FileName_Edit")->text(), foreignPath());
        QCOMPARE(f.rows("ExecSteps_ListBox"), QStringList{QStringLiteral("Отчёт")});

        QVERIFY(WriteScenario(foreignPath(), {makeStep(stCopy, "changed on disk")}));
        f.dialogs.yesNoAnswers = {true}; // replace what the other program wrote
        f.click("Save_Button");
        QCOMPARE(f.dialogs.messages(), QStringList());
        QFile saved;
        QVERIFY(openRegularFile(name.toStdString(), MaxScenarioFileSize, saved));
        QCOMPARE(saved.readAll().toStdString(), WriteScenarioJson(steps));
        QVERIFY(!QFileInfo::exists(dir.filePath(QString::fromUtf8(foreignName()))));
    }
};

QTEST_MAIN(TstFiles)
#include "tst_files.moc"
