#pragma once

// The person's settings: global keys, clipboard options and the window's place. Stored with QSettings
// in an INI file under "Trellon"/"Trellon" (Linux ~/.config/Trellon/Trellon.ini, Windows
// %APPDATA%\Trellon\Trellon.ini) and written only when the person changes something, so an untouched installation
// stores nothing.

#include "desktop/clipboardguard.h"
#include "desktop/globalhotkeys.h"

#include <QKeySequence>
#include <QPoint>
#include <array>
#include <memory>
#include <optional>

class QSettings;

struct Preferences {
    std::array<QKeySequence, HotkeyActionCount> keys{QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Space)};
    ClipboardOptions clipboard;
    bool rememberPosition = false;

    QKeySequence key(HotkeyAction action) const { return keys[static_cast<int>(action)]; }

    bool operator==(const Preferences &other) const {
        return keys == other.keys && clipboard == other.clipboard && rememberPosition == other.rememberPosition;
    }
    bool operator!=(const Preferences &other) const { return !(*this == other); }
};

class SettingsStore {
public:
    // The person's own store.
    SettingsStore();
    // Another store, for tests.
    explicit SettingsStore(std::unique_ptr<QSettings> settings);
    ~SettingsStore();

    // What is stored, the defaults where nothing is.
    Preferences load() const;
    // Writes the values of now that differ from before, and nothing else.
    void save(const Preferences &now, const Preferences &before);

    // The window's last place (the top-left corner of its frame), when one was stored.
    std::optional<QPoint> position() const;
    void savePosition(QPoint position);

private:
    std::unique_ptr<QSettings> settings;
};
