// Batch runs without a window: each row of a table runs the scenario, input steps filled from columns do
// not ask, the journal gets every finished step before the next one shows, and a batch goes on where its
// journal left off, also when the scenario changed since.

#include "core/nativefiles.h"
#include "run/batchrun.h"
#include "support/runactions.h"
#include "support/rundesktop.h"
#include "support/steps.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// %ИМЯ% and %ГОРОД% come from columns, %КОД% is asked for.
std::vector<TStep> Steps() {
    // The tests name steps by their position in this list: 1 is the greeting, 2 the question for
    // the code, 4 the closing copy step. A step inserted here shifts those numbers.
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

// A column feeds its variable whether the heading is written with percent signs or without: both
// ИМЯ and %ГОРОД% fill their steps. The third column matches no variable of the steps.
const char TableText[] = "ИМЯ;%ГОРОД%;Лишний\nАнна;Тула;x\nБорис;Орёл;y\nВера;Омск;z\n";

// A table that cannot be read ends the whole test program through qFatal, so callers need no check
// of their own.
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
    FieldKeys keys{desktop};
    RunController controller;
    std::string journal;
    const char *tableText;
    std::unique_ptr<BatchRun> batch;
    qint64 now = 100000;

    // rows: the batch over the table begins at once; otherwise at takeTable().
    explicit Batch(std::vector<TStep> steps = Steps(), const char *table = TableText, bool rows = true)
        : controller(task, desktop, desktop), journal(nativeFileName(dir.filePath(QStringLiteral("журнал")))),
          tableText(table) {
        task.Steps = std::move(steps);
        controller.setClock([this] { return now; });
        controller.setRunPageShown(true);
        controller.prepare();
        if (rows) {
            takeTable();
        }
    }

    void takeTable() { batch = std::make_unique<BatchRun>(controller, task, readRows(tableText), journal); }

    // Auto-paste by Ctrl+V: the other program's fields are keys.fields.
    void pasteByKey() {
        AutoPasteOptions paste;
        paste.mode = AutoPasteOptions::Mode::Paste;
        controller.setAutoPaste(&keys, paste);
    }

    // Time moves only here: the first press comes at 101000, the second at 102000.
    void key() {
        now += 1000;
        controller.hotkeyPressed(HotkeyAction::NextStep);
    }

    // One of the person's actions, by the name the tables give it.
    void act(const QString &action) {
        if (action == QLatin1String("key")) {
            key();
        } else if (action == QLatin1String("table")) {
            takeTable();
        } else if (action == QLatin1String("skip")) {
            batch->skipRow();
        } else if (!runAction(controller, action)) {
            QFAIL(qPrintable(QStringLiteral("unknown action ") + action));
        }
    }

    void perform(const QString &actions) {
        for (const QString &action : actions.split(QLatin1Char(' '))) {
            act(action);
        }
    }

    JournalSummary summary() const {
        std::string bytes;
        readRegularFile(journal, MaxJournalSize, bytes);
        return summarizeJournal(bytes, rowHashes(batch->table()), stepHashes(task.Steps));
    }
};

// Rows by their indexes, "0 2", as the journal has them.
QString rowList(const std::vector<std::size_t> &rows) {
    QStringList texts;
    for (const std::size_t row : rows) {
        texts.append(QString::number(row));
    }
    return texts.join(QLatin1Char(' '));
}

} // namespace

class TstBatchRun : public QObject {
    Q_OBJECT

private slots:
    void rowsRunWithTheirValues() {
        Batch b;
        // Steps 0 and 3 are input steps too, but columns fill them; %КОД% has no column.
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
        // Confirming step 2 goes straight through step 3, which takes Тула from the row, to the
        // copy step 4 without another key press.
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

        // Row 0 ran to its end. Row 1 has its name and greeting behind it and waits at the code,
        // so it counts as interrupted and would resume at step 2.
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
        // No row follows the last one: its delay leads nowhere, and the batch is over as its step shows.
        QVERIFY(!b.controller.delayTimer().isActive());
        QCOMPARE(done.count(), 1);
        QVERIFY(!b.batch->active());
        QCOMPARE(b.summary().done, (std::vector<std::size_t>{0, 1}));
        QCOMPARE(b.summary().resumeRow, std::size_t(2));
    }

    // Only the batch's end is the end: the last step of a row that another row follows is not announced and,
    // in a hands-free run, does not bring Trellon forward; the last row's is. Stopping the batch during the
    // countdown to the next row ends the countdown: no run begins by itself afterwards.
    void theLastStepOfARowIsNotTheEnd() {
        const std::vector<TStep> steps = {makeStep(stInput, "Имя", 0, "", "%ИМЯ%"),
                                          makeStep(stCopy, "Итог", 2, "%ИМЯ%")};
        Batch b(steps, "ИМЯ\nАнна\nБорис\n");
        QSignalSpy announced(&b.controller, &RunController::lastStepReached);
        b.key();
        QCOMPARE(b.desktop.clipboard, QStringLiteral("Анна"));
        QCOMPARE(announced.count(), 0);
        QVERIFY(!b.desktop.take().contains(QStringLiteral("forward")));
        QMetaObject::invokeMethod(const_cast<QTimer *>(&b.controller.delayTimer()), "timeout");
        QCOMPARE(b.desktop.clipboard, QStringLiteral("Борис"));
        QCOMPARE(announced.count(), 1);
        QCOMPARE(b.desktop.take(),
                 (QStringList{QStringLiteral("started"), QStringLiteral("remember"), QStringLiteral("forward"),
                              QStringLiteral("copy Борис"), QStringLiteral("return")}));

        Batch stopped(steps, "ИМЯ\nАнна\nБорис\n");
        stopped.key();
        QVERIFY(stopped.controller.delayTimer().isActive());
        stopped.batch->stopBatch();
        QVERIFY(!stopped.controller.delayTimer().isActive());
        QCOMPARE(stopped.controller.delayNote(), RunController::DelayNote::None);
        QCOMPARE(stopped.controller.state(), RunState::Ended);
        QCOMPARE(stopped.desktop.clipboard, QStringLiteral("Анна"));
    }

    void skipAndStop() {
        Batch b;
        QSignalSpy closed(&b.controller, &RunController::inputClosed);
        QSignalSpy stopped(b.batch.get(), &BatchRun::stopped);
        b.key();
        b.key();
        QVERIFY(b.controller.awaitingInput());
        // Skipping closes the open question and runs the next row up to its greeting at once, with
        // no key press.
        b.batch->skipRow();
        QCOMPARE(closed.count(), 1);
        QVERIFY(!b.controller.awaitingInput());
        QCOMPARE(b.batch->rowTitle(), QStringLiteral("Борис"));
        QCOMPARE(b.desktop.clipboard, QStringLiteral("Привет, Борис"));
        QVERIFY(b.controller.Running);

        b.batch->stopBatch();
        QVERIFY(!b.controller.Running);
        QCOMPARE(stopped.count(), 1);
        // With the rows detached, the controller has no column values left to fill the name from.
        QCOMPARE(b.controller.rows(), nullptr);
        // A plain run again: the name is asked for.
        b.controller.startStop();
        QVERIFY(b.controller.awaitingInput());

        const JournalSummary summary = b.summary();
        QCOMPARE(summary.skipped, std::vector<std::size_t>{0});
        QCOMPARE(summary.interrupted, std::vector<std::size_t>{1});
        QCOMPARE(summary.resumeRow, std::size_t(1));
        // The greeting of row 1 was shown but never finished, so the row resumes at step 1, not
        // after it.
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
        // QFile::copy does not overwrite, so a journal already at the target has to go first.
        QFile::remove(QString::fromStdString(second.journal));
        QVERIFY(QFile::copy(QString::fromStdString(first.journal), QString::fromStdString(second.journal)));
        // Resuming only sets the position; the run itself starts with startStop() below.
        second.batch->resumeFrom(second.summary());
        QCOMPARE(second.batch->positionText(), QStringLiteral("Запись 2 из 3"));
        second.controller.startStop();
        QCOMPARE(second.controller.CurrentStep, 2);
        QVERIFY(second.controller.awaitingInput());
        second.controller.confirmInput(QStringLiteral("2"));
        // The name is still filled in although the resumed run began at step 2, past the step that
        // takes it.
        QCOMPARE(second.desktop.clipboard, QStringLiteral("Борис Орёл 2"));
        second.key();
        const JournalSummary summary = second.summary();
        QCOMPARE(summary.done, (std::vector<std::size_t>{0, 1}));
        QCOMPARE(summary.resumeRow, std::size_t(2));
        // The key press above started row 2, whose name was filled and noted; its greeting is
        // still open.
        QCOMPARE(summary.resumeStep, 1);
    }

    // What the person is asked before a batch begins, from the journal a batch over the same table left.
    void theOfferBeforeABatch_data() {
        QTest::addColumn<QString>("actions");
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<int>("offer");
        QTest::addColumn<int>("step");
        const QByteArray same(TableText);
        QTest::newRow("no journal") << "" << same << int(BatchResume::Offer::None) << 0;
        QTest::newRow("stopped in a row: at its code")
            << "key key ok:1 key key" << same << int(BatchResume::Offer::GoOn) << 2;
        QTest::newRow("every row done") << "key key ok:1 key key ok:2 key key ok:3" << same
                                        << int(BatchResume::Offer::AllDone) << 0;
        QTest::newRow("a row done is not the same")
            << "key key ok:1 key key" << QByteArray("ИМЯ;%ГОРОД%;Лишний\nАня;Тула;x\nБорис;Орёл;y\nВера;Омск;z\n")
            << int(BatchResume::Offer::TableChanged) << 0;
    }

    void theOfferBeforeABatch() {
        QFETCH(QString, actions);
        QFETCH(QByteArray, table);
        QFETCH(int, offer);
        QFETCH(int, step);
        Batch first;
        if (!actions.isEmpty()) {
            first.perform(actions);
        }
        first.batch->stopBatch();
        std::string bytes;
        readRegularFile(first.journal, MaxJournalSize, bytes);
        const Table rows = readRows(table.constData());
        const BatchResume resume =
            batchResume(summarizeJournal(bytes, rowHashes(rows), stepHashes(first.task.Steps)), rows, first.task.Steps);
        QCOMPARE(int(resume.offer), offer);
        if (resume.offer == BatchResume::Offer::GoOn) {
            QCOMPARE(resume.step, step);
        }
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

    // Every way into a run during a batch takes the row's values, never a name left as it is written or a value
    // of a run before the batch, and only a row's last step shown, or » on it, makes a row done.
    void everyWayIntoARow_data() {
        QTest::addColumn<QString>("actions");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("position");
        QTest::addColumn<QString>("done");
        QTest::addColumn<QString>("skipped");
        QTest::addColumn<QString>("interrupted");
        QTest::addColumn<bool>("over");
        QTest::newRow("double-click before Start") << "table dbl1"
                                                   << "Привет, Анна"
                                                   << "Запись 1 из 3"
                                                   << ""
                                                   << ""
                                                   << "" << false;
        QTest::newRow("double-click after a plain run") << "start ok:Пётр start table dbl1"
                                                        << "Привет, Анна"
                                                        << "Запись 1 из 3"
                                                        << ""
                                                        << ""
                                                        << "" << false;
        // The plain run stopped before the table was chosen does not go on into the first row.
        QTest::newRow("\"Далее\" after a plain run") << "start ok:Пётр start table next"
                                                     << "Привет, Пётр"
                                                     << "Запись 1 из 3"
                                                     << ""
                                                     << ""
                                                     << "" << false;
        QTest::newRow("the last step shown ends the row") << "table key key ok:42"
                                                          << "Анна Тула 42"
                                                          << "Запись 1 из 3"
                                                          << "0"
                                                          << ""
                                                          << "" << false;
        QTest::newRow("double-click after a row's end") << "table key key ok:42 dbl1"
                                                        << "Привет, Борис"
                                                        << "Запись 2 из 3"
                                                        << "0"
                                                        << ""
                                                        << "" << false;
        QTest::newRow("the key after a row's end") << "table key key ok:42 key"
                                                   << "Привет, Борис"
                                                   << "Запись 2 из 3"
                                                   << "0"
                                                   << ""
                                                   << "1" << false;
        QTest::newRow("» on a row's last step") << "table key key ok:42 skip"
                                                << "Привет, Борис"
                                                << "Запись 2 из 3"
                                                << "0"
                                                << ""
                                                << "1" << false;
        QTest::newRow("» in the middle of a row") << "table key skip"
                                                  << "Привет, Борис"
                                                  << "Запись 2 из 3"
                                                  << ""
                                                  << "0"
                                                  << "1" << false;
        QTest::newRow("the last row's last step ends the batch") << "table key key ok:1 key key ok:2 key key ok:3"
                                                                 << "Вера Омск 3"
                                                                 << "Запись 3 из 3"
                                                                 << "0 1 2"
                                                                 << ""
                                                                 << "" << true;
    }

    void everyWayIntoARow() {
        QFETCH(QString, actions);
        QFETCH(QString, clipboard);
        QFETCH(QString, position);
        QFETCH(QString, done);
        QFETCH(QString, skipped);
        QFETCH(QString, interrupted);
        QFETCH(bool, over);
        Batch b(Steps(), TableText, false);
        b.perform(actions);
        QCOMPARE(b.desktop.clipboard, clipboard);
        QCOMPARE(b.batch->positionText(), position);
        const JournalSummary summary = b.summary();
        QCOMPARE(rowList(summary.done), done);
        QCOMPARE(rowList(summary.skipped), skipped);
        QCOMPARE(rowList(summary.interrupted), interrupted);
        QCOMPARE(!b.batch->active(), over);
    }

    // With auto-paste a step is done once the key has pasted it, the journal hears of it then, and a copy step
    // that showed some other way (after a value typed in Trellon, after ») is pasted by the next press. The
    // last row's last step pasted ends the batch.
    void pastedStepsAreDone() {
        Batch b;
        b.pasteByKey();
        QSignalSpy allDone(b.batch.get(), &BatchRun::allRowsDone);
        b.key();
        QCOMPARE(b.keys.fields, QStringList{QStringLiteral("Привет, Анна")});
        // Killed now, the row goes on after the greeting.
        QCOMPARE(b.summary().resumeStep, 2);

        b.perform(QStringLiteral("key ok:42"));
        QCOMPARE(b.controller.CurrentStep, 4);
        // Shown, not yet pasted: the row is not done.
        QCOMPARE(rowList(b.summary().done), QString());
        b.key();
        QCOMPARE(b.keys.fields.last(), QStringLiteral("Анна Тула 42"));
        QCOMPARE(rowList(b.summary().done), QStringLiteral("0"));
        QCOMPARE(b.controller.CurrentStep, 4);

        b.perform(QStringLiteral("key skip"));
        QCOMPARE(b.batch->rowTitle(), QStringLiteral("Вера"));
        b.key();
        QCOMPARE(b.controller.CurrentStep, 1);
        b.perform(QStringLiteral("key ok:7"));
        QCOMPARE(allDone.count(), 0);
        b.key();
        QCOMPARE(allDone.count(), 1);
        QCOMPARE(b.keys.fields, (QStringList{QStringLiteral("Привет, Анна"), QStringLiteral("Анна Тула 42"),
                                             QStringLiteral("Привет, Борис"), QStringLiteral("Привет, Вера"),
                                             QStringLiteral("Вера Омск 7")}));
        const JournalSummary summary = b.summary();
        QCOMPARE(rowList(summary.done), QStringLiteral("0 2"));
        QCOMPARE(rowList(summary.skipped), QStringLiteral("1"));
    }

    // The key after a table was chosen begins its first row; the step a run before showed is not pasted.
    void theKeyAfterAPlainRunBeginsTheRow() {
        Batch b(Steps(), TableText, false);
        b.pasteByKey();
        b.perform(QStringLiteral("dbl4 table key"));
        QCOMPARE(b.keys.fields, QStringList{QStringLiteral("Привет, Анна")});
    }

    // » while a row's last step waits for its paste: the row is complete, and done, not skipped.
    void skipOnTheLastStepBeforeItsPaste() {
        Batch b;
        b.pasteByKey();
        b.perform(QStringLiteral("start next ok:5"));
        QCOMPARE(b.desktop.clipboard, QStringLiteral("Анна Тула 5"));
        QVERIFY(b.controller.rowComplete());
        b.batch->skipRow();
        QCOMPARE(b.batch->rowTitle(), QStringLiteral("Борис"));
        const JournalSummary summary = b.summary();
        QCOMPARE(rowList(summary.done), QStringLiteral("0"));
        QCOMPARE(rowList(summary.skipped), QString());
        QCOMPARE(b.keys.fields, QStringList());
    }

    // Killed after a step was pasted, the batch goes on after it: the first press pastes the next field's
    // text, whether it starts the run or follows Start. A value typed before is asked for again, and the fields
    // after it that were pasted already are not pasted twice.
    void resumeNeverRepeatsAField_data() {
        QTest::addColumn<std::vector<TStep>>("steps");
        QTest::addColumn<QString>("killedAfter");
        QTest::addColumn<QString>("actions");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<std::int32_t>("current");
        const std::vector<TStep> filled = {
            makeStep(stInput, "Имя", 0, "", "%ИМЯ%"), makeStep(stInput, "Город", 0, "", "%ГОРОД%"),
            makeStep(stCopy, "Поле Имя", 0, "%ИМЯ%"), makeStep(stCopy, "Поле Город", 0, "%ГОРОД%"),
            makeStep(stCopy, "Итог", 0, "конец %ИМЯ%")};
        const std::vector<TStep> asking = {
            makeStep(stInput, "Имя", 0, "", "%ИМЯ%"),           makeStep(stCopy, "Поле Имя", 0, "%ИМЯ%"),
            makeStep(stInput, "Код", 0, "", "%КОД%"),           makeStep(stCopy, "Поле Код", 0, "%КОД%"),
            makeStep(stCopy, "Поле Подпись", 0, "%ИМЯ% %КОД%"), makeStep(stCopy, "Итог", 0, "конец %ИМЯ%")};
        QTest::newRow("by the key") << filled << "key"
                                    << "key" << QStringList{QStringLiteral("Тула")} << 3;
        QTest::newRow("Start, then the key") << filled << "key"
                                             << "start key" << QStringList{QStringLiteral("Тула")} << 3;
        QTest::newRow("a value asked for again") << asking << "key key ok:5 key"
                                                 << "key ok:6 key" << QStringList{QStringLiteral("Анна 6")} << 4;
    }

    void resumeNeverRepeatsAField() {
        QFETCH(std::vector<TStep>, steps);
        QFETCH(QString, killedAfter);
        QFETCH(QString, actions);
        QFETCH(QStringList, fields);
        const char table[] = "ИМЯ;ГОРОД\nАнна;Тула\nБорис;Орёл\n";
        Batch first(steps, table);
        first.pasteByKey();
        first.perform(killedAfter);

        Batch second(steps, table);
        second.pasteByKey();
        QFile::remove(QString::fromStdString(second.journal));
        QVERIFY(QFile::copy(QString::fromStdString(first.journal), QString::fromStdString(second.journal)));
        second.batch->resumeFrom(second.summary());
        second.perform(actions);
        QCOMPARE(second.keys.fields, fields);
        QTEST(second.controller.CurrentStep, "current");
    }

    void aJournalThatCannotBeWrittenStopsTheRun() {
        Batch b;
        // The folder in this path does not exist in the fresh temporary directory, so the journal
        // file cannot be created.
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
