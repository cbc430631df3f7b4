#pragma once

// The scenarios opened last, the latest first, kept in the settings store. A file that vanished since is
// left out as soon as the list is read, and dropped from the store with the next file remembered.

#include <QString>
#include <QStringList>

class SettingsStore;

class RecentFiles {
public:
    static constexpr int MaxFiles = 8;

    explicit RecentFiles(SettingsStore &store) : store(store) {}

    // The stored files that still exist, the latest first.
    QStringList files() const;
    // The file goes first, once, and the list keeps at most MaxFiles; false when the store could not be written.
    bool add(const QString &path);

private:
    SettingsStore &store;
};
