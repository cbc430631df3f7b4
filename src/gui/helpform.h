#pragma once

#include "gui/helpsections.h"

#include <QDialog>
#include <QList>
#include <QPair>
#include <QPointer>
#include <memory>
#include <optional>

class QTreeWidgetItem;
class QWindow;

namespace Ui {
class THelp_Form;
}

// The help window: its sections, shown without a modal loop beside the main window.
class THelp_Form : public QDialog {
    Q_OBJECT

public:
    // mainWindow is the window the help stands beside; it also owns this window.
    explicit THelp_Form(QWidget *mainWindow);
    ~THelp_Form() override;

    // Selects the section (a HelpSection), shows its page and shows the window; returns at once.
    void ShowSection(int section);

    // Where the main window's client area stands of its own: help may have moved the main window aside to
    // make room for both, and puts it back when it closes.
    QPoint mainWindowHome() const;

protected:
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void HelpChange(QTreeWidgetItem *item);
    void FormShow();
    // Makes the window `pixels` narrower than designed (0: as designed) by narrowing its pages.
    void narrowBy(int pixels);
    // Whether the main window still stands where help moved it to make room.
    bool mainWindowMovedAside() const;
    void putBackMainWindow();
    void Close_ButtonClick();
    // The window help belongs to while it is open: a modal window that asked for it, or none.
    void setOwner(QWindow *owner);

    std::unique_ptr<Ui::THelp_Form> ui;
    QWidget *mainWindow;
    // The modal window help was opened from, watched until it closes.
    QPointer<QWidget> ownerWindow;
    // Set while help is hidden only to be shown again with a new owner.
    bool changingOwner = false;
    // Where the main window's frame stood before help moved it aside, and where help put it.
    std::optional<QPoint> mainMovedFrom;
    QPoint mainMovedTo;
    // The designed widths of what narrows with the window, the pages first, and the close button's place.
    int designedWidth;
    QList<QPair<QWidget *, int>> designedWidths;
    int designedCloseX;
};
