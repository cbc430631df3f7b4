// The run on its own, without a window: the state table as one table of state x event, the global
// keys' policy, focus memory and return, and what the clipboard is told.

#include "run/runcontroller.h"
#include "support/runactions.h"
#include "support/rundesktop.h"
#include "support/runfixtures.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// A run on the run page, with a clock the test moves by hand.
struct Run {
    // The controller is built from task and desktop, and members are initialised in the order of
    // declaration, so both must stay above controller.
    TTaskFile task;
    Recorder desktop;
    RunController controller;
    qint64 now = 100000;
    QStringList messages; // what the person was shown: the last-step message

    explicit Run(std::vector<TStep> steps) : task(makeTask(std::move(steps))), controller(task, desktop, desktop) {
        // The lambda holds this Run's address, so a Run must stay where it was built and not be
        // copied or moved.
        controller.setClock([this] { return now; });
        // With no context object the lambda is called directly as the signal is emitted, so a
        // message is already in the list when the action that caused it returns.
        QObject::connect(&controller, &RunController::lastStepReached,
                         [this] { messages.append(QStringLiteral("Это последний шаг.")); });
        // The global step key is ignored while the run page is hidden, so without this line the
        // tests that press keys would never get a run started.
        controller.setRunPageShown(true);
        controller.prepare();
    }

    // Static because it is called from the constructor's initialiser list, before any member of
    // the Run exists.
    static TTaskFile makeTask(std::vector<TStep> steps) {
        TTaskFile file;
        file.Steps = std::move(steps);
        return file;
    }

    // Moves the clock before the press, so the controller sees the press as coming `after` later
    // than the last clock value. The default 1000 stands for a separate press; keyBurstAtTheEnd
    // passes 20 or 30 for a burst.
    void key(HotkeyAction action = HotkeyAction::NextStep, qint64 after = 1000) {
        now += after;
        controller.hotkeyPressed(action);
    }

    // Fires the step timer without waiting for real time. The signal is invoked by name because
    // QTimer::timeout is private to QTimer, and the cast is needed because delayTimer() gives a
    // const object. Emitting the signal this way does not stop the timer, so a row that expects it
    // inactive afterwards relies on the controller stopping it.
    void timer() {
        QVERIFY(controller.delayTimer().isActive());
        QMetaObject::invokeMethod(const_cast<QTimer *>(&controller.delayTimer()), "timeout");
    }

    // Performs one of the person's actions as the state table names it.
    void act(const QString &action) {
        // Taken here rather than left to runAction(), whose own "timer" fires the signal without
        // checking that the timer is active.
        if (action == QLatin1String("timer")) {
            timer();
        } else if (action == QLatin1String("key")) {
            // Goes through key() so that the clock moves too; runAction() knows no "key" and would
            // return false.
            key();
        } else if (!runAction(controller, action)) {
            // QFAIL records the failure and returns from act() alone; the caller's loop carries on
            // with the next action.
            QFAIL(qPrintable(QStringLiteral("unknown action ") + action));
        }
    }
};

// Log entries as UTF-8 literals.
QStringList list(std::initializer_list<const char *> items) {
    // The order of the items is kept, because the lists are compared with a log written in order.
    QStringList texts;
    for (const char *item : items) {
        texts.append(QString::fromUtf8(item));
    }
    return texts;
}

} // namespace

// The tests run the controller against a Recorder and a hand-moved clock. Qt Test pairs each table
// test with the slot of the same name ending in _data and runs it once per row. Every test
// function builds its own Run, so no state passes from one row or test to the next and their order
// does not matter.
class TstRunController : public QObject {
    Q_OBJECT

    static void checkState(const Run &run, const QString &name) {
        // A name that is not in runStates() ends the whole test program through qFatal, so a
        // mistyped state in a row cannot pass unnoticed.
        const StateShown state = stateShown(name);
        // On a mismatch the states are printed by name, through the toString specialisation in
        // runfixtures.h. A failed check returns from checkState() only, and stateTable() still
        // makes its own comparisons.
        QCOMPARE(run.controller.state(), state.state);
        QCOMPARE(run.controller.Running, state.running);
        QCOMPARE(run.controller.nextEnabled(), state.next);
        QCOMPARE(run.controller.delayTimer().isActive(), state.timer);
        QCOMPARE(run.controller.awaitingInput(), state.input);
        // Holds in all six states because the scenario has steps; emptyScenario covers the
        // opposite case.
        QVERIFY(run.controller.startEnabled());
    }

private slots:
    // setup is a list of actions separated by spaces, event is the single action under test, and
    // the rest is what must hold after it. Steps count from 0. For example, "start next" shows
    // step 0 and then step 1, whose delay of 3 starts the timer, so the state before the event is
    // Timed.
    void stateTable_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("lastStepMessage");

        QTest::newRow("ready: start") << ""
                                      << "start"
                                      << "Waiting" << 0 << false;
        QTest::newRow("ready: double-click a timed step") << ""
                                                          << "dbl1"
                                                          << "Timed" << 1 << false;
        // Reaching step 4, the last one, ends the run at once, so the state is Ended even though
        // the jump also started the run.
        QTest::newRow("ready: double-click the last step") << ""
                                                           << "dbl4"
                                                           << "Ended" << 4 << true;
        QTest::newRow("waiting: stop") << "start"
                                       << "start"
                                       << "Stopped" << 0 << false;
        QTest::newRow("waiting: next") << "start"
                                       << "next"
                                       << "Timed" << 1 << false;
        QTest::newRow("waiting: jump forwards") << "start"
                                                << "dbl3"
                                                << "Waiting" << 3 << false;
        QTest::newRow("waiting: jump to an input step") << "start"
                                                        << "dbl2"
                                                        << "Input" << 2 << false;
        QTest::newRow("waiting: jump to the last step") << "start"
                                                        << "dbl4"
                                                        << "Ended" << 4 << true;
        QTest::newRow("timed: stop cancels the timer") << "start next"
                                                       << "start"
                                                       << "Stopped" << 1 << false;
        // Step 2 is the input step, so the same state follows whether Next or the timer leaves
        // step 1; the check that the timer is inactive tells that the pending delay was dropped.
        QTest::newRow("timed: next cancels the timer") << "start next"
                                                       << "next"
                                                       << "Input" << 2 << false;
        QTest::newRow("timed: timer fires") << "start next"
                                            << "timer"
                                            << "Input" << 2 << false;
        QTest::newRow("timed: jump back cancels the timer") << "start next"
                                                            << "dbl0"
                                                            << "Waiting" << 0 << false;
        QTest::newRow("input: confirm") << "start next next"
                                        << "ok:Анна"
                                        << "Waiting" << 3 << false;
        // The run stops on step 2 itself, which is why the next row expects Next to open step 2
        // again instead of moving on to step 3.
        QTest::newRow("input: cancel stops the run") << "start next next"
                                                     << "cancel"
                                                     << "Stopped" << 2 << false;
        QTest::newRow("input cancelled: next asks again") << "start next next cancel"
                                                          << "next"
                                                          << "Input" << 2 << false;
        // The setup already produces one last-step message; false here means that Start adds no
        // second one.
        QTest::newRow("ended: start") << "dbl4"
                                      << "start"
                                      << "Waiting" << 0 << false;
        QTest::newRow("ended: double-click") << "dbl4"
                                             << "dbl0"
                                             << "Waiting" << 0 << false;
        // Start after a stop goes back to step 0, while Next in the following row carries on from
        // the step where the run stopped.
        QTest::newRow("stopped: start") << "start start"
                                        << "start"
                                        << "Waiting" << 0 << false;
        QTest::newRow("stopped: next resumes") << "start start"
                                               << "next"
                                               << "Timed" << 1 << false;
        QTest::newRow("stopped on a timed step: next") << "start next start"
                                                       << "next"
                                                       << "Input" << 2 << false;
        QTest::newRow("stopped: double-click") << "start start"
                                               << "dbl2"
                                               << "Input" << 2 << false;
    }

    void stateTable() {
        QFETCH(QString, setup);
        QFETCH(QString, event);
        QFETCH(QString, state);
        QFETCH(int, step);
        QFETCH(bool, lastStepMessage);

        Run run(FiveSteps());
        // Empty parts are skipped so that a row with an empty setup performs no action; act()
        // would fail on an empty name.
        for (const QString &action : setup.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            run.act(action);
        }
        // Messages from the setup must not count for the event. With setup "dbl4" the count is 1,
        // and mid(1) then leaves only what the event added.
        const qsizetype messagesBefore = run.messages.size();
        run.act(event);

        checkState(run, state);
        QCOMPARE(run.controller.CurrentStep, step);
        QCOMPARE(run.messages.mid(messagesBefore),
                 lastStepMessage ? QStringList{QStringLiteral("Это последний шаг.")} : QStringList());
        if (stateShown(state).timer) {
            // The timer's interval is in milliseconds, so the delay of 3 on step 1 becomes 3000.
            QCOMPARE(run.controller.delayTimer().interval(), 3000);
        }
    }

    // Every way from no run into a run tells the clipboard guard first, so that Stop puts back what the
    // clipboard held before: Start, a double-click, and Next resuming a stopped run.
    void clipboardHearsOfEveryRunStart_data() {
        QTest::addColumn<QString>("actions");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("start, stop") << "start start" << list({"started", "copy один", "stopped"});
        // Resuming goes on to step 1, a display step, so the second "started" is followed by no
        // copy.
        QTest::newRow("stop, resume, stop")
            << "start start next start" << list({"started", "copy один", "stopped", "started", "stopped"});
        // The jump passes over the input step, so the variable has no value and its placeholder is
        // copied as it stands.
        QTest::newRow("double-click from idle, stop")
            << "dbl3 start" << list({"started", "copy Привет, %ИМЯ%", "stopped"});
        // Next resumes from step 3 to step 4, which copies its text and ends the run. Ending this
        // way logs no "stopped", unlike the Stop earlier in the row.
        QTest::newRow("resumed at the last step")
            << "start dbl3 start next"
            << list({"started", "copy один", "copy Привет, %ИМЯ%", "stopped", "started", "copy конец"});
        QTest::newRow("input stopped") << "start next next cancel" << list({"started", "copy один", "stopped"});
    }

    void clipboardHearsOfEveryRunStart() {
        QFETCH(QString, actions);
        QFETCH(QStringList, expected);
        Run run(FiveSteps());
        // Empty parts are kept here, so each row needs at least one action and single spaces
        // between them.
        for (const QString &action : actions.split(QLatin1Char(' '))) {
            run.act(action);
        }
        // The whole log is compared, focus entries included, so these rows also show that runs
        // driven without the global keys leave the window focus alone.
        QCOMPARE(run.desktop.take(), expected);
    }

    // The delay label's note: a countdown only while the timer runs; stopping or ending a run takes it away.
    void delayNote_data() {
        QTest::addColumn<QString>("actions");
        QTest::addColumn<int>("note");
        using Note = RunController::DelayNote;
        QTest::newRow("ready") << "" << int(Note::None);
        QTest::newRow("waiting") << "start" << int(Note::WaitForNext);
        QTest::newRow("timed") << "start next" << int(Note::Countdown);
        // Stopping on a timed step removes the note, whereas the next row, stopped on a step
        // without a delay, keeps WaitForNext.
        QTest::newRow("timed, stopped") << "start next start" << int(Note::None);
        QTest::newRow("waiting, stopped") << "start start" << int(Note::WaitForNext);
        // Entering the input step leaves the note of step 1 in place, although the timer itself is
        // no longer active there.
        QTest::newRow("input keeps the step before") << "start next next" << int(Note::Countdown);
        QTest::newRow("input stopped") << "start next next cancel" << int(Note::None);
        // The stop on step 0 leaves WaitForNext behind; starting again by a jump to the input step
        // must clear it rather than carry it over.
        QTest::newRow("jump from idle") << "start start dbl2" << int(Note::None);
    }

    void delayNote() {
        QFETCH(QString, actions);
        QFETCH(int, note);
        Run run(FiveSteps());
        for (const QString &action : actions.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            run.act(action);
        }
        QCOMPARE(int(run.controller.delayNote()), note);
    }

    // The last step has a delay of 5, but reaching it ends the run, so there is nothing left to
    // count down to.
    void lastTimedStepAnnouncesNoCountdown() {
        Run run({makeStep(stCopy, "Первый", 0, "один"), makeStep(stCopy, "Последний", 5, "конец")});
        run.act(QStringLiteral("start"));
        run.act(QStringLiteral("next"));
        QCOMPARE(run.controller.delayNote(), RunController::DelayNote::None);
        QVERIFY(!run.controller.delayTimer().isActive());
    }

    // The next-step key: Start with no run, Next during one; on the input page it only brings the value
    // field forward; nothing on other pages.
    void nextStepKeyPolicy() {
        Run run(FiveSteps());
        run.controller.setRunPageShown(false);
        // With the page hidden the press must not even start a run.
        run.key();
        QVERIFY(!run.controller.Running);

        run.controller.setRunPageShown(true);
        run.key();
        QCOMPARE(run.controller.CurrentStep, 0);
        QVERIFY(run.controller.Running);
        run.key();
        QCOMPARE(run.controller.CurrentStep, 1);
        // The spy is set up before the press that reaches the input step, so the single signal
        // expected below covers both that press and the one after it.
        QSignalSpy focusWanted(&run.controller, &RunController::inputFocusWanted);
        run.key();
        QVERIFY(run.controller.awaitingInput());
        run.key(); // the value can only be typed
        QCOMPARE(run.controller.CurrentStep, 2);
        QCOMPARE(focusWanted.size(), 1);

        // Stopped: the key starts a new run at the first step, as Start does.
        run.controller.cancelInput();
        // This differs from next(), which would resume at the input step: the key goes back to
        // step 0.
        run.key();
        QCOMPARE(run.controller.CurrentStep, 0);
        QVERIFY(run.controller.Running);
    }

    // In a hands-free run Trellon comes forward for what needs the person, and gives the focus back after;
    // steps that need nothing leave the focus where it is.
    void focusMemoryAndReturn_data() {
        QTest::addColumn<QString>("actions");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("copy and display steps") << "key key" << QStringList();
        QTest::newRow("input by key, then OK") << "key key key ok:Анна" << list({"remember", "forward", "return"});
        // The timer leads into the input step: the person must be able to type there as well.
        QTest::newRow("input reached by the timer")
            << "key key timer ok:Анна" << list({"remember", "forward", "return"});
        QTest::newRow("input stopped with Esc") << "key key key cancel" << list({"remember", "forward", "return"});
        // The run was started by key, but the jump to the last step is made with the mouse, so the
        // message needs no change of focus.
        QTest::newRow("last step's message") << "key dbl4" << QStringList();
        // The presses reach steps 0, 1 and 2, OK leads to step 3, and the next press to step 4,
        // which ends the run. The input step and the last step each account for one round of the
        // three entries.
        QTest::newRow("last step by key") << "key key key ok:Анна key key"
                                          << list({"remember", "forward", "return", "remember", "forward", "return"});
        QTest::newRow("input reached with the mouse") << "start next next ok:Анна" << QStringList();
    }

    void focusMemoryAndReturn() {
        QFETCH(QString, actions);
        QFETCH(QStringList, expected);
        Run run(FiveSteps());
        for (const QString &action : actions.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            run.act(action);
        }
        QStringList focus;
        for (const QString &entry : run.desktop.log) {
            // The log also holds the clipboard's entries; only the three focus entries are kept,
            // in their order, so the rows need not list copies.
            if (entry == QLatin1String("remember") || entry == QLatin1String("forward") ||
                entry == QLatin1String("return")) {
                focus.append(entry);
            }
        }
        QCOMPARE(focus, expected);
    }

    void stopAndShowKeys() {
        Run run(FiveSteps());
        // With no run in progress the Stop key does nothing, unlike startStop(), which would start
        // one.
        run.key(HotkeyAction::Stop);
        QVERIFY(!run.controller.Running);
        run.key();
        run.key();
        QVERIFY(run.controller.delayTimer().isActive());
        run.key(HotkeyAction::Stop);
        QVERIFY(!run.controller.Running);
        QVERIFY(!run.controller.delayTimer().isActive());

        // On the input page the Stop key leaves it, stopped, with nothing stored.
        run.controller.next();
        // The run was stopped on step 1, so next() resumed it at step 2, the input step.
        QVERIFY(run.controller.awaitingInput());
        run.key(HotkeyAction::Stop);
        QVERIFY(!run.controller.awaitingInput());
        QVERIFY(!run.controller.Running);
        QVERIFY(run.controller.Variables.empty());

        // Off the run page the Stop key does nothing; the show key always brings Trellon forward.
        run.controller.startStop();
        run.controller.setRunPageShown(false);
        // Empties the log, so that the last comparison sees only what the two keys below cause. As
        // it expects one entry, it also shows that the ignored Stop key logged nothing.
        run.desktop.take();
        run.key(HotkeyAction::Stop);
        QVERIFY(run.controller.Running);
        run.key(HotkeyAction::ShowWindow);
        QCOMPARE(run.desktop.take(), QStringList{QStringLiteral("forward")});
    }

    // A burst of presses moves exactly one step per press; the presses of the burst that ended the run
    // do not start the next run (and overwrite the clipboard), a press after a pause does.
    void keyBurstAtTheEnd() {
        std::vector<TStep> steps;
        // Twelve steps for ten presses: the first press starts at step 0 and the tenth reaches
        // step 9, short of the last step 11, so the end of a run plays no part here.
        for (int i = 0; i < 12; ++i) {
            steps.push_back(makeStep(stDisplay, "Шаг"));
        }
        Run run(steps);
        for (int i = 0; i < 10; ++i) {
            run.key(HotkeyAction::NextStep, 20);
        }
        QCOMPARE(run.controller.CurrentStep, 9);

        Run ending(FiveSteps());
        ending.key(); // Start: copy "один"
        // Skips the input step, where further presses would not advance the run.
        ending.controller.jumpTo(3);
        // The first press goes from step 3 to step 4 and ends the run; the other four come 30
        // apart and must be ignored. Had one of them started a run, step 0 would have put "один"
        // on the clipboard in place of "конец".
        for (int i = 0; i < 5; ++i) {
            ending.key(HotkeyAction::NextStep, 30);
        }
        QVERIFY(!ending.controller.Running);
        QCOMPARE(ending.controller.CurrentStep, 4);
        QCOMPARE(ending.desktop.clipboard, QStringLiteral("конец"));
        ending.key(HotkeyAction::NextStep, 2000);
        QVERIFY(ending.controller.Running);
        QCOMPARE(ending.controller.CurrentStep, 0);
    }

    void emptyScenario() {
        Run run({});
        QVERIFY(!run.controller.startEnabled());
        // The button's action and the key are both tried, since the run must refuse to start by
        // itself and not rely on a disabled button.
        run.controller.startStop();
        run.key();
        QVERIFY(!run.controller.Running);
        // Not even "started" may be logged, so the clipboard is not told of a run that has no
        // steps.
        QVERIFY(run.desktop.log.isEmpty());
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include after it
// supplies the meta-object code for a Q_OBJECT class defined in a .cpp file.
QTEST_GUILESS_MAIN(TstRunController)
#include "tst_runcontroller.moc"
