#include "appsettings.h"

#include <QSettings>

namespace {

const char *const KeyNames[HotkeyActionCount] = {"hotkeys/nextStep", "hotkeys/stop", "hotkeys/showWindow"};
const QString RestoreName = QStringLiteral("clipboard/restoreAfterRun");
const QString ClearName = QStringLiteral("clipboard/clearAfterSeconds");
const QString HistoryName = QStringLiteral("clipboard/keepOutOfHistory");
const QString RememberName = QStringLiteral("window/rememberPosition");
const QString PositionName = QStringLiteral("window/position");

} // namespace

// An INI file on every platform: on Windows, QSettings' registry format creates the program's key as soon as
// it reads, and an untouched installation must leave nothing behind. A file is written only by sync() after
// a change.
SettingsStore::SettingsStore()
    : settings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Trellon"),
                                           QStringLiteral("Trellon"))) {}

SettingsStore::SettingsStore(std::unique_ptr<QSettings> settings) : settings(std::move(settings)) {}

SettingsStore::~SettingsStore() = default;

Preferences SettingsStore::load() const {
    Preferences preferences;
    for (int i = 0; i < HotkeyActionCount; ++i) {
        const QString name = QLatin1String(KeyNames[i]);
        // A stored empty text is a key the person removed; no entry at all keeps the default.
        if (settings->contains(name)) {
            const QKeySequence key =
                QKeySequence::fromString(settings->value(name).toString(), QKeySequence::PortableText);
            preferences.keys[i] = key.isEmpty() ? QKeySequence() : QKeySequence(key[0]);
        }
    }
    ClipboardOptions &clipboard = preferences.clipboard;
    clipboard.restoreAfterRun = settings->value(RestoreName, clipboard.restoreAfterRun).toBool();
    clipboard.clearAfterSeconds = std::max(0, settings->value(ClearName, clipboard.clearAfterSeconds).toInt());
    clipboard.keepOutOfHistory = settings->value(HistoryName, clipboard.keepOutOfHistory).toBool();
    preferences.rememberPosition = settings->value(RememberName, preferences.rememberPosition).toBool();
    return preferences;
}

void SettingsStore::save(const Preferences &now, const Preferences &before) {
    for (int i = 0; i < HotkeyActionCount; ++i) {
        if (now.keys[i] != before.keys[i]) {
            settings->setValue(QLatin1String(KeyNames[i]), now.keys[i].toString(QKeySequence::PortableText));
        }
    }
    if (now.clipboard.restoreAfterRun != before.clipboard.restoreAfterRun) {
        settings->setValue(RestoreName, now.clipboard.restoreAfterRun);
    }
    if (now.clipboard.clearAfterSeconds != before.clipboard.clearAfterSeconds) {
        settings->setValue(ClearName, now.clipboard.clearAfterSeconds);
    }
    if (now.clipboard.keepOutOfHistory != before.clipboard.keepOutOfHistory) {
        settings->setValue(HistoryName, now.clipboard.keepOutOfHistory);
    }
    if (now.rememberPosition != before.rememberPosition) {
        settings->setValue(RememberName, now.rememberPosition);
        // A place kept while remembering was on would come back the day it is switched on again.
        if (!now.rememberPosition) {
            settings->remove(PositionName);
        }
    }
    settings->sync();
}

std::optional<QPoint> SettingsStore::position() const {
    const QVariant stored = settings->value(PositionName);
    if (!stored.canConvert<QPoint>() || stored.isNull()) {
        return std::nullopt;
    }
    return stored.toPoint();
}

void SettingsStore::savePosition(QPoint position) {
    if (this->position() == position) {
        return;
    }
    settings->setValue(PositionName, position);
    settings->sync();
}
