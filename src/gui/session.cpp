#include "session.h"

#include "core/nativefiles.h"
#include "desktop/clipboardguard.h"
#include "desktop/globalhotkeys.h"
#include "gui/appinfo.h"
#include "gui/scenariodocument.h"
#include "gui/settingsform.h"
#include "gui/userdialogs.h"
#include "run/runcontroller.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace {

// How often a global key that another program holds is asked for again.
constexpr int KeyRetryMs = 60 * 1000;

} // namespace

Session::Session(UserDialogs &dialogs, DesktopServices desktop, std::unique_ptr<SettingsStore> store)
    : userDialogs(dialogs), desktop(std::move(desktop)), store(std::move(store)), prefs(this->store->load()),
      recent(*this->store),
      runner(new RunController(scenario, *this->desktop.clipboard, *this->desktop.activation, this)),
      keys(new GlobalHotkeys(std::move(this->desktop.hotkeys), this)), keyRetry(new QTimer(this)),
      holders(new KeyHolders(this)) {
    if (!this->desktop.keys) {
        this->desktop.keys = std::make_unique<UnavailableKeyInjector>(
            QStringLiteral("Здесь Trellon не может вводить клавиши в другие программы."));
    }
    this->desktop.keys->setNoticeHandler([this](const QString &notice) { emit keyNotice(notice); });
    connect(keys, &GlobalHotkeys::activated, this, &Session::hotkeyActivated);
    keyRetry->setInterval(KeyRetryMs);
    connect(keyRetry, &QTimer::timeout, keys, &GlobalHotkeys::retryTaken);
    connect(keys, &GlobalHotkeys::statusChanged, this, [this] {
        updateKeyRetry();
        QStringList taken;
        for (const HotkeyAction action : HotkeyActions) {
            if (keys->status(action) == HotkeyStatus::Taken) {
                taken.append(keys->key(action).toString(QKeySequence::PortableText));
            }
        }
        holders->ask(taken);
        emit keysChanged();
    });
    connect(holders, &KeyHolders::answered, this, &Session::keysChanged);
    applyPreferences();
}

Session::~Session() = default;

void Session::setWindow(QWidget *mainWindow) {
    window = mainWindow;
    doc = new ScenarioDocument(scenario, userDialogs, window);
    connect(doc, &ScenarioDocument::saved, this, [this] { remember(doc->path()); });
}

void Session::applyPreferences() {
    desktop.clipboard->setOptions(prefs.clipboard);
    // A desktop that asks the person before it lets keys through asks when auto-paste is turned on.
    if (prefs.autoPaste.mode != AutoPasteOptions::Mode::Off) {
        desktop.keys->prepare();
    }
    runner->setAutoPaste(desktop.keys.get(), prefs.autoPaste);
    // The settings dialog takes each key as it is entered; one still being entered when OK was pressed
    // counts too.
    for (const HotkeyAction action : HotkeyActions) {
        if (keys->key(action) != prefs.key(action)) {
            keys->setKey(action, prefs.key(action));
        }
    }
}

bool Session::fileCommandsAllowed() const {
    return !runner->Running && !runner->awaitingInput();
}

bool Session::open(const QString &path) {
    if (!doc->open(path)) {
        return false;
    }
    remember(doc->path());
    return true;
}

void Session::remember(const QString &path) {
    if (!recent.add(path)) {
        reportSettingsError();
    }
    emit recentChanged();
}

void Session::editSettings() {
    if (!settingsForm) {
        settingsForm = new SettingsForm(*keys, window);
    }
    settingsForm->setPreferences(prefs);
    settingsForm->setSaveError(store->errorString());
    settingsForm->setAutoPasteUnavailable(desktop.keys->unavailableReason());
    settingsForm->setAutoPasteLimits(desktop.keys->limits());
    // Trellon's own keys must reach the dialog's key fields, not be taken on the way by its global grabs.
    keys->setPaused(true);
    const int result = settingsForm->exec();
    keys->setPaused(false);
    if (result != QDialog::Accepted) {
        return;
    }
    const Preferences chosen = settingsForm->preferences();
    if (chosen == prefs) {
        return;
    }
    if (!store->save(chosen, prefs)) {
        reportSettingsError();
    }
    prefs = chosen;
    applyPreferences();
}

QStringList Session::keysTaken(bool byTrellon) const {
    QStringList taken;
    for (const HotkeyAction action : HotkeyActions) {
        if (keys->status(action) == HotkeyStatus::Taken) {
            const QKeySequence key = keys->key(action);
            if (holders->heldByTrellon().contains(key.toString(QKeySequence::PortableText)) == byTrellon) {
                taken.append(key.toString(QKeySequence::NativeText));
            }
        }
    }
    return taken;
}

void Session::updateKeyRetry() {
    if (takenKeys().isEmpty() && keysOfOtherTrellons().isEmpty()) {
        keyRetry->stop();
    } else if (!keyRetry->isActive()) {
        keyRetry->start();
    }
}

void Session::hotkeyActivated(HotkeyAction action) {
    // A message, the step editor or the settings wait for the person: a key pressed elsewhere must not run
    // steps underneath them.
    if (QApplication::activeModalWidget()) {
        return;
    }
    runner->hotkeyPressed(action);
}

void Session::whenNoDialogWaits(const std::function<void()> &act) {
    // A message, the step editor or the settings wait for the person: what follows comes once they are
    // answered, rather than over them (and changing pages under the step editor).
    if (auto *waiting = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
        connect(
            waiting, &QDialog::finished, this,
            [this, act] { QTimer::singleShot(0, this, [this, act] { whenNoDialogWaits(act); }); },
            Qt::SingleShotConnection);
        return;
    }
    act();
}

bool Session::answerRequest(InstanceRequest request, const QString &file, const QString &table, const QString &sheet) {
    // The asking program gets its answer first and the window acts right after: a step that takes its
    // time (a message box, the clipboard) never keeps a key binding's command waiting.
    const auto actAfterAnswer = [this](HotkeyAction action) {
        QTimer::singleShot(0, this, [this, action] { hotkeyActivated(action); });
    };
    switch (request) {
    case InstanceRequest::Next:
        actAfterAnswer(HotkeyAction::NextStep);
        return true;
    case InstanceRequest::Stop:
        actAfterAnswer(HotkeyAction::Stop);
        return true;
    case InstanceRequest::Show:
        actAfterAnswer(HotkeyAction::ShowWindow);
        return true;
    case InstanceRequest::HoldsKey:
        return std::any_of(HotkeyActions.begin(), HotkeyActions.end(), [this, &file](HotkeyAction action) {
            return keys->status(action) == HotkeyStatus::Active &&
                   keys->key(action).toString(QKeySequence::PortableText) == file;
        });
    case InstanceRequest::Open:
    case InstanceRequest::OpenWithRows:
    case InstanceRequest::OpenWithSheet:
        break;
    }
    // The same file, by whatever name it was given: the same file on the same volume.
    const FileIdentity asked = fileIdentity(nativeFileName(file));
    const QString path = doc->path();
    const FileIdentity open = path.isEmpty() ? FileIdentity() : fileIdentity(nativeFileName(path));
    if (!asked.exists || !open.exists || asked.volume != open.volume || asked.index != open.index) {
        return false;
    }
    const bool rows = request == InstanceRequest::OpenWithRows || request == InstanceRequest::OpenWithSheet;
    QTimer::singleShot(0, this, [this, table = rows ? table : QString(), sheet = rows ? sheet : QString()] {
        emit windowWanted();
        desktop.activation->bringForward();
        if (!table.isEmpty()) {
            whenNoDialogWaits([this, table, sheet] { emit tableOffered(table, sheet); });
        }
    });
    return true;
}

bool Session::close(const std::function<QPoint()> &leave) {
    if (!doc->maybeSave()) {
        return false;
    }
    const QPoint home = leave();
    if (prefs.rememberPosition && !store->savePosition(home)) {
        reportSettingsError();
    }
    desktop.clipboard->finish();
    keys->releaseAll();
    return true;
}

std::optional<QPoint> Session::rememberedPosition() const {
    return prefs.rememberPosition ? store->position() : std::nullopt;
}

void Session::reportSettingsError() {
    // Once: the settings dialog says it again every time it opens.
    if (settingsErrorReported) {
        return;
    }
    settingsErrorReported = true;
    userDialogs.showMessage(window, QString::fromLatin1(AppTitle), store->errorString());
}
