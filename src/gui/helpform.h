#pragma once

#include "gui/helpsections.h"

#include <QDialog>
#include <QPointer>
#include <memory>

class QTreeWidgetItem;
class QWindow;

namespace Ui {
class THelp_Form;
}

// The help window: seven sections, shown without a modal loop beside the main window.
class THelp_Form : public QDialog {
    Q_OBJECT

public:
    // mainWindow is the window the help stands beside; it also owns this window.
    explicit THelp_Form(QWidget *mainWindow);
    ~THelp_Form() override;

    // Selects the section (0 to 6), shows its page and shows the window; returns at once.
    void ShowSection(int section);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void HelpChange(QTreeWidgetItem *item);
    void FormShow();
    void Close_ButtonClick();
    // The window help belongs to while it is open: a modal window that asked for it, or none.
    void setOwner(QWindow *owner);

    std::unique_ptr<Ui::THelp_Form> ui;
    QWidget *mainWindow;
    // The modal window help was opened from, watched until it closes.
    QPointer<QWidget> ownerWindow;
};
