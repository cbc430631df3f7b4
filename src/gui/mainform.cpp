#include "mainform.h"

#include "appinfo.h"
#include "helpform.h"
#include "stepeditform.h"
#include "substitution.h"
#include "userdialogs.h"

#include "ui_mainform.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <climits>

namespace {

const QString TitleSuffix = QStringLiteral(" - Trellon");

// The help sections the pages open.
constexpr int StartHelpSection = 1;
constexpr int EditHelpSection = 2;
constexpr int RunHelpSection = 5;

// The part of a path after its last backslash, slash or colon; a path without them is taken whole.
QString FileNamePart(const QString &path) {
    const qsizetype cut = std::max(
        {path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char(':'))});
    return path.mid(cut + 1);
}

// A step's delay as a timer interval. A negative delay moves on at once; one beyond the timer's range
// waits as long as the timer can.
int DelayInterval(std::int32_t delay) {
    const qint64 ms = static_cast<qint64>(delay) * 1000;
    return static_cast<int>(std::clamp<qint64>(ms, 0, INT_MAX));
}

QString DelayText(std::int32_t delay) {
    if (delay != 0) {
        return QStringLiteral("След. шаг через %1 с.").arg(delay);
    }
    return QStringLiteral("\"Далее\" для продолжения");
}

} // namespace

TMain_Form::TMain_Form(UserDialogs &dialogs, const QStringList &arguments, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TMain_Form>()), Dialogs(dialogs), Arguments(arguments),
      Delay_Timer(new QTimer(this)) {
    ui->setupUi(this);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    FitFont();
    ui->Site_Label->setText(QString::fromLatin1(TrellonSiteAddress));
    ui->Site_Label->installEventFilter(this);
    ui->Credit_Label->installEventFilter(this);
    Delay_Timer->setObjectName(QStringLiteral("Delay_Timer"));

    connect(ui->Open_Button, &QPushButton::clicked, this, &TMain_Form::Open_ButtonClick);
    connect(ui->Create_Button, &QPushButton::clicked, this, &TMain_Form::Create_ButtonClick);
    connect(ui->StartHelp_Button, &QPushButton::clicked, this, &TMain_Form::StartHelp_ButtonClick);

    connect(ui->StartStop_Button, &QPushButton::clicked, this, &TMain_Form::StartStop_ButtonClick);
    connect(ui->Edit_Button, &QPushButton::clicked, this, &TMain_Form::Edit_ButtonClick);
    ui->ExecSteps_ListBox->SetSteps(Task.Steps);
    ui->EditSteps_ListBox->SetSteps(Task.Steps);
    connect(ui->ExecSteps_ListBox, &QAbstractItemView::doubleClicked, this, &TMain_Form::StepDblClick);
    connect(ui->Next_Button, &QPushButton::clicked, this, &TMain_Form::Next_ButtonClick);
    connect(ui->HelpExec_Button, &QPushButton::clicked, this, &TMain_Form::HelpExec_ButtonClick);
    connect(Delay_Timer, &QTimer::timeout, this, &TMain_Form::OnTimer);
    connect(ui->VarInputOK_Button, &QPushButton::clicked, this, &TMain_Form::VarInputOK_ButtonClick);

    connect(ui->Run_Button, &QToolButton::clicked, this, &TMain_Form::Run_ButtonClick);
    connect(ui->Save_Button, &QPushButton::clicked, this, &TMain_Form::Save_ButtonClick);
    connect(ui->SaveAs_Button, &QPushButton::clicked, this, &TMain_Form::SaveAs_ButtonClick);
    connect(ui->HelpEdit_Button, &QPushButton::clicked, this, &TMain_Form::HelpEdit_ButtonClick);
    // Selection changes by mouse and keyboard alike keep the details panel and the buttons in step.
    connect(ui->EditSteps_ListBox, &TStepListBox::selectionChangedByAnyMeans, this,
            &TMain_Form::EditSteps_ListBoxClick);
    connect(ui->StepAdd_Button, &QToolButton::clicked, this, &TMain_Form::StepAdd_ButtonClick);
    connect(ui->StepDel_Button, &QToolButton::clicked, this, &TMain_Form::StepDel_ButtonClick);
    connect(ui->StepUp_Button, &QToolButton::clicked, this, &TMain_Form::StepUp_ButtonClick);
    connect(ui->StepDown_Button, &QToolButton::clicked, this, &TMain_Form::StepDown_ButtonClick);
    connect(ui->StepEdit_Button, &QToolButton::clicked, this, &TMain_Form::StepEdit_ButtonClick);

    // F1 opens the help of whichever page is on screen, the same section as that page's help button.
    connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, this, &TMain_Form::PageHelp);
    // Ctrl+Enter confirms the value, from the main keyboard or the keypad; plain Enter stays a line break
    // in the value. The shortcuts belong to the input page, so they act only while it is on screen.
    for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        connect(new QShortcut(keys, ui->InputData_TabSheet), &QShortcut::activated, ui->VarInputOK_Button,
                &QPushButton::click);
    }
}

TMain_Form::~TMain_Form() = default;

void TMain_Form::FitFont() {
    // The fixed layout was drawn for Segoe UI at 12 px. Where the system substitutes a wider font, the
    // window's font is made smaller, a pixel at a time, until the tightest captions fit their room.
    QFont font = this->font();
    font.setPixelSize(12);
    const QFont readingFont = font;
    QFont bold = font;
    bold.setBold(true);
    constexpr int buttonPadding = 12;
    for (int pixels = 12; pixels >= 10; --pixels) {
        font.setPixelSize(pixels);
        bold.setPixelSize(pixels);
        const QFontMetrics plain(font), strong(bold);
        if (plain.horizontalAdvance(ui->SaveAs_Button->text()) + buttonPadding <= ui->SaveAs_Button->width() &&
            plain.horizontalAdvance(ui->Label6->text()) < ui->FileName_Edit->x() - ui->Label6->x() &&
            strong.horizontalAdvance(ui->Label10->text()) < ui->StepVariableName_Edit->x() - ui->Label10->x()) {
            break;
        }
    }
    setFont(font);
    // What the person reads and types keeps the full size.
    for (QWidget *field : std::initializer_list<QWidget *>{ui->ExecSteps_ListBox, ui->Title_Label, ui->Delay_Label,
                                                           ui->Text_Memo, ui->VarInputTitle_Label, ui->VarInput_Memo,
                                                           ui->EditSteps_ListBox, ui->StepText_Memo}) {
        field->setFont(readingFont);
    }
    // These captions take the width of their text.
    for (QLabel *label : {ui->Label6, ui->Label7, ui->Label8, ui->Label9, ui->Label10, ui->Label11}) {
        label->adjustSize();
    }
}

void TMain_Form::SetWindows(TStepEdit_Form *stepEdit, THelp_Form *help) {
    StepEdit_Form = stepEdit;
    Help_Form = help;
}

// --- Start-up and page switching ---------------------------------------------------------------------

void TMain_Form::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Only the first showing opens the argument: restoring a minimised window must not open it again.
    if (!FirstShow) {
        return;
    }
    FirstShow = false;
    if (const QScreen *desktop = screen()) {
        // move() places the frame; its size is known only as far as the window system has told us.
        const QRect frame = frameGeometry();
        move(desktop->availableGeometry().center() - QPoint(frame.width() / 2, frame.height() / 2));
    }
    FormShow();
}

void TMain_Form::FormShow() {
    if (!Arguments.isEmpty() && OpenScenario(Arguments.first())) {
        return;
    }
    ui->PageControl->setCurrentWidget(ui->Start_TabSheet);
}

void TMain_Form::closeEvent(QCloseEvent *event) {
    if (StepsChanged) {
        switch (Dialogs.askYesNoCancel(this, QString::fromLatin1(AppTitle),
                                       QStringLiteral("Сохранить изменения в сценарии?"))) {
        case UserDialogs::Answer::Yes:
            if (!SaveScenario()) {
                event->ignore();
                return;
            }
            break;
        case UserDialogs::Answer::No:
            break;
        case UserDialogs::Answer::Cancel:
            event->ignore();
            return;
        }
    }
    // Help belongs to this window; the program ends with it.
    if (Help_Form) {
        Help_Form->close();
    }
    event->accept();
}

bool TMain_Form::eventFilter(QObject *watched, QEvent *event) {
    if ((watched == ui->Site_Label || watched == ui->Credit_Label) && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const auto *label = static_cast<QWidget *>(watched);
        if (mouse->button() == Qt::LeftButton && label->rect().contains(mouse->position().toPoint())) {
            if (watched == ui->Site_Label) {
                Site_LabelClick();
            } else {
                Credit_LabelClick();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TMain_Form::Edit_ButtonClick() {
    ui->PageControl->setCurrentWidget(ui->EditTask_TabSheet);
}

void TMain_Form::Run_ButtonClick() {
    ui->PageControl->setCurrentWidget(ui->Task_TabSheet);
    PrepareRun();
}

void TMain_Form::StartHelp_ButtonClick() {
    Help_Form->ShowSection(StartHelpSection);
}

void TMain_Form::HelpEdit_ButtonClick() {
    Help_Form->ShowSection(EditHelpSection);
}

void TMain_Form::HelpExec_ButtonClick() {
    Help_Form->ShowSection(RunHelpSection);
}

void TMain_Form::PageHelp() {
    const QWidget *page = ui->PageControl->currentWidget();
    if (page == ui->Start_TabSheet) {
        StartHelp_ButtonClick();
    } else if (page == ui->EditTask_TabSheet) {
        HelpEdit_ButtonClick();
    } else {
        // The input page is a moment of a run and has no help button of its own: it gets the run's help.
        HelpExec_ButtonClick();
    }
}

void TMain_Form::Site_LabelClick() {
    QDesktopServices::openUrl(QUrl(ui->Site_Label->text()));
}

void TMain_Form::Credit_LabelClick() {
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(QtSiteAddress)));
}

// --- File commands ------------------------------------------------------------------------------------

bool TMain_Form::OpenScenario(const QString &path) {
    Task.FileName = path.toStdString();
    if (!Task.LoadFromFile()) {
        Dialogs.showMessage(this, QString::fromLatin1(AppTitle), QString::fromStdString(Task.ErrorMessage));
        return false;
    }
    StepsChanged = false;
    ui->FileName_Edit->setText(path);
    PrepareRun();
    ui->PageControl->setCurrentWidget(ui->Task_TabSheet);
    return true;
}

void TMain_Form::Open_ButtonClick() {
    const QString path = Dialogs.openScenarioPath(this);
    if (path.isEmpty()) {
        return;
    }
    OpenScenario(path);
}

void TMain_Form::Create_ButtonClick() {
    Task.Clear();
    StepsChanged = false;
    setWindowTitle(QStringLiteral("Новый") + TitleSuffix);
    ui->FileName_Edit->clear();
    FillStepLists();
    ui->PageControl->setCurrentWidget(ui->EditTask_TabSheet);
}

void TMain_Form::Save_ButtonClick() {
    SaveScenario();
}

void TMain_Form::SaveAs_ButtonClick() {
    SaveScenarioAs();
}

bool TMain_Form::SaveScenario() {
    const QString path = ui->FileName_Edit->text();
    if (path.isEmpty()) {
        return SaveScenarioAs();
    }
    Task.FileName = path.toStdString();
    if (!Task.SaveToFile()) {
        Dialogs.showMessage(this, QString::fromLatin1(AppTitle), QString::fromStdString(Task.ErrorMessage));
        return false;
    }
    StepsChanged = false;
    return true;
}

bool TMain_Form::SaveScenarioAs() {
    const QString path = Dialogs.saveScenarioPath(this);
    if (path.isEmpty()) {
        return false;
    }
    Task.FileName = path.toStdString();
    // The field takes the new path before writing, so that Save retries the same path after a failure.
    ui->FileName_Edit->setText(path);
    if (!Task.SaveToFile()) {
        Dialogs.showMessage(this, QString::fromLatin1(AppTitle), QString::fromStdString(Task.ErrorMessage));
        return false;
    }
    StepsChanged = false;
    setWindowTitle(FileNamePart(QString::fromStdString(Task.FileName)) + TitleSuffix);
    return true;
}

// --- Step lists ---------------------------------------------------------------------------------------

void TMain_Form::FillStepLists() {
    // The edit page is put into its no-selection state below in one go, not row by row.
    const QSignalBlocker blockEdit(ui->EditSteps_ListBox);
    ui->EditSteps_ListBox->Refill();
    ui->ExecSteps_ListBox->Refill();
    ui->EditSteps_ListBox->setCurrentRow(-1);
    ui->ExecSteps_ListBox->setCurrentRow(-1);
    ui->StepUp_Button->setEnabled(false);
    ui->StepDown_Button->setEnabled(false);
    ui->StepDel_Button->setEnabled(false);
    ui->StepEdit_Button->setEnabled(false);
    ui->Hint_Label->show();
    ui->Data_GroupBox->hide();
}

// --- Runner -------------------------------------------------------------------------------------------

std::int32_t TMain_Form::FindVariable(const std::string &VarName) {
    return ::FindVariable(Variables, VarName);
}

std::string TMain_Form::GetStepText(std::int32_t StepIndex) const {
    return ::GetStepText(Task.Steps, Variables, StepIndex);
}

void TMain_Form::SetRunning(bool running) {
    Running = running;
    ui->StartStop_Button->setText(running ? QStringLiteral("Стоп") : QStringLiteral("Старт"));
    ui->Edit_Button->setEnabled(!running);
}

void TMain_Form::PrepareRun() {
    FillStepLists();
    ui->StartStop_Button->setEnabled(ui->ExecSteps_ListBox->count() > 0);
    ui->Delay_Label->clear();
    ui->Title_Label->setText(ui->StartStop_Button->isEnabled()
                                 ? QStringLiteral("Нажмите Старт")
                                 : QStringLiteral("Сценарий пуст, выполнение невозможно"));
    ui->Text_Memo->clear();
    ui->Next_Button->setEnabled(false);
    SetRunning(false);
    if (ui->StartStop_Button->isEnabled()) {
        ui->ExecSteps_ListBox->setCurrentRow(0);
    }
}

void TMain_Form::ExecuteStep(std::int32_t StepIndex) {
    Delay_Timer->stop();
    const auto lastIndex = static_cast<std::int32_t>(Task.Steps.size()) - 1;
    if (StepIndex == lastIndex) {
        ui->Next_Button->setEnabled(false);
        // Announced before the step is shown: the user has closed the message when the content appears.
        Dialogs.showMessage(this, QString::fromLatin1(AppTitle), QStringLiteral("Это последний шаг."));
        SetRunning(false);
    } else {
        ui->Next_Button->setEnabled(true);
        SetRunning(true);
    }
    CurrentStep = StepIndex;
    ui->ExecSteps_ListBox->setCurrentRow(StepIndex);

    const TStep &step = Task.Steps[static_cast<std::size_t>(StepIndex)];
    if (step.StepType == stCopy || step.StepType == stDisplay) {
        ui->Title_Label->setText(QString::fromStdString(step.Title));
        ui->Text_Memo->setPlainText(QString::fromStdString(GetStepText(StepIndex)));
        if (step.StepType == stCopy) {
            // What the field shows is what gets pasted, line breaks included.
            QGuiApplication::clipboard()->setText(ui->Text_Memo->toPlainText());
        }
        ui->Delay_Label->setText(DelayText(step.Delay));
        if (step.Delay != 0 && StepIndex < lastIndex) {
            Delay_Timer->start(DelayInterval(step.Delay));
        }
    } else if (step.StepType == stInput) {
        ui->VarInputTitle_Label->setText(QString::fromStdString(step.Title));
        ui->VarInput_Memo->clear();
        ui->PageControl->setCurrentWidget(ui->InputData_TabSheet);
        ui->VarInput_Memo->setFocus();
    }
}

void TMain_Form::StartStop_ButtonClick() {
    if (!Running) {
        SetRunning(true);
        Variables.clear();
        ExecuteStep(0);
    } else {
        Delay_Timer->stop();
        SetRunning(false);
    }
}

void TMain_Form::Next_ButtonClick() {
    ExecuteStep(CurrentStep + 1);
}

void TMain_Form::OnTimer() {
    Next_ButtonClick();
}

void TMain_Form::StepDblClick() {
    const int row = ui->ExecSteps_ListBox->currentRow();
    if (row < 0 || row >= ui->ExecSteps_ListBox->count()) {
        return;
    }
    if (!Running) {
        SetRunning(true);
        ui->Delay_Label->clear();
        ui->Title_Label->clear();
        ui->Text_Memo->clear();
        ui->Next_Button->setEnabled(false);
    }
    ExecuteStep(row);
}

void TMain_Form::VarInputOK_ButtonClick() {
    ui->PageControl->setCurrentWidget(ui->Task_TabSheet);
    const std::int32_t i = FindVariable(Task.Steps[static_cast<std::size_t>(CurrentStep)].VariableName);
    Variables[static_cast<std::size_t>(i)].Value = ui->VarInput_Memo->toPlainText().toStdString();
    if (CurrentStep < static_cast<std::int32_t>(Task.Steps.size()) - 1) {
        Next_ButtonClick();
    }
}

// --- Edit page ----------------------------------------------------------------------------------------

std::int32_t TMain_Form::SelectedEditRow() const {
    return ui->EditSteps_ListBox->currentRow();
}

void TMain_Form::UpdateEditButtons() {
    const std::int32_t i = SelectedEditRow();
    const int n = ui->EditSteps_ListBox->count();
    ui->StepUp_Button->setEnabled(i > 0);
    ui->StepDown_Button->setEnabled(i != -1 && i < n - 1);
    ui->StepDel_Button->setEnabled(i != -1);
    const bool selected = ui->StepDel_Button->isEnabled();
    ui->Hint_Label->setVisible(!selected);
    ui->Data_GroupBox->setVisible(selected);
    ui->StepEdit_Button->setEnabled(selected);
}

void TMain_Form::ShowStepData(std::int32_t Row) {
    if (Row == -1) {
        ui->StepType_Label->clear();
        ui->StepTitle_Edit->clear();
        ui->StepDelay_Label->clear();
        ui->StepVariableName_Edit->clear();
        ui->StepText_Memo->clear();
        ui->Data_GroupBox->hide();
        ui->Hint_Label->show();
    } else {
        const TStep &step = Task.Steps[static_cast<std::size_t>(Row)];
        ui->StepType_Label->setText(QString::fromStdString(StepTypeName(step.StepType)));
        ui->StepTitle_Edit->setText(QString::fromStdString(step.Title));
        ui->StepDelay_Label->setText(QString::number(step.Delay));
        ui->StepVariableName_Edit->setText(QString::fromStdString(step.VariableName));
        ui->StepText_Memo->setPlainText(QString::fromStdString(step.Text));
        ui->Data_GroupBox->show();
        ui->Hint_Label->hide();
    }
    UpdateEditButtons();
}

void TMain_Form::SelectEditStep(std::int32_t Row) {
    {
        const QSignalBlocker block(ui->EditSteps_ListBox);
        ui->EditSteps_ListBox->setCurrentRow(Row);
    }
    ShowStepData(Row);
}

void TMain_Form::EditSteps_ListBoxClick() {
    ShowStepData(SelectedEditRow());
}

void TMain_Form::StepAdd_ButtonClick() {
    StepEdit_Form->IsNew = true;
    if (StepEdit_Form->exec() != QDialog::Accepted) {
        return;
    }
    TStep step;
    StepEdit_Form->GetStep(step);
    const std::int32_t r = Task.AddStep(step);
    StepsChanged = true;
    FillStepLists();
    SelectEditStep(r);
}

void TMain_Form::StepDel_ButtonClick() {
    if (!Dialogs.askYesNo(this, QStringLiteral("Удалить шаг"), QStringLiteral("Вы уверены?"))) {
        return;
    }
    const std::int32_t r = Task.DeleteStep(SelectedEditRow());
    StepsChanged = true;
    FillStepLists();
    SelectEditStep(r);
}

void TMain_Form::StepUp_ButtonClick() {
    MoveSelectedStep(&TTaskFile::MoveStepUp);
}

void TMain_Form::StepDown_ButtonClick() {
    MoveSelectedStep(&TTaskFile::MoveStepDown);
}

void TMain_Form::MoveSelectedStep(std::int32_t (TTaskFile::*move)(std::int32_t)) {
    const std::int32_t i = SelectedEditRow();
    const std::int32_t r = (Task.*move)(i);
    // A move without a neighbour changes nothing, and so leaves nothing to save.
    StepsChanged = StepsChanged || r != i;
    FillStepLists();
    SelectEditStep(r);
}

void TMain_Form::StepEdit_ButtonClick() {
    const std::int32_t i = SelectedEditRow();
    if (i == -1) {
        return;
    }
    StepEdit_Form->SetStep(Task.Steps[static_cast<std::size_t>(i)]);
    StepEdit_Form->IsNew = false;
    if (StepEdit_Form->exec() != QDialog::Accepted) {
        return;
    }
    TStep step;
    StepEdit_Form->GetStep(step);
    TStep &stored = Task.Steps[static_cast<std::size_t>(i)];
    StepsChanged = StepsChanged || step != stored;
    stored = step;
    ui->EditSteps_ListBox->RowChanged(i);
    ShowStepData(i);
}
