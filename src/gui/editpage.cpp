#include "editpage.h"

#include "gui/scenariodocument.h"
#include "gui/session.h"
#include "gui/stepclipboard.h"
#include "gui/stepeditform.h"
#include "gui/textfields.h"
#include "gui/userdialogs.h"

#include "ui_mainform.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalBlocker>
#include <QTime>
#include <QTimer>
#include <QUndoStack>
#include <utility>

EditPage::EditPage(Ui::TMain_Form &ui, Session &session)
    : QObject(ui.EditTask_TabSheet), ui(ui), session(session), noteTimer(new QTimer(this)) {
    ui.EditSteps_ListBox->setSteps(session.task().Steps);
    // Selection changes by mouse and keyboard alike keep the details panel and the buttons in step.
    connect(ui.EditSteps_ListBox, &TStepListBox::selectionChangedByAnyMeans, this, &EditPage::EditSteps_ListBoxClick);
    ui.EditSteps_ListBox->setReorderable();
    connect(ui.EditSteps_ListBox, &TStepListBox::stepDragged, this,
            [this](int from, int to) { push(new MoveStepCommand(this->session.task(), from, to, showEdited)); });
    connect(ui.EditSteps_ListBox, &TStepListBox::stepsDropped, this,
            [this](int row, const std::vector<TStep> &steps) { insertSteps(row, steps); });
    noteTimer->setSingleShot(true);
    noteTimer->setInterval(NoteMs);
    connect(noteTimer, &QTimer::timeout, ui.EditNote_Label, &QLabel::clear);
    connect(&session.document(), &ScenarioDocument::saved, this, [this] {
        showNote(QStringLiteral("Сохранено в %1").arg(QTime::currentTime().toString(QStringLiteral("HH:mm"))));
    });
}

void EditPage::showNote(const QString &note) {
    ui.EditNote_Label->setText(note);
    noteTimer->start();
}

void EditPage::refill() {
    // The page is put into its no-selection state in one go, not row by row.
    const QSignalBlocker block(ui.EditSteps_ListBox);
    ui.EditSteps_ListBox->refill();
    ui.EditSteps_ListBox->setCurrentRow(-1);
    UpdateEditButtons();
}

std::int32_t EditPage::selectedRow() const {
    return ui.EditSteps_ListBox->selectedRow();
}

int EditPage::rowCount() const {
    return ui.EditSteps_ListBox->count();
}

void EditPage::UpdateEditButtons() {
    const bool selected = selectedRow() != -1;
    ui.Hint_Label->setVisible(!selected);
    ui.Data_GroupBox->setVisible(selected);
    emit selectionShown();
}

void EditPage::ShowStepData(std::int32_t row) {
    if (row == -1) {
        ui.StepType_Label->clear();
        ui.StepTitle_Edit->clear();
        ui.StepDelay_Label->clear();
        ui.StepVariableName_Edit->clear();
        SetMemoText(ui.StepText_Memo, QString());
    } else {
        const TStep &step = session.task().Steps[static_cast<std::size_t>(row)];
        ui.StepType_Label->setText(QString::fromStdString(StepTypeName(step.StepType)));
        ui.StepTitle_Edit->setText(QString::fromStdString(step.Title));
        ui.StepDelay_Label->setText(QString::number(step.Delay));
        ui.StepVariableName_Edit->setText(QString::fromStdString(step.VariableName));
        SetMemoText(ui.StepText_Memo, QString::fromStdString(step.Text));
    }
    // The panel and the buttons follow the selection.
    UpdateEditButtons();
}

void EditPage::selectStep(std::int32_t row) {
    {
        const QSignalBlocker block(ui.EditSteps_ListBox);
        ui.EditSteps_ListBox->setCurrentRow(row);
    }
    ShowStepData(row);
}

void EditPage::EditSteps_ListBoxClick() {
    ShowStepData(selectedRow());
}

void EditPage::push(StepCommand *command) {
    session.document().undoStack()->push(command);
}

void EditPage::StepAdd_ButtonClick() {
    StepEdit_Form->setScenario(session.task().Steps, session.task().Steps.size());
    StepEdit_Form->IsNew = true;
    if (StepEdit_Form->exec() != QDialog::Accepted) {
        return;
    }
    TStep step;
    StepEdit_Form->GetStep(step);
    push(new AddStepCommand(session.task(), std::move(step), showEdited));
}

void EditPage::StepDel_ButtonClick() {
    const std::int32_t i = selectedRow();
    if (i == -1 || !session.dialogs().askYesNo(ui.EditTask_TabSheet->window(), QStringLiteral("Удалить шаг"),
                                               QStringLiteral("Вы уверены?"))) {
        return;
    }
    push(new DeleteStepCommand(session.task(), i, showEdited));
}

void EditPage::StepUp_ButtonClick() {
    moveSelectedStep(true);
}

void EditPage::StepDown_ButtonClick() {
    moveSelectedStep(false);
}

void EditPage::moveSelectedStep(bool upwards) {
    const std::int32_t i = selectedRow();
    const std::int32_t neighbour = upwards ? i - 1 : i + 1;
    // A move without a neighbour changes nothing, and so leaves nothing to save or undo.
    if (i == -1 || neighbour < 0 || neighbour >= rowCount()) {
        return;
    }
    push(new MoveStepCommand(session.task(), i, neighbour, showEdited));
}

void EditPage::insertSteps(std::int32_t row, std::vector<TStep> steps) {
    push(new InsertStepsCommand(session.task(), row, std::move(steps), selectedRow(), showEdited));
}

void EditPage::duplicateStep() {
    const std::int32_t i = selectedRow();
    if (i == -1) {
        return;
    }
    insertSteps(i + 1, {session.task().Steps[static_cast<std::size_t>(i)]});
}

void EditPage::copyStep() {
    const std::int32_t i = selectedRow();
    if (i == -1) {
        return;
    }
    QGuiApplication::clipboard()->setMimeData(stepsMimeData({session.task().Steps[static_cast<std::size_t>(i)]}));
}

void EditPage::pasteSteps() {
    std::optional<std::vector<TStep>> steps = stepsFromMimeData(QGuiApplication::clipboard()->mimeData());
    if (!steps) {
        showNote(QStringLiteral("В буфере обмена нет шагов Trellon: вставлять нечего."));
        return;
    }
    const std::int32_t i = selectedRow();
    insertSteps(i == -1 ? rowCount() : i + 1, std::move(*steps));
}

void EditPage::StepEdit_ButtonClick() {
    const std::int32_t i = selectedRow();
    if (i == -1) {
        return;
    }
    TTaskFile &task = session.task();
    StepEdit_Form->setScenario(task.Steps, static_cast<std::size_t>(i));
    StepEdit_Form->SetStep(task.Steps[static_cast<std::size_t>(i)]);
    StepEdit_Form->IsNew = false;
    if (StepEdit_Form->exec() != QDialog::Accepted) {
        return;
    }
    TStep step;
    StepEdit_Form->GetStep(step);
    if (step != task.Steps[static_cast<std::size_t>(i)]) {
        push(new ReplaceStepCommand(task, i, std::move(step), showEdited));
    }
}
