#pragma once

// The edit page: the step list with the selection, the details panel of the selected step, and the step
// commands, each an undoable change of the scenario.

#include "gui/stepcommands.h"

#include <QObject>
#include <cstdint>

class Session;
class TStepEdit_Form;

namespace Ui {
class TMain_Form;
}

class EditPage : public QObject {
    Q_OBJECT

public:
    EditPage(Ui::TMain_Form &ui, Session &session);

    void setStepEditor(TStepEdit_Form *editor) { StepEdit_Form = editor; }

    // The edit page's part of the step lists' refill: every step listed, none selected.
    void refill();
    // Selects a row of the list (-1: none) and shows that step.
    void selectStep(std::int32_t row);
    std::int32_t selectedRow() const;
    int rowCount() const;

    void EditSteps_ListBoxClick();
    void StepAdd_ButtonClick();
    void StepDel_ButtonClick();
    void StepUp_ButtonClick();
    void StepDown_ButtonClick();
    void StepEdit_ButtonClick();

signals:
    // The selection shown changed: the step commands follow it.
    void selectionShown();
    // A change or its undo: both step lists are to be refilled, and the row (-1: none) selected here.
    void stepsChanged(std::int32_t row);

private:
    // The hint or the details panel, as the selection has it.
    void UpdateEditButtons();
    void ShowStepData(std::int32_t row);
    // Up and Down: the selected step swaps places with its neighbour above or below.
    void moveSelectedStep(bool upwards);
    void push(StepCommand *command);

    Ui::TMain_Form &ui;
    Session &session;
    TStepEdit_Form *StepEdit_Form = nullptr;
    const ShowSteps showEdited = [this](std::int32_t row) { emit stepsChanged(row); };
};
