// The recovery file written in the background: the newest steps win, a removal is not undone by a write
// still under way, and what was handed over is on the disk once the object is gone.

#include "core/nativefiles.h"
#include "core/recoveryfile.h"
#include "support/steps.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A scenario large enough that its write is still under way when the next steps come.
std::vector<TStep> manySteps(const char *title, std::size_t count = 20000) {
    std::vector<TStep> steps;
    for (std::size_t i = 0; i < count; ++i) {
        steps.push_back(makeStep(stCopy, title, 0, std::string(200, 'x')));
    }
    return steps;
}

} // namespace

class TstRecoveryFile : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    std::string scenario(const char *name) const { return nativeFileName(dir.filePath(QString::fromUtf8(name))); }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        QStandardPaths::setTestModeEnabled(true);
    }

    void cleanupTestCase() { QDir(RecoveryFile::folder()).removeRecursively(); }

    // Steps handed over one after the other, faster than they are written: the last ones are what the
    // recovery file holds, and the object's end waits for them.
    void newestStepsWin() {
        const std::string name = scenario("новые.trellon");
        {
            RecoveryFile recovery(name);
            QVERIFY(recovery.keep(manySteps("первые")));
            QVERIFY(recovery.keep(manySteps("вторые")));
            QVERIFY(recovery.keep(manySteps("третьи", 3)));
        }
        const std::optional<std::vector<TStep>> kept = RecoveryFile(name).read();
        QVERIFY(kept);
        QCOMPARE(*kept, manySteps("третьи", 3));
    }

    // Removed while a write may be under way and another waits: no recovery file is left, now or later.
    void removalWinsOverWrites() {
        const std::string name = scenario("сохранённый.trellon");
        RecoveryFile recovery(name);
        QVERIFY(recovery.keep(manySteps("первые")));
        QVERIFY(recovery.keep(manySteps("вторые")));
        recovery.remove();
        QVERIFY(!QFile::exists(fileNameFromNative(recovery.fileName())));
        recovery.wait();
        QVERIFY(!QFile::exists(fileNameFromNative(recovery.fileName())));
        QVERIFY(!recovery.read());
    }

    // Reading waits for the write under way: the steps read are the ones handed over last.
    void readingWaitsForTheWrite() {
        const std::string name = scenario("прочитанный.trellon");
        RecoveryFile recovery(name);
        const std::vector<TStep> steps = manySteps("свежие");
        QVERIFY(recovery.keep(steps));
        const std::optional<std::vector<TStep>> kept = recovery.read();
        QVERIFY(kept);
        QCOMPARE(*kept, steps);
    }

    // Another object on the same scenario file, as in another window, neither writes nor waits for anything.
    void heldElsewhereKeepsNothing() {
        const std::string name = scenario("чужой.trellon");
        RecoveryFile owner(name);
        QVERIFY(owner.keep(manySteps("свои", 2)));
        owner.wait();
        RecoveryFile other(name);
        QVERIFY(!other.keep(manySteps("чужие", 2)));
        other.wait();
        QVERIFY(other.heldElsewhere());
        QCOMPARE(*owner.read(), manySteps("свои", 2));
    }
};

QTEST_GUILESS_MAIN(TstRecoveryFile)
#include "tst_recoveryfile.moc"
