#pragma once

// The run's states and every transition between them, in one table: for each event, what the run controller
// does in each state. Where an action executes a step, the state it ends in is the step's (stateAfterStep).
// RunController carries the actions out; nothing else changes the state.

#include <cstddef>

enum class RunState {
    Ready,   // after prepare(): no run, nothing shown
    Waiting, // a step other than the last is shown and waits for "Далее"
    Timed,   // a step other than the last is shown and the step timer runs
    Input,   // an input step asks for its value (the last step's too: the run is over then)
    Stopped, // the person stopped the run: "Далее" goes on with the step after the current one
    Ended,   // the last step was executed
};

// What happens to a run.
enum class RunEvent {
    StartStop, // the Start/Stop button
    Next,      // "Далее"
    Timer,     // the step timer fires
    Jump,      // a double-click on a step of the list
    Confirm,   // the input page's OK
    Cancel,    // the input page's way out: its Stop button, Esc, F5
    Stop,      // the global Stop key, and a batch that stops
    Key,       // the global next-step key
    SkipRow,   // a batch goes on to another row
    Prepare,   // the run page is made ready for the steps now in the scenario
    Failed,    // the batch's journal could not be written: the run cannot go on
    BatchOn,   // a batch takes over the runs
    BatchOff,  // the batch lets go of the runs
};

// What the controller does for an event.
enum class RunAction {
    None,         // nothing: the control is disabled, or not on the page shown
    Begin,        // a new run at the first step, with no values (in a batch: where the next row goes on)
    Halt,         // the run stops where it is → Stopped
    GoOn,         // the step after the current one (after a stop at an input step: that step again)
    Jump,         // the chosen step, cancelling a pending timer
    JumpFromIdle, // a run begins at the chosen step; the values of earlier runs are kept
    Confirm,      // the value is stored; the step after it, or → Ended after the last step
    Cancel,       // the input page closes with nothing stored → Stopped (→ Ended at the last step)
    FocusInput,   // Trellon comes forward with the value field
    Reset,        // → Ready
    Finish,       // the run is over → Ended: "Далее" no longer goes on, the timer of a batch's next row stops
};

namespace runtable {

using A = RunAction;
constexpr std::size_t StateCount = 6;
constexpr std::size_t EventCount = 13;

// A batch arms the timer on the last step too when another row follows: in Ended it begins that row.
// clang-format off
constexpr RunAction Transitions[EventCount][StateCount] = {
    //                  Ready            Waiting     Timed       Input          Stopped          Ended
    /* StartStop */ {A::Begin,        A::Halt,    A::Halt,    A::None,       A::Begin,        A::Begin},
    /* Next      */ {A::None,         A::GoOn,    A::GoOn,    A::None,       A::GoOn,         A::None},
    /* Timer     */ {A::None,         A::None,    A::GoOn,    A::None,       A::None,         A::Begin},
    /* Jump      */ {A::JumpFromIdle, A::Jump,    A::Jump,    A::None,       A::JumpFromIdle, A::JumpFromIdle},
    /* Confirm   */ {A::None,         A::None,    A::None,    A::Confirm,    A::None,         A::None},
    /* Cancel    */ {A::None,         A::None,    A::None,    A::Cancel,     A::None,         A::None},
    /* Stop      */ {A::None,         A::Halt,    A::Halt,    A::Cancel,     A::None,         A::None},
    /* Key       */ {A::Begin,        A::GoOn,    A::GoOn,    A::FocusInput, A::Begin,        A::Begin},
    /* SkipRow   */ {A::Begin,        A::Begin,   A::Begin,   A::Begin,      A::Begin,        A::Begin},
    /* Prepare   */ {A::Reset,        A::Reset,   A::Reset,   A::Reset,      A::Reset,        A::Reset},
    /* Failed    */ {A::None,         A::Halt,    A::Halt,    A::None,       A::None,         A::None},
    /* BatchOn   */ {A::None,         A::None,    A::None,    A::None,       A::Finish,       A::None},
    /* BatchOff  */ {A::None,         A::None,    A::None,    A::None,       A::None,         A::Finish},
};
// clang-format on

} // namespace runtable

constexpr RunAction transition(RunState state, RunEvent event) {
    return runtable::Transitions[static_cast<std::size_t>(event)][static_cast<std::size_t>(state)];
}

// The state executing a step leads to: Input when it asks for a value, Ended for any other last step, Timed
// when the step timer runs, Waiting otherwise.
constexpr RunState stateAfterStep(bool asks, bool last, bool timed) {
    if (asks) {
        return RunState::Input;
    }
    if (last) {
        return RunState::Ended;
    }
    return timed ? RunState::Timed : RunState::Waiting;
}

// Whether a run is in progress (Running): the Start/Stop button stops it, the edit page waits.
// The last step's input page belongs to a run that is over.
constexpr bool runInProgress(RunState state, bool lastStep) {
    return state == RunState::Waiting || state == RunState::Timed || (state == RunState::Input && !lastStep);
}

// Whether "Далее" is enabled.
constexpr bool nextAllowed(RunState state, bool lastStep) {
    return state == RunState::Waiting || state == RunState::Timed || state == RunState::Stopped ||
           (state == RunState::Input && !lastStep);
}
