#include "settingsform.h"

#include "desktop/globalhotkeys.h"
#include "gui/windowplacement.h"

#include "ui_settingsform.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>
#include <algorithm>

namespace {

constexpr int DefaultClearSeconds = 30;
// QLineEdit's size hint makes room for this many letters x.
constexpr int LineEditHintLetters = 17;

// Esc and Enter alone close the dialog, as in every other one; only with a modifier held do they become a
// key. A key field would otherwise take them, and Esc or Enter taken from every program stops typing.
bool isDialogKey(const QKeyEvent *event) {
    const Qt::KeyboardModifiers held = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    return held == Qt::NoModifier && (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter);
}

// A key that cannot become global (a plain letter, Esc) is refused: it never reaches the global keys, and
// OK waits until the field holds another.
bool isRefused(const QKeySequence &key) {
    return !key.isEmpty() && !isGlobalKeyCandidate(key[0]);
}

// Qt's placeholder of an empty key field ("Нажмите комбинацию клавиш" in Russian) is longer than the field
// Qt sizes for it: a line edit's size hint makes room for 17 letters x and leaves its clear button out.
void fitPlaceholder(QKeySequenceEdit *edit) {
    const auto *line = edit->findChild<QLineEdit *>();
    const auto *clear = line ? line->findChild<QToolButton *>() : nullptr;
    if (!clear) {
        return;
    }
    const QFontMetrics metrics = line->fontMetrics();
    const int missing = metrics.horizontalAdvance(line->placeholderText()) -
                        LineEditHintLetters * metrics.horizontalAdvance(QLatin1Char('x'));
    edit->setMinimumWidth(line->sizeHint().width() + std::max(0, missing) + clear->sizeHint().width());
}

} // namespace

SettingsForm::SettingsForm(GlobalHotkeys &hotkeys, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::SettingsForm>()), hotkeys(hotkeys) {
    ui->setupUi(this);
    setFixedFrame(this, Qt::Dialog);
    keyEdits = {ui->nextStepKeyEdit, ui->stopKeyEdit, ui->showWindowKeyEdit};
    keyStatuses = {ui->nextStepKeyStatus, ui->stopKeyStatus, ui->showWindowKeyStatus};
    for (int i = 0; i < HotkeyActionCount; ++i) {
        const auto action = static_cast<HotkeyAction>(i);
        keyEdits[i]->installEventFilter(this);
        fitPlaceholder(keyEdits[i]);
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
    connect(ui->pasteModeCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &SettingsForm::updateControls);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &SettingsForm::reject);
    setSaveError(QString());
}

SettingsForm::~SettingsForm() {
    // The fields speak while they are torn down, after this object is gone: a combo box that its index
    // changed, a key field that its entry finished when the focus leaves it.
    for (QObject *child : findChildren<QObject *>()) {
        child->disconnect(this);
    }
}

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
    const AutoPasteOptions &autoPaste = preferences.autoPaste;
    ui->pasteModeCombo->setCurrentIndex(static_cast<int>(autoPaste.mode));
    ui->pasteKeysCombo->setCurrentIndex(static_cast<int>(autoPaste.pasteKeys));
    ui->keyAfterCombo->setCurrentIndex(static_cast<int>(autoPaste.keyAfter));
    ui->keyDelaySpin->setValue(autoPaste.keyDelayMs);
    updateControls();
    // A key field takes every key pressed in it; the dialog opens outside them, so that a key meant for the
    // dialog does not become a global one.
    ui->restoreClipboardCheck->setFocus();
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
    AutoPasteOptions &autoPaste = chosen.autoPaste;
    autoPaste.mode = static_cast<AutoPasteOptions::Mode>(ui->pasteModeCombo->currentIndex());
    autoPaste.pasteKeys = static_cast<PasteKeys>(ui->pasteKeysCombo->currentIndex());
    autoPaste.keyAfter = static_cast<KeyAfter>(ui->keyAfterCombo->currentIndex());
    autoPaste.keyDelayMs = ui->keyDelaySpin->value();
    return chosen;
}

void SettingsForm::setAutoPasteUnavailable(const QString &reason) {
    autoPasteReason = reason;
    updateControls();
}

void SettingsForm::setAutoPasteLimits(const QString &limits) {
    autoPasteLimits = limits;
    updateControls();
}

void SettingsForm::setSaveError(const QString &error) {
    ui->saveErrorLabel->setText(error);
    ui->saveErrorLabel->setVisible(!error.isEmpty());
}

void SettingsForm::showEvent(QShowEvent *event) {
    fitScreen();
    QDialog::showEvent(event);
}

// The settings take the height they need where the screen has room for it. On a smaller screen (a laptop's
// 1366 × 768 at 125 %, any at 150 %) they scroll, and the dialog with its OK and Cancel lies in the screen's
// available area, as the main window does: Qt centres a dialog on its window before it knows its final size.
void SettingsForm::fitScreen() {
    const QSize contents = ui->settingsContents->sizeHint();
    ui->settingsScroll->setFixedSize(contents);
    const QWidget *near = parentWidget() ? parentWidget()->window() : this;
    const QRect area = near->screen()->availableGeometry();
    const int frame = framedSize(this).height() - height();
    const int over = layout()->totalSizeHint().height() + frame - area.height();
    if (over > 0) {
        const int smallest = 4 * fontMetrics().height();
        ui->settingsScroll->setFixedSize(contents.width() + ui->settingsScroll->verticalScrollBar()->sizeHint().width(),
                                         std::max(smallest, contents.height() - over));
    }
    adjustSize();
    move(placeWindow(framedSize(this), {area}, area, pos()));
}

void SettingsForm::reject() {
    for (int i = 0; i < HotkeyActionCount; ++i) {
        if (hotkeys.key(static_cast<HotkeyAction>(i)) != before.keys[i]) {
            hotkeys.setKey(static_cast<HotkeyAction>(i), before.keys[i]);
        }
    }
    QDialog::reject();
}

bool SettingsForm::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress && isDialogKey(static_cast<QKeyEvent *>(event))) {
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            reject();
            return true;
        }
        // Enter may come before the entry in the field has finished: OK must follow what the field holds.
        updateControls();
        if (QPushButton *ok = ui->buttonBox->button(QDialogButtonBox::Ok); ok->isEnabled()) {
            ok->click();
        }
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void SettingsForm::keyEntered(HotkeyAction action) {
    QKeySequenceEdit *edit = keyEdits[static_cast<int>(action)];
    // One key combination per action: a second one typed within the edit's pause is dropped.
    const QKeySequence key = edit->keySequence();
    if (key.count() > 1) {
        edit->setKeySequence(QKeySequence(key[0]));
    }
    const QKeySequence entered = edit->keySequence();
    if (isRefused(entered)) {
        updateControls();
        return;
    }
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
    // A choice stored on a machine that can send keys stays as it is where it cannot, only disabled.
    const bool canSend = autoPasteReason.isEmpty();
    const auto mode = static_cast<AutoPasteOptions::Mode>(ui->pasteModeCombo->currentIndex());
    ui->pasteModeCombo->setEnabled(canSend);
    ui->pasteKeysCombo->setEnabled(canSend && mode == AutoPasteOptions::Mode::Paste);
    ui->keyAfterCombo->setEnabled(canSend && mode != AutoPasteOptions::Mode::Off);
    ui->keyDelaySpin->setEnabled(canSend && mode == AutoPasteOptions::Mode::Type);
    ui->autoPasteNote->setText(canSend ? autoPasteLimits : autoPasteReason);
    ui->autoPasteNote->setVisible(!canSend || !autoPasteLimits.isEmpty());
    // The desktop may answer only after the dialog was built (the portal under Wayland).
    ui->hotkeysNote->setVisible(!hotkeys.supported());
    // A key given to two actions could only ever do one of them: OK waits until they differ.
    bool twice = false;
    bool refused = false;
    for (int i = 0; i < HotkeyActionCount; ++i) {
        const QKeySequence key = keyEdits[i]->keySequence();
        bool repeated = false;
        for (int j = 0; j < HotkeyActionCount; ++j) {
            repeated = repeated || (j != i && !key.isEmpty() && keyEdits[j]->keySequence() == key &&
                                    hotkeys.key(static_cast<HotkeyAction>(i)) != key);
        }
        if (isRefused(key)) {
            keyStatuses[i]->setText(hotkeyStatusText(HotkeyStatus::Unusable));
            refused = true;
        } else if (repeated) {
            keyStatuses[i]->setText(QStringLiteral("Уже назначено другому действию"));
        } else {
            keyStatuses[i]->setText(hotkeys.statusText(static_cast<HotkeyAction>(i)));
        }
        twice = twice || repeated;
    }
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(!twice && !refused);
}
