// The recent scenarios as the store keeps them: the latest first, each once, at most eight, and none that
// vanished.

#include "gui/appsettings.h"
#include "gui/recentfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TstRecentFiles : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString file(int number) {
        const QString name = dir.filePath(QStringLiteral("сценарий %1.trellon").arg(number));
        QFile made(name);
        if (!made.open(QIODevice::WriteOnly)) {
            qFatal("cannot write %s", qPrintable(name));
        }
        return name;
    }

private slots:
    void keptLatestFirstOnceAndAtMostEight() {
        QVERIFY(dir.isValid());
        SettingsStore store(dir.filePath(QStringLiteral("Trellon.ini")));
        RecentFiles recent(store);
        QCOMPARE(recent.files(), QStringList());
        QStringList files;
        for (int i = 1; i <= 10; ++i) {
            files.append(file(i));
            QVERIFY(recent.add(files.last()));
        }
        QStringList expected;
        for (int i = 10; i > 2; --i) {
            expected.append(files[i - 1]);
        }
        QCOMPARE(recent.files(), expected);
        QCOMPARE(store.recentFiles(), expected);

        // Opened again: first, and not twice.
        QVERIFY(recent.add(files[4]));
        expected.removeAll(files[4]);
        expected.prepend(files[4]);
        QCOMPARE(recent.files(), expected);

        // A vanished file is left out at once, and off the next stored list; it leaves room for one more.
        QVERIFY(QFile::remove(files[7]));
        expected.removeAll(files[7]);
        QCOMPARE(recent.files(), expected);
        QCOMPARE(store.recentFiles().size(), RecentFiles::MaxFiles);
        QVERIFY(recent.add(files[1]));
        expected.prepend(files[1]);
        QCOMPARE(recent.files(), expected);
        QCOMPARE(store.recentFiles(), expected);
        QCOMPARE(expected.size(), RecentFiles::MaxFiles);
    }
};

QTEST_GUILESS_MAIN(TstRecentFiles)
#include "tst_recentfiles.moc"
