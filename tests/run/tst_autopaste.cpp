// Auto-paste as the run drives it, with keys that are only recorded: what is sent and in which order,
// and when nothing is sent (the focus moved, the keys were never let go, the step is no copy step, the
// step was run with the mouse).

#include "run/ports.h"
#include "run/runcontroller.h"
#include "support/runactions.h"
#include "support/steps.h"

#include <QSignalSpy>
#include <QTest>

namespace {

constexpr quintptr Target = 7;
constexpr quintptr OtherWindow = 8;

// Records the desktop's part, the keys included, in one log, and plays the other program: each paste or typing
// fills one field of it, a paste with what the keys take, Ctrl+V the clipboard and Shift+Insert the PRIMARY
// selection, as X11 terminals do.
struct Desktop : RunClipboard, WindowActivation, KeyInjector {
    QStringList log;
    QStringList fields;
    QString clipboard;
    QString selection = QStringLiteral("выделено раньше");
    QString reason;
    quintptr focus = Target;
    // The window that has the focus once Trellon gave it back.
    quintptr focusAfterReturn = Target;
    int heldChecks = 0; // so many checks still find a key held
    bool heldForever = false;

    void runStarted() override {}
    void copy(const QString &text) override {
        clipboard = text;
        log.append(QStringLiteral("copy ") + text);
    }
    void runStopped() override {}
    bool readyToPaste(const QString &text, PasteKeys keys) override {
        clipboard = text;
        if (keys == PasteKeys::ShiftInsert) {
            selection = text;
        }
        return true;
    }
    void pasted() override { log.append(QStringLiteral("pasted")); }

    void setWindow(QWindow *) override {}
    void rememberFocus() override {}
    void returnFocus() override { focus = focusAfterReturn; }
    void bringForward() override {
        log.append(QStringLiteral("forward"));
        focus = 0;
    }

    QString unavailableReason() const override { return reason; }
    quintptr focusedWindow() override { return focus; }
    bool keysHeld() override {
        if (heldForever || heldChecks > 0) {
            --heldChecks;
            return true;
        }
        return false;
    }
    bool sendPaste(PasteKeys keys) override {
        log.append(keys == PasteKeys::CtrlV ? QStringLiteral("Ctrl+V") : QStringLiteral("Shift+Insert"));
        fields.append(keys == PasteKeys::CtrlV ? clipboard : selection);
        return true;
    }
    bool typeText(const QString &text, int keyDelayMs) override {
        log.append(QStringLiteral("type %1 (%2 ms)").arg(text).arg(keyDelayMs));
        fields.append(text);
        return true;
    }
    bool pressKey(KeyAfter key) override {
        if (key != KeyAfter::None) {
            log.append(key == KeyAfter::Tab ? QStringLiteral("Tab") : QStringLiteral("Enter"));
        }
        return true;
    }
};

AutoPasteOptions options(AutoPasteOptions::Mode mode, KeyAfter after = KeyAfter::None,
                         PasteKeys keys = PasteKeys::CtrlV) {
    AutoPasteOptions chosen;
    chosen.mode = mode;
    chosen.keyAfter = after;
    chosen.pasteKeys = keys;
    chosen.keyDelayMs = 3;
    return chosen;
}

struct PasteRun {
    TTaskFile task;
    Desktop desktop;
    RunController controller;
    qint64 now = 100000;
    QStringList failures;

    explicit PasteRun(const AutoPasteOptions &chosen, std::vector<TStep> steps = Steps())
        : task(makeTask(std::move(steps))), controller(task, desktop, desktop) {
        controller.setClock([this] { return now; });
        controller.setAutoPaste(&desktop, chosen);
        QObject::connect(&controller, &RunController::autoPasteFailed,
                         [this](const QString &message) { failures.append(message); });
        controller.setRunPageShown(true);
        controller.prepare();
    }

    // Copy, display, input, a copy with a line break, the last copy step.
    static std::vector<TStep> Steps() {
        return {makeStep(stCopy, "Имя", 0, "Анна"), makeStep(stDisplay, "Смотрите", 0, "текст"),
                makeStep(stInput, "Город", 0, "", "%ГОРОД%"), makeStep(stCopy, "Адрес", 0, "%ГОРОД%\nул. 1"),
                makeStep(stCopy, "Последний", 0, "конец")};
    }

    static TTaskFile makeTask(std::vector<TStep> steps = Steps()) {
        TTaskFile file;
        file.Steps = std::move(steps);
        return file;
    }

    void key() {
        now += 1000;
        controller.hotkeyPressed(HotkeyAction::NextStep);
    }

    // One of the person's actions, by the name the tables give it.
    void act(const QString &action) {
        if (action == QLatin1String("key")) {
            key();
        } else if (!runAction(controller, action)) {
            QFAIL(qPrintable(QStringLiteral("unknown action ") + action));
        }
    }

    QStringList take() { return std::exchange(desktop.log, {}); }
};

} // namespace

Q_DECLARE_METATYPE(AutoPasteOptions)
Q_DECLARE_METATYPE(AutoPasteOptions::Mode)

class TstAutoPaste : public QObject {
    Q_OBJECT

private slots:
    // The text goes in only after the keys were let go, then the key after; the clipboard of before may come
    // back only after a paste.
    void orderOfOperations_data() {
        QTest::addColumn<AutoPasteOptions>("chosen");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("paste, nothing after")
            << options(AutoPasteOptions::Mode::Paste)
            << QStringList{QStringLiteral("copy Анна"), QStringLiteral("Ctrl+V"), QStringLiteral("pasted")};
        QTest::newRow("paste with Shift+Insert, Tab after")
            << options(AutoPasteOptions::Mode::Paste, KeyAfter::Tab, PasteKeys::ShiftInsert)
            << QStringList{QStringLiteral("copy Анна"), QStringLiteral("Shift+Insert"), QStringLiteral("pasted"),
                           QStringLiteral("Tab")};
        QTest::newRow("type, Enter after")
            << options(AutoPasteOptions::Mode::Type, KeyAfter::Enter)
            << QStringList{QStringLiteral("copy Анна"), QStringLiteral("type Анна (3 ms)"), QStringLiteral("Enter")};
    }

    void orderOfOperations() {
        QFETCH(AutoPasteOptions, chosen);
        QFETCH(QStringList, expected);
        PasteRun run(chosen);
        run.desktop.heldChecks = 3;
        run.key();
        // Nothing is sent while the key's modifiers are down.
        QCOMPARE(run.desktop.log, QStringList{QStringLiteral("copy Анна")});
        QTRY_COMPARE(run.desktop.log, expected);
        QCOMPARE(run.desktop.heldChecks, 0);
        QCOMPARE(run.failures, QStringList());
    }

    // One key press, one field: a copy step that showed some other way than by the key (after a value typed
    // in Trellon and confirmed with Ctrl+Enter, "Далее", a double-click, the timer, Start) is pasted by the next
    // press, which does not move on. Per action: what the other program's fields received.
    void oneKeyOneField_data() {
        QTest::addColumn<AutoPasteOptions>("chosen");
        QTest::addColumn<QString>("actions");
        QTest::addColumn<QStringList>("received");
        QTest::addColumn<int>("step");
        const AutoPasteOptions paste = options(AutoPasteOptions::Mode::Paste);
        const QStringList afterValue = {{}, {}, QStringLiteral("Сидоров"), QStringLiteral("Иван")};
        QTest::newRow("value confirmed, pasted") << paste << "key ok:Сидоров key key" << afterValue << 2;
        QTest::newRow("value confirmed, typed")
            << options(AutoPasteOptions::Mode::Type) << "key ok:Сидоров key key" << afterValue << 2;
        // Without the step on the PRIMARY selection a terminal would get what was highlighted before.
        QTest::newRow("value confirmed, Shift+Insert")
            << options(AutoPasteOptions::Mode::Paste, KeyAfter::None, PasteKeys::ShiftInsert)
            << "key ok:Сидоров key key" << afterValue << 2;
        QTest::newRow("value confirmed with the mouse run")
            << paste << "start ok:Сидоров key" << QStringList{{}, {}, QStringLiteral("Сидоров")} << 1;
        QTest::newRow("\"Далее\"") << paste << "key ok:Сидоров next key"
                                   << QStringList{{}, {}, {}, QStringLiteral("Иван")} << 2;
        QTest::newRow("double-click") << paste << "key ok:Сидоров dbl4 key"
                                      << QStringList{{}, {}, {}, QStringLiteral("Ленина")} << 4;
        QTest::newRow("timer") << paste << "key ok:Сидоров key key key timer key"
                               << QStringList{{},
                                              {},
                                              QStringLiteral("Сидоров"),
                                              QStringLiteral("Иван"),
                                              QStringLiteral("Тверь"),
                                              {},
                                              QStringLiteral("Ленина")}
                               << 4;
        // The run ended with the last step; its text still goes in before a new run begins.
        QTest::newRow("the last step, then a new run")
            << paste << "key ok:Сидоров dbl5 key key" << QStringList{{}, {}, {}, QStringLiteral("конец"), {}} << 0;
        // A stopped run pastes nothing more: the key starts a new one.
        QTest::newRow("stopped") << paste << "key ok:Сидоров start key" << QStringList{{}, {}, {}, {}} << 0;
    }

    void oneKeyOneField() {
        QFETCH(AutoPasteOptions, chosen);
        QFETCH(QString, actions);
        QFETCH(QStringList, received);
        QFETCH(int, step);
        PasteRun run(chosen, {makeStep(stInput, "Фамилия", 0, "", "%ФАМИЛИЯ%"),
                              makeStep(stCopy, "Поле Фамилия", 0, "%ФАМИЛИЯ%"), makeStep(stCopy, "Поле Имя", 0, "Иван"),
                              makeStep(stCopy, "Поле Город", 2, "Тверь"), makeStep(stCopy, "Поле Улица", 0, "Ленина"),
                              makeStep(stCopy, "Последний", 0, "конец")});
        QStringList got;
        for (const QString &action : actions.split(QLatin1Char(' '))) {
            const qsizetype before = run.desktop.fields.size();
            run.act(action);
            got.append(run.desktop.fields.mid(before).join(QLatin1Char('|')));
        }
        QCOMPARE(got, received);
        QCOMPARE(run.controller.CurrentStep, step);
        QCOMPARE(run.failures, QStringList());
    }

    // A display step only moves on, an input step asks in Trellon as before; the variable's value then goes
    // in with the copy step shown after it, its line break as typed text, at the next press.
    void onlyCopyStepsAreSent() {
        PasteRun run(options(AutoPasteOptions::Mode::Type));
        run.key();
        QTRY_COMPARE(run.desktop.log, (QStringList{QStringLiteral("copy Анна"), QStringLiteral("type Анна (3 ms)")}));
        run.take();
        run.key();
        QTest::qWait(3 * RunController::PastePollMs);
        QCOMPARE(run.take(), QStringList());
        QCOMPARE(run.controller.CurrentStep, 1);
        run.key();
        QCOMPARE(run.take(), QStringList{QStringLiteral("forward")});
        QVERIFY(run.controller.awaitingInput());
        run.controller.confirmInput(QStringLiteral("Тверь"));
        QCOMPARE(run.take(), QStringList{QStringLiteral("copy Тверь\nул. 1")});
        run.key();
        QCOMPARE(run.take(), QStringList{QStringLiteral("type Тверь\nул. 1 (3 ms)")});
        QCOMPARE(run.controller.CurrentStep, 3);
        run.key();
        QTRY_COMPARE(run.desktop.log, (QStringList{QStringLiteral("forward"), QStringLiteral("copy конец"),
                                                   QStringLiteral("type конец (3 ms)")}));
        QCOMPARE(run.failures, QStringList());
    }

    // "Далее" is clicked in Trellon: the focus is there, and nothing is sent.
    void theNextButtonNeverPastes() {
        PasteRun run(options(AutoPasteOptions::Mode::Paste));
        run.controller.startStop();
        run.controller.next();
        run.controller.next();
        QTest::qWait(3 * RunController::PastePollMs);
        QCOMPARE(run.take(), QStringList{QStringLiteral("copy Анна")});
        QVERIFY(run.controller.awaitingInput());
    }

    // The window the key was pressed in lost the focus before the keys were let go: nothing is sent, the
    // person is told, and the step stays the current one: the next press in that window pastes it.
    void focusMovedMeanwhile() {
        PasteRun run(options(AutoPasteOptions::Mode::Paste, KeyAfter::Tab));
        run.desktop.heldChecks = 2;
        run.key();
        run.desktop.focus = OtherWindow;
        QTRY_COMPARE(run.failures.size(), 1);
        QVERIFY(run.failures.front().contains(QStringLiteral("фокус перешёл в другое окно")));
        QCOMPARE(run.take(), QStringList{QStringLiteral("copy Анна")});
        QCOMPARE(run.controller.CurrentStep, 0);
        QVERIFY(run.controller.Running);

        run.desktop.focus = Target;
        run.key();
        QTRY_COMPARE(run.desktop.fields, QStringList{QStringLiteral("Анна")});
        QCOMPARE(run.controller.CurrentStep, 0);
    }

    // A key pressed while Trellon itself has the focus has no window to paste into.
    void keyPressedInTrellon() {
        PasteRun run(options(AutoPasteOptions::Mode::Type));
        run.desktop.focus = 0;
        run.key();
        QCOMPARE(run.failures.size(), 1);
        QTest::qWait(3 * RunController::PastePollMs);
        QCOMPARE(run.take(), QStringList{QStringLiteral("copy Анна")});
    }

    // Keys never let go: after the bound the paste is given up with a word, and the held modifiers are left
    // alone. Further key presses are ignored while the wait lasts; afterwards the key works again, and its
    // first press puts in the text that never went in.
    void keysNeverReleased() {
        PasteRun run(options(AutoPasteOptions::Mode::Paste));
        run.desktop.heldForever = true;
        run.key();
        QTest::qWait(3 * RunController::PastePollMs);
        run.now += 100;
        run.controller.hotkeyPressed(HotkeyAction::NextStep);
        QCOMPARE(run.controller.CurrentStep, 0);
        QVERIFY(run.failures.isEmpty());
        run.now += RunController::KeysReleaseWaitMs;
        QTRY_COMPARE(run.failures.size(), 1);
        QVERIFY(run.failures.front().contains(QStringLiteral("не были отпущены за 3 с")));
        QCOMPARE(run.take(), QStringList{QStringLiteral("copy Анна")});

        run.desktop.heldForever = false;
        run.key();
        QCOMPARE(run.desktop.fields, QStringList{QStringLiteral("Анна")});
        QCOMPARE(run.controller.CurrentStep, 0);
        run.key();
        QCOMPARE(run.controller.CurrentStep, 1);
    }

    // Without keys to send, or with auto-paste off, the key only runs the step.
    void nothingSentWhenOffOrUnavailable_data() {
        QTest::addColumn<AutoPasteOptions::Mode>("mode");
        QTest::addColumn<QString>("reason");
        QTest::newRow("off") << AutoPasteOptions::Mode::Off << QString();
        QTest::newRow("unavailable") << AutoPasteOptions::Mode::Paste << QStringLiteral("Нельзя здесь.");
    }

    void nothingSentWhenOffOrUnavailable() {
        QFETCH(AutoPasteOptions::Mode, mode);
        QFETCH(QString, reason);
        TTaskFile task = PasteRun::makeTask();
        Desktop desktop;
        desktop.reason = reason;
        RunController controller(task, desktop, desktop);
        controller.setAutoPaste(&desktop, options(mode));
        controller.setRunPageShown(true);
        controller.prepare();
        controller.hotkeyPressed(HotkeyAction::NextStep);
        QTest::qWait(3 * RunController::PastePollMs);
        QCOMPARE(desktop.log, QStringList{QStringLiteral("copy Анна")});
    }
};

QTEST_GUILESS_MAIN(TstAutoPaste)
#include "tst_autopaste.moc"
