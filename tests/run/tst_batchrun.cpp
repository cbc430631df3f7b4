// Batch runs without a window: each row of a table runs the scenario, input steps filled from columns do
// not ask, the journal gets every finished step before the next one shows, and a batch goes on where its
// journal left off, also when the scenario changed since.

#include "core/nativefiles.h"
#include "run/batchrun.h"
#include "support/rundesktop.h"
#include "support/steps.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// %ИМЯ% and %ГОРОД% come from columns, %КОД% is asked for.
std::vector<TStep> Steps() {
    return {makeStep(stInput, "Имя", 0, "", "%ИМЯ%"), makeStep(stCopy, "Приветствие", 0, "Привет, %ИМЯ%"),
            makeStep(stInput, "Код", 0, "", "%КОД%"), makeStep(stInput, "Город", 0, "", "%ГОРОД%"),
            makeStep(stCopy, "Итог", 0, "%ИМЯ% %ГОРОД% %КОД%")};
}

// Fields of a form, each filled from the row.
std::vector<TStep> FieldSteps() {
    return {makeStep(stInput, "Имя", 0, "", "%ИМЯ%"), makeStep(stInput, "Город", 0, "", "%ГОРОД%"),
            makeStep(stCopy, "Поле Имя", 0, "%ИМЯ%"), makeStep(stCopy, "Поле Город", 0, "%ГОРОД%"),
            makeStep(stCopy, "Итог", 0, "%ИМЯ% %ГОРОД%")};
}

const char TableText[] = "ИМЯ;%ГОРОД%;Лишний\nАнна;Тула;x\nБорис;Орёл;y\nВера;Омск;z\n";

Table readRows(const char *text) {
    Table table;
    TableError error;
    if (!readTable(text, {}, table, error)) {
        qFatal("%s", error.message.c_str());
    }
    return table;
}

struct Batch {
    QTemporaryDir dir;
    TTaskFile task;
    Recorder desktop;
    RunController controller;
    std::string journal;
    std::unique_ptr<BatchRun> batch;
    qint64 now = 100000;

    explicit Batch(std::vector<TStep> steps = Steps(), const char *table = TableText)
        : controller(task, desktop, desktop), journal(nativeFileName(dir.filePath(QStringLiteral("журнал")))) {
        task.Steps = std::move(steps);
        controller.setClock([this] { return now; });
        controller.setRunPageShown(true);
        controller.prepare();
        batch = std::make_unique<BatchRun>(controller, task, readRows(table), journal);
    }

    void key() {
        now += 1000;
        controller.hotkeyPressed(HotkeyAction::NextStep);
    }

    JournalSummary summary() const {
        std::string bytes;
        readRegularFile(journal, MaxJournalSize, bytes);
        return summarizeJournal(bytes, rowHashes(batch->table()), stepHashes(task.Steps));
    }
};

} // namespace

class TstBatchRun : public QObject {
    Q_OBJECT

private slots:
    void rowsRunWithTheirValues() {
        Batch b;
        QCOMPARE(b.batch->mapping().askingSteps, std::vector<std::int32_t>{2});
        QSignalSpy asked(&b.controller, &RunController::inputWanted);

        b.key();
        // The name is not asked for: the run is at once at the greeting.
        QCOMPARE(b.controller.CurrentStep, 1);
        QCOMPARE(b.desktop.clipboard, QStringLiteral("Привет, Анна"));
        QCOMPARE(b.batch->positionText(), QStringLiteral("Запись 1 из 3"));
        QCOMPARE(b.batch->rowTitle(), QStringLiteral("Анна"));

        b.key();
        QVERIFY(b.controller.awaitingInput());
        QCOMPARE(asked.count(), 1);
        QCOMPARE(asked.at(0).at(0).toInt(), 2);
        b.controller.confirmInput(QStringLiteral("42"));
        QCOMPARE(b.controller.CurrentStep, 4);
        QCOMPARE(b.desktop.clipboard, QStringLiteral("Анна Тула 42"));
        QVERIFY(!b.controller.Running);
        // The row ended: the next one waits for the key.
        QVERIFY(!b.controller.delayTimer().isActive());
        QCOMPARE(b.batch->rowIndex(), std::size_t(0));

        b.key();
        QCOMPARE(b.batch->positionText(), QStringLiteral("Запись 2 из 3"));
        QCOMPARE(b.batch->rowTitle(), QStringLiteral("Борис"));
        QCOMPARE(b.desktop.clipboard, QStringLiteral("Привет, Борис"));
        b.key();
        QVERIFY(b.controller.awaitingInput()); // the code of the row before is not taken over

        const JournalSummary summary = b.summary();
        QCOMPARE(summary.done, std::vector<std::size_t>{0});
        QCOMPARE(summary.interrupted, std::vector<std::size_t>{1});
        QCOMPARE(summary.resumeRow, std::size_t(1));
        QCOMPARE(summary.resumeStep, 2);
    }

    void aDelayedLastStepLeadsOn() {
        std::vector<TStep> steps = {makeStep(stInput, "Имя", 0, "", "%ИМЯ%"), makeStep(stCopy, "Итог", 2, "%ИМЯ%")};
        Batch b(steps, "ИМЯ\nАнна\nБорис\n");
        QSignalSpy done(b.batch.get(), &BatchRun::allRowsDone);
        b.key();
        QCOMPARE(b.desktop.clipboard, QStringLiteral("Анна"));
        QVERIFY(b.controller.delayTimer().isActive());
        QCOMPARE(b.controller.delayNote(), RunController::DelayNote::Countdown);
        QMetaObject::invokeMethod(const_cast<QTimer *>(&b.controller.delayTimer()), "timeout");
        QCOMPARE(b.desktop.clipboard, QStringLiteral("Борис"));
        // No row follows the last one: its delay leads nowhere.
        QVERIFY(!b.controller.delayTimer().isActive());
        QCOMPARE(done.count(), 0);
        b.key();
        QCOMPARE(done.count(), 1);
        QVERIFY(!b.batch->active());
        QCOMPARE(b.summary().done, (std::vector<std::size_t>{0, 1}));
        QCOMPARE(b.summary().resumeRow, std::size_t(2));
    }

    void skipAndStop() {
        Batch b;
        QSignalSpy closed(&b.controller, &RunController::inputClosed);
        QSignalSpy stopped(b.batch.get(), &BatchRun::stopped);
        b.key();
        b.key();
        QVERIFY(b.controller.awaitingInput());
        b.batch->skipRow();
        QCOMPARE(closed.count(), 1);
        QVERIFY(!b.controller.awaitingInput());
        QCOMPARE(b.batch->rowTitle(), QStringLiteral("Борис"));
        QCOMPARE(b.desktop.clipboard, QStringLiteral("Привет, Борис"));
        QVERIFY(b.controller.Running);

        b.batch->stopBatch();
        QVERIFY(!b.controller.Running);
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(b.controller.rows(), nullptr);
        // A plain run again: the name is asked for.
        b.controller.startStop();
        QVERIFY(b.controller.awaitingInput());

        const JournalSummary summary = b.summary();
        QCOMPARE(summary.skipped, std::vector<std::size_t>{0});
        QCOMPARE(summary.interrupted, std::vector<std::size_t>{1});
        QCOMPARE(summary.resumeRow, std::size_t(1));
        QCOMPARE(summary.resumeStep, 1);
    }

    void resumesWhereTheJournalSays() {
        Batch first;
        first.key();
        first.key();
        first.controller.confirmInput(QStringLiteral("1"));
        first.key(); // row 2
        first.key(); // its code is asked for
        first.batch->stopBatch();

        Batch second;
        QFile::remove(QString::fromStdString(second.journal));
        QVERIFY(QFile::copy(QString::fromStdString(first.journal), QString::fromStdString(second.journal)));
        second.batch->resumeFrom(second.summary());
        QCOMPARE(second.batch->positionText(), QStringLiteral("Запись 2 из 3"));
        second.controller.startStop();
        QCOMPARE(second.controller.CurrentStep, 2);
        QVERIFY(second.controller.awaitingInput());
        second.controller.confirmInput(QStringLiteral("2"));
        QCOMPARE(second.desktop.clipboard, QStringLiteral("Борис Орёл 2"));
        second.key();
        const JournalSummary summary = second.summary();
        QCOMPARE(summary.done, (std::vector<std::size_t>{0, 1}));
        QCOMPARE(summary.resumeRow, std::size_t(2));
        QCOMPARE(summary.resumeStep, 1);
    }

    // Killed while row 1's «Поле Город» was shown, its input steps and «Поле Имя» done; taken up again under
    // the steps now: the step the run shows first, which is the one the offer to go on names.
    void resumesAfterTheScenarioChanged_data() {
        QTest::addColumn<std::vector<TStep>>("now");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("clipboard");

        const std::vector<TStep> steps = FieldSteps();
        const TStep phone = makeStep(stCopy, "Поле Телефон", 0, "нет");
        std::vector<TStep> inserted = steps;
        inserted.insert(inserted.begin() + 2, phone);
        std::vector<TStep> atThePlace = steps;
        atThePlace.insert(atThePlace.begin() + 3, phone);
        std::vector<TStep> deleted = steps;
        deleted.erase(deleted.begin() + 2);
        std::vector<TStep> changedBefore = steps;
        changedBefore[2].Text = "Имя: %ИМЯ%";
        std::vector<TStep> changedAfter = steps;
        changedAfter[4].Text = "%ГОРОД%, %ИМЯ%";

        QTest::newRow("unchanged") << steps << "Поле Город"
                                   << "Тула";
        QTest::newRow("a step inserted before the place") << inserted << "Поле Телефон"
                                                          << "нет";
        QTest::newRow("a step inserted at the place") << atThePlace << "Поле Телефон"
                                                      << "нет";
        QTest::newRow("a step deleted before the place") << deleted << "Поле Город"
                                                         << "Тула";
        QTest::newRow("a step changed before the place") << changedBefore << "Поле Имя"
                                                         << "Имя: Анна";
        QTest::newRow("a step changed after the place") << changedAfter << "Поле Город"
                                                        << "Тула";
    }

    void resumesAfterTheScenarioChanged() {
        QFETCH(std::vector<TStep>, now);
        const char table[] = "ИМЯ;ГОРОД\nАнна;Тула\nБорис;Орёл\n";
        std::string journal;
        {
            Batch killed(FieldSteps(), table);
            killed.key();
            killed.key();
            QCOMPARE(killed.desktop.clipboard, QStringLiteral("Тула"));
            QVERIFY(readRegularFile(killed.journal, MaxJournalSize, journal));
        }
        Batch again(now, table);
        QVERIFY(appendToFile(again.journal, journal));
        const JournalSummary summary = again.summary();
        QCOMPARE(summary.resumeRow, std::size_t(0));
        again.batch->resumeFrom(summary);
        QSignalSpy shown(&again.controller, &RunController::stepShown);
        again.key();
        QCOMPARE(shown.count(), 1);
        const std::int32_t index = shown.at(0).at(0).toInt();
        QTEST(QString::fromStdString(again.task.Steps[std::size_t(index)].Title), "shown");
        QTEST(again.desktop.clipboard, "clipboard");
        QCOMPARE(firstShownStep(summary, again.task.Steps, again.batch->mapping()), index);
    }

    void aJournalThatCannotBeWrittenStopsTheRun() {
        Batch b;
        b.batch = std::make_unique<BatchRun>(b.controller, b.task, readRows(TableText),
                                             nativeFileName(b.dir.filePath(QStringLiteral("нет/журнал"))));
        QSignalSpy failed(b.batch.get(), &BatchRun::journalFailed);
        QSignalSpy shown(&b.controller, &RunController::stepShown);
        b.key();
        QCOMPARE(failed.count(), 1);
        QVERIFY(failed.at(0).at(0).toString().contains(QStringLiteral("журнал")));
        // The name was filled, but could not be noted: the greeting is not shown.
        QCOMPARE(shown.count(), 0);
        QVERIFY(!b.controller.Running);
    }
};

QTEST_GUILESS_MAIN(TstBatchRun)
#include "tst_batchrun.moc"
