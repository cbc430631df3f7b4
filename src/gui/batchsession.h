#pragma once

#include "core/taskfile.h"

#include <QObject>
#include <QString>
#include <memory>

class BatchRun;
class QAbstractButton;
class QLabel;
class QWidget;
class RunController;
class Table;
class TStepListBox;
class UserDialogs;

// The run page's side of a batch run: choosing the table, the offer to go on where the journal left off,
// the row shown above the buttons, and skipping a row or stopping the batch.
class BatchSession : public QObject {
    Q_OBJECT

public:
    struct Controls {
        QLabel *row;           // "Запись N из M" and the row's first cell
        QAbstractButton *skip; // skips the row
        QAbstractButton *stop; // stops the batch
        TStepListBox *steps;   // the run page's steps: a batch taken up again points to where it goes on
    };

    BatchSession(UserDialogs &dialogs, RunController &run, const TTaskFile &task, QWidget *window, Controls controls);
    ~BatchSession() override;

    // "Таблица…": the dialog, opened on `path` (and a book's `sheet`) when one is given, else on the file
    // chosen last, and then the batch over what it read.
    void chooseTable(const QString &path = {}, const QString &sheet = {});
    // The batch over the table, read from `fileName` (empty: from the clipboard's `pastedText`): asks
    // whether to go on where its journal left off. False when the person declined or the journal fails.
    bool begin(Table table, const std::string &fileName, const std::string &pastedText);
    // The batch goes on with its next row, this one left undone.
    void skipRow();
    // The batch ends; its journal stays.
    void end();
    bool active() const;
    // "Запись N из M" while a batch is on, an empty text otherwise.
    QString position() const;

signals:
    // The row shown changed, or a batch began or ended.
    void rowShown();

private:
    void showRow();
    void batchStopped();

    UserDialogs &dialogs;
    RunController &run;
    const TTaskFile &task;
    QWidget *window;
    Controls controls;
    std::unique_ptr<BatchRun> batch;
    // The file of the table chosen last, and its book's sheet (empty for a text table).
    QString lastTable;
    QString lastSheet;
};
