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
      clock(monotonicClock()), paster(new AutoPaster(clipboard, clock, this)) {
    timer->setObjectName(QStringLiteral("Delay_Timer"));
    timer->setSingleShot(true);
    // A coarse timer may fire 5 % early or late: a ten-second step would move on after nine and a half.
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, &RunController::OnTimer);
    connect(paster, &AutoPaster::failed, this, &RunController::autoPasteFailed);
    connect(paster, &AutoPaster::finished, this, &RunController::pasteFinished);
}

void RunController::setClock(Clock clock) {
    paster->setClock(clock);
    this->clock = std::move(clock);
}

void RunController::setAutoPaste(KeyInjector *keys, const AutoPasteOptions &options) {
    paster->setKeys(keys, options);
}

std::int32_t RunController::lastIndex() const {
    return static_cast<std::int32_t>(task.Steps.size()) - 1;
}

std::int32_t RunController::FindVariable(const std::string &variableName) {
    return ::FindVariable(variables, variableName);
}

std::string RunController::GetStepText(std::int32_t stepIndex) const {
    return ::GetStepText(task.Steps, variables, stepIndex);
}

bool RunController::nextEnabled() const {
    return !announcing && nextAllowed(runState, currentStep == lastIndex());
}

// --- The transitions ----------------------------------------------------------------------------------

void RunController::act(RunEvent event, std::int32_t index, const QString &value) {
    const RunAction action = transition(runState, event);
    if (action == RunAction::None) {
        return;
    }
    // The person's own clicks take the run out of the global key's hands; the key takes it into them.
    if (event == RunEvent::StartStop || event == RunEvent::Next || event == RunEvent::Jump ||
        event == RunEvent::SkipRow) {
        keyDriven = false;
    } else if (event == RunEvent::Key && action != RunAction::FocusInput) {
        keyDriven = true;
    }
    switch (action) {
    case RunAction::None:
        break;
    case RunAction::Begin:
        begin();
        break;
    case RunAction::Halt:
        halt();
        break;
    case RunAction::GoOn:
        goOn();
        break;
    case RunAction::Jump:
    case RunAction::JumpFromIdle:
        jump(index, action == RunAction::JumpFromIdle);
        break;
    case RunAction::Confirm:
        confirm(value);
        break;
    case RunAction::Cancel:
        cancel();
        break;
    case RunAction::FocusInput:
        // The value can only be typed here.
        activation.bringForward();
        emit inputFocusWanted();
        break;
    case RunAction::Reset:
        timer->stop();
        paster->cancel();
        paster->forget();
        canStart = !task.Steps.empty();
        resumeAtInput = false;
        rowOn = false;
        stepRecorded = true;
        note = DelayNote::None;
        setState(RunState::Ready);
        emit prepared();
        emit stateChanged();
        break;
    case RunAction::Finish:
        finish();
        break;
    }
}

void RunController::setState(RunState state) {
    runState = state;
    running = runInProgress(state, currentStep == lastIndex());
}

void RunController::enterRun() {
    // Every way into a run counts, resuming a stopped one too: the clipboard of before it is what a stop
    // puts back.
    if (!running) {
        clipboard.runStarted();
    }
    setState(RunState::Waiting);
}

void RunController::begin() {
    if (!canStart) {
        return;
    }
    closeInputPage();
    std::int32_t first = 0;
    if (batch == nullptr) {
        variables.clear();
    } else if (!takeRow(first)) {
        return;
    }
    enterRun();
    ExecuteStep(first);
}

void RunController::halt() {
    timer->stop();
    paster->cancel();
    paster->forget();
    // A run halted before it showed its first step may stand at the last step of the run before: nothing
    // follows it.
    setState(currentStep < lastIndex() ? RunState::Stopped : RunState::Ended);
    // A countdown that will not happen is not announced.
    if (note == DelayNote::Countdown) {
        note = DelayNote::None;
    }
    clipboard.runStopped();
    emit stateChanged();
}

void RunController::cannotGoOn() {
    if (transition(runState, RunEvent::Failed) == RunAction::None) {
        emit stateChanged();
    } else {
        act(RunEvent::Failed);
    }
}

void RunController::goOn() {
    if (resumeAtInput) {
        ExecuteStep(currentStep);
    } else {
        advance();
    }
}

void RunController::jump(std::int32_t index, bool fromIdle) {
    // A run begun here in a batch takes its values from the row as well.
    if (batch != nullptr && (!rowOn || rowComplete())) {
        std::int32_t first = 0;
        if (!takeRow(first)) {
            return;
        }
    }
    if (fromIdle) {
        enterRun();
        note = DelayNote::None;
        emit contentCleared();
    }
    ExecuteStep(index);
}

void RunController::confirm(const QString &value) {
    const bool last = currentStep == lastIndex();
    closeInputPage();
    const std::int32_t i = FindVariable(task.Steps[static_cast<std::size_t>(currentStep)].VariableName);
    variables[static_cast<std::size_t>(i)].Value = value.toStdString();
    if (!last) {
        advance();
    } else {
        // The row's last value: the row is done.
        finishStep();
        emit stateChanged();
    }
    if (!awaitingInput()) {
        giveFocusBack();
    }
}

void RunController::cancel() {
    closeInputPage();
    if (running) {
        halt();
        resumeAtInput = true;
    } else {
        emit stateChanged();
    }
    giveFocusBack();
}

void RunController::finish() {
    timer->stop();
    if (note == DelayNote::Countdown) {
        note = DelayNote::None;
    }
    setState(RunState::Ended);
    emit stateChanged();
}

void RunController::closeInputPage() {
    if (runState != RunState::Input) {
        return;
    }
    setState(currentStep == lastIndex() ? RunState::Ended : RunState::Waiting);
    emit inputClosed();
}

// --- The steps ----------------------------------------------------------------------------------------

bool RunController::filledByRow(std::int32_t stepIndex) const {
    const TStep &step = task.Steps[static_cast<std::size_t>(stepIndex)];
    return batch != nullptr && step.StepType == stInput && batch->fills(step.VariableName);
}

bool RunController::lastStepAnnounced() const {
    return batch == nullptr || !batch->rowFollows();
}

void RunController::ExecuteStep(std::int32_t stepIndex) {
    timer->stop();
    // A step run some other way (the timer, "Далее", a jump) drops a paste still waiting for its keys.
    paster->cancel();
    paster->forget();
    resumeAtInput = false;
    // The row gives these values: their steps are finished as soon as they are reached.
    while (stepIndex < lastIndex() && filledByRow(stepIndex)) {
        if (!batch->stepFinished(stepIndex)) {
            cannotGoOn();
            return;
        }
        ++stepIndex;
    }
    const TStep &step = task.Steps[static_cast<std::size_t>(stepIndex)];
    const bool last = stepIndex == lastIndex();
    const bool announced = last && lastStepAnnounced();
    const bool asks = step.StepType == stInput && !filledByRow(stepIndex);
    // In a hands-free run the person is in another program: a value to type and the last step's message
    // bring Trellon forward, and the focus goes back once they are done.
    if (keyDriven && (announced || asks)) {
        takeFocus();
    }
    if (last) {
        announcing = true;
        emit stateChanged();
        // Announced before the step is shown: the person has closed the message when the content appears.
        if (announced) {
            emit lastStepReached();
        }
        announcing = false;
    }
    // A stopped run resumed goes on as a run; resumed at its last step it begins and ends here, and a copy
    // still counts as the run's.
    if (!running) {
        clipboard.runStarted();
    }
    setState(last ? RunState::Ended : RunState::Waiting);
    currentStep = stepIndex;
    stepRecorded = false;
    emit currentStepChanged(stepIndex);

    bool timed = false;
    if (step.StepType == stCopy || step.StepType == stDisplay) {
        const QString text = shownStepText(GetStepText(stepIndex));
        // In a batch the last step's delay leads on to the next row.
        timed = step.Delay != 0 && (!last || (batch != nullptr && batch->rowFollows()));
        note = step.Delay == 0 ? DelayNote::WaitForNext : timed ? DelayNote::Countdown : DelayNote::None;
        noteSeconds = step.Delay;
        emit stepShown(stepIndex, text);
        if (step.StepType == stCopy) {
            clipboard.copy(text);
        }
        paster->stepShown(step.StepType == stCopy);
    } else if (asks) {
        setState(RunState::Input);
        emit inputWanted(stepIndex);
    }
    // A row is done once its last step is on screen: a copy that the key is to paste once it is pasted, a value
    // to type once it is confirmed.
    if (last && !paster->pending() && !asks && !finishStep()) {
        timed = false;
    }
    if (timed) {
        timer->start(delayInterval(step.Delay));
    }
    if (!asks) {
        setState(stateAfterStep(false, last, timed));
    }
    emit stateChanged();
    if (!asks) {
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

void RunController::advance() {
    if (!finishStep()) {
        cannotGoOn();
        return;
    }
    // A row taken up again goes back to its first value to ask for, as typed values are not kept: the steps
    // after it that the row did before are passed over, so that no field is filled twice. Its input steps
    // ask again, for the texts after them.
    std::int32_t next = currentStep + 1;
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
    const bool last = currentStep == lastIndex();
    // The batch's last row ends the batch here, and the batch lets go of this run.
    if (!batch->stepFinished(currentStep)) {
        return false;
    }
    stepRecorded = true;
    rowOn = rowOn && !last;
    return true;
}

bool RunController::rowComplete() const {
    if (!rowOn || stepRecorded || awaitingInput() || currentStep != lastIndex()) {
        return false;
    }
    return task.Steps[static_cast<std::size_t>(currentStep)].StepType != stInput || filledByRow(currentStep);
}

bool RunController::takeRow(std::int32_t &first) {
    // The batch may end here, with its last row.
    if (rowComplete() && !finishStep()) {
        cannotGoOn();
        return false;
    }
    std::vector<TVariable> values;
    if (batch == nullptr || !batch->beginRow(first, values)) {
        cannotGoOn();
        return false;
    }
    variables = std::move(values);
    rowOn = true;
    stepRecorded = true;
    first = std::clamp(first, 0, lastIndex());
    return true;
}

// --- The ways in ---------------------------------------------------------------------------------------

void RunController::prepare() {
    act(RunEvent::Prepare);
}

void RunController::startStop() {
    act(RunEvent::StartStop);
}

void RunController::stop() {
    act(RunEvent::Stop);
}

void RunController::next() {
    act(RunEvent::Next);
}

void RunController::OnTimer() {
    act(RunEvent::Timer);
}

void RunController::jumpTo(std::int32_t index) {
    if (index < 0 || index > lastIndex()) {
        return;
    }
    act(RunEvent::Jump, index);
}

void RunController::confirmInput(const QString &value) {
    act(RunEvent::Confirm, 0, value);
}

void RunController::cancelInput() {
    act(RunEvent::Cancel);
}

void RunController::restartRow() {
    act(RunEvent::SkipRow);
}

void RunController::setRows(RunRows *rows) {
    batch = rows;
    rowOn = false;
    stepRecorded = true;
    // What a run before the batch showed is not taken into a row: neither "Далее" from its stop nor the key's
    // paste of its step; and the countdown of a batch's next row ends with the batch. (During a run, a stop
    // comes first.)
    if (!running) {
        paster->forget();
        act(rows != nullptr ? RunEvent::BatchOn : RunEvent::BatchOff);
    }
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
        if (runPageShown) {
            act(RunEvent::Stop);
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
    if (!runPageShown || paster->busy()) {
        return;
    }
    const RunAction action = transition(runState, RunEvent::Key);
    if (action == RunAction::FocusInput) {
        act(RunEvent::Key);
        return;
    }
    if (paster->pending()) {
        // One key press, one field: the copy step on screen was not pasted yet, so this press pastes it and
        // does not move on past it.
        keyDriven = true;
        endedByKey = !running;
        pasteCurrentStep(paster->focusedWindow());
        return;
    }
    // During a run the key is "Далее"; with no run it is "Старт", but not from the burst of presses that
    // has just ended a run: a key held or pressed once too often must not overwrite the clipboard with
    // the first step of a new run.
    if (action == RunAction::Begin && (!canStart || (burst && endedByKey))) {
        return;
    }
    // The window to paste into is the one the person was in when they pressed the key: the step may bring
    // Trellon forward before the paste.
    const bool pasting = paster->on();
    const quintptr target = pasting ? paster->focusedWindow() : 0;
    act(RunEvent::Key);
    endedByKey = !running && !awaitingInput();
    if (pasting) {
        pasteCurrentStep(target);
    }
}

void RunController::pasteCurrentStep(quintptr target) {
    // A display step only moves on; an input step asks in Trellon as without auto-paste.
    if (awaitingInput() || task.Steps[static_cast<std::size_t>(currentStep)].StepType != stCopy) {
        return;
    }
    paster->paste(shownStepText(GetStepText(currentStep)), target);
}

void RunController::pasteFinished() {
    if (!finishStep()) {
        cannotGoOn();
    }
}
