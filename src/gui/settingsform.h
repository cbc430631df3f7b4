#pragma once

#include "gui/appsettings.h"

#include <QDialog>
#include <array>
#include <memory>

namespace Ui {
class SettingsForm;
}

class GlobalHotkeys;
class QKeySequenceEdit;
class QLabel;

// "Параметры": the global keys, the clipboard options, auto-paste and the window's place. A key takes effect as soon
// as it is entered, so that a key another program holds is reported beside it at once; Cancel gives the
// keys of before back.
class SettingsForm : public QDialog {
    Q_OBJECT

public:
    SettingsForm(GlobalHotkeys &hotkeys, QWidget *parent = nullptr);
    ~SettingsForm() override;

    void setPreferences(const Preferences &preferences);
    Preferences preferences() const;
    // Why keys cannot be sent to other programs here; the auto-paste choices are disabled then. Empty: they can.
    void setAutoPasteUnavailable(const QString &reason);
    // What auto-paste cannot do on this desktop although it sends keys; shown where nothing stops it.
    void setAutoPasteLimits(const QString &limits);
    // Shown above the buttons while the settings could not be stored; empty hides it.
    void setSaveError(const QString &error);

    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void fitScreen();
    void keyEntered(HotkeyAction action);
    void updateControls();

    std::unique_ptr<Ui::SettingsForm> ui;
    GlobalHotkeys &hotkeys;
    std::array<QKeySequenceEdit *, HotkeyActionCount> keyEdits;
    std::array<QLabel *, HotkeyActionCount> keyStatuses;
    Preferences before;
    QString autoPasteReason;
    QString autoPasteLimits;
};
