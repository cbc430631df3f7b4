// The clipboard rules of a run: what Stop and closing put back, when a copied text is wiped, and that
// nothing the person copied themselves is ever touched, even when it reads the same as the copy. The wipe's
// delay runs on a timer the test fires by hand, so no test waits for it. What another program offers is
// played by data that lists formats as an X11 or Windows clipboard does and counts what it is asked for.

#include "desktop/clipboardguard.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QTest>
#include <QThread>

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

class FakeProbe : public ClipboardOwnerProbe {
public:
    bool answers = true;
    // As a Wayland compositor tells it, where Qt cannot.
    std::optional<Holder> holds;
    bool visible = true;
    bool ownerAnswers(int, QClipboard::Mode) override { return answers; }
    std::optional<Holder> holder() override { return holds; }
    bool contentsVisible() override { return visible; }
};

// Another program's data: the formats it lists, each read by Trellon recorded, one of them perhaps slow.
class OfferedData : public QMimeData {
public:
    explicit OfferedData(const QStringList &offered, const QString &slow = {}) : offered(offered), slow(slow) {}

    QStringList formats() const override { return offered; }
    bool hasFormat(const QString &format) const override { return offered.contains(format); }

    mutable QStringList asked;

protected:
    QVariant retrieveData(const QString &format, QMetaType) const override {
        asked.append(format);
        if (format == slow) {
            QThread::msleep(ClipboardGuard::OwnerAnswerMs + 50); // the owner takes its time
        }
        if (format == QLatin1String("application/x-qt-image")) {
            QImage image(2, 2, QImage::Format_RGB32);
            image.fill(Qt::red);
            return image;
        }
        return format.toUtf8();
    }

private:
    QStringList offered;
    QString slow;
};

const char *const UnreadableWarning = "Trellon: содержимое буфера обмена не прочитано за 100 мс: программа, которой "
                                      "оно принадлежит, не ответила вовремя; при остановке оно не будет "
                                      "восстановлено, буфер обмена останется как есть";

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
    FakeProbe *probe = nullptr;
    std::unique_ptr<ClipboardGuard> guard;

    void makeGuard(const ClipboardOptions &options) {
        auto fakeTimer = std::make_unique<FakeTimer>();
        auto fakeProbe = std::make_unique<FakeProbe>();
        timer = fakeTimer.get();
        probe = fakeProbe.get();
        guard = std::make_unique<ClipboardGuard>(Clipboard(), std::move(fakeTimer), std::move(fakeProbe));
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

    // Where Qt does not learn who holds the clipboard (Wayland without the focus), the platform's word decides
    // the wipe and the put-back, and a clipboard Qt does not see is not put back.
    void whoHoldsTheClipboardComesFromThePlatformWhereQtCannotTell_data() {
        QTest::addColumn<ClipboardOwnerProbe::Holder>("holder");
        QTest::addColumn<bool>("wiped");
        QTest::newRow("ours") << ClipboardOwnerProbe::Holder::Trellon << true;
        QTest::newRow("another program's") << ClipboardOwnerProbe::Holder::Other << false;
    }

    void whoHoldsTheClipboardComesFromThePlatformWhereQtCannotTell() {
        QFETCH(ClipboardOwnerProbe::Holder, holder);
        QFETCH(bool, wiped);
        makeGuard({false, 5, false});
        guard->runStarted();
        guard->copy(QStringLiteral("s3cret"));
        probe->holds = holder;
        timer->fire();
        QCOMPARE(Clipboard()->text(), wiped ? QString() : QStringLiteral("s3cret"));
    }

    void aClipboardQtDoesNotSeeIsNotPutBack() {
        QTest::ignoreMessage(QtWarningMsg, "Trellon: содержимое буфера обмена не видно без фокуса (Wayland); при "
                                           "остановке оно не будет восстановлено, буфер обмена останется как есть");
        makeGuard({true, 0, false});
        probe->visible = false;
        guard->runStarted();
        guard->copy(QStringLiteral("s3cret"));
        probe->holds = ClipboardOwnerProbe::Holder::Trellon;
        guard->runStopped();
        QCOMPARE(Clipboard()->text(), QStringLiteral("s3cret"));
    }

    // Restoring: what Stop and closing put back, and when they leave the clipboard alone.
    void restore_data() {
        // s start, c copy, p the person copies, P the person copies the step's very text, x stop, f close,
        // v the copy was pasted into another program, w the time that program has to take the text
        QTest::addColumn<QString>("events");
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
        QTest::newRow("the person's copy of the same text is kept") << "scPx"
                                                                    << "шаг";
        QTest::newRow("the person's copy between runs is what comes back") << "scpscx"
                                                                           << "своё";
        QTest::newRow("a stop without a copy changes nothing") << "sx"
                                                               << "до запуска";
        QTest::newRow("after a stop, closing changes nothing") << "scxcf"
                                                               << "шаг";
        QTest::newRow("a paste puts back once the text was taken") << "scvw"
                                                                   << "до запуска";
        QTest::newRow("not before") << "scv"
                                    << "шаг";
        QTest::newRow("a copy soon after a paste is kept") << "scvcw"
                                                           << "шаг";
        QTest::newRow("the person's copy after a paste is kept") << "scvpw"
                                                                 << "своё";
        QTest::newRow("a stop after a put-back paste puts back again") << "scvwcx"
                                                                       << "до запуска";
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
            case 'P':
                Clipboard()->setText(QStringLiteral("шаг"));
                break;
            case 'x':
                guard->runStopped();
                break;
            case 'f':
                guard->finish();
                break;
            case 'v':
                guard->pasted();
                break;
            case 'w':
                QTest::qWait(ClipboardGuard::PasteTakenMs * 2);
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

    // Only what the owner offers is read back: neither the X11 protocol's own targets nor the picture Qt
    // decodes from an image format that is there anyway.
    void formatsRead_data() {
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QStringList>("read");
        const QString picture = QStringLiteral("application/x-qt-image");
        QTest::newRow("text and markup") << QStringList{QStringLiteral("text/plain"), QStringLiteral("text/html")}
                                         << QStringList{QStringLiteral("text/plain"), QStringLiteral("text/html")};
        QTest::newRow("X11's own targets")
            << QStringList{QStringLiteral("TARGETS"), QStringLiteral("TIMESTAMP"), QStringLiteral("MULTIPLE"),
                           QStringLiteral("SAVE_TARGETS"), QStringLiteral("text/plain")}
            << QStringList{QStringLiteral("text/plain")};
        QTest::newRow("a picture beside the image it is made of")
            << QStringList{QStringLiteral("image/png"), picture, QStringLiteral("image/bmp")}
            << QStringList{QStringLiteral("image/png"), QStringLiteral("image/bmp")};
        QTest::newRow("a picture that is the only image") << QStringList{picture} << QStringList{picture};
    }

    void formatsRead() {
        QFETCH(QStringList, offered);
        QFETCH(QStringList, read);
        auto *before = new OfferedData(offered);
        Clipboard()->setMimeData(before);
        makeGuard({true, 0, false});
        guard->runStarted();
        QCOMPARE(before->asked, read);
        guard->copy(QStringLiteral("шаг"));
        guard->runStopped();
        QCOMPARE(Clipboard()->mimeData()->formats(), read);
        if (read.contains(QStringLiteral("application/x-qt-image"))) {
            QCOMPARE(Clipboard()->image().pixel(1, 1), qRgb(255, 0, 0));
        } else {
            QCOMPARE(Clipboard()->mimeData()->data(read.last()), read.last().toUtf8());
        }
    }

    // A clipboard that could not be read is never put back, nor emptied in its place: Stop and closing
    // leave it as it is, and say so.
    void unreadableIsLeftAlone_data() {
        QTest::addColumn<bool>("ownerAnswers");
        QTest::addColumn<QString>("slowFormat");
        QTest::newRow("the owner does not answer") << false << QString();
        QTest::newRow("the owner is slow on a format") << true << "text/html";
    }

    void unreadableIsLeftAlone() {
        QFETCH(bool, ownerAnswers);
        QFETCH(QString, slowFormat);
        Clipboard()->setMimeData(
            new OfferedData({QStringLiteral("text/plain"), QStringLiteral("text/html")}, slowFormat));
        makeGuard({true, 0, false});
        probe->answers = ownerAnswers;
        QTest::ignoreMessage(QtWarningMsg, UnreadableWarning);
        guard->runStarted();
        guard->copy(QStringLiteral("шаг"));
        // A run after the first one ended knows no more of the clipboard of before the first.
        guard->runStarted();
        guard->copy(QStringLiteral("ещё"));
        guard->runStopped();
        QCOMPARE(Clipboard()->text(), QStringLiteral("ещё"));
        guard->finish();
        QCOMPARE(Clipboard()->text(), QStringLiteral("ещё"));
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
        QTest::addColumn<QString>("personCopies"); // empty: nothing
        QTest::addColumn<QString>("expected");
        QTest::newRow("the copy is wiped") << ""
                                           << "";
        QTest::newRow("the person's later copy stays") << "своё"
                                                       << "своё";
        QTest::newRow("the person's copy of the same text stays") << "паспорт 4510 123456"
                                                                  << "паспорт 4510 123456";
    }

    void clear() {
        QFETCH(QString, personCopies);
        QFETCH(QString, expected);
        makeGuard({false, 45, false});
        guard->copy(QStringLiteral("паспорт 4510 123456"));
        QCOMPARE(timer->interval, 45000);
        QCOMPARE(Clipboard()->text(), QStringLiteral("паспорт 4510 123456"));
        if (!personCopies.isEmpty()) {
            Clipboard()->setText(personCopies);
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

    // The paste keys take the step's text, whatever came onto the clipboard since the step showed. Where
    // there is no selection (here, and on Windows), Shift+Insert takes the clipboard too.
    void aPasteTakesOnlyTheStep_data() {
        QTest::addColumn<QString>("since"); // p the person copies, t the wipe's time is up
        QTest::addColumn<int>("keys");
        QTest::newRow("nothing") << "" << int(PasteKeys::CtrlV);
        QTest::newRow("the person copied") << "p" << int(PasteKeys::CtrlV);
        QTest::newRow("the copy was wiped") << "t" << int(PasteKeys::CtrlV);
        QTest::newRow("Shift+Insert") << "p" << int(PasteKeys::ShiftInsert);
    }

    void aPasteTakesOnlyTheStep() {
        QFETCH(QString, since);
        QFETCH(int, keys);
        makeGuard({false, 5, false});
        guard->copy(QStringLiteral("шаг"));
        if (since == QLatin1String("p")) {
            Clipboard()->setText(QStringLiteral("своё"));
        } else if (since == QLatin1String("t")) {
            timer->fire();
        }
        QVERIFY(guard->readyToPaste(QStringLiteral("шаг"), PasteKeys(keys)));
        QCOMPARE(Clipboard()->text(), QStringLiteral("шаг"));
    }

    void privateCopiesCarryTheMarks() {
        makeGuard({false, 0, true});
        guard->copy(QStringLiteral("СНИЛС 123-456-789 00"));
        const auto contents = Contents();
        QCOMPARE(Clipboard()->text(), QStringLiteral("СНИЛС 123-456-789 00"));
#ifdef Q_OS_WIN
        for (const char *name : {"ExcludeClipboardContentFromMonitorProcessing", "CanIncludeInClipboardHistory",
                                 "CanUploadToCloudClipboard"}) {
            QCOMPARE(contents.value(QLatin1String(name)), QByteArray(4, '\0'));
        }
#else
        QCOMPARE(contents.value(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
#endif
    }
};

QTEST_MAIN(TstClipboard)
#include "tst_clipboard.moc"
