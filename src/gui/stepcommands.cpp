/*
 * Carries out the step edits. Each command keeps the rows and step copies that its undo needs, and
 * relies on undo and redo alternating in stack order, so that those rows still fit.
 */
#include "stepcommands.h"

#include <utility>

AddStepCommand::AddStepCommand(TTaskFile &task, TStep step, ShowSteps show)
    : StepCommand(task, std::move(show)), step(std::move(step)) {}

void AddStepCommand::redo() {
    // Undo needs the row given here; QUndoStack::push() runs redo() at once, so it is set in time.
    row = task.AddStep(step);
    show(row);
}

void AddStepCommand::undo() {
    show(task.DeleteStep(row));
}

// The step is copied before redo() removes it; at() throws for a row outside the list.
DeleteStepCommand::DeleteStepCommand(TTaskFile &task, std::int32_t row, ShowSteps show)
    : StepCommand(task, std::move(show)), row(row), step(task.Steps.at(static_cast<std::size_t>(row))) {}

void DeleteStepCommand::redo() {
    show(task.DeleteStep(row));
}

void DeleteStepCommand::undo() {
    task.insertStep(row, step);
    show(row);
}

MoveStepCommand::MoveStepCommand(TTaskFile &task, std::int32_t row, bool upwards, ShowSteps show)
    : StepCommand(task, std::move(show)), from(row), to(upwards ? row - 1 : row + 1) {}

void MoveStepCommand::redo() {
    show(from < to ? task.MoveStepDown(from) : task.MoveStepUp(from));
}

// Moving row 3 up gives from 3 and to 2; undo then moves row 2 down again.
void MoveStepCommand::undo() {
    show(from < to ? task.MoveStepUp(to) : task.MoveStepDown(to));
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
