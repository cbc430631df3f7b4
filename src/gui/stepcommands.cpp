/*
 * Each command keeps what it needs to make one change to the scenario's steps and to reverse it.
 * The constructors change nothing: the first redo, which QUndoStack calls on push, does the work.
 * Stored rows hold only while commands run in stack order and nothing else rearranges the steps in
 * between.
 */
#include "stepcommands.h"

#include <utility>

AddStepCommand::AddStepCommand(TTaskFile &task, TStep step, ShowSteps show)
    : StepCommand(task, std::move(show)), step(std::move(step)) {}

// The row AddStep returns is kept for undo, which deletes there and selects the row DeleteStep
// returns.
void AddStepCommand::redo() {
    row = task.AddStep(step);
    show(row);
}

void AddStepCommand::undo() {
    show(task.DeleteStep(row));
}

// The step is copied while it is still in the scenario, for undo to put back; at() throws if the
// row is out of range.
DeleteStepCommand::DeleteStepCommand(TTaskFile &task, std::int32_t row, ShowSteps show)
    : StepCommand(task, std::move(show)), row(row), step(task.Steps.at(static_cast<std::size_t>(row))) {}

void DeleteStepCommand::redo() {
    show(task.DeleteStep(row));
}

void DeleteStepCommand::undo() {
    task.insertStep(row, step);
    show(row);
}

MoveStepCommand::MoveStepCommand(TTaskFile &task, std::int32_t from, std::int32_t to, ShowSteps show)
    : StepCommand(task, std::move(show)), from(from), to(to) {}

// The place counts after the removal. With A B C D, moving row 0 to 2 leaves B C D, then gives B C
// A D; undo moves row 2 to 0 and restores the order.
void MoveStepCommand::move(std::int32_t row, std::int32_t place) {
    TStep step = std::move(task.Steps.at(static_cast<std::size_t>(row)));
    task.DeleteStep(row);
    task.insertStep(place, std::move(step));
    show(place);
}

void MoveStepCommand::redo() {
    move(from, to);
}

void MoveStepCommand::undo() {
    move(to, from);
}

ReplaceStepCommand::ReplaceStepCommand(TTaskFile &task, std::int32_t row, TStep step, ShowSteps show)
    : StepCommand(task, std::move(show)), row(row), before(task.Steps.at(static_cast<std::size_t>(row))),
      after(std::move(step)) {}

void ReplaceStepCommand::redo() {
    task.replaceStep(row, after);
    show(row);
}

void ReplaceStepCommand::undo() {
    task.replaceStep(row, before);
    show(row);
}

InsertStepsCommand::InsertStepsCommand(TTaskFile &task, std::int32_t row, std::vector<TStep> steps,
                                       std::int32_t selectedBefore, ShowSteps show)
    : StepCommand(task, std::move(show)), row(row), steps(std::move(steps)), selectedBefore(selectedBefore) {}

// Steps are copied in, not moved, so that redo can run again. Three steps at row 2 fill rows 2 to
// 4 and row 4 is selected; undo erases those three.
void InsertStepsCommand::redo() {
    task.Steps.insert(task.Steps.begin() + row, steps.begin(), steps.end());
    // The last step put in is selected: the next paste goes after it, and so keeps the order.
    show(row + static_cast<std::int32_t>(steps.size()) - 1);
}

void InsertStepsCommand::undo() {
    task.Steps.erase(task.Steps.begin() + row, task.Steps.begin() + row + static_cast<std::int32_t>(steps.size()));
    show(selectedBefore);
}
