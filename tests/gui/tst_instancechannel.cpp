// The channel between starts of Trellon, over the real local socket: the keys' commands reach the running
// window, a file it has open brings it forward, a second server takes the next name and cascades.

#include "desktop/instancechannel.h"
#include "gui/windowplacement.h"
#include "mainwindowfixture.h"

#include <QLineEdit>
#include <atomic>
#include <thread>

namespace {

// Asks as a second program would: from another thread, while this one's event loop lets the server answer.
bool AskFromOutside(const QString &base, InstanceRequest request, const QString &file = {}) {
    std::atomic<int> answer{-1};
    std::thread asker([&] { answer = askRunning(base, request, file) ? 1 : 0; });
    const bool answered = QTest::qWaitFor([&] { return answer != -1; }, 10000);
    asker.join();
    if (!answered) {
        qWarning("no answer");
    }
    return answer == 1;
}

} // namespace

class TstInstanceChannel : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString base(const char *name) const { return dir.filePath(QLatin1String(name)); }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void nothingRunning() {
        QVERIFY(!AskFromOutside(base("leer"), InstanceRequest::Next));
        QVERIFY(!AskFromOutside(base("leer"), InstanceRequest::Open, dir.filePath(QStringLiteral("a.trellon"))));
    }

    // --next starts and moves a run on the run page, --stop stops it, as the global keys do; a file the
    // window has open, by any name, is answered by that window and no other file is.
    void commandsReachTheWindow() {
        ScenarioWindows scenarios;
        const std::unique_ptr<MainWindowFixture> f =
            scenarios.open({makeStep(stCopy, "Первый"), makeStep(stCopy, "Второй"), makeStep(stCopy, "Третий")});
        InstanceServer server(base("окно"));
        QVERIFY(server.listen(
            [&](InstanceRequest request, const QString &file) { return f->form->answerRequest(request, file); }));
        QCOMPARE(server.place(), 0);

        QVERIFY(AskFromOutside(base("окно"), InstanceRequest::Next));
        QTRY_VERIFY(f->form->run().Running);
        QCOMPARE(f->form->run().CurrentStep, 0);
        QVERIFY(AskFromOutside(base("окно"), InstanceRequest::Next));
        QTRY_COMPARE(f->form->run().CurrentStep, 1);
        QVERIFY(AskFromOutside(base("окно"), InstanceRequest::Stop));
        QTRY_VERIFY(!f->form->run().Running);
        QVERIFY(AskFromOutside(base("окно"), InstanceRequest::Show));

        const QString open = f->find<QLineEdit>("FileName_Edit")->text();
        QVERIFY(AskFromOutside(base("окно"), InstanceRequest::Open, open));
        const QString link = dir.filePath(QStringLiteral("ссылка.trellon"));
        if (QFile::link(open, link)) {
            QVERIFY(AskFromOutside(base("окно"), InstanceRequest::Open, link));
        }
        const QString other = dir.filePath(QStringLiteral("другой.trellon"));
        QVERIFY(WriteScenario(other, {}));
        QVERIFY(!AskFromOutside(base("окно"), InstanceRequest::Open, other));
    }

    // A second Trellon takes the next name; a file only it has open is found there.
    void secondServer() {
        ScenarioWindows scenarios;
        const auto first = scenarios.open({makeStep(stCopy, "А"), makeStep(stCopy, "а")});
        const auto second = scenarios.open({makeStep(stCopy, "Б"), makeStep(stCopy, "б")});
        InstanceServer one(base("два")), two(base("два"));
        QVERIFY(
            one.listen([&](InstanceRequest r, const QString &file) { return first->form->answerRequest(r, file); }));
        QVERIFY(
            two.listen([&](InstanceRequest r, const QString &file) { return second->form->answerRequest(r, file); }));
        QCOMPARE(two.place(), 1);
        QVERIFY(AskFromOutside(base("два"), InstanceRequest::Open, second->find<QLineEdit>("FileName_Edit")->text()));
        // The keys' commands go to the first Trellon.
        QVERIFY(AskFromOutside(base("два"), InstanceRequest::Next));
        QTRY_VERIFY(first->form->run().Running);
        QVERIFY(!second->form->run().Running);
    }

    void cascade_data() {
        QTest::addColumn<QPoint>("corner");
        QTest::addColumn<int>("place");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("the first stays") << QPoint(200, 150) << 0 << QPoint(200, 150);
        QTest::newRow("the second a title bar lower and right") << QPoint(200, 150) << 1 << QPoint(230, 180);
        QTest::newRow("the third two") << QPoint(200, 150) << 2 << QPoint(260, 210);
        QTest::newRow("past the area's edge, from its corner again") << QPoint(380, 250) << 2 << QPoint(0, 0);
    }

    void cascade() {
        QFETCH(QPoint, corner);
        QFETCH(int, place);
        QFETCH(QPoint, expected);
        const QRect area(0, 0, 1024, 768);
        const QSize frame(607, 484);
        const QPoint at = cascadeWindow(corner, frame, area, place, 30);
        QCOMPARE(at, expected);
        QVERIFY(area.contains(QRect(at, frame)));
    }
};

QTEST_MAIN(TstInstanceChannel)
#include "tst_instancechannel.moc"
