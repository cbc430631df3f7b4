#pragma once

// The run of a scenario, in one place: the run's state (RunState; its transitions are the table in
// runstate.h, carried out here), the step timer, and what the global keys do to a run. The window only renders what
// this object signals, and forwards the person's clicks and keys here; the desktop (clipboard, focus) is reached
// through the interfaces it is given. Qt Core only, so the whole run is tested without a display.

#include "core/taskfile.h"
#include "run/autopaster.h"
#include "run/ports.h"
#include "run/runstate.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class RunClipboard;
class WindowActivation;

// The text a step shows and a copy step puts on the clipboard: its line breaks as the run page's text field
// gives them back, every other character kept. CR LF, a lone CR and U+2029 become LF.
QString shownStepText(const std::string &text);

// A batch over the rows of a table, as the run sees it (BatchRun is the one there is).
class RunRows {
public:
    virtual ~RunRows() = default;
    // A run begins: the step it begins at and the values the row gives; false when no row is left.
    virtual bool beginRow(std::int32_t &step, std::vector<TVariable> &variables) = 0;
    // Whether the row gives the variable's value: its input step then does not ask.
    virtual bool fills(const std::string &variableName) const = 0;
    // Whether another row follows the current one: a delay on the last step then leads on to it.
    virtual bool rowFollows() const = 0;
    // Whether the row did the step before it was taken up again (the journal has it as finished).
    virtual bool doneBefore(std::int32_t index) const = 0;
    // The step is finished: the run moved on from it, or the key pasted its text. Called once per showing,
    // before the next step shows; the last step's call ends the row. False when that could not be kept: the
    // run then stops where it is.
    virtual bool stepFinished(std::int32_t index) = 0;
};

class RunController : public QObject {
    Q_OBJECT

public:
    // What the delay label says about the step shown.
    enum class DelayNote {
        None,        // nothing (no step shown, or the countdown was cancelled)
        Countdown,   // the next step starts by itself after delaySeconds()
        WaitForNext, // the person moves on with "Далее"
    };

    using Clock = AutoPaster::Clock;

    RunController(const TTaskFile &task, RunClipboard &clipboard, WindowActivation &activation,
                  QObject *parent = nullptr);

    // The run's variables, the step executed most recently, and whether a run is in progress: read here, changed
    // only by the controller.
    const std::vector<TVariable> &Variables = variables;
    const std::int32_t &CurrentStep = currentStep;
    const bool &Running = running;

    RunState state() const { return runState; }
    bool startEnabled() const { return canStart; }
    bool nextEnabled() const;
    bool awaitingInput() const { return runState == RunState::Input; }
    DelayNote delayNote() const { return note; }
    std::int32_t delaySeconds() const { return noteSeconds; }
    // The step timer (object name "Delay_Timer").
    const QTimer &delayTimer() const { return *timer; }

    void setClock(Clock clock);
    // Auto-paste: what the global "next step" key does with a copy step's text, and the keys it is sent
    // with (null, or one that names a reason: none are sent).
    void setAutoPaste(KeyInjector *keys, const AutoPasteOptions &options);
    static constexpr qint64 KeysReleaseWaitMs = AutoPaster::KeysReleaseWaitMs;
    static constexpr int PastePollMs = AutoPaster::PollMs;
    static constexpr int KeyAfterPasteMs = AutoPaster::KeyAfterPasteMs;

    // Ready for the steps now in the scenario: no run, nothing shown.
    void prepare();
    // The Start/Stop button: a new run at the first step, or the run stopped.
    void startStop();
    // The run stops where it is, if it is in progress, and the input page closes with nothing stored: the
    // global Stop key, and a batch that ends.
    void stop();
    // "Далее": the step after the current one.
    void next();
    // A step chosen in the list: a jump during a run, or a run begun at that step.
    void jumpTo(std::int32_t index);
    // The input page's OK: the value is stored under the step's variable and the run goes on.
    void confirmInput(const QString &value);
    // The input page's way out (Esc, F5, the Stop key): back to the run page, stopped, nothing stored.
    void cancelInput();

    // Runs go over the rows of a table from now on; null ends that. The rows are not owned.
    void setRows(RunRows *rows);
    RunRows *rows() const { return batch; }
    // The batch goes on to another row: any run ends and a run begins where that row goes on. A complete row
    // (rowComplete) is recorded done first.
    void restartRow();
    // The row's last step is on screen with nothing left to type in it: the row is complete, though not yet
    // recorded done (a copy step still waiting for the key to paste it).
    bool rowComplete() const;

    // A message about the run, put up by `show`, which returns once the person has closed it. In a run the
    // global key drives, Trellon comes forward for it and gives the focus back to the other program after.
    void tellPerson(const std::function<void()> &show);

    // Whether the run page (or the input page) is what the window shows; the global keys act only then.
    void setRunPageShown(bool shown);
    // A global key. The window does not pass keys on while a modal dialog waits for the person.
    void hotkeyPressed(HotkeyAction action);

    // The substitution helpers, on this run's variables.
    std::int32_t FindVariable(const std::string &variableName);
    std::string GetStepText(std::int32_t stepIndex) const;

signals:
    // prepare() happened: the page shows the prompt (or that the scenario is empty) and no step.
    void prepared();
    // A run begins from idle at a chosen step: title, text and delay label are emptied first.
    void contentCleared();
    // The last step is about to run and the person is to be told: the message is shown now, before the step
    // (a modal message returns when the person has closed it). In a batch only the last row's last step is
    // the end, so only that one is announced.
    void lastStepReached();
    // A copy or display step shows with this text; a copy step's text goes to the clipboard next.
    void stepShown(std::int32_t index, const QString &text);
    // An input step asks for its value; inputFocusWanted asks again for the focus in the value field.
    void inputWanted(std::int32_t index);
    void inputFocusWanted();
    // The input page gives way to the run page.
    void inputClosed();
    // Auto-paste put nothing (or not everything) into the other program; the sentence says why.
    void autoPasteFailed(const QString &message);
    // The current step changed (the list's selection follows it).
    void currentStepChanged(std::int32_t index);
    // Running, the buttons' states or the delay note changed.
    void stateChanged();

private:
    // Looks the event up in the transition table (runstate.h) and carries out its action; `index` is the step
    // a jump goes to, `value` the value confirmed.
    void act(RunEvent event, std::int32_t index = 0, const QString &value = {});
    void setState(RunState state);
    // A run is in progress from now on: the clipboard of before it is what a stop puts back.
    void enterRun();
    void begin();
    void halt();
    // The batch could not go on: the run stops where it is, if it is in progress.
    void cannotGoOn();
    void goOn();
    void jump(std::int32_t index, bool fromIdle);
    void confirm(const QString &value);
    void cancel();
    void finish();
    // The input page gives way to the run page; the run is still in progress unless that was its last step.
    void closeInputPage();

    void ExecuteStep(std::int32_t stepIndex);
    // Whether the person is told that the last step has come: not when another row of a batch follows.
    bool lastStepAnnounced() const;
    // In a batch every way into a run takes its values from a row: a complete row is recorded done, and the
    // row to go on with begins (first: the step it goes on at). False when no row is left or the journal
    // failed; the run then stays where it is.
    bool takeRow(std::int32_t &first);
    // The current step is finished, and the batch's journal hears of it once; the last step's record ends the
    // row. False when the record could not be written.
    bool finishStep();
    void nextStepKey();
    void OnTimer();
    // The current step is finished and the one after it runs.
    void advance();
    bool filledByRow(std::int32_t stepIndex) const;
    // Trellon comes forward for the person in a hands-free run, unless it did already; giveFocusBack() gives the
    // focus back to the program they work in.
    void takeFocus();
    void giveFocusBack();
    std::int32_t lastIndex() const;
    // Auto-paste of the current step, if it is a copy step, into the window that had the focus at the press.
    void pasteCurrentStep(quintptr target);
    // The step's text went in (and the key after it): the step is finished.
    void pasteFinished();

    const TTaskFile &task;
    RunClipboard &clipboard;
    WindowActivation &activation;
    QTimer *timer;
    Clock clock;
    AutoPaster *paster;

    // Read from outside through Variables, CurrentStep and Running. `running` follows the state (setState).
    std::vector<TVariable> variables;
    std::int32_t currentStep = 0;
    bool running = false;
    RunState runState = RunState::Ready;
    // The last step's message is up: the step is not shown yet, and "Далее" waits.
    bool announcing = false;
    bool canStart = false;
    DelayNote note = DelayNote::None;
    std::int32_t noteSeconds = 0;
    bool runPageShown = false;
    // The run is driven by the global key: an input step and the last step bring Trellon forward, and the
    // focus goes back to the other program afterwards.
    bool keyDriven = false;
    bool focusTaken = false;
    // A run stopped at its input step asks for that value again when it goes on.
    bool resumeAtInput = false;
    // Key presses closer together than this are one burst: a burst that ended the run does not start the
    // next one.
    static constexpr qint64 BurstGapMs = 400;
    qint64 lastKeyAt = 0;
    bool keyPressedBefore = false;
    bool endedByKey = false;

    RunRows *batch = nullptr;
    // A row of the batch has begun and is not over: the variables hold its values.
    bool rowOn = false;
    // The current step's finish is recorded (or there is nothing of a row to record).
    bool stepRecorded = true;
};
