#pragma once

// The header's two links (Site_Label, Credit_Label): plain labels that a click, Space or Enter follows
// (their linkActivated signal), and that a screen reader meets as links it can follow. The main window
// itself is met as the program's window.

#include <QObject>

class QLabel;

class HeaderLinks : public QObject {
    Q_OBJECT

public:
    // Before the window's widgets exist, whose descriptions a screen reader keeps once it has them.
    static void describeToScreenReaders();
    HeaderLinks(QLabel *site, QLabel *credit);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
