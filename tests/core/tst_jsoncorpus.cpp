// The public JSON parsing test suite run through the loader. The scenario reader is not a strict JSON
// parser, so only the outcome's shape is checked: every valid document loads, and every file either
// loads or fails with one of the three load texts, without a crash or a hang.

#include "core/taskfile.h"

#include <QDir>
#include <QtTest>

class TstJsonCorpus : public QObject {
    Q_OBJECT

private slots:
    void corpusFile_data() {
        QTest::addColumn<QString>("path");
        const QDir corpus(QStringLiteral(TRELLON_TEST_DATA "/jsontestsuite/test_parsing"));
        const QStringList names = corpus.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
        QVERIFY2(names.size() > 300, qPrintable(QStringLiteral("corpus missing at ") + corpus.path()));
        for (const QString &name : names) {
            QTest::newRow(qPrintable(name)) << corpus.filePath(name);
        }
    }

    void corpusFile() {
        QFETCH(QString, path);
        TTaskFile task;
        task.FileName = path.toStdString();
        const bool loaded = task.LoadFromFile();
        if (QFileInfo(path).fileName().startsWith(QLatin1String("y_"))) {
            QVERIFY2(loaded, task.ErrorMessage.c_str());
        }
        if (loaded) {
            QVERIFY(task.ErrorMessage.empty());
        } else {
            const QStringList lines = QString::fromStdString(task.ErrorMessage).split(QLatin1Char('\n'));
            const QStringList loadTexts = {QString::fromUtf8(TaskFileText::SyntaxError),
                                           QString::fromUtf8(TaskFileText::ContentError)};
            QVERIFY2(loadTexts.contains(lines[0]), task.ErrorMessage.c_str());
            // Below the file's name, why: the reader that tells where finds a fault wherever the loader did.
            QVERIFY2(lines.size() == 3 || lines[0] != loadTexts[0], task.ErrorMessage.c_str());
        }
    }
};

QTEST_GUILESS_MAIN(TstJsonCorpus)
#include "tst_jsoncorpus.moc"
