#include "helpform.h"

#include "ui_helpform.h"

#include <QApplication>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>
#include <algorithm>
#include <array>

namespace {

// Room that a list row keeps around its text: the style's focus frame and a pixel or two.
constexpr int TextMargin = 4;

// The page of each section, by the section's position in the list. Pages are looked up by name, so
// their order inside the page control does not matter.
constexpr std::array<const char *, 7> SectionPages = {"Definition_TabSheet", "Start_TabSheet", "ScriptEdit_TabSheet",
                                                      "StepTypes_TabSheet",  "Save_TabSheet",  "ExecMode_TabSheet",
                                                      "Resources_TabSheet"};

// Moves a rectangle just enough to lie inside an area (its top-left corner wins when it is larger).
QRect KeptInside(QRect rect, const QRect &area) {
    rect.moveLeft(std::max(area.left(), std::min(rect.left(), area.right() + 1 - rect.width())));
    rect.moveTop(std::max(area.top(), std::min(rect.top(), area.bottom() + 1 - rect.height())));
    return rect;
}

} // namespace

THelp_Form::THelp_Form(QWidget *mainWindow)
    : QDialog(mainWindow), ui(std::make_unique<Ui::THelp_Form>()), mainWindow(mainWindow) {
    ui->setupUi(this);
    // A fixed-size dialog frame: title and close box, no minimise or maximise; an ordinary window
    // that never blocks the main window.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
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
    if (QTreeWidgetItem *item = ui->Division_TreeView->topLevelItem(section))
        ui->Division_TreeView->setCurrentItem(item);
    // Selecting the item that is already current raises no change, so show its page here too.
    HelpChange(ui->Division_TreeView->currentItem());
    // A modal window such as the step editor blocks every window outside its own family, help
    // included. Opened from one, help stands above it as its child window so the person can scroll
    // and pick sections while the modal window stays open; otherwise it belongs to the main window.
    QWidget *modal = QApplication::activeModalWidget();
    QWindow *owner = (modal && modal != this ? modal : mainWindow)->windowHandle();
    winId(); // the native window must exist to be given an owner
    if (windowHandle()->transientParent() != owner) {
        // Modality and the window system take a new owner only when a window is shown, so an open
        // help window is shown again, in the place where it stood.
        const bool wasShown = isVisible();
        const QPoint place = pos();
        hide();
        windowHandle()->setTransientParent(owner);
        show();
        if (wasShown)
            move(place);
    } else {
        show();
    }
    raise();
    activateWindow();
}

void THelp_Form::HelpChange(QTreeWidgetItem *item) {
    const int position = ui->Division_TreeView->indexOfTopLevelItem(item);
    if (position < 0 || position >= int(SectionPages.size()))
        return;
    if (auto page = ui->Help_PageControl->findChild<QWidget *>(QLatin1String(SectionPages[position])))
        ui->Help_PageControl->setCurrentWidget(page);
}

void THelp_Form::showEvent(QShowEvent *event) {
    // Placed only when it goes from hidden to shown; a window already open stays where the person put it.
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

void THelp_Form::FormShow() {
    const QRect main = mainWindow->frameGeometry();
    const QScreen *screen = mainWindow->screen();
    const QRect area = screen ? screen->availableGeometry() : main;

    // Until the window has been on screen its frame is unknown; it gets the same decoration as the
    // main window, so that frame is the best guess.
    QRect frame = frameGeometry();
    if (frame == geometry())
        frame = frame.marginsAdded(
            QMargins(mainWindow->geometry().left() - main.left(), mainWindow->geometry().top() - main.top(),
                     main.right() - mainWindow->geometry().right(), main.bottom() - mainWindow->geometry().bottom()));

    // Centred vertically on the main window; beside its right edge when it fits on the main window's
    // screen, else beside its left edge, else as far right as the screen allows.
    QRect placed(QPoint(main.right() + 1, main.top() + (main.height() - frame.height()) / 2), frame.size());
    const bool fitsRight = placed.left() >= area.left() && placed.right() <= area.right();
    QRect left = placed;
    left.moveRight(main.left() - 1);
    if (!fitsRight && left.left() >= area.left() && left.right() <= area.right())
        placed = left;
    move(KeptInside(placed, area).topLeft());
}

void THelp_Form::Close_ButtonClick() {
    // Hidden, not destroyed: the section and page stay until the next ShowSection.
    close();
}
