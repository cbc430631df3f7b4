/*
 * Reads the stored list through an existence check, and builds the next list to store from that
 * filtered one.
 */
#include "recentfiles.h"

#include "core/nativefiles.h"
#include "gui/appsettings.h"

QStringList RecentFiles::files() const {
    QStringList files;
    for (const QString &file : store.recentFiles()) {
        if (fileExists(file)) {
            files.append(file);
        }
    }
    return files;
}

bool RecentFiles::add(const QString &path) {
    QStringList list = files();
    // Removing every equal entry first moves a reopened file to the front instead of listing it
    // twice.
    list.removeAll(path);
    list.prepend(path);
    while (list.size() > MaxFiles) {
        list.removeLast();
    }
    return store.saveRecentFiles(list);
}
