#pragma once

// The person's settings: global keys, clipboard options, auto-paste and the window's place. Stored with QSettings
// in an INI file under "Trellon"/"Trellon" (Linux ~/.config/Trellon/Trellon.ini, Windows
// %APPDATA%\Trellon\Trellon.ini) and written only when the person changes something, so an untouched installation
// stores nothing.

#include "desktop/clipboardguard.h"
#include "desktop/globalhotkeys.h"
#include "run/ports.h"

#include <QKeySequence>
#include <QPoint>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class QSettings;

struct Preferences {
    std::array<QKeySequence, HotkeyActionCount> keys{QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Space)};
    ClipboardOptions clipboard;
    bool rememberPosition = false;
    AutoPasteOptions autoPaste;

    QKeySequence key(HotkeyAction action) const { return keys[static_cast<int>(action)]; }

    bool operator==(const Preferences &other) const {
        return keys == other.keys && clipboard == other.clipboard && rememberPosition == other.rememberPosition &&
               autoPaste == other.autoPaste;
    }
    bool operator!=(const Preferences &other) const { return !(*this == other); }
};

class SettingsStore {
public:
    // The person's own store, in the file QSettings chooses for "Trellon"/"Trellon".
    SettingsStore();
    // A store in the INI file at path, for tests.
    explicit SettingsStore(const QString &path);
    ~SettingsStore();

    // What is stored, the defaults where nothing is or what is there cannot be read.
    Preferences load() const;
    // Writes the values of now that differ from before, and nothing else; false when they did not reach the file.
    bool save(const Preferences &now, const Preferences &before);

    // The window's last place (the top-left corner inside its frame, below the title bar), when one was stored.
    std::optional<QPoint> position() const;
    bool savePosition(QPoint position);

    // The scenarios opened last, the latest first, as they were stored (entries may have vanished since).
    QStringList recentFiles() const;
    bool saveRecentFiles(const QStringList &files);

    // The sentence that tells the person the last write did not reach the file, naming it; empty after one that
    // did.
    QString errorString() const;

private:
    bool write(const std::function<void(QSettings &)> &change);

    QString path;
    std::unique_ptr<QSettings> settings; // none while the file is not one that may be read
    bool failed = false;
};
