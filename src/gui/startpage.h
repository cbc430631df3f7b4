#pragma once

// The start page's recent scenarios, and the same list as a drop-down away from the start page.

#include <QObject>
#include <QString>

class QMenu;
class QWidget;
class Session;

namespace Ui {
class TMain_Form;
}

class StartPage : public QObject {
    Q_OBJECT

public:
    StartPage(Ui::TMain_Form &ui, Session &session);

    // The list again from what the session keeps; a file that vanished is left out.
    void fillRecentList();
    // Ctrl+R away from the start page: the recent scenarios as a drop-down menu over `anchor`.
    void showRecentMenu(QWidget *anchor);

signals:
    // The person chose a recent scenario.
    void recentChosen(const QString &path);

private:
    Ui::TMain_Form &ui;
    Session &session;
    QMenu *recentMenu = nullptr;
};
