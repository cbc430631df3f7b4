#include "settingsform.h"

#include "desktop/globalhotkeys.h"

#include "ui_settingsform.h"

#include <QPushButton>

namespace {

constexpr int DefaultClearSeconds = 30;

} // namespace

SettingsForm::SettingsForm(GlobalHotkeys &hotkeys, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::SettingsForm>()), hotkeys(hotkeys) {
    ui->setupUi(this);
    keyEdits = {ui->nextStepKeyEdit, ui->stopKeyEdit, ui->showWindowKeyEdit};
    keyStatuses = {ui->nextStepKeyStatus, ui->stopKeyStatus, ui->showWindowKeyStatus};
    for (int i = 0; i < HotkeyActionCount; ++i) {
        const auto action = static_cast<HotkeyAction>(i);
        connect(keyEdits[i], &QKeySequenceEdit::editingFinished, this, [this, action] { keyEntered(action); });
        // The clear button empties the field without finishing an entry.
        connect(keyEdits[i], &QKeySequenceEdit::keySequenceChanged, this, [this, action](const QKeySequence &key) {
            if (key.isEmpty()) {
                keyEntered(action);
            }
        });
    }
    connect(&hotkeys, &GlobalHotkeys::statusChanged, this, &SettingsForm::updateControls);
    connect(ui->clearClipboardCheck, &QCheckBox::toggled, this, &SettingsForm::updateControls);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &SettingsForm::reject);
    setSaveError(QString());
}

SettingsForm::~SettingsForm() = default;

void SettingsForm::setPreferences(const Preferences &preferences) {
    before = preferences;
    for (int i = 0; i < HotkeyActionCount; ++i) {
        keyEdits[i]->setKeySequence(preferences.keys[i]);
    }
    const ClipboardOptions &clipboard = preferences.clipboard;
    ui->restoreClipboardCheck->setChecked(clipboard.restoreAfterRun);
    ui->clearClipboardCheck->setChecked(clipboard.clearAfterSeconds > 0);
    ui->clearSecondsSpin->setValue(clipboard.clearAfterSeconds > 0 ? clipboard.clearAfterSeconds : DefaultClearSeconds);
    ui->keepOutOfHistoryCheck->setChecked(clipboard.keepOutOfHistory);
    ui->rememberPositionCheck->setChecked(preferences.rememberPosition);
    updateControls();
    keyEdits[0]->setFocus();
}

Preferences SettingsForm::preferences() const {
    Preferences chosen;
    for (int i = 0; i < HotkeyActionCount; ++i) {
        const QKeySequence key = keyEdits[i]->keySequence();
        chosen.keys[i] = key.isEmpty() ? QKeySequence() : QKeySequence(key[0]);
    }
    ClipboardOptions &clipboard = chosen.clipboard;
    clipboard.restoreAfterRun = ui->restoreClipboardCheck->isChecked();
    clipboard.clearAfterSeconds = ui->clearClipboardCheck->isChecked() ? ui->clearSecondsSpin->value() : 0;
    clipboard.keepOutOfHistory = ui->keepOutOfHistoryCheck->isChecked();
    chosen.rememberPosition = ui->rememberPositionCheck->isChecked();
    return chosen;
}

void SettingsForm::setSaveError(const QString &error) {
    ui->saveErrorLabel->setText(error);
    ui->saveErrorLabel->setVisible(!error.isEmpty());
}

void SettingsForm::reject() {
    for (int i = 0; i < HotkeyActionCount; ++i) {
        if (hotkeys.key(static_cast<HotkeyAction>(i)) != before.keys[i]) {
            hotkeys.setKey(static_cast<HotkeyAction>(i), before.keys[i]);
        }
    }
    QDialog::reject();
}

void SettingsForm::keyEntered(HotkeyAction action) {
    QKeySequenceEdit *edit = keyEdits[static_cast<int>(action)];
    // One key combination per action: a second one typed within the edit's pause is dropped.
    const QKeySequence key = edit->keySequence();
    if (key.count() > 1) {
        edit->setKeySequence(QKeySequence(key[0]));
    }
    const QKeySequence entered = edit->keySequence();
    // A key another action holds stays with it; this action takes none until the two differ.
    for (int i = 0; i < HotkeyActionCount; ++i) {
        const auto other = static_cast<HotkeyAction>(i);
        if (other != action && !entered.isEmpty() && keyEdits[i]->keySequence() == entered) {
            hotkeys.setKey(action, {});
            updateControls();
            return;
        }
    }
    if (hotkeys.key(action) != entered) {
        hotkeys.setKey(action, entered);
    }
    updateControls();
}

void SettingsForm::updateControls() {
    ui->clearSecondsSpin->setEnabled(ui->clearClipboardCheck->isChecked());
    // The desktop may answer only after the dialog was built (the portal under Wayland).
    ui->hotkeysNote->setVisible(!hotkeys.supported());
    // A key given to two actions could only ever do one of them: OK waits until they differ.
    bool twice = false;
    for (int i = 0; i < HotkeyActionCount; ++i) {
        const QKeySequence key = keyEdits[i]->keySequence();
        bool repeated = false;
        for (int j = 0; j < HotkeyActionCount; ++j) {
            repeated = repeated || (j != i && !key.isEmpty() && keyEdits[j]->keySequence() == key &&
                                    hotkeys.key(static_cast<HotkeyAction>(i)) != key);
        }
        if (repeated) {
            keyStatuses[i]->setText(QStringLiteral("Уже назначено другому действию"));
        } else {
            keyStatuses[i]->setText(hotkeys.statusText(static_cast<HotkeyAction>(i)));
        }
        twice = twice || repeated;
    }
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(!twice);
}
