#include "helpform.h"

#include "gui/windowplacement.h"

#include "ui_helpform.h"

#include <QApplication>
#include <QHideEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QWindow>
#include <array>

namespace {

// Room that a list row keeps around its text: the style's focus frame and a pixel or two.
constexpr int TextMargin = 4;

// Where the screen has no room for help at full width beside the main window, its pages narrow down to this
// width (the texts wrap and scroll), not further.
constexpr int NarrowestPage = 180;

// The page of each section, indexed by HelpSection. Pages are looked up by name, so their order inside
// the page control does not matter.
constexpr std::array<const char *, HelpSection::Count> SectionPages = {
    "Definition_TabSheet", "Start_TabSheet",    "ScriptEdit_TabSheet", "StepTypes_TabSheet",
    "Save_TabSheet",       "ExecMode_TabSheet", "Resources_TabSheet",  "HandsFree_TabSheet",
    "AutoPaste_TabSheet",  "Batch_TabSheet",    "Settings_TabSheet",   "Keyboard_TabSheet"};

// How far a window's frame reaches beyond its client area on each side; none before it is framed.
QMargins frameMargins(const QWidget *window) {
    const QRect frame = window->frameGeometry(), client = window->geometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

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
    designedWidth = width();
    designedWidths.append({ui->Help_PageControl, ui->Help_PageControl->width()});
    for (QPlainTextEdit *memo : ui->Help_PageControl->findChildren<QPlainTextEdit *>()) {
        designedWidths.append({memo, memo->width()});
    }
    designedCloseX = ui->Close_Button->x();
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
    // The native window must exist to be given an owner; where the window system knows the frame before the
    // window shows, it also tells the frame's size for the placing.
    winId();
    // Placed only when it goes from hidden to shown; a window already open stays where the person put it.
    if (!isVisible()) {
        FormShow();
    }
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
    changingOwner = true;
    if (wasShown) {
        hide();
    }
    windowHandle()->setTransientParent(owner);
    if (wasShown) {
        show();
        move(place);
    }
    changingOwner = false;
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

void THelp_Form::hideEvent(QHideEvent *event) {
    if (!event->spontaneous() && !changingOwner) {
        putBackMainWindow();
    }
    QDialog::hideEvent(event);
}

void THelp_Form::FormShow() {
    // Frames on both sides, measured alike whether or not the window manager has framed them yet. Until it
    // has framed help, help's frame is taken to be like the main window's, which the same window manager framed.
    const QRect main(mainWindow->frameGeometry().topLeft(), framedSize(mainWindow));
    const QScreen *screen = mainWindow->screen();
    const QRect area = screen ? screen->availableGeometry() : main;
    QMargins margins = frameMargins(this);
    if (margins.isNull()) {
        margins = frameMargins(mainWindow);
    }
    if (margins.isNull()) {
        margins.setTop(framedSize(this).height() - height());
    }
    const QSize designed = QSize(designedWidth, height()).grownBy(margins);
    const int narrowest = designed.width() - (designedWidths.front().second - NarrowestPage);
    const Arrangement arranged = arrangeBeside(designed, narrowest, main, area);
    // Where the screen is too small for both, help stays above the main window, like it, rather than under it.
    // Set on the native window: the widget's flags would make a new one, which forgets where it was placed.
    windowHandle()->setFlag(Qt::WindowStaysOnTopHint, arranged.covers);
    narrowBy(designed.width() - arranged.width);
    if (arranged.beside != main.topLeft()) {
        mainMovedFrom = main.topLeft();
        mainMovedTo = arranged.beside;
        mainWindow->move(arranged.beside);
    }
    // A move places the frame's corner where Qt knows the frame, else the corner inside it.
    const QMargins known = frameMargins(this);
    move(arranged.place + QPoint(margins.left() - known.left(), margins.top() - known.top()));
}

void THelp_Form::narrowBy(int pixels) {
    setFixedWidth(designedWidth - pixels);
    for (const auto &[widget, width] : designedWidths) {
        widget->resize(width - pixels, widget->height());
    }
    ui->Close_Button->move(designedCloseX - pixels, ui->Close_Button->y());
}

bool THelp_Form::mainWindowMovedAside() const {
    // Only while it stands where help put it: a main window the person moved since is where they want it.
    return mainMovedFrom && mainWindow->frameGeometry().topLeft() == mainMovedTo;
}

void THelp_Form::putBackMainWindow() {
    if (mainWindowMovedAside()) {
        mainWindow->move(*mainMovedFrom);
    }
    mainMovedFrom.reset();
}

QPoint THelp_Form::mainWindowHome() const {
    const QPoint client = mainWindow->geometry().topLeft();
    return mainWindowMovedAside() ? client - mainMovedTo + *mainMovedFrom : client;
}

void THelp_Form::Close_ButtonClick() {
    // Hidden, not destroyed: the section and page stay until the next ShowSection.
    close();
}
