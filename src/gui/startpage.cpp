/*
 * Offers the session's recent scenarios in two places, a list box on the start page and a menu
 * built on request. Both show a file by its displayed name but emit recentChosen with the path
 * exactly as the session gave it. The list box is refilled on the session's recentChanged signal,
 * while the menu reads the session anew at each showing.
 */
#include "startpage.h"

#include "core/nativefiles.h"
#include "gui/session.h"

#include "ui_mainform.h"

#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>

StartPage::StartPage(Ui::TMain_Form &ui, Session &session) : QObject(ui.Start_TabSheet), ui(ui), session(session) {
    connect(ui.Recent_ListBox, &QListWidget::activated, this,
            [this](const QModelIndex &index) { emit recentChosen(index.data(Qt::UserRole).toString()); });
    // The file name comes first and the folder after it, so cutting the middle keeps the name and
    // the end of the path readable.
    ui.Recent_ListBox->setTextElideMode(Qt::ElideMiddle);
    connect(&session, &Session::recentChanged, this, &StartPage::fillRecentList);
    fillRecentList();
}

void StartPage::fillRecentList() {
    ui.Recent_ListBox->clear();
    for (const QString &file : session.recentScenarios()) {
        const QString shown = displayedFileName(file);
        auto *item = new QListWidgetItem(QFileInfo(shown).fileName() + QStringLiteral("  —  ") +
                                             QDir::toNativeSeparators(QFileInfo(shown).path()),
                                         ui.Recent_ListBox);
        // The activated handler reads the path back from this role, since the row's text is
        // rearranged for display.
        item->setData(Qt::UserRole, file);
        item->setToolTip(shown);
    }
    const bool any = ui.Recent_ListBox->count() > 0;
    ui.Recent_Label->setVisible(any);
    ui.Recent_ListBox->setVisible(any);
}

void StartPage::showRecentMenu(QWidget *anchor) {
    if (!recentMenu) {
        recentMenu = new QMenu(anchor->window());
        recentMenu->setObjectName(QStringLiteral("Recent_Menu"));
        recentMenu->setAccessibleName(QStringLiteral("Недавние сценарии"));
    }
    // The menu object is reused; clearing it deletes the old entries together with their
    // connections.
    recentMenu->clear();
    const QStringList files = session.recentScenarios();
    for (const QString &file : files) {
        connect(recentMenu->addAction(displayedFileName(file)), &QAction::triggered, this,
                [this, file] { emit recentChosen(file); });
    }
    if (files.isEmpty()) {
        // This entry also keeps the menu from being empty, which the first() call below relies on.
        recentMenu->addAction(QStringLiteral("Нет недавних сценариев"))->setEnabled(false);
    }
    recentMenu->popup(anchor->mapToGlobal(QPoint(0, 0)));
    recentMenu->setActiveAction(recentMenu->actions().first());
}
