#include "helpform.h"

#include "gui/windowplacement.h"

#include "ui_helpform.h"

#include <QApplication>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>
#include <array>

namespace {

// Room that a list row keeps around its text: the style's focus frame and a pixel or two.
constexpr int TextMargin = 4;

// The page of each section, indexed by HelpSection. Pages are looked up by name, so their order inside
// the page control does not matter.
constexpr std::array<const char *, HelpSection::Count> SectionPages = {
    "Definition_TabSheet", "Start_TabSheet",    "ScriptEdit_TabSheet", "StepTypes_TabSheet",
    "Save_TabSheet",       "ExecMode_TabSheet", "Resources_TabSheet"};

} // namespace

THelp_Form::THelp_Form(QWidget *mainWindow)
    : QDialog(mainWindow), ui(std::make_unique<Ui::THelp_Form>()), mainWindow(mainWindow) {
    ui->setupUi(this);
    // An ordinary window that never blocks the main window. Not a dialog: window systems keep a dialog
    // above the window it belongs to, and the main window stays above every program, so a dialog would too.
    setFixedFrame(this, Qt::Window);
    setModal(false);

    // Long section names wrap inside the narrow list. The tree works out row heights before its column
    // has the list's width, so each row gets the height of its wrapped name here.
    QTreeWidget *list = ui->Division_TreeView;
    const int textWidth = list->width() - 2 * list->frameWidth() - 2 * TextMargin;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = list->topLevelItem(i);
        const QRect text = list->fontMetrics().boundingRect(QRect(0, 0, textWidth, 0), Qt::TextWordWrap, item->text(0));
        item->setSizeHint(0, QSize(textWidth, text.height() + TextMargin));
    }
    connect(ui->Division_TreeView, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current) { HelpChange(current); });
    connect(ui->Close_Button, &QPushButton::clicked, this, &THelp_Form::Close_ButtonClick);
}

THelp_Form::~THelp_Form() = default;

void THelp_Form::ShowSection(int section) {
    if (QTreeWidgetItem *item = ui->Division_TreeView->topLevelItem(section)) {
        ui->Division_TreeView->setCurrentItem(item);
    }
    // Selecting the item that is already current raises no change, so show its page here too.
    HelpChange(ui->Division_TreeView->currentItem());
    // A modal window such as the step editor blocks every window outside its own family, help
    // included. Opened from one, help belongs to it so the person can scroll and pick sections while
    // the modal window stays open, and is given back when it closes. Otherwise help belongs to no other
    // window, so that nothing keeps it above other programs.
    QWidget *modal = QApplication::activeModalWidget();
    if (modal == this) {
        modal = nullptr;
    }
    if (modal && modal != ownerWindow) {
        modal->installEventFilter(this);
        ownerWindow = modal;
    }
    winId(); // the native window must exist to be given an owner
    setOwner(modal ? modal->windowHandle() : nullptr);
    show();
    raise();
    activateWindow();
}

void THelp_Form::setOwner(QWindow *owner) {
    if (windowHandle()->transientParent() == owner) {
        return;
    }
    // Modality and the window system take a new owner only when a window is shown, so an open help
    // window is shown again, in the place where it stood.
    const bool wasShown = isVisible();
    const QPoint place = pos();
    if (wasShown) {
        hide();
    }
    windowHandle()->setTransientParent(owner);
    if (wasShown) {
        show();
        move(place);
    }
}

bool THelp_Form::eventFilter(QObject *watched, QEvent *event) {
    if (watched == ownerWindow && event->type() == QEvent::Hide) {
        // The step editor closed: help stays open, no longer tied to it.
        watched->removeEventFilter(this);
        ownerWindow = nullptr;
        setOwner(nullptr);
    }
    return QDialog::eventFilter(watched, event);
}

void THelp_Form::HelpChange(QTreeWidgetItem *item) {
    const int position = ui->Division_TreeView->indexOfTopLevelItem(item);
    if (position < 0 || position >= int(SectionPages.size())) {
        return;
    }
    if (auto page = ui->Help_PageControl->findChild<QWidget *>(QLatin1String(SectionPages[position]))) {
        ui->Help_PageControl->setCurrentWidget(page);
    }
}

void THelp_Form::showEvent(QShowEvent *event) {
    // Placed only when it goes from hidden to shown; a window already open stays where the person put it.
    if (!event->spontaneous()) {
        FormShow();
    }
    QDialog::showEvent(event);
}

void THelp_Form::FormShow() {
    // Frames on both sides, measured alike whether or not the window manager has framed them yet.
    const QRect main(mainWindow->frameGeometry().topLeft(), framedSize(mainWindow));
    const QScreen *screen = mainWindow->screen();
    const QRect area = screen ? screen->availableGeometry() : main;
    move(placeBeside(framedSize(this), main, area));
}

void THelp_Form::Close_ButtonClick() {
    // Hidden, not destroyed: the section and page stay until the next ShowSection.
    close();
}
