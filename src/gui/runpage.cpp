/*
 * Turns the run controller's signals into what the run and input pages show, and sends the
 * person's actions back as calls on the controller or the batch. The constructor does the wiring;
 * after it, the show methods run as slots and take the state from the session, the controller and
 * the batch. Pages are not switched here: pageWanted asks the owner to do it. The progress line
 * draws on two sources, the step remembered in progressStep and the batch's row, so a change of
 * either redraws it.
 */
#include "runpage.h"

#include "gui/appinfo.h"
#include "gui/batchsession.h"
#include "gui/commands.h"
#include "gui/session.h"
#include "gui/textfields.h"
#include "gui/userdialogs.h"
#include "run/runcontroller.h"

#include "ui_mainform.h"

#include <QAction>
#include <QKeyEvent>
#include <QMouseEvent>

namespace {

// The seconds count only for Countdown: 5 gives "След. шаг через 5 с.". None falls out of the
// switch to the empty text, which blanks the note line.
QString delayText(RunController::DelayNote note, std::int32_t seconds) {
    switch (note) {
    case RunController::DelayNote::None:
        break;
    case RunController::DelayNote::Countdown:
        return QStringLiteral("След. шаг через %1 с.").arg(seconds);
    case RunController::DelayNote::WaitForNext:
        return QStringLiteral("\"Далее\" для продолжения");
    }
    return {};
}

} // namespace

RunPage::RunPage(Ui::TMain_Form &ui, Session &session, Commands &commands)
    : QObject(ui.Task_TabSheet), ui(ui), session(session) {
    RunController *runner = &session.run();
    ui.ExecSteps_ListBox->setSteps(session.task().Steps);
    // Mouse events reach the list's viewport and key events the list itself, so the filter has to
    // watch both.
    ui.ExecSteps_ListBox->viewport()->installEventFilter(this);
    ui.ExecSteps_ListBox->installEventFilter(this);
    connect(commands.stopInput, &QAction::triggered, runner, &RunController::cancelInput);
    // The constructor's parameter ui hides the member and is not captured, so the lambdas reach
    // the member through this.
    connect(commands.goToSteps, &QAction::triggered, ui.ExecSteps_ListBox,
            [this] { this->ui.ExecSteps_ListBox->setFocus(Qt::ShortcutFocusReason); });

    connect(runner, &RunController::prepared, this, &RunPage::showPrepared);
    connect(runner, &RunController::contentCleared, this, &RunPage::clearContent);
    connect(runner, &RunController::lastStepReached, this, &RunPage::showLastStepMessage);
    connect(runner, &RunController::stepShown, this, &RunPage::showStep);
    connect(runner, &RunController::inputWanted, this, &RunPage::showInput);
    // setFocus also has a form that takes a reason; the empty qOverload picks the one without
    // arguments.
    connect(runner, &RunController::inputFocusWanted, ui.VarInput_Memo, qOverload<>(&QWidget::setFocus));
    connect(runner, &RunController::inputClosed, this, [this] { emit pageWanted(this->ui.Task_TabSheet); });
    connect(runner, &RunController::currentStepChanged, ui.ExecSteps_ListBox, &TStepListBox::setCurrentRow);
    // The index is kept because showProgress also runs when only the batch's row changes, and that
    // signal brings no step.
    connect(runner, &RunController::currentStepChanged, this, [this](std::int32_t index) {
        progressStep = index;
        showProgress();
    });
    connect(runner, &RunController::stateChanged, this, &RunPage::showRunState);
    // Said where the person looks when nothing arrived: the run page's note line, until the next step.
    connect(runner, &RunController::autoPasteFailed, this,
            [this](const QString &why) { SetLineText(this->ui.Delay_Label, why); });
    // Delay_Label is shared by the run's note, a failed paste and this notice: the last one
    // written stays until another replaces it, and each stateChanged rewrites the line.
    connect(&session, &Session::keyNotice, ui.Delay_Label, &QLabel::setText);
    connect(&session, &Session::keysChanged, this, &RunPage::showKeyNotice);
    // keysChanged reports later changes only, so the state at construction is read once here.
    showKeyNotice();

    // Batch runs over the rows of a table. A scenario opened again or edited ends the batch; its journal
    // keeps the place.
    batch = new BatchSession(session.dialogs(), *runner, session.task(), ui.Task_TabSheet->window(),
                             {ui.BatchRow_Label, ui.SkipRow_Button, ui.StopBatch_Button, ui.ExecSteps_ListBox});
    // The lambda drops the bool that triggered carries and calls ChooseTable with its empty
    // defaults.
    connect(commands.table, &QAction::triggered, this, [this] { ChooseTable(); });
    connect(commands.skipRow, &QAction::triggered, batch, &BatchSession::skipRow);
    connect(commands.stopBatch, &QAction::triggered, batch, &BatchSession::end);
    connect(batch, &BatchSession::rowShown, this, &RunPage::batchChanged);
    connect(batch, &BatchSession::rowShown, this, &RunPage::showProgress);
    // Slots run in the order of their connection: showPrepared has already set progressStep to -1
    // when the batch is ended, so a redraw caused by the ending finds no step to show.
    connect(runner, &RunController::prepared, batch, &BatchSession::end);
}

RunPage::~RunPage() = default;

void RunPage::refill() {
    ui.ExecSteps_ListBox->refill();
    ui.ExecSteps_ListBox->setCurrentRow(-1);
}

bool RunPage::eventFilter(QObject *watched, QEvent *event) {
    // The run page's list marks the step that ran: a click beside the rows, or Ctrl with a click or Space on
    // the marked row, would leave no row marked, so the list ignores them.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QModelIndex index = ui.ExecSteps_ListBox->indexAt(mouse->position().toPoint());
        // A plain click on a row, or Ctrl with a click on an unmarked row, passes through, since a
        // row stays marked after it. The position is in the viewport's coordinates, as indexAt
        // expects.
        if (!index.isValid() ||
            ((mouse->modifiers() & Qt::ControlModifier) && ui.ExecSteps_ListBox->selectionModel()->isSelected(index))) {
            ui.ExecSteps_ListBox->setFocus(Qt::MouseFocusReason);
            return true;
        }
    } else if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Swallowed whichever row is current; Space without Ctrl goes on to the list.
        if (key->key() == Qt::Key_Space && (key->modifiers() & Qt::ControlModifier)) {
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void RunPage::StepDblClick() {
    const int row = ui.ExecSteps_ListBox->selectedRow();
    // With no row marked there is nowhere to jump, and an empty list, whose count is 0, turns
    // every row away.
    if (row < 0 || row >= ui.ExecSteps_ListBox->count()) {
        return;
    }
    session.run().jumpTo(row);
}

// Only hands the value over; the run page comes back when the controller emits inputClosed.
void RunPage::VarInputOK_ButtonClick() {
    session.run().confirmInput(MemoText(ui.VarInput_Memo));
}

void RunPage::ChooseTable(const QString &path, const QString &sheet) {
    batch->chooseTable(path, sheet);
}

bool RunPage::batchActive() const {
    return batch->active();
}

void RunPage::showPrepared() {
    // Reset before showProgress reads it: -1 blanks the progress line, however far the previous
    // run had come.
    progressStep = -1;
    showProgress();
    const bool startEnabled = session.run().startEnabled();
    ui.Title_Label->setText(startEnabled ? QStringLiteral("Нажмите Старт")
                                         : QStringLiteral("Сценарий пуст, выполнение невозможно"));
    SetMemoText(ui.Text_Memo, QString());
    // Row 0 is marked only when the run can start; an empty scenario has no row to mark.
    if (startEnabled) {
        ui.ExecSteps_ListBox->setCurrentRow(0);
    }
}

void RunPage::clearContent() {
    ui.Title_Label->clear();
    SetMemoText(ui.Text_Memo, QString());
}

void RunPage::showLastStepMessage() {
    session.dialogs().showMessage(ui.Task_TabSheet->window(), QString::fromLatin1(AppTitle),
                                  QStringLiteral("Это последний шаг."));
}

// The text comes with the signal, while the title and the type are looked up in the scenario. The
// index is used unchecked, so it must be a valid position in Steps.
void RunPage::showStep(std::int32_t index, const QString &text) {
    const TStep &step = session.task().Steps[static_cast<std::size_t>(index)];
    ui.Title_Label->setText(ShownTitle(step.Title));
    SetMemoText(ui.Text_Memo, ShownMemoText(text, step.StepType == stCopy));
}

// The field is emptied before the page is asked for, so the previous value does not appear. Focus
// is set last, so that a page switch made by the slot cannot move it away again.
void RunPage::showInput(std::int32_t index) {
    ui.VarInputTitle_Label->setText(ShownTitle(session.task().Steps[static_cast<std::size_t>(index)].Title));
    SetMemoText(ui.VarInput_Memo, QString());
    emit pageWanted(ui.InputData_TabSheet);
    ui.VarInput_Memo->setFocus();
}

void RunPage::showRunState() {
    const RunController &run = session.run();
    ui.StartStop_Button->setText(run.Running ? QStringLiteral("Стоп") : QStringLiteral("Старт"));
    // Rewritten on every state change, even when there is no note: that is what clears an older
    // message from the line.
    SetLineText(ui.Delay_Label, delayText(run.delayNote(), run.delaySeconds()));
}

void RunPage::showProgress() {
    const auto steps = static_cast<std::int32_t>(session.task().Steps.size());
    // Covers both the time before the first step and a remembered step beyond the end of a
    // scenario that has become shorter.
    if (progressStep < 0 || progressStep >= steps) {
        ui.Progress_Label->clear();
        return;
    }
    const QString row = batch->position();
    // Steps count from 0 inside and from 1 on screen: progressStep 2 of 5 steps reads "Шаг 3 из
    // 5". In a batch the row's position stands in front of it.
    ui.Progress_Label->setText(row.isEmpty()
                                   ? QStringLiteral("Шаг %1 из %2").arg(progressStep + 1).arg(steps)
                                   : QStringLiteral("%1 · шаг %2 из %3").arg(row).arg(progressStep + 1).arg(steps));
}

// Rebuilds the whole notice from both lists, so a key that is free again drops out by itself. Both
// sentences can appear together, keys held by another Trellon window first.
void RunPage::showKeyNotice() {
    const QStringList taken = session.takenKeys();
    const QStringList byTrellon = session.keysOfOtherTrellons();
    QStringList notices;
    if (!byTrellon.isEmpty()) {
        notices << QStringLiteral("Клавиша %1 уже назначена другому окну Trellon.")
                       .arg(byTrellon.join(QStringLiteral(", ")));
    }
    if (!taken.isEmpty()) {
        notices << QStringLiteral("Клавиша %1 занята другой программой; Trellon попробует ещё раз.")
                       .arg(taken.join(QStringLiteral(", ")));
    }
    ui.KeyNotice_Label->setText(notices.join(QLatin1Char(' ')));
    // With nothing to report the label is hidden, not just left empty.
    ui.KeyNotice_Label->setVisible(!notices.isEmpty());
}
