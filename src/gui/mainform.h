#pragma once

#include "core/taskfile.h"
#include "gui/commandline.h"
#include "gui/editpage.h"
#include "gui/helpform.h"
#include "gui/runpage.h"
#include "gui/scenariodocument.h"
#include "gui/session.h"
#include "run/runcontroller.h"

#include <QWidget>
#include <cstdint>
#include <memory>

namespace Ui {
class TMain_Form;
}

class Commands;
class QMimeData;
class StartPage;
class TStepEdit_Form;

// The main window: the header, the page stack of the start page, the run page with its input page and the
// edit page, and the window's place. It renders what the session holds (the scenario, its run) and passes
// the person's commands on; the handlers keep the names the program was designed with.
class TMain_Form : public QWidget {
    Q_OBJECT

public:
    // line: the command line; its scenario is opened when the window is first shown, and then its table.
    TMain_Form(Session &session, const CommandLine &line, QWidget *parent = nullptr);
    ~TMain_Form() override;

    // The step editor and the help window, created right after this window.
    void SetWindows(TStepEdit_Form *stepEdit, THelp_Form *help);

    // The one scenario the program works on, and its run.
    TTaskFile &Task;
    RunController &run() const;

    // Opens the scenario file and shows the run page; false after the failure was shown.
    bool OpenScenario(const QString &path);
    // "Таблица…": the table for a batch run, its dialog opened on `path` (and a book's `sheet`) when one
    // is given.
    void ChooseTable(const QString &path = {}, const QString &sheet = {}) { runPage->ChooseTable(path, sheet); }
    // Rebuilds both step lists from Task with no row selected.
    void FillStepLists();

    // This window is the place-th of the Trellons running (0: the first): it opens cascaded from the others.
    void setCascadePlace(int place) {
        cascadePlace = place;
        session.setOwnPlace(place);
    }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Resets the run page for the steps now in Task; does not switch pages.
    void PrepareRun();
    void showPage(QWidget *page);
    void place();
    // The commands' states, from the session's and the pages'.
    void updateCommands();

    void fitFont();
    void tintSettingsButton();
    void OnShow();

    void Open_ButtonClick();
    void Create_ButtonClick();
    void Save_ButtonClick() { session.document().save(); }
    void SaveAs_ButtonClick() { session.document().saveAs(); }
    void openRecent(const QString &path);
    // The one scenario file a drop carries, or an empty text.
    static QString droppedScenario(const QMimeData *data);
    // A table another start handed over: the batch runs on the run page.
    void takeTable(const QString &table, const QString &sheet);

    void Edit_ButtonClick();
    void Run_ButtonClick();
    void StartHelp_ButtonClick() { Help_Form->ShowSection(HelpSection::Start); }
    void HelpEdit_ButtonClick() { Help_Form->ShowSection(HelpSection::Editing); }
    void HelpExec_ButtonClick() { Help_Form->ShowSection(HelpSection::Running); }
    // F1: the help section of the page on screen.
    void pageHelp();
    void Site_LabelClick();
    void Credit_LabelClick();

    // The run page's and the edit page's handlers, where their pages do the work.
    void StartStop_ButtonClick() { session.run().startStop(); }
    void Next_ButtonClick() { session.run().next(); }
    void StepDblClick() { runPage->StepDblClick(); }
    void VarInputOK_ButtonClick() { runPage->VarInputOK_ButtonClick(); }
    void StepAdd_ButtonClick() { editPage->StepAdd_ButtonClick(); }
    void StepDel_ButtonClick() { editPage->StepDel_ButtonClick(); }
    void StepUp_ButtonClick() { editPage->StepUp_ButtonClick(); }
    void StepDown_ButtonClick() { editPage->StepDown_ButtonClick(); }
    void StepEdit_ButtonClick() { editPage->StepEdit_ButtonClick(); }

    std::unique_ptr<Ui::TMain_Form> ui;
    Session &session;
    const CommandLine line;
    TStepEdit_Form *StepEdit_Form = nullptr;
    THelp_Form *Help_Form = nullptr;
    bool firstShow = true;
    int cascadePlace = 0;
    Commands *commands;
    StartPage *startPage;
    RunPage *runPage;
    EditPage *editPage;
};
