#pragma once

#include "core/taskfile.h"
#include "gui/appsettings.h"

#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ui {
class TMain_Form;
}

class ClipboardGuard;
class GlobalHotkeys;
class QTimer;
class SettingsForm;
class TStepEdit_Form;
class THelp_Form;
class UserDialogs;

// The main window: the start page, the run page with its input page, the edit page, and the state of
// the one scenario the program works on.
class TMain_Form : public QWidget {
    Q_OBJECT

public:
    // arguments: the command-line arguments without the program name; the first one is opened when the
    // window is first shown, the others are ignored.
    TMain_Form(UserDialogs &dialogs, const QStringList &arguments, QWidget *parent = nullptr);
    ~TMain_Form() override;

    // The step editor and the help window, created right after this window.
    void SetWindows(TStepEdit_Form *stepEdit, THelp_Form *help);

    // The program-wide state.
    TTaskFile Task;
    std::vector<TVariable> Variables;
    std::int32_t CurrentStep = 0; // the step executed most recently
    bool Running = false;

    // Opens the scenario file and shows the run page; false after the failure was shown.
    bool OpenScenario(const QString &path);
    // Rebuilds both step lists from Task with no row selected.
    void FillStepLists();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Resets the run page for the steps now in Task; does not switch pages.
    void PrepareRun();
    void ExecuteStep(std::int32_t stepIndex);

    std::int32_t FindVariable(const std::string &variableName);
    std::string GetStepText(std::int32_t stepIndex) const;

    // The edit page's buttons, hint and details panel, derived from the selected row.
    void UpdateEditButtons();
    void ShowStepData(std::int32_t row);

    void fitFont();
    void OnShow();

    void Open_ButtonClick();
    void Create_ButtonClick();
    void Save_ButtonClick();
    void SaveAs_ButtonClick();
    // Save and save as; true when the file was written.
    bool saveScenario();
    bool saveScenarioAs();
    // Writes the scenario to the path, the one place a save happens; a failure is reported here.
    bool saveFile(const QString &path);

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
    void OnTimer();
    void StepDblClick();
    void VarInputOK_ButtonClick();
    // The Start/Stop caption and the Edit button follow whether a run is in progress.
    void setRunning(bool running);

    // Hands-free runs: the global keys, and the settings that hold them.
    void hotkeyActivated(HotkeyAction action);
    void nextStepKey();
    // Raises and activates the window, also from behind another program.
    void bringForward();
    void showSettings();

    void EditSteps_ListBoxClick();
    void StepAdd_ButtonClick();
    void StepDel_ButtonClick();
    void StepUp_ButtonClick();
    void StepDown_ButtonClick();
    // Up and Down: the same routine with the scenario's move upwards or downwards.
    void moveSelectedStep(std::int32_t (TTaskFile::*move)(std::int32_t));
    void StepEdit_ButtonClick();
    // Selects a row of the edit list (-1: none) and shows that step.
    void selectEditStep(std::int32_t row);
    std::int32_t selectedEditRow() const;

    std::unique_ptr<Ui::TMain_Form> ui;
    UserDialogs &dialogs;
    const QStringList arguments;
    TStepEdit_Form *StepEdit_Form = nullptr;
    THelp_Form *Help_Form = nullptr;
    QTimer *Delay_Timer;
    bool firstShow = true;
    // The step list differs from what was last opened, created or saved.
    bool stepsChanged = false;

    std::unique_ptr<SettingsStore> store;
    Preferences prefs;
    GlobalHotkeys *hotkeys;
    ClipboardGuard *clipboard;
    SettingsForm *settingsForm;
    // The next-step key brought Trellon forward for an input step: the focus goes back to the program the
    // person works in once the input is done.
    bool returnFocusAfterInput = false;
};
