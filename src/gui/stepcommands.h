#pragma once

// The edit page's changes to the steps as undoable commands: each does its change to the scenario's steps
// and undoes it exactly, and after either shows the steps with the row it concerns selected.

#include "core/taskfile.h"

#include <QUndoCommand>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// Shows the steps as they are now, with the row selected (-1: none).
using ShowSteps = std::function<void(std::int32_t row)>;

// What every change holds: the scenario it changes and how the steps are shown after it.
class StepCommand : public QUndoCommand {
protected:
    StepCommand(TTaskFile &task, ShowSteps show) : task(task), show(std::move(show)) {}

    TTaskFile &task;
    const ShowSteps show;
};

// Appends a step.
class AddStepCommand : public StepCommand {
public:
    AddStepCommand(TTaskFile &task, TStep step, ShowSteps show);
    void redo() override;
    void undo() override;

private:
    const TStep step;
    std::int32_t row = -1;
};

// Removes the step at a row.
class DeleteStepCommand : public StepCommand {
public:
    DeleteStepCommand(TTaskFile &task, std::int32_t row, ShowSteps show);
    void redo() override;
    void undo() override;

private:
    const std::int32_t row;
    const TStep step;
};

// Takes the step at a row to another place, `to` being its row afterwards; both rows are the scenario's.
// Between neighbours that is a swap.
class MoveStepCommand : public StepCommand {
public:
    MoveStepCommand(TTaskFile &task, std::int32_t from, std::int32_t to, ShowSteps show);
    void redo() override;
    void undo() override;

private:
    void move(std::int32_t row, std::int32_t place);

    const std::int32_t from;
    const std::int32_t to;
};

// Puts steps in at a row, one after another: a duplicate, pasted steps, steps dropped from elsewhere. The
// undo takes them out again and selects the row that was selected before (-1: none).
class InsertStepsCommand : public StepCommand {
public:
    InsertStepsCommand(TTaskFile &task, std::int32_t row, std::vector<TStep> steps, std::int32_t selectedBefore,
                       ShowSteps show);
    void redo() override;
    void undo() override;

private:
    const std::int32_t row;
    const std::vector<TStep> steps;
    const std::int32_t selectedBefore;
};

// Puts a changed step in place of the one at a row.
class ReplaceStepCommand : public StepCommand {
public:
    ReplaceStepCommand(TTaskFile &task, std::int32_t row, TStep step, ShowSteps show);
    void redo() override;
    void undo() override;

private:
    const std::int32_t row;
    const TStep before;
    const TStep after;
};
