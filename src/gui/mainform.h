#pragma once

#include "core/taskfile.h"
#include "desktop/desktopservices.h"
#include "desktop/instancechannel.h"
#include "gui/appsettings.h"
#include "gui/keyholders.h"
#include "gui/stepcommands.h"

#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ui {
class TMain_Form;
}

class BatchSession;
class ClipboardGuard;
class QMenu;
class QTimer;
class QMimeData;
class GlobalHotkeys;
class RunController;
class ScenarioDocument;
class SettingsForm;
class TStepEdit_Form;
class THelp_Form;
class UserDialogs;

// The main window: the start page, the run page with its input page and the edit page. It renders the
// run that RunController owns and the scenario that ScenarioDocument keeps, and passes the person's
// clicks and keys on to them.
class TMain_Form : public QWidget {
    Q_OBJECT

public:
    // arguments: the command-line arguments without the program name; the first one is opened when the
    // window is first shown, then the table of "--rows TABLE"; the others are ignored. desktop and store: what the
    // desktop offers and where the settings live.
    TMain_Form(UserDialogs &dialogs, const QStringList &arguments, DesktopServices desktop,
               std::unique_ptr<SettingsStore> store, QWidget *parent = nullptr);
    ~TMain_Form() override;

    // The step editor and the help window, created right after this window.
    void SetWindows(TStepEdit_Form *stepEdit, THelp_Form *help);

    // The one scenario the program works on, and its run.
    TTaskFile Task;
    RunController &run() const { return *runner; }

    // Opens the scenario file and shows the run page; false after the failure was shown.
    bool OpenScenario(const QString &path);
    // "Таблица…": the table for a batch run, its dialog opened on `path` (and a book's `sheet`) when one
    // is given.
    void ChooseTable(const QString &path = {}, const QString &sheet = {});
    // Rebuilds both step lists from Task with no row selected.
    void FillStepLists();

    // This window is the place-th of the Trellons running (0: the first): it opens cascaded from the others.
    void setCascadePlace(int place) {
        cascadePlace = place;
        keyHolders->setOwnPlace(place);
    }
    // A request from another start of Trellon (instancechannel.h): the keys' actions, and Open, which
    // brings this window forward when it has that file open; OpenWithRows and OpenWithSheet then open the
    // table's dialog on `table` and `sheet`, as `trellon FILE --rows TABLE [--sheet SHEET]` does in a window
    // of its own. True when it was done.
    bool answerRequest(InstanceRequest request, const QString &file, const QString &table = {},
                       const QString &sheet = {});
    // The table and the sheet of the command line `FILE --rows TABLE [--sheet SHEET]`; empty when not given.
    static QString tableArgument(const QStringList &arguments);
    static QString sheetArgument(const QStringList &arguments);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Resets the run page for the steps now in Task; does not switch pages.
    void PrepareRun();
    void showPage(QWidget *page);

    // The edit page's buttons, hint and details panel, derived from the selected row.
    void UpdateEditButtons();
    void ShowStepData(std::int32_t row);

    void fitFont();
    // Hands the auto-paste settings to the run, after asking the desktop for the keys where they are on.
    void applyAutoPaste();
    void tintSettingsButton();
    void OnShow();

    void Open_ButtonClick();
    void Create_ButtonClick();
    void Save_ButtonClick();
    void SaveAs_ButtonClick();
    // Opening and creating replace the scenario: not while it runs.
    bool fileCommandsAllowed() const;
    // The one scenario file a drop carries, or an empty text.
    static QString droppedScenario(const QMimeData *data);

    // Recent scenarios: the stored list without the files that vanished, the latest first.
    QStringList recentScenarios() const;
    void rememberRecent(const QString &path);
    void fillRecentList();
    void openRecent(const QString &path);
    // Ctrl+R away from the start page: the recent scenarios as a drop-down menu.
    void showRecentMenu();

    void Edit_ButtonClick();
    void Run_ButtonClick();
    void StartHelp_ButtonClick();
    void HelpEdit_ButtonClick();
    void HelpExec_ButtonClick();
    // F1: the help section of the page on screen.
    void pageHelp();
    void Site_LabelClick();
    void Credit_LabelClick();

    void StartStop_ButtonClick();
    void Next_ButtonClick();
    void StepDblClick();
    void VarInputOK_ButtonClick();

    // What the run shows.
    void showPrepared();
    void clearContent();
    void showLastStepMessage();
    void showStep(std::int32_t index, const QString &text);
    void showInput(std::int32_t index);
    void closeInput();
    void showRunState();

    // A global key, passed on to the run unless a message or dialog waits for the person.
    void hotkeyActivated(HotkeyAction action);
    // The table another start handed over: its dialog on the run page, once no dialog waits for the person.
    void takeTable(const QString &table, const QString &sheet);
    void showSettings();
    // A global key another program holds: said quietly on the run page, and asked for again when the run
    // page is next shown and every minute meanwhile, so that the key works once the other program lets go.
    void showKeyNotice();
    // Settings that could not be written: the person is told, once per program run.
    void reportSettingsError();

    void EditSteps_ListBoxClick();
    void StepAdd_ButtonClick();
    void StepDel_ButtonClick();
    void StepUp_ButtonClick();
    void StepDown_ButtonClick();
    // Up and Down: the selected step swaps places with its neighbour above or below.
    void moveSelectedStep(bool upwards);
    void StepEdit_ButtonClick();
    // After a change or its undo: both lists refilled, the row (-1: none) selected on the edit page.
    void showEditedSteps(std::int32_t row);
    const ShowSteps showEdited = [this](std::int32_t row) { showEditedSteps(row); };
    // Selects a row of the edit list (-1: none) and shows that step.
    void selectEditStep(std::int32_t row);
    std::int32_t selectedEditRow() const;

    std::unique_ptr<Ui::TMain_Form> ui;
    UserDialogs &dialogs;
    const QStringList arguments;
    TStepEdit_Form *StepEdit_Form = nullptr;
    THelp_Form *Help_Form = nullptr;
    bool firstShow = true;
    int cascadePlace = 0;

    DesktopServices desktop;
    std::unique_ptr<SettingsStore> store;
    Preferences prefs;
    ScenarioDocument *document;
    RunController *runner;
    GlobalHotkeys *hotkeys;
    BatchSession *batchSession = nullptr;
    // Made when first opened: most runs never need it.
    SettingsForm *settingsForm = nullptr;
    QMenu *recentMenu = nullptr;
    QTimer *keyRetry;
    KeyHolders *keyHolders;
    bool settingsErrorReported = false;
};
