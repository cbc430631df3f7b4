#include "mainform.h"

#include "gui/appinfo.h"
#include "gui/commands.h"
#include "gui/editpage.h"
#include "gui/headerlinks.h"
#include "gui/helpform.h"
#include "gui/runpage.h"
#include "gui/scenariodocument.h"
#include "gui/session.h"
#include "gui/startpage.h"
#include "gui/textfields.h"
#include "gui/userdialogs.h"
#include "gui/windowplacement.h"
#include "run/runcontroller.h"

#include "ui_mainform.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <utility>

TMain_Form::TMain_Form(Session &session, const CommandLine &line, QWidget *parent)
    : QWidget(parent), Task(session.task()), ui(std::make_unique<Ui::TMain_Form>()), session(session), line(line) {
    HeaderLinks::describeToScreenReaders();
    ui->setupUi(this);
    session.setWindow(this);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    // The size is fixed by the .ui; on Windows the frame says so too: no sizing border, no maximise box.
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    fitFont();
    for (QPlainTextEdit *memo : {ui->Text_Memo, ui->VarInput_Memo, ui->StepText_Memo}) {
        WrapLongRunsAnywhere(memo);
    }
    ui->Site_Label->setText(QString::fromLatin1(TrellonSiteAddress));
    new HeaderLinks(ui->Site_Label, ui->Credit_Label);
    connect(ui->Site_Label, &QLabel::linkActivated, this, &TMain_Form::Site_LabelClick);
    connect(ui->Credit_Label, &QLabel::linkActivated, this, &TMain_Form::Credit_LabelClick);
    tintSettingsButton();
    setAcceptDrops(true);

    commands = new Commands(*ui, this);
    startPage = new StartPage(*ui, session);
    runPage = new RunPage(*ui, session, *commands);
    editPage = new EditPage(*ui, session);
    const auto forward = [this](QAction *action, void (TMain_Form::*handler)()) {
        connect(action, &QAction::triggered, this, handler);
    };
    forward(commands->open, &TMain_Form::Open_ButtonClick);
    forward(commands->create, &TMain_Form::Create_ButtonClick);
    forward(commands->startHelp, &TMain_Form::StartHelp_ButtonClick);
    forward(commands->pageHelp, &TMain_Form::pageHelp);
    forward(commands->startStop, &TMain_Form::StartStop_ButtonClick);
    forward(commands->next, &TMain_Form::Next_ButtonClick);
    forward(commands->edit, &TMain_Form::Edit_ButtonClick);
    forward(commands->jumpToStep, &TMain_Form::StepDblClick);
    forward(commands->runHelp, &TMain_Form::HelpExec_ButtonClick);
    forward(commands->confirmInput, &TMain_Form::VarInputOK_ButtonClick);
    forward(commands->run, &TMain_Form::Run_ButtonClick);
    forward(commands->save, &TMain_Form::Save_ButtonClick);
    forward(commands->saveAs, &TMain_Form::SaveAs_ButtonClick);
    forward(commands->editHelp, &TMain_Form::HelpEdit_ButtonClick);
    forward(commands->stepAdd, &TMain_Form::StepAdd_ButtonClick);
    forward(commands->stepDel, &TMain_Form::StepDel_ButtonClick);
    forward(commands->stepUp, &TMain_Form::StepUp_ButtonClick);
    forward(commands->stepDown, &TMain_Form::StepDown_ButtonClick);
    forward(commands->stepEdit, &TMain_Form::StepEdit_ButtonClick);
    connect(commands->stepDuplicate, &QAction::triggered, editPage, &EditPage::duplicateStep);
    connect(commands->stepCopy, &QAction::triggered, editPage, &EditPage::copyStep);
    connect(commands->stepPaste, &QAction::triggered, editPage, &EditPage::pasteSteps);
    connect(commands->settings, &QAction::triggered, &session, &Session::editSettings);
    connect(commands->recent, &QAction::triggered, this, [this] { startPage->showRecentMenu(ui->PageControl); });
    connect(commands->undo, &QAction::triggered, session.document().undoStack(), &QUndoStack::undo);
    connect(commands->redo, &QAction::triggered, session.document().undoStack(), &QUndoStack::redo);
    connect(ui->ExecSteps_ListBox, &QAbstractItemView::doubleClicked, this, &TMain_Form::StepDblClick);

    connect(startPage, &StartPage::recentChosen, this, &TMain_Form::openRecent);
    connect(runPage, &RunPage::pageWanted, this, &TMain_Form::showPage);
    connect(runPage, &RunPage::batchChanged, this, &TMain_Form::updateCommands);
    connect(editPage, &EditPage::selectionShown, this, &TMain_Form::updateCommands);
    connect(editPage, &EditPage::stepsChanged, this, [this](std::int32_t row) {
        FillStepLists();
        editPage->selectStep(row);
    });
    connect(&session.run(), &RunController::stateChanged, this, &TMain_Form::updateCommands);
    connect(&session.run(), &RunController::inputWanted, this, &TMain_Form::updateCommands);
    connect(&session.run(), &RunController::inputClosed, this, &TMain_Form::updateCommands);

    const ScenarioDocument *document = &session.document();
    connect(document, &ScenarioDocument::pathChanged, ui->FileName_Edit, &QLineEdit::setText);
    // The window's file, where the file dialogs opened over it begin.
    connect(document, &ScenarioDocument::pathChanged, this, &QWidget::setWindowFilePath);
    connect(document, &ScenarioDocument::titleChanged, this, &QWidget::setWindowTitle);
    connect(document, &ScenarioDocument::changedStateChanged, this, &QWidget::setWindowModified);
    connect(&session, &Session::windowWanted, this, [this] {
        if (isMinimized()) {
            showNormal();
        }
    });
    connect(&session, &Session::tableOffered, this, &TMain_Form::takeTable);
    updateCommands();
}

TMain_Form::~TMain_Form() {
    // The session outlives the window: nothing it signals while the window's parts go may reach them.
    for (const QObject *part : std::initializer_list<const QObject *>{this, startPage, runPage, editPage}) {
        session.disconnect(part);
        session.run().disconnect(part);
    }
}

RunController &TMain_Form::run() const {
    return session.run();
}

void TMain_Form::updateCommands() {
    const RunController &runner = session.run();
    commands->update({session.fileCommandsAllowed(), runner.startEnabled(), runner.Running, runner.nextEnabled(),
                      runPage->batchActive(), editPage->selectedRow(), editPage->rowCount()});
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
    editPage->setStepEditor(stepEdit);
}

// --- Start-up, placement and page switching ------------------------------------------------------------

void TMain_Form::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Only the first showing opens the argument: restoring a minimised window must not open it again.
    if (!firstShow) {
        return;
    }
    firstShow = false;
    session.activation().setWindow(windowHandle());
    place();
    OnShow();
}

void TMain_Form::place() {
    const QScreen *home = screen();
    if (!home) {
        return;
    }
    // move() places the frame.
    const QSize frame = framedSize(this);
    QList<QRect> areas;
    for (const QScreen *each : QGuiApplication::screens()) {
        areas.append(each->availableGeometry());
    }
    // The place is kept and restored as the top-left corner inside the frame, which the window system
    // reports exactly: a frame corner is known only once the window manager has framed the window, and one
    // estimated before that moved the window a little on every start.
    const QPoint inside(0, frame.height() - height());
    const std::optional<QPoint> remembered = session.rememberedPosition();
    const std::optional<QPoint> rememberedFrame =
        remembered ? std::optional<QPoint>(*remembered - inside) : std::nullopt;
    // A second Trellon leaves the title of the first in sight, by a title bar's height.
    const QPoint corner = cascadeWindow(placeWindow(frame, areas, home->availableGeometry(), rememberedFrame), frame,
                                        home->availableGeometry(), cascadePlace, std::max(24, inside.y()));
    if (rememberedFrame && corner == *rememberedFrame) {
        windowHandle()->setPosition(*remembered);
    } else {
        move(corner);
    }
}

void TMain_Form::OnShow() {
    if (line.scenario && OpenScenario(*line.scenario)) {
        // "--rows TABLE [--sheet SHEET]": the table's dialog opens once the window is on screen.
        if (!line.table.isEmpty()) {
            QTimer::singleShot(0, this, [this] { ChooseTable(line.table, line.sheet); });
        }
        return;
    }
    showPage(ui->Start_TabSheet);
}

void TMain_Form::showPage(QWidget *page) {
    ui->PageControl->setCurrentWidget(page);
    session.run().setRunPageShown(page == ui->Task_TabSheet || page == ui->InputData_TabSheet);
    if (page == ui->Task_TabSheet) {
        session.hotkeys().retryTaken();
    } else if (page == ui->Start_TabSheet) {
        // The keyboard starts on the page's first command, so that Enter opens a scenario, not the help;
        // the command is no tab stop, but the focus may be put there.
        ui->Open_Button->setFocus();
    }
}

void TMain_Form::closeEvent(QCloseEvent *event) {
    const bool closing = session.close([this] {
        // Where the window stands of its own, not where help moved it to make room.
        const QPoint home = Help_Form ? Help_Form->mainWindowHome() : geometry().topLeft();
        // Help belongs to this window; the program ends with it.
        if (Help_Form) {
            Help_Form->close();
        }
        return home;
    });
    event->setAccepted(closing);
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
    if (!session.open(path)) {
        return false;
    }
    PrepareRun();
    showPage(ui->Task_TabSheet);
    return true;
}

void TMain_Form::Open_ButtonClick() {
    if (!session.fileCommandsAllowed()) {
        return;
    }
    const QString path = session.dialogs().openScenarioPath(this);
    if (!path.isEmpty()) {
        OpenScenario(path);
    }
}

void TMain_Form::Create_ButtonClick() {
    if (!session.fileCommandsAllowed() || !session.document().create()) {
        return;
    }
    FillStepLists();
    showPage(ui->EditTask_TabSheet);
    ui->EditSteps_ListBox->setFocus();
}

void TMain_Form::openRecent(const QString &path) {
    if (!session.fileCommandsAllowed()) {
        return;
    }
    // Gone since the list was shown: the list says so by dropping it.
    if (!fileExists(path)) {
        startPage->fillRecentList();
    }
    OpenScenario(path);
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
    if (session.fileCommandsAllowed() && !droppedScenario(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void TMain_Form::dropEvent(QDropEvent *event) {
    const QString path = droppedScenario(event->mimeData());
    if (!session.fileCommandsAllowed() || path.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    // The program the file came from waits until the drop is over: the question and the open follow it.
    QTimer::singleShot(0, this, [this, path] {
        if (session.fileCommandsAllowed()) {
            OpenScenario(path);
        }
    });
}

void TMain_Form::takeTable(const QString &table, const QString &sheet) {
    // The batch runs on the run page; the way there from the edit page is the run button's.
    if (ui->PageControl->currentWidget() == ui->EditTask_TabSheet) {
        Run_ButtonClick();
    }
    ChooseTable(table, sheet);
}

// --- Step lists, the run and the edit page: forwards ----------------------------------------------------

void TMain_Form::FillStepLists() {
    editPage->refill();
    runPage->refill();
}

void TMain_Form::PrepareRun() {
    FillStepLists();
    session.run().prepare();
}
