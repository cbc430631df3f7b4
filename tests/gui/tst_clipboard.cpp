// The clipboard rules of a run: what Stop and closing put back, when a copied text is wiped, and that
// nothing the person copied themselves is ever touched. The wipe's delay runs on a timer the test fires
// by hand, so no test waits for it.

#include "desktop/clipboardguard.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>

namespace {

class FakeTimer : public ClearTimer {
public:
    int interval = -1; // -1: not armed
    std::function<void()> callback;

    void start(int ms, std::function<void()> fire) override {
        interval = ms;
        callback = std::move(fire);
    }
    void stop() override { interval = -1; }

    // The time is up.
    void fire() {
        QVERIFY2(interval >= 0, "the clear timer is not armed");
        interval = -1;
        callback();
    }
};

QClipboard *Clipboard() {
    return QGuiApplication::clipboard();
}

// Everything the clipboard holds, as format → bytes.
QMap<QString, QByteArray> Contents() {
    QMap<QString, QByteArray> contents;
    if (const QMimeData *data = Clipboard()->mimeData()) {
        for (const QString &format : data->formats()) {
            contents.insert(format, data->data(format));
        }
    }
    return contents;
}

} // namespace

class TstClipboard : public QObject {
    Q_OBJECT

    FakeTimer *timer = nullptr;
    std::unique_ptr<ClipboardGuard> guard;

    void makeGuard(const ClipboardOptions &options) {
        auto fake = std::make_unique<FakeTimer>();
        timer = fake.get();
        guard = std::make_unique<ClipboardGuard>(Clipboard(), std::move(fake));
        guard->setOptions(options);
    }

private slots:
    void init() { Clipboard()->setText(QStringLiteral("до запуска")); }

    void cleanup() {
        guard.reset();
        timer = nullptr;
    }

    void defaultsCopyPlainTextAndTouchNothingElse() {
        makeGuard({});
        guard->runStarted();
        guard->copy(QStringLiteral("Иванов"));
        QCOMPARE(timer->interval, -1);
        QCOMPARE(Contents().keys(), QStringList{QStringLiteral("text/plain")});
        guard->runStopped();
        guard->finish();
        QCOMPARE(Clipboard()->text(), QStringLiteral("Иванов"));
    }

    // Restoring: what Stop and closing put back, and when they leave the clipboard alone.
    void restore_data() {
        QTest::addColumn<QString>("events"); // s start, c copy, p the person copies, x stop, f close
        QTest::addColumn<QString>("expected");
        QTest::newRow("stop puts back") << "scx"
                                        << "до запуска";
        QTest::newRow("closing puts back") << "scf"
                                           << "до запуска";
        QTest::newRow("closing after the run ended puts back") << "sccf"
                                                               << "до запуска";
        QTest::newRow("a second run keeps the first run's clipboard") << "scscx"
                                                                      << "до запуска";
        QTest::newRow("the person's own copy is kept") << "scpx"
                                                       << "своё";
        QTest::newRow("the person's copy between runs is what comes back") << "scpscx"
                                                                           << "своё";
        QTest::newRow("a stop without a copy changes nothing") << "sx"
                                                               << "до запуска";
        QTest::newRow("after a stop, closing changes nothing") << "scxcf"
                                                               << "шаг";
    }

    void restore() {
        QFETCH(QString, events);
        QFETCH(QString, expected);
        makeGuard({true, 0, false});
        for (const QChar event : events) {
            switch (event.toLatin1()) {
            case 's':
                guard->runStarted();
                break;
            case 'c':
                guard->copy(QStringLiteral("шаг"));
                break;
            case 'p':
                Clipboard()->setText(QStringLiteral("своё"));
                break;
            case 'x':
                guard->runStopped();
                break;
            case 'f':
                guard->finish();
                break;
            }
        }
        QCOMPARE(Clipboard()->text(), expected);
    }

    void restoreBringsBackEveryFormat() {
        auto before = new QMimeData;
        before->setText(QStringLiteral("таблица"));
        before->setHtml(QStringLiteral("<b>таблица</b>"));
        Clipboard()->setMimeData(before);
        const auto contents = Contents();
        makeGuard({true, 0, false});
        guard->runStarted();
        guard->copy(QStringLiteral("шаг"));
        guard->runStopped();
        QCOMPARE(Contents(), contents);
    }

    void restoreAfterClearPutsBack() {
        makeGuard({true, 10, false});
        guard->runStarted();
        guard->copy(QStringLiteral("шаг"));
        timer->fire();
        QVERIFY(Clipboard()->text().isEmpty());
        guard->runStopped();
        QCOMPARE(Clipboard()->text(), QStringLiteral("до запуска"));
    }

    // Wiping: only the text of the last copy, only when its time is up.
    void clear_data() {
        QTest::addColumn<bool>("personCopies");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the copy is wiped") << false << "";
        QTest::newRow("the person's later copy stays") << true << "своё";
    }

    void clear() {
        QFETCH(bool, personCopies);
        QFETCH(QString, expected);
        makeGuard({false, 45, false});
        guard->copy(QStringLiteral("паспорт 4510 123456"));
        QCOMPARE(timer->interval, 45000);
        QCOMPARE(Clipboard()->text(), QStringLiteral("паспорт 4510 123456"));
        if (personCopies) {
            Clipboard()->setText(QStringLiteral("своё"));
        }
        timer->fire();
        QCOMPARE(Clipboard()->text(), expected);
    }

    void aNewCopyStartsTheDelayAgain() {
        makeGuard({false, 5, false});
        guard->copy(QStringLiteral("первый"));
        timer->interval = -1; // forget the first arming
        guard->copy(QStringLiteral("второй"));
        QCOMPARE(timer->interval, 5000);
        timer->fire();
        QVERIFY(Clipboard()->text().isEmpty());
    }

    void stopAndSwitchingOffCancelThePendingWipe() {
        makeGuard({false, 5, false});
        guard->copy(QStringLiteral("шаг"));
        guard->runStopped();
        QCOMPARE(timer->interval, -1);
        guard->copy(QStringLiteral("шаг"));
        guard->setOptions({});
        QCOMPARE(timer->interval, -1);
        QCOMPARE(Clipboard()->text(), QStringLiteral("шаг"));
    }

    void closingWipesATextWhoseTimeIsNotUp() {
        makeGuard({false, 60, false});
        guard->copy(QStringLiteral("шаг"));
        guard->finish();
        QVERIFY(Clipboard()->text().isEmpty());
    }

    void privateCopiesCarryTheMarks() {
        makeGuard({false, 0, true});
        guard->copy(QStringLiteral("СНИЛС 123-456-789 00"));
        const auto contents = Contents();
        QCOMPARE(Clipboard()->text(), QStringLiteral("СНИЛС 123-456-789 00"));
#ifdef Q_OS_WIN
        for (const char *name : {"ExcludeClipboardContentFromMonitorProcessing", "CanIncludeInClipboardHistory",
                                 "CanUploadToCloudClipboard"}) {
            QVERIFY(contents.contains(
                QStringLiteral("application/x-qt-windows-mime;value=\"%1\"").arg(QLatin1String(name))));
        }
#else
        QCOMPARE(contents.value(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
#endif
    }
};

QTEST_MAIN(TstClipboard)
#include "tst_clipboard.moc"
