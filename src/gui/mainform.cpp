#include "mainform.h"

#include "core/nativefiles.h"
#include "desktop/clipboardguard.h"
#include "desktop/globalhotkeys.h"
#include "gui/appinfo.h"
#include "gui/batchsession.h"
#include "gui/helpform.h"
#include "gui/scenariodocument.h"
#include "gui/settingsform.h"
#include "gui/stepcommands.h"
#include "gui/stepeditform.h"
#include "gui/textfields.h"
#include "gui/userdialogs.h"
#include "gui/windowplacement.h"
#include "run/runcontroller.h"

#include "ui_mainform.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <utility>

namespace {

// How many recent scenarios are kept.
constexpr int MaxRecentScenarios = 8;

// How often a global key that another program holds is asked for again.
constexpr int KeyRetryMs = 60 * 1000;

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

// The argument after `option` on the command line `FILE ...`; empty when there is none.
QString optionValue(const QStringList &arguments, const QString &option) {
    const qsizetype at = arguments.indexOf(option);
    return at > 0 && at + 1 < arguments.size() ? arguments[at + 1] : QString();
}

} // namespace

TMain_Form::TMain_Form(UserDialogs &dialogs, const QStringList &arguments, DesktopServices desktop,
                       std::unique_ptr<SettingsStore> store, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TMain_Form>()), dialogs(dialogs), arguments(arguments),
      desktop(std::move(desktop)), store(std::move(store)), prefs(this->store->load()),
      document(new ScenarioDocument(Task, dialogs, this)),
      runner(new RunController(Task, *this->desktop.clipboard, *this->desktop.activation, this)),
      hotkeys(new GlobalHotkeys(std::move(this->desktop.hotkeys), this)), keyRetry(new QTimer(this)) {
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
    connect(ui->VarInputOK_Button, &QPushButton::clicked, this, &TMain_Form::VarInputOK_ButtonClick);
    connect(ui->VarInputStop_Button, &QPushButton::clicked, runner, &RunController::cancelInput);

    connect(runner, &RunController::prepared, this, &TMain_Form::showPrepared);
    connect(runner, &RunController::contentCleared, this, &TMain_Form::clearContent);
    connect(runner, &RunController::lastStepReached, this, &TMain_Form::showLastStepMessage);
    connect(runner, &RunController::stepShown, this, &TMain_Form::showStep);
    connect(runner, &RunController::inputWanted, this, &TMain_Form::showInput);
    connect(runner, &RunController::inputFocusWanted, ui->VarInput_Memo, qOverload<>(&QWidget::setFocus));
    connect(runner, &RunController::inputClosed, this, &TMain_Form::closeInput);
    connect(runner, &RunController::currentStepChanged, ui->ExecSteps_ListBox, &TStepListBox::setCurrentRow);
    connect(runner, &RunController::stateChanged, this, &TMain_Form::showRunState);
    // Said where the person looks when nothing arrived: the run page's note line, until the next step.
    connect(runner, &RunController::autoPasteFailed, this,
            [this](const QString &why) { SetLineText(ui->Delay_Label, why); });

    // Batch runs over the rows of a table. A scenario opened again or edited ends the batch; its journal
    // keeps the place.
    batchSession =
        new BatchSession(dialogs, *runner, Task, this,
                         {ui->BatchRow_Label, ui->SkipRow_Button, ui->StopBatch_Button, ui->ExecSteps_ListBox});
    connect(ui->Table_Button, &QToolButton::clicked, this, [this] { ChooseTable(); });
    connect(runner, &RunController::prepared, batchSession, &BatchSession::end);

    connect(document, &ScenarioDocument::pathChanged, ui->FileName_Edit, &QLineEdit::setText);
    // The window's file, where the file dialogs opened over it begin.
    connect(document, &ScenarioDocument::pathChanged, this, &QWidget::setWindowFilePath);
    connect(document, &ScenarioDocument::titleChanged, this, &QWidget::setWindowTitle);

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
    // Another scenario from the run and edit pages too, and the recent ones as a drop-down.
    for (QWidget *page : {ui->Task_TabSheet, ui->EditTask_TabSheet}) {
        connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), page), &QShortcut::activated, this,
                &TMain_Form::Open_ButtonClick);
        connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), page), &QShortcut::activated, this,
                &TMain_Form::Create_ButtonClick);
        connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), page), &QShortcut::activated, this,
                &TMain_Form::showRecentMenu);
    }
    // Undo and redo of the edit page's changes, with the keys of every editor.
    QUndoStack *undo = document->undoStack();
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), ui->EditTask_TabSheet), &QShortcut::activated, undo,
            &QUndoStack::undo);
    for (const QKeySequence &keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}) {
        connect(new QShortcut(keys, ui->EditTask_TabSheet), &QShortcut::activated, undo, &QUndoStack::redo);
    }
    pageKey(ui->Task_TabSheet, QKeySequence(Qt::Key_F5), ui->StartStop_Button);
    pageKey(ui->Task_TabSheet, QKeySequence(Qt::Key_F6), ui->Next_Button);
    pageKey(ui->Task_TabSheet, QKeySequence(Qt::CTRL | Qt::Key_E), ui->Edit_Button);
    pageKey(ui->Task_TabSheet, QKeySequence(Qt::CTRL | Qt::Key_T), ui->Table_Button);
    for (QWidget *page : {ui->Task_TabSheet, ui->InputData_TabSheet}) {
        pageKey(page, QKeySequence(Qt::CTRL | Qt::Key_K), ui->SkipRow_Button);
        pageKey(page, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T), ui->StopBatch_Button);
    }
    // The input page's way out of the run: Esc, and F5 as Stop on the run page.
    pageKey(ui->InputData_TabSheet, QKeySequence(Qt::Key_Escape), ui->VarInputStop_Button);
    pageKey(ui->InputData_TabSheet, QKeySequence(Qt::Key_F5), ui->VarInputStop_Button);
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
    tintSettingsButton();
    connect(ui->Recent_ListBox, &QListWidget::activated, this,
            [this](const QModelIndex &index) { openRecent(index.data(Qt::UserRole).toString()); });
    ui->Recent_ListBox->setTextElideMode(Qt::ElideMiddle);
    fillRecentList();
    setAcceptDrops(true);
    this->desktop.clipboard->setOptions(prefs.clipboard);
    if (!this->desktop.keys) {
        this->desktop.keys = std::make_unique<UnavailableKeyInjector>(
            QStringLiteral("Здесь Trellon не может вводить клавиши в другие программы."));
    }
    this->desktop.keys->setNoticeHandler([this](const QString &notice) { ui->Delay_Label->setText(notice); });
    applyAutoPaste();
    connect(hotkeys, &GlobalHotkeys::activated, this, &TMain_Form::hotkeyActivated);
    ui->KeyNotice_Label->hide();
    keyRetry->setInterval(KeyRetryMs);
    connect(keyRetry, &QTimer::timeout, hotkeys, &GlobalHotkeys::retryTaken);
    connect(hotkeys, &GlobalHotkeys::statusChanged, this, &TMain_Form::showKeyNotice);
    for (const HotkeyAction action : HotkeyActions) {
        hotkeys->setKey(action, prefs.key(action));
    }
}

TMain_Form::~TMain_Form() = default;

void TMain_Form::applyAutoPaste() {
    // A desktop that asks the person before it lets keys through asks when auto-paste is turned on.
    if (prefs.autoPaste.mode != AutoPasteOptions::Mode::Off) {
        desktop.keys->prepare();
    }
    runner->setAutoPaste(desktop.keys.get(), prefs.autoPaste);
}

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
    // A caption beside a field sits on the field's middle line, whatever height the font gave it.
    for (const auto &[label, field] : {std::pair<QLabel *, QWidget *>{ui->Label6, ui->FileName_Edit},
                                       {ui->Label8, ui->StepTitle_Edit},
                                       {ui->Label10, ui->StepVariableName_Edit}}) {
        label->move(label->x(), field->y() + (field->height() - label->height()) / 2);
    }
}

void TMain_Form::tintSettingsButton() {
    // The gear is drawn in the text colour of the palette in use, so that it shows on a dark theme as on a
    // light one.
    const QSize size = ui->settingsButton->iconSize();
    const qreal ratio = devicePixelRatio();
    QPixmap gear = QIcon(QStringLiteral(":/icons/settings.png")).pixmap(size, ratio);
    QPainter painter(&gear);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(gear.rect(), palette().color(QPalette::WindowText));
    painter.end();
    ui->settingsButton->setIcon(QIcon(gear));
}

void TMain_Form::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        tintSettingsButton();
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
    desktop.activation->setWindow(windowHandle());
    if (const QScreen *home = screen()) {
        // move() places the frame.
        const QSize frame = framedSize(this);
        QList<QRect> areas;
        for (const QScreen *each : QGuiApplication::screens()) {
            areas.append(each->availableGeometry());
        }
        // The place is kept and restored as the top-left corner inside the frame, which the window system
        // reports exactly: a frame corner is known only once the window manager has framed the window,
        // and one estimated before that moved the window a little on every start.
        const QPoint inside(0, frame.height() - height());
        const std::optional<QPoint> remembered = prefs.rememberPosition ? store->position() : std::nullopt;
        const std::optional<QPoint> rememberedFrame =
            remembered ? std::optional<QPoint>(*remembered - inside) : std::nullopt;
        // A second Trellon leaves the title of the first in sight, by a title bar's height.
        const QPoint corner = cascadeWindow(placeWindow(frame, areas, home->availableGeometry(), rememberedFrame),
                                            frame, home->availableGeometry(), cascadePlace, std::max(24, inside.y()));
        if (rememberedFrame && corner == *rememberedFrame) {
            windowHandle()->setPosition(*remembered);
        } else {
            move(corner);
        }
    }
    OnShow();
}

QString TMain_Form::tableArgument(const QStringList &arguments) {
    return optionValue(arguments, QStringLiteral("--rows"));
}

QString TMain_Form::sheetArgument(const QStringList &arguments) {
    return optionValue(arguments, QStringLiteral("--sheet"));
}

void TMain_Form::OnShow() {
    if (!arguments.isEmpty() && OpenScenario(arguments.first())) {
        // "--rows TABLE [--sheet SHEET]": the table's dialog opens once the window is on screen.
        const QString table = tableArgument(arguments);
        if (!table.isEmpty()) {
            QTimer::singleShot(0, this, [this, table, sheet = sheetArgument(arguments)] { ChooseTable(table, sheet); });
        }
        return;
    }
    showPage(ui->Start_TabSheet);
}

void TMain_Form::showPage(QWidget *page) {
    ui->PageControl->setCurrentWidget(page);
    runner->setRunPageShown(page == ui->Task_TabSheet || page == ui->InputData_TabSheet);
    if (page == ui->Task_TabSheet) {
        hotkeys->retryTaken();
    } else if (page == ui->Start_TabSheet) {
        // The keyboard starts on the page's first command, so that Enter opens a scenario, not the help;
        // the command is no tab stop, but the focus may be put there.
        ui->Open_Button->setFocus();
    }
}

void TMain_Form::closeEvent(QCloseEvent *event) {
    if (!document->maybeSave()) {
        event->ignore();
        return;
    }
    // Where the window stands of its own, not where help moved it to make room.
    const QPoint home = Help_Form ? Help_Form->mainWindowHome() : geometry().topLeft();
    // Help belongs to this window; the program ends with it.
    if (Help_Form) {
        Help_Form->close();
    }
    if (prefs.rememberPosition) {
        if (!store->savePosition(home)) {
            reportSettingsError();
        }
    }
    desktop.clipboard->finish();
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
    showPage(ui->EditTask_TabSheet);
    // The list's keys (Delete, Enter, Ctrl+Up and Ctrl+Down) work at once.
    ui->EditSteps_ListBox->setFocus();
}

void TMain_Form::Run_ButtonClick() {
    showPage(ui->Task_TabSheet);
    PrepareRun();
}

void TMain_Form::StartHelp_ButtonClick() {
    Help_Form->ShowSection(HelpSection::Start);
}

void TMain_Form::HelpEdit_ButtonClick() {
    Help_Form->ShowSection(HelpSection::Editing);
}

void TMain_Form::HelpExec_ButtonClick() {
    Help_Form->ShowSection(HelpSection::Running);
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
    if (!document->open(path)) {
        return false;
    }
    rememberRecent(document->path());
    PrepareRun();
    showPage(ui->Task_TabSheet);
    return true;
}

bool TMain_Form::fileCommandsAllowed() const {
    return !runner->Running && ui->PageControl->currentWidget() != ui->InputData_TabSheet;
}

void TMain_Form::ChooseTable(const QString &path, const QString &sheet) {
    batchSession->chooseTable(path, sheet);
}

void TMain_Form::Open_ButtonClick() {
    if (!fileCommandsAllowed()) {
        return;
    }
    const QString path = dialogs.openScenarioPath(this);
    if (path.isEmpty()) {
        return;
    }
    OpenScenario(path);
}

void TMain_Form::Create_ButtonClick() {
    if (!fileCommandsAllowed() || !document->create()) {
        return;
    }
    FillStepLists();
    showPage(ui->EditTask_TabSheet);
    ui->EditSteps_ListBox->setFocus();
}

void TMain_Form::Save_ButtonClick() {
    document->save();
}

void TMain_Form::SaveAs_ButtonClick() {
    if (document->saveAs()) {
        rememberRecent(document->path());
    }
}

QString TMain_Form::droppedScenario(const QMimeData *data) {
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile()) {
        return {};
    }
    const QString path = urls.first().toLocalFile();
    return path.endsWith(QLatin1String(".trellon"), Qt::CaseInsensitive) ? path : QString();
}

void TMain_Form::dragEnterEvent(QDragEnterEvent *event) {
    if (fileCommandsAllowed() && !droppedScenario(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void TMain_Form::dropEvent(QDropEvent *event) {
    const QString path = droppedScenario(event->mimeData());
    if (!fileCommandsAllowed() || path.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    // The program the file came from waits until the drop is over: the question and the open follow it.
    QTimer::singleShot(0, this, [this, path] {
        if (fileCommandsAllowed()) {
            OpenScenario(path);
        }
    });
}

QStringList TMain_Form::recentScenarios() const {
    QStringList files;
    for (const QString &file : store->recentFiles()) {
        if (fileExists(file)) {
            files.append(file);
        }
    }
    return files;
}

void TMain_Form::rememberRecent(const QString &path) {
    QStringList files = recentScenarios();
    files.removeAll(path);
    files.prepend(path);
    while (files.size() > MaxRecentScenarios) {
        files.removeLast();
    }
    if (!store->saveRecentFiles(files)) {
        reportSettingsError();
    }
    fillRecentList();
}

void TMain_Form::fillRecentList() {
    ui->Recent_ListBox->clear();
    for (const QString &file : recentScenarios()) {
        const QString shown = displayedFileName(file);
        auto *item = new QListWidgetItem(QFileInfo(shown).fileName() + QStringLiteral("  —  ") +
                                             QDir::toNativeSeparators(QFileInfo(shown).path()),
                                         ui->Recent_ListBox);
        item->setData(Qt::UserRole, file);
        item->setToolTip(shown);
    }
    const bool any = ui->Recent_ListBox->count() > 0;
    ui->Recent_Label->setVisible(any);
    ui->Recent_ListBox->setVisible(any);
}

void TMain_Form::openRecent(const QString &path) {
    if (!fileCommandsAllowed()) {
        return;
    }
    // Gone since the list was shown: the list says so by dropping it.
    if (!fileExists(path)) {
        fillRecentList();
    }
    OpenScenario(path);
}

void TMain_Form::showRecentMenu() {
    if (!fileCommandsAllowed()) {
        return;
    }
    if (!recentMenu) {
        recentMenu = new QMenu(this);
        recentMenu->setObjectName(QStringLiteral("Recent_Menu"));
        recentMenu->setAccessibleName(QStringLiteral("Недавние сценарии"));
    }
    recentMenu->clear();
    const QStringList files = recentScenarios();
    for (const QString &file : files) {
        connect(recentMenu->addAction(displayedFileName(file)), &QAction::triggered, this,
                [this, file] { openRecent(file); });
    }
    if (files.isEmpty()) {
        recentMenu->addAction(QStringLiteral("Нет недавних сценариев"))->setEnabled(false);
    }
    recentMenu->popup(ui->PageControl->mapToGlobal(QPoint(0, 0)));
    recentMenu->setActiveAction(recentMenu->actions().first());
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

void TMain_Form::PrepareRun() {
    FillStepLists();
    runner->prepare();
}

void TMain_Form::StartStop_ButtonClick() {
    runner->startStop();
}

void TMain_Form::Next_ButtonClick() {
    runner->next();
}

void TMain_Form::StepDblClick() {
    const int row = ui->ExecSteps_ListBox->selectedRow();
    if (row < 0 || row >= ui->ExecSteps_ListBox->count()) {
        return;
    }
    runner->jumpTo(row);
}

void TMain_Form::VarInputOK_ButtonClick() {
    runner->confirmInput(MemoText(ui->VarInput_Memo));
}

void TMain_Form::showPrepared() {
    ui->Title_Label->setText(runner->startEnabled() ? QStringLiteral("Нажмите Старт")
                                                    : QStringLiteral("Сценарий пуст, выполнение невозможно"));
    SetMemoText(ui->Text_Memo, QString());
    if (runner->startEnabled()) {
        ui->ExecSteps_ListBox->setCurrentRow(0);
    }
}

void TMain_Form::clearContent() {
    ui->Title_Label->clear();
    SetMemoText(ui->Text_Memo, QString());
}

void TMain_Form::showLastStepMessage() {
    dialogs.showMessage(this, QString::fromLatin1(AppTitle), QStringLiteral("Это последний шаг."));
}

void TMain_Form::showStep(std::int32_t index, const QString &text) {
    const TStep &step = Task.Steps[static_cast<std::size_t>(index)];
    ui->Title_Label->setText(ShownTitle(step.Title));
    SetMemoText(ui->Text_Memo, ShownMemoText(text, step.StepType == stCopy));
}

void TMain_Form::showInput(std::int32_t index) {
    ui->VarInputTitle_Label->setText(ShownTitle(Task.Steps[static_cast<std::size_t>(index)].Title));
    SetMemoText(ui->VarInput_Memo, QString());
    showPage(ui->InputData_TabSheet);
    ui->VarInput_Memo->setFocus();
}

void TMain_Form::closeInput() {
    showPage(ui->Task_TabSheet);
}

void TMain_Form::showRunState() {
    ui->StartStop_Button->setEnabled(runner->startEnabled());
    ui->StartStop_Button->setText(runner->Running ? QStringLiteral("Стоп") : QStringLiteral("Старт"));
    ui->Edit_Button->setEnabled(!runner->Running);
    ui->Next_Button->setEnabled(runner->nextEnabled());
    SetLineText(ui->Delay_Label, delayText(runner->delayNote(), runner->delaySeconds()));
}

// --- Hands-free runs ----------------------------------------------------------------------------------

bool TMain_Form::answerRequest(InstanceRequest request, const QString &file, const QString &table,
                               const QString &sheet) {
    // The asking program gets its answer first and the window acts right after: a step that takes its
    // time (a message box, the clipboard) never keeps a key binding's command waiting.
    const auto actAfterAnswer = [this](HotkeyAction action) {
        QTimer::singleShot(0, this, [this, action] { hotkeyActivated(action); });
    };
    switch (request) {
    case InstanceRequest::Next:
        actAfterAnswer(HotkeyAction::NextStep);
        return true;
    case InstanceRequest::Stop:
        actAfterAnswer(HotkeyAction::Stop);
        return true;
    case InstanceRequest::Show:
        actAfterAnswer(HotkeyAction::ShowWindow);
        return true;
    case InstanceRequest::Open:
    case InstanceRequest::OpenWithRows:
    case InstanceRequest::OpenWithSheet:
        break;
    }
    // The same file, by whatever name it was given: the same file on the same volume.
    const FileIdentity asked = fileIdentity(nativeFileName(file));
    const QString path = document->path();
    const FileIdentity open = path.isEmpty() ? FileIdentity() : fileIdentity(nativeFileName(path));
    if (!asked.exists || !open.exists || asked.volume != open.volume || asked.index != open.index) {
        return false;
    }
    const bool rows = request == InstanceRequest::OpenWithRows || request == InstanceRequest::OpenWithSheet;
    QTimer::singleShot(0, this, [this, table = rows ? table : QString(), sheet = rows ? sheet : QString()] {
        if (isMinimized()) {
            showNormal();
        }
        desktop.activation->bringForward();
        if (!table.isEmpty()) {
            takeTable(table, sheet);
        }
    });
    return true;
}

void TMain_Form::takeTable(const QString &table, const QString &sheet) {
    // A message, the step editor or the settings wait for the person: the table's dialog follows once they
    // are answered, rather than open over them (and change pages under the step editor).
    if (auto *waiting = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
        connect(
            waiting, &QDialog::finished, this,
            [this, table, sheet] { QTimer::singleShot(0, this, [this, table, sheet] { takeTable(table, sheet); }); },
            Qt::SingleShotConnection);
        return;
    }
    // The batch runs on the run page; the way there from the edit page is the run button's.
    if (ui->PageControl->currentWidget() == ui->EditTask_TabSheet) {
        Run_ButtonClick();
    }
    ChooseTable(table, sheet);
}

void TMain_Form::hotkeyActivated(HotkeyAction action) {
    // A message, the step editor or the settings wait for the person: a key pressed elsewhere must not run
    // steps underneath them.
    if (QApplication::activeModalWidget()) {
        return;
    }
    runner->hotkeyPressed(action);
}

void TMain_Form::showSettings() {
    if (!settingsForm) {
        settingsForm = new SettingsForm(*hotkeys, this);
    }
    settingsForm->setPreferences(prefs);
    settingsForm->setSaveError(store->errorString());
    settingsForm->setAutoPasteUnavailable(desktop.keys->unavailableReason());
    settingsForm->setAutoPasteLimits(desktop.keys->limits());
    // Trellon's own keys must reach the dialog's key fields, not be taken on the way by its global grabs.
    hotkeys->setPaused(true);
    const int result = settingsForm->exec();
    hotkeys->setPaused(false);
    if (result != QDialog::Accepted) {
        return;
    }
    const Preferences chosen = settingsForm->preferences();
    if (chosen == prefs) {
        return;
    }
    if (!store->save(chosen, prefs)) {
        reportSettingsError();
    }
    prefs = chosen;
    desktop.clipboard->setOptions(prefs.clipboard);
    applyAutoPaste();
    // The dialog takes each key as it is entered; one still being entered when OK was pressed counts too.
    for (const HotkeyAction action : HotkeyActions) {
        if (hotkeys->key(action) != prefs.key(action)) {
            hotkeys->setKey(action, prefs.key(action));
        }
    }
}

void TMain_Form::showKeyNotice() {
    QStringList taken;
    for (const HotkeyAction action : HotkeyActions) {
        if (hotkeys->status(action) == HotkeyStatus::Taken) {
            taken.append(hotkeys->key(action).toString(QKeySequence::NativeText));
        }
    }
    ui->KeyNotice_Label->setText(taken.isEmpty()
                                     ? QString()
                                     : QStringLiteral("Клавиша %1 занята другой программой; Trellon попробует ещё раз.")
                                           .arg(taken.join(QStringLiteral(", "))));
    ui->KeyNotice_Label->setVisible(!taken.isEmpty());
    if (taken.isEmpty()) {
        keyRetry->stop();
    } else if (!keyRetry->isActive()) {
        keyRetry->start();
    }
}

void TMain_Form::reportSettingsError() {
    // Once: the settings dialog says it again every time it opens.
    if (settingsErrorReported) {
        return;
    }
    settingsErrorReported = true;
    dialogs.showMessage(this, QString::fromLatin1(AppTitle), store->errorString());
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
    document->undoStack()->push(new AddStepCommand(Task, std::move(step), showEdited));
}

void TMain_Form::StepDel_ButtonClick() {
    const std::int32_t i = selectedEditRow();
    if (i == -1 || !dialogs.askYesNo(this, QStringLiteral("Удалить шаг"), QStringLiteral("Вы уверены?"))) {
        return;
    }
    document->undoStack()->push(new DeleteStepCommand(Task, i, showEdited));
}

void TMain_Form::showEditedSteps(std::int32_t row) {
    FillStepLists();
    selectEditStep(row);
}

void TMain_Form::StepUp_ButtonClick() {
    moveSelectedStep(true);
}

void TMain_Form::StepDown_ButtonClick() {
    moveSelectedStep(false);
}

void TMain_Form::moveSelectedStep(bool upwards) {
    const std::int32_t i = selectedEditRow();
    const std::int32_t neighbour = upwards ? i - 1 : i + 1;
    // A move without a neighbour changes nothing, and so leaves nothing to save or undo.
    if (i == -1 || neighbour < 0 || neighbour >= ui->EditSteps_ListBox->count()) {
        return;
    }
    document->undoStack()->push(new MoveStepCommand(Task, i, upwards, showEdited));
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
    if (step != Task.Steps[static_cast<std::size_t>(i)]) {
        document->undoStack()->push(new ReplaceStepCommand(Task, i, std::move(step), showEdited));
    }
}
