#include "commands.h"

#include "ui_mainform.h"

#include <QAbstractButton>
#include <QAction>
#include <QKeySequence>
#include <QList>
#include <initializer_list>

namespace {

QAction *command(QObject *owner, std::initializer_list<QKeySequence> keys, std::initializer_list<QWidget *> places,
                 Qt::ShortcutContext context = Qt::WindowShortcut) {
    auto *action = new QAction(owner);
    action->setShortcuts(QList<QKeySequence>(keys));
    action->setShortcutContext(context);
    for (QWidget *place : places) {
        place->addAction(action);
    }
    return action;
}

// The button shows the command: its caption and tooltip name it, a click triggers it, and the button can be
// pressed while the command can be used. The action is not added to the button, so that its keys act only
// where the command was added (a button that has the focus takes no keys of its own).
QAction *shownBy(QAbstractButton *button, QAction *action) {
    action->setText(button->text().isEmpty() ? button->accessibleName() : button->text());
    action->setToolTip(button->toolTip());
    QObject::connect(button, &QAbstractButton::clicked, action, &QAction::trigger);
    QObject::connect(action, &QAction::enabledChanged, button, &QWidget::setEnabled);
    button->setEnabled(action->isEnabled());
    return action;
}

QKeySequence keys(QKeyCombination combination) {
    return QKeySequence(combination);
}

} // namespace

Commands::Commands(Ui::TMain_Form &ui, QWidget *window) : QObject(window) {
    QWidget *startPage = ui.Start_TabSheet;
    QWidget *runPage = ui.Task_TabSheet;
    QWidget *inputPage = ui.InputData_TabSheet;
    QWidget *editPage = ui.EditTask_TabSheet;
    QWidget *editList = ui.EditSteps_ListBox;
    QWidget *runList = ui.ExecSteps_ListBox;
    const QKeySequence enter[] = {keys(Qt::Key_Return), keys(Qt::Key_Enter)};

    // Another scenario from every page but the input page, where the open value waits.
    open = shownBy(ui.Open_Button, command(this, {keys(Qt::CTRL | Qt::Key_O)}, {window}));
    create = shownBy(ui.Create_Button, command(this, {keys(Qt::CTRL | Qt::Key_N)}, {window}));
    // Ctrl+, opens the settings, as in most desktop programs; the small gear in the header does too.
    settings = shownBy(ui.settingsButton, command(this, {keys(Qt::CTRL | Qt::Key_Comma)}, {window}));
    // F1 opens the help of whichever page is on screen, the same section as that page's help button.
    pageHelp = command(this, {QKeySequence(QKeySequence::HelpContents)}, {window});
    startHelp = shownBy(ui.StartHelp_Button, command(this, {}, {startPage}));

    // Away from the start page, the recent scenarios as a drop-down.
    recent = command(this, {keys(Qt::CTRL | Qt::Key_R)}, {runPage, editPage});
    startStop = shownBy(ui.StartStop_Button, command(this, {keys(Qt::Key_F5)}, {runPage}));
    next = shownBy(ui.Next_Button, command(this, {keys(Qt::Key_F6)}, {runPage}));
    edit = shownBy(ui.Edit_Button, command(this, {keys(Qt::CTRL | Qt::Key_E)}, {runPage}));
    table = shownBy(ui.Table_Button, command(this, {keys(Qt::CTRL | Qt::Key_T)}, {runPage}));
    skipRow = shownBy(ui.SkipRow_Button, command(this, {keys(Qt::CTRL | Qt::Key_K)}, {runPage, inputPage}));
    stopBatch =
        shownBy(ui.StopBatch_Button, command(this, {keys(Qt::CTRL | Qt::SHIFT | Qt::Key_T)}, {runPage, inputPage}));
    // The run page's list is no tab stop; Ctrl+G goes to it, as "go to" does in editors.
    goToSteps = command(this, {keys(Qt::CTRL | Qt::Key_G)}, {runPage});
    // In the run page's list Enter is the double-click: the run goes to the chosen step.
    jumpToStep = command(this, {enter[0], enter[1]}, {runList}, Qt::WidgetShortcut);
    runHelp = shownBy(ui.HelpExec_Button, command(this, {}, {runPage}));
    // Ctrl+Enter confirms the value, from the main keyboard or the keypad; plain Enter stays a line break
    // in the value.
    confirmInput =
        shownBy(ui.VarInputOK_Button,
                command(this, {keys(Qt::CTRL | Qt::Key_Return), keys(Qt::CTRL | Qt::Key_Enter)}, {inputPage}));
    // The input page's way out of the run: Esc, and F5 as Stop on the run page.
    stopInput = shownBy(ui.VarInputStop_Button, command(this, {keys(Qt::Key_Escape), keys(Qt::Key_F5)}, {inputPage}));

    run = shownBy(ui.Run_Button, command(this, {keys(Qt::Key_F5)}, {editPage}));
    save = shownBy(ui.Save_Button, command(this, {keys(Qt::CTRL | Qt::Key_S)}, {editPage}));
    saveAs = shownBy(ui.SaveAs_Button, command(this, {keys(Qt::CTRL | Qt::SHIFT | Qt::Key_S)}, {editPage}));
    // Undo and redo of the edit page's changes, with the keys of every editor.
    undo = command(this, {keys(Qt::CTRL | Qt::Key_Z)}, {editPage});
    redo = command(this, {keys(Qt::CTRL | Qt::Key_Y), keys(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}, {editPage});
    stepAdd = shownBy(ui.StepAdd_Button, command(this, {keys(Qt::Key_Insert)}, {editPage}));
    // The step list's keys act in the list.
    stepDel = shownBy(ui.StepDel_Button, command(this, {keys(Qt::Key_Delete)}, {editList}, Qt::WidgetShortcut));
    stepUp = shownBy(ui.StepUp_Button, command(this, {keys(Qt::CTRL | Qt::Key_Up)}, {editList}, Qt::WidgetShortcut));
    stepDown =
        shownBy(ui.StepDown_Button, command(this, {keys(Qt::CTRL | Qt::Key_Down)}, {editList}, Qt::WidgetShortcut));
    stepEdit = shownBy(ui.StepEdit_Button, command(this, {enter[0], enter[1]}, {editList}, Qt::WidgetShortcut));
    // Steps as in any list: a duplicate below the chosen one, and the steps on the clipboard, so that they go
    // to another scenario or another Trellon window; a paste goes below the chosen step.
    stepDuplicate = command(this, {keys(Qt::CTRL | Qt::Key_D)}, {editList}, Qt::WidgetShortcut);
    stepDuplicate->setText(QStringLiteral("Дублировать"));
    stepCopy = command(this, {QKeySequence(QKeySequence::Copy)}, {editList}, Qt::WidgetShortcut);
    stepCopy->setText(QStringLiteral("Копировать"));
    stepPaste = command(this, {QKeySequence(QKeySequence::Paste)}, {editList}, Qt::WidgetShortcut);
    stepPaste->setText(QStringLiteral("Вставить"));
    editHelp = shownBy(ui.HelpEdit_Button, command(this, {}, {editPage}));
}

void Commands::update(const CommandState &state) {
    for (QAction *fileCommand : {open, create, recent}) {
        fileCommand->setEnabled(state.fileCommands);
    }
    startStop->setEnabled(state.startEnabled);
    edit->setEnabled(!state.running);
    next->setEnabled(state.nextEnabled);
    skipRow->setEnabled(state.batchActive);
    stopBatch->setEnabled(state.batchActive);
    const bool selected = state.editRow != -1;
    stepUp->setEnabled(state.editRow > 0);
    stepDown->setEnabled(selected && state.editRow < state.editRows - 1);
    for (QAction *stepCommand : {stepDel, stepEdit, stepDuplicate, stepCopy}) {
        stepCommand->setEnabled(selected);
    }
}
