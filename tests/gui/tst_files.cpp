// File names as the person gives them: a name typed into the open dialog, and the command line's
// --help and --version, which are answered unless a file of that name exists.

#include "gui/trellonwindows.h"
#include "gui/userdialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

class TstFiles : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    void touch(const QString &name) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        // The dialog offers the files of a folder; these stay for every row.
        touch("без точки");
        touch("сценарий.trellon");
        touch("заметки.txt");
    }

    void typedNameInOpenDialog_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("opened");
        QTest::newRow("an existing file without a dot is opened as it is") << "без точки"
                                                                           << "без точки";
        QTest::newRow("a name of no file gets the extension") << "сценарий"
                                                              << "сценарий.trellon";
        QTest::newRow("a missing name without a dot gets it too, and fails on opening") << "нет такого"
                                                                                        << "нет такого.trellon";
        QTest::newRow("another extension stays") << "заметки.txt"
                                                 << "заметки.txt";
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
            dialogName = dialog->metaObject()->className();
            dialog->setDirectory(dir.path());
            dialog->findChild<QLineEdit *>("fileNameEdit")->setText(typed);
            QMetaObject::invokeMethod(dialog, "accept");
            if (dialog->isVisible()) {
                dialog->reject(); // the dialog refused the name; the path below is then empty
            }
        });
        QtUserDialogs dialogs;
        const QString path = dialogs.openScenarioPath(nullptr);
        QCOMPARE(dialogName, QString("QFileDialog"));
        QCOMPARE(path, dir.filePath(opened));
    }

    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("answer"); // the first line, empty for no answer
        QTest::newRow("--help") << QStringList{"--help"} << "Использование: trellon [ФАЙЛ]";
        QTest::newRow("-h") << QStringList{"-h"} << "Использование: trellon [ФАЙЛ]";
        QTest::newRow("--version") << QStringList{"--version"} << "Trellon 1.0.0";
        QTest::newRow("--help after a file name is not asked for") << QStringList{"a.trellon", "--help"} << "";
        QTest::newRow("a scenario") << QStringList{"сценарий.trellon"} << "";
        QTest::newRow("no arguments") << QStringList() << "";
        QTest::newRow("an unknown option is a file name, opened and reported as any other")
            << QStringList{"--verbose"} << "";
        QTest::newRow("a file named --version in the current folder is opened")
            << QStringList{"--version", "exists"} << "";
    }

    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, answer);
        const QString before = QDir::currentPath();
        if (arguments.size() == 2 && arguments[1] == "exists") {
            touch(arguments[0]);
            QVERIFY(QDir::setCurrent(dir.path()));
        }
        const QString text = CommandLineAnswer(arguments);
        QDir::setCurrent(before);
        QCOMPARE(text.section('\n', 0, 0), answer);
        if (!answer.isEmpty()) {
            QVERIFY(text.endsWith('\n'));
        }
    }
};

QTEST_MAIN(TstFiles)
#include "tst_files.moc"
