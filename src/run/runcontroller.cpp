#include "runcontroller.h"

#include "core/substitution.h"

#include <QElapsedTimer>
#include <algorithm>
#include <climits>
#include <utility>

namespace {

// A step's delay as a timer interval. A negative delay moves on at once; one beyond the timer's range
// waits as long as the timer can.
int delayInterval(std::int32_t delay) {
    const qint64 ms = static_cast<qint64>(delay) * 1000;
    return static_cast<int>(std::clamp<qint64>(ms, 0, INT_MAX));
}

RunController::Clock monotonicClock() {
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    return [started] { return started->elapsed(); };
}

} // namespace

QString shownStepText(const std::string &text) {
    QString shown = QString::fromStdString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (QChar &ch : shown) {
        if (ch == QLatin1Char('\r') || ch == QChar::ParagraphSeparator) {
            ch = QLatin1Char('\n');
        }
    }
    return shown;
}

RunController::RunController(const TTaskFile &task, RunClipboard &clipboard, WindowActivation &activation,
                             QObject *parent)
    : QObject(parent), task(task), clipboard(clipboard), activation(activation), timer(new QTimer(this)),
      clock(monotonicClock()), pasteTimer(new QTimer(this)), keyAfterTimer(new QTimer(this)) {
    timer->setObjectName(QStringLiteral("Delay_Timer"));
    timer->setSingleShot(true);
    // A coarse timer may fire 5 % early or late: a ten-second step would move on after nine and a half.
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, &RunController::OnTimer);
    pasteTimer->setInterval(PastePollMs);
    connect(pasteTimer, &QTimer::timeout, this, &RunController::pasteWhenReady);
    keyAfterTimer->setSingleShot(true);
    connect(keyAfterTimer, &QTimer::timeout, this, &RunController::pressKeyAfterPaste);
}

void RunController::setAutoPaste(KeyInjector *keys, const AutoPasteOptions &options) {
    cancelPaste();
    this->keys = keys && keys->unavailableReason().isEmpty() ? keys : nullptr;
    pasteOptions = options;
}

std::int32_t RunController::lastIndex() const {
    return static_cast<std::int32_t>(task.Steps.size()) - 1;
}

std::int32_t RunController::FindVariable(const std::string &variableName) {
    return ::FindVariable(Variables, variableName);
}

std::string RunController::GetStepText(std::int32_t stepIndex) const {
    return ::GetStepText(task.Steps, Variables, stepIndex);
}

void RunController::setRunning(bool running) {
    // Every way into a run counts, resuming a stopped one too: the clipboard of before it is what a stop
    // puts back.
    if (running && !Running) {
        clipboard.runStarted();
    }
    Running = running;
}

void RunController::prepare() {
    timer->stop();
    cancelPaste();
    canStart = !task.Steps.empty();
    nextOn = false;
    inputShown = false;
    resumeAtInput = false;
    unpasted = false;
    rowOn = false;
    stepRecorded = true;
    note = DelayNote::None;
    Running = false;
    emit prepared();
    emit stateChanged();
}

bool RunController::filledByRow(std::int32_t stepIndex) const {
    const TStep &step = task.Steps[static_cast<std::size_t>(stepIndex)];
    return batch != nullptr && step.StepType == stInput && batch->fills(step.VariableName);
}

void RunController::ExecuteStep(std::int32_t stepIndex) {
    timer->stop();
    // A step run some other way (the timer, "Далее", a jump) drops a paste still waiting for its keys.
    cancelPaste();
    resumeAtInput = false;
    unpasted = false;
    // The row gives these values: their steps are finished as soon as they are reached.
    while (stepIndex < lastIndex() && filledByRow(stepIndex)) {
        if (!batch->stepFinished(stepIndex)) {
            haltRun();
            return;
        }
        ++stepIndex;
    }
    const TStep &step = task.Steps[static_cast<std::size_t>(stepIndex)];
    const bool last = stepIndex == lastIndex();
    // In a hands-free run the person is in another program: a value to type and the last step's message
    // bring Trellon forward, and the focus goes back once they are done.
    if (keyDriven && (last || step.StepType == stInput)) {
        takeFocus();
    }
    if (last) {
        nextOn = false;
        emit stateChanged();
        // Announced before the step is shown: the person has closed the message when the content appears.
        emit lastStepReached();
        if (!Running) {
            // A stopped run resumed at its last step begins and ends here; a copy still counts as the run's.
            clipboard.runStarted();
        }
        setRunning(false);
    } else {
        nextOn = true;
        setRunning(true);
    }
    CurrentStep = stepIndex;
    stepRecorded = false;
    emit currentStepChanged(stepIndex);

    bool timed = false;
    if (step.StepType == stCopy || step.StepType == stDisplay) {
        const QString text = shownStepText(GetStepText(stepIndex));
        timed = step.Delay != 0 && (!last || (batch != nullptr && batch->rowFollows()));
        note = step.Delay == 0 ? DelayNote::WaitForNext : timed ? DelayNote::Countdown : DelayNote::None;
        noteSeconds = step.Delay;
        emit stepShown(stepIndex, text);
        if (step.StepType == stCopy) {
            clipboard.copy(text);
            unpasted = autoPasteOn();
        }
    } else if (step.StepType == stInput && !filledByRow(stepIndex)) {
        inputShown = true;
        emit inputWanted(stepIndex);
    }
    // A row is done once its last step is on screen: a copy that the key is to paste once it is pasted, a value
    // to type once it is confirmed.
    if (last && !unpasted && !inputShown && !finishStep()) {
        timed = false;
    }
    if (timed) {
        timer->start(delayInterval(step.Delay));
    }
    emit stateChanged();
    if (!inputShown) {
        giveFocusBack();
    }
}

void RunController::takeFocus() {
    if (!focusTaken) {
        activation.rememberFocus();
        activation.bringForward();
        focusTaken = true;
    }
}

void RunController::tellPerson(const std::function<void()> &show) {
    // Inside a step that took the focus already, that step gives it back.
    const bool take = keyDriven && !focusTaken;
    if (take) {
        takeFocus();
    }
    show();
    if (take) {
        giveFocusBack();
    }
}

void RunController::giveFocusBack() {
    if (focusTaken) {
        focusTaken = false;
        activation.returnFocus();
    }
}

void RunController::goOn() {
    if (resumeAtInput) {
        ExecuteStep(CurrentStep);
    } else {
        advance();
    }
}

void RunController::advance() {
    if (!finishStep()) {
        haltRun();
        return;
    }
    // A row taken up again goes back to its first value to ask for, as typed values are not kept: the steps
    // after it that the row did before are passed over, so that no field is filled twice. Its input steps
    // ask again, for the texts after them.
    std::int32_t next = CurrentStep + 1;
    while (next < lastIndex() && batch != nullptr && rowOn && batch->doneBefore(next) &&
           task.Steps[static_cast<std::size_t>(next)].StepType != stInput) {
        ++next;
    }
    ExecuteStep(next);
}

bool RunController::finishStep() {
    if (batch == nullptr || !rowOn || stepRecorded) {
        return true;
    }
    const bool last = CurrentStep == lastIndex();
    // The batch's last row ends the batch here, and the batch lets go of this run.
    if (!batch->stepFinished(CurrentStep)) {
        return false;
    }
    stepRecorded = true;
    rowOn = rowOn && !last;
    return true;
}

bool RunController::rowComplete() const {
    if (!rowOn || stepRecorded || inputShown || CurrentStep != lastIndex()) {
        return false;
    }
    return task.Steps[static_cast<std::size_t>(CurrentStep)].StepType != stInput || filledByRow(CurrentStep);
}

bool RunController::takeRow(std::int32_t &first) {
    // The batch may end here, with its last row.
    if (rowComplete() && !finishStep()) {
        haltRun();
        return false;
    }
    std::vector<TVariable> values;
    if (batch == nullptr || !batch->beginRow(first, values)) {
        haltRun();
        return false;
    }
    Variables = std::move(values);
    rowOn = true;
    stepRecorded = true;
    first = std::clamp(first, 0, lastIndex());
    return true;
}

void RunController::start() {
    std::int32_t first = 0;
    if (batch == nullptr) {
        Variables.clear();
    } else if (!takeRow(first)) {
        return;
    }
    setRunning(true);
    ExecuteStep(first);
}

void RunController::setRows(RunRows *rows) {
    batch = rows;
    rowOn = false;
    stepRecorded = true;
    // What a run before the batch showed is not taken into a row: neither "Далее" from its stop nor the key's
    // paste of its step. (During a run, a stop comes first.)
    if (!Running) {
        unpasted = false;
        if (rows != nullptr && nextOn) {
            nextOn = false;
            emit stateChanged();
        }
    }
}

void RunController::restartRow() {
    keyDriven = false;
    if (inputShown) {
        inputShown = false;
        emit inputClosed();
    }
    if (canStart) {
        start();
    }
}

void RunController::haltRun() {
    if (Running) {
        stop();
    } else {
        emit stateChanged();
    }
}

void RunController::stop() {
    timer->stop();
    cancelPaste();
    unpasted = false;
    setRunning(false);
    // A countdown that will not happen is not announced.
    if (note == DelayNote::Countdown) {
        note = DelayNote::None;
    }
    clipboard.runStopped();
    emit stateChanged();
}

void RunController::startStop() {
    keyDriven = false;
    if (!Running) {
        if (canStart) {
            start();
        }
    } else {
        stop();
    }
}

void RunController::next() {
    keyDriven = false;
    if (nextOn) {
        goOn();
    }
}

void RunController::OnTimer() {
    if (CurrentStep == lastIndex()) {
        start(); // the batch's next row
    } else {
        advance();
    }
}

void RunController::jumpTo(std::int32_t index) {
    if (index < 0 || index > lastIndex() || inputShown) {
        return;
    }
    keyDriven = false;
    // A run begun here in a batch takes its values from the row as well.
    if (batch != nullptr && (!rowOn || rowComplete())) {
        std::int32_t first = 0;
        if (!takeRow(first)) {
            return;
        }
    }
    if (!Running) {
        setRunning(true);
        note = DelayNote::None;
        nextOn = false;
        emit contentCleared();
    }
    ExecuteStep(index);
}

void RunController::confirmInput(const QString &value) {
    if (!inputShown) {
        return;
    }
    inputShown = false;
    emit inputClosed();
    const std::int32_t i = FindVariable(task.Steps[static_cast<std::size_t>(CurrentStep)].VariableName);
    Variables[static_cast<std::size_t>(i)].Value = value.toStdString();
    if (CurrentStep < lastIndex()) {
        advance();
    } else {
        // The row's last value: the row is done.
        finishStep();
        emit stateChanged();
    }
    if (!inputShown) {
        giveFocusBack();
    }
}

void RunController::cancelInput() {
    if (!inputShown) {
        return;
    }
    inputShown = false;
    emit inputClosed();
    if (Running) {
        stop();
        resumeAtInput = true;
    } else {
        emit stateChanged();
    }
    giveFocusBack();
}

void RunController::setRunPageShown(bool shown) {
    runPageShown = shown;
}

void RunController::hotkeyPressed(HotkeyAction action) {
    switch (action) {
    case HotkeyAction::NextStep:
        nextStepKey();
        break;
    case HotkeyAction::Stop:
        // As the Start/Stop button, and the input page's way out: only on the run page, only during a run.
        if (!runPageShown) {
            break;
        }
        if (inputShown) {
            cancelInput();
        } else if (Running) {
            stop();
        }
        break;
    case HotkeyAction::ShowWindow:
        activation.bringForward();
        break;
    }
}

void RunController::nextStepKey() {
    const qint64 now = clock();
    const bool burst = keyPressedBefore && now - lastKeyAt < BurstGapMs;
    keyPressedBefore = true;
    lastKeyAt = now;
    // The step of a paste still under way is not left before its text went in.
    if (!runPageShown || pasteTimer->isActive() || keyAfterTimer->isActive()) {
        return;
    }
    if (inputShown) {
        // The value can only be typed here.
        activation.bringForward();
        emit inputFocusWanted();
        return;
    }
    const bool pasting = autoPasteOn();
    if (pasting && unpasted) {
        // One key press, one field: the copy step on screen was not pasted yet, so this press pastes it and
        // does not move on past it.
        keyDriven = true;
        endedByKey = !Running;
        pasteStep(keys->focusedWindow());
        return;
    }
    // During a run the key is "Далее"; with no run it is "Старт", but not from the burst of presses that
    // has just ended a run: a key held or pressed once too often must not overwrite the clipboard with
    // the first step of a new run.
    const bool moveOn = Running && nextOn;
    if (!moveOn && (Running || !canStart || (burst && endedByKey))) {
        return;
    }
    keyDriven = true;
    // The window to paste into is the one the person was in when they pressed the key: the step may bring
    // Trellon forward before the paste.
    const quintptr target = pasting ? keys->focusedWindow() : 0;
    if (moveOn) {
        goOn();
    } else {
        start();
    }
    endedByKey = !Running && !inputShown;
    if (pasting) {
        pasteStep(target);
    }
}

bool RunController::autoPasteOn() const {
    return keys != nullptr && pasteOptions.mode != AutoPasteOptions::Mode::Off;
}

void RunController::pasteStep(quintptr target) {
    // A display step only moves on; an input step asks in Trellon as without auto-paste.
    if (inputShown || task.Steps[static_cast<std::size_t>(CurrentStep)].StepType != stCopy) {
        return;
    }
    if (target == 0) {
        emit autoPasteFailed(QStringLiteral(
            "Текст не вставлен: при нажатии клавиши фокус был не в другой программе. Он в буфере обмена."));
        return;
    }
    pasteText = shownStepText(GetStepText(CurrentStep));
    pasteTarget = target;
    pasteSince = clock();
    pasteTimer->start();
    pasteWhenReady();
}

// Keys sent while the person still holds the global key's modifiers would become other keys (Ctrl+Alt+V
// instead of Ctrl+V), and under X11 the held key keeps the keyboard grabbed for Trellon: so the paste waits
// until they are let go. Modifiers the person holds are never released or pressed for them.
void RunController::pasteWhenReady() {
    const bool late = clock() - pasteSince >= KeysReleaseWaitMs;
    if (keys->keysHeld()) {
        if (late) {
            cancelPaste();
            emit autoPasteFailed(
                QStringLiteral("Текст не вставлен: клавиши не были отпущены за %1 с. Он в буфере обмена.")
                    .arg(KeysReleaseWaitMs / 1000));
        }
        return;
    }
    const quintptr focused = keys->focusedWindow();
    if (focused != pasteTarget) {
        // Trellon itself may still hold the focus it took for the last step's message, or the window manager
        // may hold it a moment on a window of its own while it gives it back to the same window: that one is
        // waited for. Any other window gets nothing.
        if (focused == 0 && !late) {
            return;
        }
        cancelPaste();
        emit autoPasteFailed(QStringLiteral(
            "Текст не вставлен: фокус перешёл в другое окно. Шаг остался текущим, текст в буфере обмена."));
        return;
    }
    const QString text = std::exchange(pasteText, {});
    const quintptr target = pasteTarget;
    cancelPaste();
    const char *const notAllSent = "Не все клавиши удалось передать другой программе: проверьте вставленный текст.";
    if (pasteOptions.mode == AutoPasteOptions::Mode::Type) {
        // Keys that could not all be sent may still have put part of the text in: it is not typed twice.
        unpasted = false;
        if (!keys->typeText(text, pasteOptions.keyDelayMs) || !keys->pressKey(pasteOptions.keyAfter)) {
            emit autoPasteFailed(QString::fromUtf8(notAllSent));
        }
        pasteFinished();
        return;
    }
    // Only the step's text may be where the paste keys take their text from.
    if (!clipboard.readyToPaste(text, pasteOptions.pasteKeys)) {
        emit autoPasteFailed(
            QStringLiteral("Текст не вставлен: %1 вставил бы другой текст. Текст шага в буфере обмена.")
                .arg(pasteOptions.pasteKeys == PasteKeys::ShiftInsert ? QStringLiteral("Shift+Insert")
                                                                      : QStringLiteral("Ctrl+V")));
        return;
    }
    const bool sent = keys->sendPaste(pasteOptions.pasteKeys);
    unpasted = false;
    clipboard.pasted();
    if (!sent) {
        emit autoPasteFailed(QString::fromUtf8(notAllSent));
        pasteFinished();
    } else if (pasteOptions.keyAfter != KeyAfter::None) {
        // A program asks Trellon for the text only when it handles the paste keystroke, and some handle the
        // keys that come while they wait for it first (Tk): the key after waits until the text is over.
        afterPasteTarget = target;
        keyAfterTimer->start(KeyAfterPasteMs);
    } else {
        pasteFinished();
    }
}

void RunController::pressKeyAfterPaste() {
    if (keys->focusedWindow() != afterPasteTarget) {
        emit autoPasteFailed(QStringLiteral("Текст вставлен, но фокус перешёл в другое окно: клавиша после "
                                            "вставки не нажата."));
    } else if (!keys->pressKey(pasteOptions.keyAfter)) {
        emit autoPasteFailed(QStringLiteral("Клавишу после вставки не удалось передать другой программе."));
    }
    pasteFinished();
}

void RunController::pasteFinished() {
    if (!finishStep()) {
        haltRun();
    }
}

void RunController::cancelPaste() {
    pasteTimer->stop();
    keyAfterTimer->stop();
    pasteText.clear();
    pasteTarget = 0;
}
