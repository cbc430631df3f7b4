#include "mainform.h"

#include "core/nativefiles.h"
#include "core/substitution.h"
#include "gui/appinfo.h"
#include "gui/clipboardguard.h"
#include "gui/globalhotkeys.h"
#include "gui/helpform.h"
#include "gui/settingsform.h"
#include "gui/stepeditform.h"
#include "gui/textfields.h"
#include "gui/userdialogs.h"
#include "gui/windowplacement.h"

#include "ui_mainform.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <climits>
#include <utility>

namespace {

const QString TitleSuffix = QStringLiteral(" - Trellon");

// The help sections the pages open.
constexpr int StartHelpSection = 1;
constexpr int EditHelpSection = 2;
constexpr int RunHelpSection = 5;

// The part of a path after its last backslash, slash or colon; a path without them is taken whole.
QString fileNamePart(const QString &path) {
    const qsizetype cut = std::max(
        {path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char(':'))});
    return path.mid(cut + 1);
}

// A step's delay as a timer interval. A negative delay moves on at once; one beyond the timer's range
// waits as long as the timer can.
int delayInterval(std::int32_t delay) {
    const qint64 ms = static_cast<qint64>(delay) * 1000;
    return static_cast<int>(std::clamp<qint64>(ms, 0, INT_MAX));
}

QString delayText(std::int32_t delay) {
    if (delay != 0) {
        return QStringLiteral("След. шаг через %1 с.").arg(delay);
    }
    return QStringLiteral("\"Далее\" для продолжения");
}

bool isLink(const QObject *object) {
    const QString name = object->objectName();
    return name == QLatin1String("Site_Label") || name == QLatin1String("Credit_Label");
}

// Follows a header link, by mouse, key or a screen reader's action alike.
void followLink(QLabel *label) {
    // The labels show plain text, so Qt never raises this signal for them by itself.
    emit label->linkActivated(label->text());
}

// The header links look like the header's other lines; a screen reader meets them as links it can follow.
class LinkAccessible : public QAccessibleWidget {
public:
    explicit LinkAccessible(QLabel *label) : QAccessibleWidget(label, QAccessible::Link) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return static_cast<const QLabel *>(widget())->text();
        }
        return QAccessibleWidget::text(kind);
    }
    QStringList actionNames() const override { return QStringList(pressAction()) + QAccessibleWidget::actionNames(); }
    void doAction(const QString &action) override {
        if (action == pressAction()) {
            followLink(static_cast<QLabel *>(widget()));
        } else {
            QAccessibleWidget::doAction(action);
        }
    }
};

// The main window is a plain widget, which screen readers would meet as a filler; it is the program's
// window, and says so.
QAccessibleInterface *accessibleFactory(const QString &className, QObject *object) {
    if (className == QLatin1String("TMain_Form")) {
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
    }
    if (className == QLatin1String("QLabel") && isLink(object)) {
        return new LinkAccessible(static_cast<QLabel *>(object));
    }
    return nullptr;
}

} // namespace

TMain_Form::TMain_Form(UserDialogs &dialogs, const QStringList &arguments, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TMain_Form>()), dialogs(dialogs), arguments(arguments),
      Delay_Timer(new QTimer(this)), store(std::make_unique<SettingsStore>()), prefs(store->load()),
      hotkeys(new GlobalHotkeys(CreateHotkeyBackend(), this)),
      clipboard(new ClipboardGuard(QGuiApplication::clipboard(), nullptr, this)),
      settingsForm(new SettingsForm(*hotkeys, this)) {
    static const bool accessibleInstalled = (QAccessible::installFactory(accessibleFactory), true);
    Q_UNUSED(accessibleInstalled);
    ui->setupUi(this);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    // The size is fixed by the .ui; on Windows the frame says so too: no sizing border, no maximise box.
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    fitFont();
    for (QPlainTextEdit *memo : {ui->Text_Memo, ui->VarInput_Memo, ui->StepText_Memo}) {
        WrapLongRunsAnywhere(memo);
    }
    ui->Site_Label->setText(QString::fromLatin1(TrellonSiteAddress));
    ui->Site_Label->installEventFilter(this);
    ui->Credit_Label->installEventFilter(this);
    connect(ui->Site_Label, &QLabel::linkActivated, this, &TMain_Form::Site_LabelClick);
    connect(ui->Credit_Label, &QLabel::linkActivated, this, &TMain_Form::Credit_LabelClick);
    Delay_Timer->setObjectName(QStringLiteral("Delay_Timer"));
    // A coarse timer may fire 5 % early or late: a ten-second step would move on after nine and a half.
    Delay_Timer->setTimerType(Qt::PreciseTimer);
    ui->ExecSteps_ListBox->viewport()->installEventFilter(this);
    ui->ExecSteps_ListBox->installEventFilter(this);

    connect(ui->Open_Button, &QPushButton::clicked, this, &TMain_Form::Open_ButtonClick);
    connect(ui->Create_Button, &QPushButton::clicked, this, &TMain_Form::Create_ButtonClick);
    connect(ui->StartHelp_Button, &QPushButton::clicked, this, &TMain_Form::StartHelp_ButtonClick);

    connect(ui->StartStop_Button, &QPushButton::clicked, this, &TMain_Form::StartStop_ButtonClick);
    connect(ui->Edit_Button, &QPushButton::clicked, this, &TMain_Form::Edit_ButtonClick);
    ui->ExecSteps_ListBox->setSteps(Task.Steps);
    ui->EditSteps_ListBox->setSteps(Task.Steps);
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
    connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, this, &TMain_Form::pageHelp);
    // Ctrl+Enter confirms the value, from the main keyboard or the keypad; plain Enter stays a line break
    // in the value. The shortcuts belong to the input page, so they act only while it is on screen.
    for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        connect(new QShortcut(keys, ui->InputData_TabSheet), &QShortcut::activated, ui->VarInputOK_Button,
                &QPushButton::click);
    }

    // The buttons' keys. A page's keys belong to it and act only while it is on screen; the key of a
    // disabled button does nothing, as a click on it would. The step list's keys act in the list.
    const auto pageKey = [](QWidget *page, const QKeySequence &keys, QAbstractButton *button,
                            Qt::ShortcutContext context = Qt::WindowShortcut) {
        auto *shortcut = new QShortcut(keys, page);
        shortcut->setContext(context);
        connect(shortcut, &QShortcut::activated, button, &QAbstractButton::click);
    };
    pageKey(ui->Start_TabSheet, QKeySequence(Qt::CTRL | Qt::Key_O), ui->Open_Button);
    pageKey(ui->Start_TabSheet, QKeySequence(Qt::CTRL | Qt::Key_N), ui->Create_Button);
    pageKey(ui->Task_TabSheet, QKeySequence(Qt::Key_F5), ui->StartStop_Button);
    pageKey(ui->Task_TabSheet, QKeySequence(Qt::Key_F6), ui->Next_Button);
    pageKey(ui->Task_TabSheet, QKeySequence(Qt::CTRL | Qt::Key_E), ui->Edit_Button);
    pageKey(ui->EditTask_TabSheet, QKeySequence(Qt::Key_F5), ui->Run_Button);
    pageKey(ui->EditTask_TabSheet, QKeySequence(Qt::CTRL | Qt::Key_S), ui->Save_Button);
    pageKey(ui->EditTask_TabSheet, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), ui->SaveAs_Button);
    pageKey(ui->EditTask_TabSheet, QKeySequence(Qt::Key_Insert), ui->StepAdd_Button);
    pageKey(ui->EditSteps_ListBox, QKeySequence(Qt::Key_Delete), ui->StepDel_Button, Qt::WidgetShortcut);
    pageKey(ui->EditSteps_ListBox, QKeySequence(Qt::CTRL | Qt::Key_Up), ui->StepUp_Button, Qt::WidgetShortcut);
    pageKey(ui->EditSteps_ListBox, QKeySequence(Qt::CTRL | Qt::Key_Down), ui->StepDown_Button, Qt::WidgetShortcut);
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        pageKey(ui->EditSteps_ListBox, keys, ui->StepEdit_Button, Qt::WidgetShortcut);
        // In the run page's list Enter is the double-click: the run goes to the chosen step.
        auto *jump = new QShortcut(keys, ui->ExecSteps_ListBox);
        jump->setContext(Qt::WidgetShortcut);
        connect(jump, &QShortcut::activated, this, &TMain_Form::StepDblClick);
    }
    // The run page's list is no tab stop; Ctrl+G goes to it, as "go to" does in editors.
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_G), ui->Task_TabSheet), &QShortcut::activated,
            ui->ExecSteps_ListBox, [this] { ui->ExecSteps_ListBox->setFocus(Qt::ShortcutFocusReason); });

    // Ctrl+, opens the settings, as in most desktop programs; the small gear in the header does too.
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), this), &QShortcut::activated, this,
            &TMain_Form::showSettings);
    connect(ui->settingsButton, &QToolButton::clicked, this, &TMain_Form::showSettings);
    clipboard->setOptions(prefs.clipboard);
    connect(hotkeys, &GlobalHotkeys::activated, this, &TMain_Form::hotkeyActivated);
    for (int i = 0; i < HotkeyActionCount; ++i) {
        hotkeys->setKey(static_cast<HotkeyAction>(i), prefs.keys[i]);
    }
}

TMain_Form::~TMain_Form() = default;

void TMain_Form::fitFont() {
    // The fixed layout was drawn for Segoe UI at 12 px. Where the system substitutes a wider font, the
    // window's font is made smaller, a pixel at a time, until the tightest captions fit their room.
    QFont readingFont = font();
    readingFont.setPixelSize(12);
    setFont(readingFont);
    constexpr int buttonPadding = 12;
    // The tightest captions: the longest button, and the longest plain and bold labels beside their fields.
    fitCaptions(this, 1, 10, [this] {
        const QPushButton *button = ui->SaveAs_Button;
        return button->fontMetrics().horizontalAdvance(button->text()) + buttonPadding <= button->width() &&
               ui->Label6->fontMetrics().horizontalAdvance(ui->Label6->text()) <
                   ui->FileName_Edit->x() - ui->Label6->x() &&
               ui->Label10->fontMetrics().horizontalAdvance(ui->Label10->text()) <
                   ui->StepVariableName_Edit->x() - ui->Label10->x();
    });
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
    if (!firstShow) {
        return;
    }
    firstShow = false;
    if (const QScreen *desktop = screen()) {
        // move() places the frame.
        const QSize frame = FrameSize(this);
        QList<QRect> areas;
        for (const QScreen *each : QGuiApplication::screens()) {
            areas.append(each->availableGeometry());
        }
        const std::optional<QPoint> remembered = prefs.rememberPosition ? store->position() : std::nullopt;
        move(PlaceWindow(frame, areas, desktop->availableGeometry(), remembered));
    }
    OnShow();
}

void TMain_Form::OnShow() {
    if (!arguments.isEmpty() && OpenScenario(arguments.first())) {
        return;
    }
    ui->PageControl->setCurrentWidget(ui->Start_TabSheet);
}

void TMain_Form::closeEvent(QCloseEvent *event) {
    if (stepsChanged) {
        switch (dialogs.askYesNoCancel(this, QString::fromLatin1(AppTitle),
                                       QStringLiteral("Сохранить изменения в сценарии?"))) {
        case UserDialogs::Answer::Yes:
            if (!saveScenario()) {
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
    if (prefs.rememberPosition) {
        store->savePosition(pos());
    }
    clipboard->finish();
    hotkeys->releaseAll();
    event->accept();
}

bool TMain_Form::eventFilter(QObject *watched, QEvent *event) {
    if (watched == ui->Site_Label || watched == ui->Credit_Label) {
        auto *label = static_cast<QLabel *>(watched);
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton && label->rect().contains(mouse->position().toPoint())) {
                followLink(label);
                return true;
            }
        } else if (event->type() == QEvent::KeyPress) {
            // Space and Enter follow a link that has the focus, as they press a button.
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->modifiers() == Qt::NoModifier &&
                (key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
                followLink(label);
                return true;
            }
        }
    } else if (watched == ui->ExecSteps_ListBox->viewport() || watched == ui->ExecSteps_ListBox) {
        // The run page's list marks the step that ran: a click beside the rows, or Ctrl with a click or
        // Space on the marked row, would leave no row marked, so the list ignores them.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            const QModelIndex index = ui->ExecSteps_ListBox->indexAt(mouse->position().toPoint());
            if (!index.isValid() || ((mouse->modifiers() & Qt::ControlModifier) &&
                                     ui->ExecSteps_ListBox->selectionModel()->isSelected(index))) {
                ui->ExecSteps_ListBox->setFocus(Qt::MouseFocusReason);
                return true;
            }
        } else if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Space && (key->modifiers() & Qt::ControlModifier)) {
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TMain_Form::Edit_ButtonClick() {
    ui->PageControl->setCurrentWidget(ui->EditTask_TabSheet);
    // The list's keys (Delete, Enter, Ctrl+Up and Ctrl+Down) work at once.
    ui->EditSteps_ListBox->setFocus();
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

void TMain_Form::pageHelp() {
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
    Task.FileName = nativeFileName(path);
    if (!Task.LoadFromFile()) {
        dialogs.showMessage(this, QString::fromLatin1(AppTitle), QString::fromStdString(Task.ErrorMessage));
        return false;
    }
    stepsChanged = false;
    ui->FileName_Edit->setText(path);
    PrepareRun();
    ui->PageControl->setCurrentWidget(ui->Task_TabSheet);
    return true;
}

void TMain_Form::Open_ButtonClick() {
    const QString path = dialogs.openScenarioPath(this);
    if (path.isEmpty()) {
        return;
    }
    OpenScenario(path);
}

void TMain_Form::Create_ButtonClick() {
    Task.Clear();
    stepsChanged = false;
    setWindowTitle(QStringLiteral("Новый") + TitleSuffix);
    ui->FileName_Edit->clear();
    FillStepLists();
    ui->PageControl->setCurrentWidget(ui->EditTask_TabSheet);
    ui->EditSteps_ListBox->setFocus();
}

void TMain_Form::Save_ButtonClick() {
    saveScenario();
}

void TMain_Form::SaveAs_ButtonClick() {
    saveScenarioAs();
}

bool TMain_Form::saveScenario() {
    const QString path = ui->FileName_Edit->text();
    if (path.isEmpty()) {
        return saveScenarioAs();
    }
    return saveFile(path);
}

bool TMain_Form::saveScenarioAs() {
    const QString path = dialogs.saveScenarioPath(this);
    if (path.isEmpty()) {
        return false;
    }
    // The field takes the new path before writing, so that Save retries the same path after a failure.
    ui->FileName_Edit->setText(path);
    if (!saveFile(path)) {
        return false;
    }
    setWindowTitle(fileNamePart(displayedFileName(path)) + TitleSuffix);
    return true;
}

bool TMain_Form::saveFile(const QString &path) {
    Task.FileName = nativeFileName(path);
    if (!Task.SaveToFile()) {
        dialogs.showMessage(this, QString::fromLatin1(AppTitle), QString::fromStdString(Task.ErrorMessage));
        return false;
    }
    stepsChanged = false;
    return true;
}

// --- Step lists ---------------------------------------------------------------------------------------

void TMain_Form::FillStepLists() {
    // The edit page is put into its no-selection state below in one go, not row by row.
    const QSignalBlocker blockEdit(ui->EditSteps_ListBox);
    ui->EditSteps_ListBox->refill();
    ui->ExecSteps_ListBox->refill();
    ui->EditSteps_ListBox->setCurrentRow(-1);
    ui->ExecSteps_ListBox->setCurrentRow(-1);
    UpdateEditButtons();
}

// --- Runner -------------------------------------------------------------------------------------------

std::int32_t TMain_Form::FindVariable(const std::string &variableName) {
    return ::FindVariable(Variables, variableName);
}

std::string TMain_Form::GetStepText(std::int32_t stepIndex) const {
    return ::GetStepText(Task.Steps, Variables, stepIndex);
}

void TMain_Form::setRunning(bool running) {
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
    SetMemoText(ui->Text_Memo, QString());
    ui->Next_Button->setEnabled(false);
    setRunning(false);
    if (ui->StartStop_Button->isEnabled()) {
        ui->ExecSteps_ListBox->setCurrentRow(0);
    }
}

void TMain_Form::ExecuteStep(std::int32_t stepIndex) {
    Delay_Timer->stop();
    const auto lastIndex = static_cast<std::int32_t>(Task.Steps.size()) - 1;
    if (stepIndex == lastIndex) {
        ui->Next_Button->setEnabled(false);
        // Announced before the step is shown: the user has closed the message when the content appears.
        dialogs.showMessage(this, QString::fromLatin1(AppTitle), QStringLiteral("Это последний шаг."));
        setRunning(false);
    } else {
        ui->Next_Button->setEnabled(true);
        setRunning(true);
    }
    CurrentStep = stepIndex;
    ui->ExecSteps_ListBox->setCurrentRow(stepIndex);

    const TStep &step = Task.Steps[static_cast<std::size_t>(stepIndex)];
    if (step.StepType == stCopy || step.StepType == stDisplay) {
        ui->Title_Label->setText(ShownTitle(step.Title));
        SetMemoText(ui->Text_Memo, QString::fromStdString(GetStepText(stepIndex)));
        if (step.StepType == stCopy) {
            // What the field shows is what gets pasted, line breaks included, character for character.
            clipboard->copy(MemoText(ui->Text_Memo));
        }
        ui->Delay_Label->setText(delayText(step.Delay));
        if (step.Delay != 0 && stepIndex < lastIndex) {
            Delay_Timer->start(delayInterval(step.Delay));
        }
    } else if (step.StepType == stInput) {
        ui->VarInputTitle_Label->setText(ShownTitle(step.Title));
        SetMemoText(ui->VarInput_Memo, QString());
        ui->PageControl->setCurrentWidget(ui->InputData_TabSheet);
        ui->VarInput_Memo->setFocus();
    }
}

void TMain_Form::StartStop_ButtonClick() {
    if (!Running) {
        setRunning(true);
        Variables.clear();
        clipboard->runStarted();
        ExecuteStep(0);
    } else {
        Delay_Timer->stop();
        setRunning(false);
        clipboard->runStopped();
    }
}

void TMain_Form::Next_ButtonClick() {
    ExecuteStep(CurrentStep + 1);
}

void TMain_Form::OnTimer() {
    Next_ButtonClick();
}

void TMain_Form::StepDblClick() {
    const int row = ui->ExecSteps_ListBox->selectedRow();
    if (row < 0 || row >= ui->ExecSteps_ListBox->count()) {
        return;
    }
    if (!Running) {
        setRunning(true);
        clipboard->runStarted();
        ui->Delay_Label->clear();
        ui->Title_Label->clear();
        SetMemoText(ui->Text_Memo, QString());
        ui->Next_Button->setEnabled(false);
    }
    ExecuteStep(row);
}

void TMain_Form::VarInputOK_ButtonClick() {
    ui->PageControl->setCurrentWidget(ui->Task_TabSheet);
    const std::int32_t i = FindVariable(Task.Steps[static_cast<std::size_t>(CurrentStep)].VariableName);
    Variables[static_cast<std::size_t>(i)].Value = MemoText(ui->VarInput_Memo).toStdString();
    if (CurrentStep < static_cast<std::int32_t>(Task.Steps.size()) - 1) {
        Next_ButtonClick();
    }
    if (returnFocusAfterInput && ui->PageControl->currentWidget() != ui->InputData_TabSheet) {
        returnFocusAfterInput = false;
        hotkeys->returnFocus();
    }
}

// --- Hands-free runs ----------------------------------------------------------------------------------

void TMain_Form::hotkeyActivated(HotkeyAction action) {
    // A message, the step editor or the settings wait for the person: a key pressed elsewhere must not run
    // steps underneath them.
    if (QApplication::activeModalWidget()) {
        return;
    }
    switch (action) {
    case HotkeyAction::NextStep:
        nextStepKey();
        break;
    case HotkeyAction::Stop:
        // As the Start/Stop button: only on the run page, only during a run.
        if (Running && ui->PageControl->currentWidget() == ui->Task_TabSheet) {
            StartStop_ButtonClick();
        }
        break;
    case HotkeyAction::ShowWindow:
        bringForward();
        break;
    }
}

void TMain_Form::nextStepKey() {
    const QWidget *page = ui->PageControl->currentWidget();
    if (page == ui->InputData_TabSheet) {
        // The value can only be typed here.
        bringForward();
        ui->VarInput_Memo->setFocus();
        return;
    }
    if (page != ui->Task_TabSheet) {
        return;
    }
    // During a run the key is "Далее"; with no run it is "Старт".
    const bool next = Running && ui->Next_Button->isEnabled();
    if (!next && (Running || !ui->StartStop_Button->isEnabled())) {
        return;
    }
    const std::int32_t index = next ? CurrentStep + 1 : 0;
    const auto lastIndex = static_cast<std::int32_t>(Task.Steps.size()) - 1;
    // An input step needs typing and the last step its message read: Trellon comes forward for them and
    // gives the focus back afterwards. Any other step leaves the focus where the person works.
    const bool needsPerson = index == lastIndex || Task.Steps[static_cast<std::size_t>(index)].StepType == stInput;
    if (needsPerson) {
        hotkeys->rememberFocus();
        bringForward();
    }
    if (next) {
        Next_ButtonClick();
    } else {
        StartStop_ButtonClick();
    }
    if (needsPerson) {
        if (ui->PageControl->currentWidget() == ui->InputData_TabSheet) {
            returnFocusAfterInput = true;
        } else {
            hotkeys->returnFocus();
        }
    }
}

void TMain_Form::bringForward() {
    if (isMinimized()) {
        showNormal();
    }
    raise();
    activateWindow();
}

void TMain_Form::showSettings() {
    settingsForm->setPreferences(prefs);
    if (settingsForm->exec() != QDialog::Accepted) {
        return;
    }
    const Preferences chosen = settingsForm->preferences();
    if (chosen == prefs) {
        return;
    }
    store->save(chosen, prefs);
    prefs = chosen;
    clipboard->setOptions(prefs.clipboard);
    // The dialog takes each key as it is entered; one still being entered when OK was pressed counts too.
    for (int i = 0; i < HotkeyActionCount; ++i) {
        if (hotkeys->key(static_cast<HotkeyAction>(i)) != prefs.keys[i]) {
            hotkeys->setKey(static_cast<HotkeyAction>(i), prefs.keys[i]);
        }
    }
}

// --- Edit page ----------------------------------------------------------------------------------------

std::int32_t TMain_Form::selectedEditRow() const {
    return ui->EditSteps_ListBox->selectedRow();
}

void TMain_Form::UpdateEditButtons() {
    const std::int32_t i = selectedEditRow();
    const int n = ui->EditSteps_ListBox->count();
    ui->StepUp_Button->setEnabled(i > 0);
    ui->StepDown_Button->setEnabled(i != -1 && i < n - 1);
    const bool selected = i != -1;
    ui->StepDel_Button->setEnabled(selected);
    ui->Hint_Label->setVisible(!selected);
    ui->Data_GroupBox->setVisible(selected);
    ui->StepEdit_Button->setEnabled(selected);
}

void TMain_Form::ShowStepData(std::int32_t row) {
    if (row == -1) {
        ui->StepType_Label->clear();
        ui->StepTitle_Edit->clear();
        ui->StepDelay_Label->clear();
        ui->StepVariableName_Edit->clear();
        SetMemoText(ui->StepText_Memo, QString());
    } else {
        const TStep &step = Task.Steps[static_cast<std::size_t>(row)];
        ui->StepType_Label->setText(QString::fromStdString(StepTypeName(step.StepType)));
        ui->StepTitle_Edit->setText(QString::fromStdString(step.Title));
        ui->StepDelay_Label->setText(QString::number(step.Delay));
        ui->StepVariableName_Edit->setText(QString::fromStdString(step.VariableName));
        SetMemoText(ui->StepText_Memo, QString::fromStdString(step.Text));
    }
    // The panel and the buttons follow the selection.
    UpdateEditButtons();
}

void TMain_Form::selectEditStep(std::int32_t row) {
    {
        const QSignalBlocker block(ui->EditSteps_ListBox);
        ui->EditSteps_ListBox->setCurrentRow(row);
    }
    ShowStepData(row);
}

void TMain_Form::EditSteps_ListBoxClick() {
    ShowStepData(selectedEditRow());
}

void TMain_Form::StepAdd_ButtonClick() {
    StepEdit_Form->IsNew = true;
    if (StepEdit_Form->exec() != QDialog::Accepted) {
        return;
    }
    TStep step;
    StepEdit_Form->GetStep(step);
    const std::int32_t r = Task.AddStep(step);
    stepsChanged = true;
    FillStepLists();
    selectEditStep(r);
}

void TMain_Form::StepDel_ButtonClick() {
    if (!dialogs.askYesNo(this, QStringLiteral("Удалить шаг"), QStringLiteral("Вы уверены?"))) {
        return;
    }
    const std::int32_t r = Task.DeleteStep(selectedEditRow());
    stepsChanged = true;
    FillStepLists();
    selectEditStep(r);
}

void TMain_Form::StepUp_ButtonClick() {
    moveSelectedStep(&TTaskFile::MoveStepUp);
}

void TMain_Form::StepDown_ButtonClick() {
    moveSelectedStep(&TTaskFile::MoveStepDown);
}

void TMain_Form::moveSelectedStep(std::int32_t (TTaskFile::*move)(std::int32_t)) {
    const std::int32_t i = selectedEditRow();
    const std::int32_t r = (Task.*move)(i);
    // A move without a neighbour changes nothing, and so leaves nothing to save.
    stepsChanged = stepsChanged || r != i;
    FillStepLists();
    selectEditStep(r);
}

void TMain_Form::StepEdit_ButtonClick() {
    const std::int32_t i = selectedEditRow();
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
    if (Task.replaceStep(i, std::move(step))) {
        stepsChanged = true;
    }
    ui->EditSteps_ListBox->rowChanged(i);
    ShowStepData(i);
}
