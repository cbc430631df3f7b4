#pragma once

// The main window's commands, one QAction each: its keys, its tooltip and whether it can be used now. A
// button shows its command: a click triggers it, and the button is enabled while the command is. A
// command's keys act where it was added: the whole window, one page (only while that page is on screen), or
// a step list (only while that list has the focus).

#include <QObject>
#include <cstdint>

class QAction;
class QWidget;

namespace Ui {
class TMain_Form;
}

// What decides which commands can be used.
struct CommandState {
    bool fileCommands = false; // another scenario may replace this one (no run, no value asked for)
    bool startEnabled = false;
    bool running = false;
    bool nextEnabled = false;
    bool batchActive = false;
    std::int32_t editRow = -1; // the edit list's selected row, -1 for none
    int editRows = 0;
};

class Commands : public QObject {
    Q_OBJECT

public:
    Commands(Ui::TMain_Form &ui, QWidget *window);

    // The one routine that enables the commands, from the state alone.
    void update(const CommandState &state);

    // The window's.
    QAction *open;
    QAction *create;
    QAction *settings;
    QAction *pageHelp;
    // The start page's.
    QAction *startHelp;
    // The run page's, and the input page's.
    QAction *recent; // also the edit page's
    QAction *startStop;
    QAction *next;
    QAction *edit;
    QAction *table;
    QAction *skipRow;
    QAction *stopBatch;
    QAction *goToSteps;
    QAction *jumpToStep;
    QAction *runHelp;
    QAction *confirmInput;
    QAction *stopInput;
    // The edit page's.
    QAction *run;
    QAction *save;
    QAction *saveAs;
    QAction *undo;
    QAction *redo;
    QAction *stepAdd;
    QAction *stepDel;
    QAction *stepUp;
    QAction *stepDown;
    QAction *stepEdit;
    QAction *stepDuplicate;
    QAction *stepCopy;
    QAction *stepPaste;
    QAction *editHelp;
};
