// The PRIMARY selection, which X11 terminals paste on Shift+Insert, on an X server of the test's own: the step's
// text is lent to it for a paste and the person's selection comes back afterwards. xclip plays the other
// programs: the one whose text was selected, and the terminal that reads the selection.

#include "desktop/clipboardguard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>

namespace {

// The selection as a terminal reads it; empty when nobody holds one. Trellon's own event loop answers meanwhile.
QString readSelection() {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("primary"),
                                          QStringLiteral("-t"), QStringLiteral("UTF8_STRING")});
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 5000)) {
        xclip.kill();
        xclip.waitForFinished();
        return QStringLiteral("(no answer)");
    }
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

} // namespace

class TstX11Selection : public QObject {
    Q_OBJECT

    QProcess owner;
    std::unique_ptr<ClipboardGuard> guard;

    // Another program selects `text` and holds it until some other program takes the selection.
    void selectElsewhere(const QString &text) {
        if (owner.state() != QProcess::NotRunning) {
            owner.kill();
            owner.waitForFinished();
        }
        owner.start(QStringLiteral("xclip"), {QStringLiteral("-i"), QStringLiteral("-selection"),
                                              QStringLiteral("primary"), QStringLiteral("-quiet")});
        owner.write(text.toUtf8());
        owner.closeWriteChannel();
        QTRY_COMPARE(readSelection(), text);
    }

private slots:
    void initTestCase() { QVERIFY(QGuiApplication::clipboard()->supportsSelection()); }

    void init() {
        guard = std::make_unique<ClipboardGuard>(QGuiApplication::clipboard());
        guard->copy(QStringLiteral("шаг"));
    }

    void cleanup() {
        guard.reset();
        QGuiApplication::clipboard()->clear(QClipboard::Selection);
        owner.kill();
        owner.waitForFinished();
    }

    void lentForShiftInsertAndGivenBack() {
        selectElsewhere(QStringLiteral("rm -rf ~"));
        QVERIFY(guard->readyToPaste(QStringLiteral("шаг"), PasteKeys::ShiftInsert));
        QCOMPARE(readSelection(), QStringLiteral("шаг"));
        guard->pasted();
        QTRY_COMPARE(readSelection(), QStringLiteral("rm -rf ~"));
    }

    void ctrlVLeavesTheSelectionAlone() {
        selectElsewhere(QStringLiteral("выделено"));
        QVERIFY(guard->readyToPaste(QStringLiteral("шаг"), PasteKeys::CtrlV));
        guard->pasted();
        QCOMPARE(owner.state(), QProcess::Running);
        QCOMPARE(readSelection(), QStringLiteral("выделено"));
    }

    // With nothing selected before, the selection holds nothing again after the paste.
    void nothingSelectedBefore() {
        // The owner of the test before is gone once the server has seen it go.
        QTRY_VERIFY(readSelection().isEmpty());
        QVERIFY(guard->readyToPaste(QStringLiteral("шаг"), PasteKeys::ShiftInsert));
        QCOMPARE(readSelection(), QStringLiteral("шаг"));
        guard->pasted();
        QTRY_VERIFY(readSelection().isEmpty());
    }

    // What the person selects while the paste goes in is theirs; closing Trellon gives the lent selection back
    // at once, but not over that.
    void aSelectionMadeMeanwhileIsKept() {
        selectElsewhere(QStringLiteral("выделено"));
        QVERIFY(guard->readyToPaste(QStringLiteral("шаг"), PasteKeys::ShiftInsert));
        selectElsewhere(QStringLiteral("новое"));
        guard->pasted();
        guard->finish();
        QCOMPARE(readSelection(), QStringLiteral("новое"));
    }

    void closingGivesTheSelectionBack() {
        selectElsewhere(QStringLiteral("выделено"));
        QVERIFY(guard->readyToPaste(QStringLiteral("шаг"), PasteKeys::ShiftInsert));
        guard->finish();
        QCOMPARE(readSelection(), QStringLiteral("выделено"));
    }
};

QTEST_MAIN(TstX11Selection)
#include "tst_x11selection.moc"
