#pragma once

#include "appsettings.h"
#include "taskfile.h"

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
    // Resets the run page for the steps now in Task; does not switch pages.
    void PrepareRun();
    void ExecuteStep(std::int32_t StepIndex);

    std::int32_t FindVariable(const std::string &VarName);
    std::string GetStepText(std::int32_t StepIndex) const;

    void UpdateEditButtons();
    void ShowStepData(std::int32_t Row);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FitFont();
    void FormShow();

    void Open_ButtonClick();
    void Create_ButtonClick();
    void Save_ButtonClick();
    void SaveAs_ButtonClick();
    // Save and save as; true when the file was written.
    bool SaveScenario();
    bool SaveScenarioAs();

    void Edit_ButtonClick();
    void Run_ButtonClick();
    void StartHelp_ButtonClick();
    void HelpEdit_ButtonClick();
    void HelpExec_ButtonClick();
    // F1: the help section of the page on screen.
    void PageHelp();
    void Site_LabelClick();
    void Credit_LabelClick();

    void StartStop_ButtonClick();
    void Next_ButtonClick();
    void OnTimer();
    void StepDblClick();
    void VarInputOK_ButtonClick();
    // The Start/Stop caption and the Edit button follow whether a run is in progress.
    void SetRunning(bool running);

    // Hands-free runs: the global keys, and the settings that hold them.
    void HotkeyActivated(HotkeyAction action);
    void NextStepKey();
    // Raises and activates the window, also from behind another program.
    void BringForward();
    void ShowSettings();

    void EditSteps_ListBoxClick();
    void StepAdd_ButtonClick();
    void StepDel_ButtonClick();
    void StepUp_ButtonClick();
    void StepDown_ButtonClick();
    // Up and Down: the same routine with the scenario's move upwards or downwards.
    void MoveSelectedStep(std::int32_t (TTaskFile::*move)(std::int32_t));
    void StepEdit_ButtonClick();
    // Selects a row of the edit list (-1: none) and shows that step.
    void SelectEditStep(std::int32_t Row);
    std::int32_t SelectedEditRow() const;

    std::unique_ptr<Ui::TMain_Form> ui;
    UserDialogs &Dialogs;
    const QStringList Arguments;
    TStepEdit_Form *StepEdit_Form = nullptr;
    THelp_Form *Help_Form = nullptr;
    QTimer *Delay_Timer;
    bool FirstShow = true;
    // The step list differs from what was last opened, created or saved.
    bool StepsChanged = false;

    std::unique_ptr<SettingsStore> Store;
    Preferences Prefs;
    GlobalHotkeys *Hotkeys;
    ClipboardGuard *Clipboard;
    SettingsForm *Settings_Form;
    // The next-step key brought Trellon forward for an input step: the focus goes back to the program the
    // person works in once the input is done.
    bool ReturnFocusAfterInput = false;
};
