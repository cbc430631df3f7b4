#pragma once

// The edit page: the step list with the selection, the details panel of the selected step, the step
// commands, each an undoable change of the scenario, and a short note below them of what just happened (a
// save, a paste that found no steps), which goes by itself.

#include "gui/stepcommands.h"

#include <QObject>
#include <cstdint>
#include <vector>

class QTimer;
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
    // Ctrl+D, Ctrl+C and Ctrl+V in the list: a copy of the chosen step below it, the chosen step onto the
    // clipboard, and the clipboard's steps below the chosen step (at the end when none is chosen).
    void duplicateStep();
    void copyStep();
    void pasteSteps();

    // How long the note below the list stays.
    static constexpr int NoteMs = 4000;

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
    void insertSteps(std::int32_t row, std::vector<TStep> steps);
    void showNote(const QString &note);

    Ui::TMain_Form &ui;
    Session &session;
    TStepEdit_Form *StepEdit_Form = nullptr;
    QTimer *noteTimer;
    const ShowSteps showEdited = [this](std::int32_t row) { emit stepsChanged(row); };
};
