#pragma once

// The run page and its input page: what the run shows (the step, its text, the note line, the buttons'
// captions), the notice of a global key another program holds, and a batch's controls.

#include <QObject>
#include <QString>
#include <cstdint>

class BatchSession;
class Commands;
class QWidget;
class Session;

namespace Ui {
class TMain_Form;
}

class RunPage : public QObject {
    Q_OBJECT

public:
    RunPage(Ui::TMain_Form &ui, Session &session, Commands &commands);
    ~RunPage() override;

    // The run page's part of the step lists' refill: every step listed, none marked.
    void refill();
    // A double-click or Enter on a step of the list: the run goes there.
    void StepDblClick();
    // The input page's OK: the value typed goes to the run.
    void VarInputOK_ButtonClick();
    // "Таблица…": the table for a batch run, its dialog opened on `path` (and a book's `sheet`) when one is given.
    void ChooseTable(const QString &path = {}, const QString &sheet = {});
    bool batchActive() const;

signals:
    // The run asks for the input page, or gives it up for the run page.
    void pageWanted(QWidget *page);
    // A batch began or ended.
    void batchChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showPrepared();
    void clearContent();
    void showLastStepMessage();
    void showStep(std::int32_t index, const QString &text);
    void showInput(std::int32_t index);
    void showRunState();
    // Where the run is: the step shown among the steps, and in a batch the row among the rows.
    void showProgress();
    // A global key another program holds: said quietly on the run page, until the key is had again.
    void showKeyNotice();

    Ui::TMain_Form &ui;
    Session &session;
    BatchSession *batch;
    std::int32_t progressStep = -1; // the step the run showed last, -1 before the run's first
};
