// The run page and the input page: the state table as one table of state x event, with the step the page
// says the run is at, and the cases where the order of what the user sees matters (the last-step message,
// the clipboard, the delay timer).

#include "gui/helpform.h"
#include "mainwindowfixture.h"
#include "support/runfixtures.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <climits>

// Drives the main window by short text actions and checks what it shows against the run held by
// its form. A test opens a scenario built from a step list, passes words such as "start", "next"
// or "dbl4" to act(), then compares the state, page, labels, clipboard and delay timer. Message
// boxes are scripted: their texts are recorded, and a hook can look at the window while one is up.
// The order of actions matters, since the same button starts and stops the run, and step numbers
// are zero-based everywhere but in the progress label.
class TstRunner : public QObject {
    Q_OBJECT

    ScenarioWindows scenarios;

    // The caller owns the returned fixture, so a test keeps it in a local for as long as it uses
    // the window, and a new call starts from a fresh one.
    std::unique_ptr<MainWindowFixture> open(const std::vector<TStep> &steps) { return scenarios.open(steps); }

    // Found by object name under the session, not the form. The result is null if no such child
    // exists, and the other helpers dereference it unchecked; initTestCase() checks the lookup
    // once for them.
    static QTimer *timer(const MainWindowFixture &f) {
        return f.windows.session->findChild<QTimer *>(QStringLiteral("Delay_Timer"));
    }
    static QString title(const MainWindowFixture &f) { return f.find<QLabel>("Title_Label")->text(); }
    static QString text(const MainWindowFixture &f) { return f.find<QPlainTextEdit>("Text_Memo")->toPlainText(); }
    static QString delayText(const MainWindowFixture &f) { return f.find<QLabel>("Delay_Label")->text(); }
    // The clipboard belongs to the application and not to a window, so its text outlives a
    // fixture; init() resets it.
    static QString clipboard() { return QGuiApplication::clipboard()->text(); }

    // Performs one user action; the timer is fired by its own signal, never by waiting for it.
    static void act(const MainWindowFixture &f, const QString &action) {
        if (action == QLatin1String("start")) {
            f.click("StartStop_Button");
        } else if (action == QLatin1String("next")) {
            f.click("Next_Button");
        } else if (action == QLatin1String("timer")) {
            // A failed check here, or the QFAIL below, returns from act() only. The calling test
            // goes on with the action not performed, so further comparisons may fail as a
            // consequence.
            QVERIFY(timer(f)->isActive());
            // Calling the signal by name bypasses QTimer's own timer event, which is what stops a
            // single-shot timer. A timer found inactive afterwards was therefore stopped by the
            // code reacting to the signal.
            QMetaObject::invokeMethod(timer(f), "timeout");
        } else if (action.startsWith(QLatin1String("dbl"))) {
            // The digits after "dbl" are a zero-based row: "dbl4" double-clicks the fifth step.
            // Text that is not a number would become row 0.
            f.doubleClick("ExecSteps_ListBox", action.mid(3).toInt());
        } else if (action.startsWith(QLatin1String("ok"))) {
            // mid(3) drops "ok" and the space after it, so "ok Анна" enters "Анна". The rest is
            // taken as it is, line breaks included.
            f.find<QPlainTextEdit>("VarInput_Memo")->setPlainText(action.mid(3));
            f.click("VarInputOK_Button");
        } else if (action == QLatin1String("edit")) {
            f.click("Edit_Button");
        } else if (action == QLatin1String("help")) {
            f.click("HelpExec_Button");
        } else if (action == QLatin1String("stop input")) {
            f.click("VarInputStop_Button");
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown action ") + action));
        }
    }

    // The window renders the state: the edit button and the Start/Stop caption follow whether a run is in
    // progress (the page shown is a column of the state table).
    static void checkState(const MainWindowFixture &f, const QString &name) {
        // The expected values come from the state's name alone, so the step and the page have to
        // be compared by the caller.
        const StateShown state = stateShown(name);
        QCOMPARE(f.form->run().state(), state.state);
        QCOMPARE(f.form->run().Running, state.running);
        QCOMPARE(f.enabled("Next_Button"), state.next);
        QCOMPARE(f.enabled("Edit_Button"), !state.running);
        QCOMPARE(timer(f)->isActive(), state.timer);
        QCOMPARE(f.find<QAbstractButton>("StartStop_Button")->text(),
                 state.running ? QStringLiteral("Стоп") : QStringLiteral("Старт"));
        // Holds for a scenario with steps, in whatever state; an empty one disables the button, so
        // emptyScenario() makes its own checks.
        QVERIFY(f.enabled("StartStop_Button"));
    }

private slots:
    void initTestCase() {
        QVERIFY(scenarios.isValid());
        // When this fails in initTestCase(), Qt Test skips the test functions, which would
        // otherwise dereference a null timer.
        QVERIFY(timer(*open({makeStep(stCopy, "A")})) != nullptr);
    }

    // Runs before each test function and each data row. The known text lets a test tell a
    // clipboard left alone from one that was written or cleared.
    void init() { QGuiApplication::clipboard()->setText(QStringLiteral("до запуска")); }

    // The window renders each state of the run (the transitions themselves are the controller's test),
    // and its own events, edit and help, leave the run as it is.
    void stateTable_data() {
        // The setup is split at spaces, so it can hold only one-word actions; "ok Анна" and "stop
        // input" fit only in the event column, which is passed whole.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("lastStepMessage");

        const QString run = QStringLiteral("Task_TabSheet");
        const QString input = QStringLiteral("InputData_TabSheet");
        const QString edit = QStringLiteral("EditTask_TabSheet");
        QTest::newRow("ready: edit") << ""
                                     << "edit"
                                     << "Ready" << 0 << edit << false;
        QTest::newRow("ready: help") << ""
                                     << "help"
                                     << "Ready" << 0 << run << false;
        QTest::newRow("waiting: help") << "start"
                                       << "help"
                                       << "Waiting" << 0 << run << false;
        // Next from step 0 reaches step 1, whose delay starts the timer. Opening help must not
        // stop it, which checkState() sees through the Timed state.
        QTest::newRow("timed: help keeps the timer") << "start next"
                                                     << "help"
                                                     << "Timed" << 1 << run << false;
        // Start shows step 0, Next moves to step 1, and the timer firing there moves to step 2,
        // the input step, which brings up its own page.
        QTest::newRow("input: the input page") << "start next"
                                               << "timer"
                                               << "Input" << 2 << input << false;
        QTest::newRow("input: confirm") << "start next next"
                                        << "ok Анна"
                                        << "Waiting" << 3 << run << false;
        // Stopping from the input page returns to the run page but keeps the run's position at
        // step 2, the step that was asking.
        QTest::newRow("input: Stop stops the run") << "start next next"
                                                   << "stop input"
                                                   << "Stopped" << 2 << run << false;
        QTest::newRow("ended: edit") << "dbl4"
                                     << "edit"
                                     << "Ended" << 4 << edit << false;
        // The message is expected only here because the jump is the event itself. In the "ended"
        // rows the same jump is part of the setup, so its message is already counted before the
        // event.
        QTest::newRow("waiting: jump to the last step") << "start"
                                                        << "dbl4"
                                                        << "Ended" << 4 << run << true;
        QTest::newRow("ended: help") << "dbl4"
                                     << "help"
                                     << "Ended" << 4 << run << false;
        QTest::newRow("stopped: edit") << "start start"
                                       << "edit"
                                       << "Stopped" << 0 << edit << false;
    }

    void stateTable() {
        QFETCH(QString, setup);
        QFETCH(QString, event);
        QFETCH(QString, state);
        QFETCH(int, step);
        QFETCH(QString, page);
        QFETCH(bool, lastStepMessage);

        auto f = open(FiveSteps());
        for (const QString &action : setup.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            act(*f, action);
        }
        // Messages raised by the setup are left out: only those past this count are compared
        // below.
        const qsizetype messagesBefore = f->dialogs.messages().size();
        act(*f, event);

        checkState(*f, state);
        QCOMPARE(f->page(), page);
        QCOMPARE(f->form->run().CurrentStep, step);
        QCOMPARE(f->selectedRow("ExecSteps_ListBox"), step);
        QCOMPARE(f->dialogs.messages().mid(messagesBefore),
                 lastStepMessage ? QStringList{QStringLiteral("Это последний шаг.")} : QStringList());
        QCOMPARE(f->windows.Help_Form->isVisible(), event == QLatin1String("help"));
        // The label counts from one: step 2 reads "Шаг 3 из 5". It is empty before the first start
        // but stays after a stop or the end.
        QCOMPARE(f->find<QLabel>("Progress_Label")->text(),
                 state == QLatin1String("Ready") ? QString() : QStringLiteral("Шаг %1 из 5").arg(step + 1));
    }

    // Where the run is, on the run page beside the text: inside the page and over no other control, so
    // that the fixed window keeps every control where it was.
    void progressHasARoomOfItsOwn() {
        auto f = open(FiveSteps());
        auto *progress = f->find<QLabel>("Progress_Label");
        // The label has no text until a run starts, so the run is started before it is measured.
        act(*f, QStringLiteral("start"));
        QCOMPARE(progress->text(), QStringLiteral("Шаг 1 из 5"));
        QVERIFY(progress->isVisible());
        const QWidget *page = progress->parentWidget();
        QCOMPARE(page->objectName(), QStringLiteral("Task_TabSheet"));
        QVERIFY(page->rect().contains(progress->geometry()));
        // This text is much longer than the five-step scenario can produce, so the width is
        // checked against large record and step numbers too.
        QVERIFY(progress->fontMetrics().horizontalAdvance(QStringLiteral("Запись 10000 из 10000 · шаг 1000 из 1000")) <=
                progress->width());
        // Only direct children are compared, since geometry() is relative to the parent; a deeper
        // widget's rectangle would be in other coordinates.
        for (const QWidget *other : page->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            QVERIFY2(other == progress || !other->geometry().intersects(progress->geometry()),
                     qPrintable(other->objectName()));
        }
    }

    // The message comes first; only after it is closed does the step show and fill the clipboard.
    void oneStepScenario_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("clipboardAfter");
        // The cast makes the streamed value an int like its column; Qt Test rejects data whose
        // type differs from the column's.
        QTest::newRow("copy") << int(stCopy) << "вставь меня";
        QTest::newRow("display leaves the clipboard") << int(stDisplay) << "до запуска";
    }

    void oneStepScenario() {
        QFETCH(int, type);
        QFETCH(QString, clipboardAfter);
        auto f = open({makeStep(type, "Единственный", 0, "вставь меня")});
        // Both strings stay empty if no message box appears, so the comparisons below also prove
        // that the hook ran.
        QString titleMeanwhile, clipboardMeanwhile;
        f->dialogs.whileShown = [&](const ScriptedDialogs::Shown &) {
            titleMeanwhile = title(*f);
            clipboardMeanwhile = clipboard();
        };
        act(*f, QStringLiteral("start"));

        QCOMPARE(f->dialogs.messages(), QStringList{QStringLiteral("Это последний шаг.")});
        QCOMPARE(f->dialogs.shown.first().caption, QStringLiteral("Trellon"));
        QCOMPARE(titleMeanwhile, QStringLiteral("Нажмите Старт"));
        QCOMPARE(clipboardMeanwhile, QStringLiteral("до запуска"));
        checkState(*f, QStringLiteral("Ended"));
        QCOMPARE(title(*f), QStringLiteral("Единственный"));
        QCOMPARE(text(*f), QStringLiteral("вставь меня"));
        QCOMPARE(clipboard(), clipboardAfter);
    }

    // The delay label and the timer of a step, for steps before the last and for the last step.
    void delays_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("delay");
        QTest::addColumn<bool>("last");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("interval"); // -1: no timer
        QTest::newRow("timed") << int(stCopy) << 3 << false << "След. шаг через 3 с." << 3000;
        QTest::newRow("waits for the user") << int(stDisplay) << 0 << false << "\"Далее\" для продолжения" << -1;
        // A negative delay becomes an interval of 0: the timer still runs and fires at once, while
        // the label shows the number as written.
        QTest::newRow("negative moves on at once") << int(stCopy) << -3 << false << "След. шаг через -3 с." << 0;
        // The delay is in seconds and the interval in milliseconds, so INT_MAX seconds does not
        // fit an int once multiplied by 1000. The interval is expected to stop at INT_MAX
        // milliseconds, about 24.8 days.
        QTest::newRow("beyond the timer's range waits as long as it can")
            << int(stDisplay) << INT_MAX << false << QStringLiteral("След. шаг через %1 с.").arg(INT_MAX) << INT_MAX;
        QTest::newRow("input step ignores its delay") << int(stInput) << 7 << false << "" << -1;
        // The run has ended: no countdown is announced that will not happen.
        QTest::newRow("last timed step announces no countdown") << int(stCopy) << 5 << true << "" << -1;
        QTest::newRow("last step waiting for the user")
            << int(stCopy) << 0 << true << "\"Далее\" для продолжения" << -1;
    }

    void delays() {
        QFETCH(int, type);
        QFETCH(int, delay);
        QFETCH(bool, last);
        QFETCH(QString, label);
        QFETCH(int, interval);
        // Without a second step, the one under test is both first and last, so Start ends the run
        // at once.
        std::vector<TStep> steps = {makeStep(type, "Шаг", delay, "текст", "%X%")};
        if (!last) {
            steps.push_back(makeStep(stCopy, "Конец"));
        }
        auto f = open(steps);
        act(*f, QStringLiteral("start"));
        QCOMPARE(delayText(*f), label);
        // An interval of 0 counts as a running timer; only -1 means that none was started.
        QCOMPARE(timer(*f)->isActive(), interval >= 0);
        if (interval >= 0) {
            QCOMPARE(timer(*f)->interval(), interval);
            // Not Qt's default coarse timer, which may fire 5 % early or late: a step gets the time it says.
            QCOMPARE(timer(*f)->timerType(), Qt::PreciseTimer);
            act(*f, QStringLiteral("timer"));
            QCOMPARE(f->form->run().CurrentStep, 1);
            QVERIFY(!timer(*f)->isActive());
        }
        if (last) {
            QVERIFY(!f->enabled("Next_Button"));
        }
        if (type == stInput) {
            QCOMPARE(f->page(), QStringLiteral("InputData_TabSheet"));
        }
    }

    void variablesAcrossRuns() {
        auto f = open(FiveSteps());
        // Listed one by one and not split from a string, because "ok Анна" contains a space. The
        // actions pass steps 0, 1 and 2, and the confirmed input leads to step 3.
        for (const QString &action :
             {QStringLiteral("start"), QStringLiteral("next"), QStringLiteral("next"), QStringLiteral("ok Анна")}) {
            act(*f, action);
        }
        QCOMPARE(title(*f), QStringLiteral("Для %ИМЯ%")); // titles are never substituted
        QCOMPARE(text(*f), QStringLiteral("Привет, Анна"));
        QCOMPARE(clipboard(), QStringLiteral("Привет, Анна"));
        act(*f, QStringLiteral("next"));
        checkState(*f, QStringLiteral("Ended"));

        // A double-click after the end keeps the values of the ended run.
        act(*f, QStringLiteral("dbl3"));
        QCOMPARE(text(*f), QStringLiteral("Привет, Анна"));
        checkState(*f, QStringLiteral("Waiting"));

        // Stop that run; Start then begins at step 0 with no values.
        act(*f, QStringLiteral("start"));
        checkState(*f, QStringLiteral("Stopped"));
        act(*f, QStringLiteral("start"));
        QCOMPARE(f->form->run().CurrentStep, 0);
        QVERIFY(f->form->run().Variables.empty());
        // The jump passes over the input step, so the name has no value in this run and its
        // placeholder stays in the text as written.
        act(*f, QStringLiteral("dbl3"));
        QCOMPARE(text(*f), QStringLiteral("Привет, %ИМЯ%"));
    }

    void repeatedVariableName() {
        auto f = open({makeStep(stInput, "Имя", 0, "", "X"), makeStep(stCopy, "Первое", 0, "X!"),
                       makeStep(stInput, "Ещё раз", 0, "", "X"), makeStep(stCopy, "Последнее", 0, "X?\nX")});
        for (const QString &action : {QStringLiteral("start"), QStringLiteral("ok один"), QStringLiteral("next"),
                                      QStringLiteral("ok два\nстроки")}) {
            act(*f, action);
        }
        // The second answer replaces the first under the same name instead of adding an entry. The
        // last text then has both occurrences of X replaced by the two-line value.
        QCOMPARE(f->form->run().Variables.size(), std::size_t(1));
        QCOMPARE(text(*f), QStringLiteral("два\nстроки?\nдва\nстроки"));
        QCOMPARE(f->dialogs.messages(), QStringList{QStringLiteral("Это последний шаг.")});
    }

    void lastInputStep() {
        auto f = open({makeStep(stCopy, "Первый", 0, "один"), makeStep(stInput, "Последний ввод", 4, "", "%В%")});
        act(*f, QStringLiteral("start"));
        QString pageMeanwhile;
        // Records the page while the last-step message is open: the input page must not appear
        // until it is closed.
        f->dialogs.whileShown = [&](const ScriptedDialogs::Shown &) { pageMeanwhile = f->page(); };
        act(*f, QStringLiteral("next"));
        QCOMPARE(pageMeanwhile, QStringLiteral("Task_TabSheet"));
        QCOMPARE(f->page(), QStringLiteral("InputData_TabSheet"));
        QCOMPARE(f->find<QLabel>("VarInputTitle_Label")->text(), QStringLiteral("Последний ввод"));
        QVERIFY(!f->form->run().Running);
        QVERIFY(!f->enabled("Next_Button"));
        QVERIFY(!timer(*f)->isActive());

        // The run has already ended, yet the confirmed value is still stored. The page goes back
        // to the text of step 0, as an input step shows none of its own there, and no second
        // message appears.
        act(*f, QStringLiteral("ok Вася"));
        checkState(*f, QStringLiteral("Ended"));
        QCOMPARE(title(*f), QStringLiteral("Первый"));
        QCOMPARE(text(*f), QStringLiteral("один"));
        QCOMPARE(f->form->run().Variables.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(f->form->run().Variables[0].Value), QStringLiteral("Вася"));
        QCOMPARE(f->dialogs.messages().size(), 1);
    }

    void emptyCopyTextClearsTheClipboard() {
        // The second step keeps the first from being the last, so Start leads straight to the
        // empty copy with no message before it.
        auto f = open({makeStep(stCopy, "Пустой", 0, ""), makeStep(stCopy, "Конец", 0, "к")});
        act(*f, QStringLiteral("start"));
        QCOMPARE(clipboard(), QString());
    }

    // A type code a file may carry but no editor offers: the step only moves the selection.
    void unknownStepType() {
        auto f = open({makeStep(stCopy, "Первый", 0, "один"), makeStep(5, "Странный", 3, "странный"),
                       makeStep(stCopy, "Третий", 0, "три"), makeStep(5, "Последний странный")});
        act(*f, QStringLiteral("start"));
        act(*f, QStringLiteral("next"));
        // The step carries a delay of 3, but Waiting also means that no timer runs: the delay of
        // an unknown type is ignored.
        checkState(*f, QStringLiteral("Waiting"));
        QCOMPARE(f->form->run().CurrentStep, 1);
        QCOMPARE(f->selectedRow("ExecSteps_ListBox"), 1);
        QCOMPARE(title(*f), QStringLiteral("Первый"));
        QCOMPARE(text(*f), QStringLiteral("один"));

        // An unknown type in the last place still ends the run and raises the message. The title
        // is that of step 0, because the jump passed over step 2.
        act(*f, QStringLiteral("dbl3"));
        checkState(*f, QStringLiteral("Ended"));
        QCOMPARE(f->dialogs.messages(), QStringList{QStringLiteral("Это последний шаг.")});
        QCOMPARE(title(*f), QStringLiteral("Первый"));
    }

    // Jumping from idle empties the page before the chosen step shows.
    void doubleClickFromIdleClearsThePage() {
        auto f = open(FiveSteps());
        act(*f, QStringLiteral("start"));
        act(*f, QStringLiteral("start"));
        // The run was stopped with step 0 on the page. Step 2 is an input step and writes nothing
        // to the run page, so text left over from step 0 would show up in the checks below.
        act(*f, QStringLiteral("dbl2"));
        f->find<QPlainTextEdit>("VarInput_Memo")->setPlainText(QStringLiteral("x"));
        // Behind the input page the run page was emptied.
        QCOMPARE(title(*f), QString());
        QCOMPARE(text(*f), QString());
        QCOMPARE(delayText(*f), QString());
    }

    void emptyScenario() {
        auto f = open({});
        QVERIFY(!f->enabled("StartStop_Button"));
        QVERIFY(!f->enabled("Next_Button"));
        QCOMPARE(title(*f), QStringLiteral("Сценарий пуст, выполнение невозможно"));
        // Editing has to stay available, being the way to give an empty scenario its steps.
        act(*f, QStringLiteral("edit"));
        QCOMPARE(f->page(), QStringLiteral("EditTask_TabSheet"));
    }
};

// Widgets and the clipboard need a full QApplication, which this macro creates before running the
// tests.
QTEST_MAIN(TstRunner)
#include "tst_runner.moc"
