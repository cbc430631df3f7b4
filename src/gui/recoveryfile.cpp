#include "recoveryfile.h"

#include "core/nativefiles.h"
#include "core/scenariojson.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

RecoveryFile::RecoveryFile(std::string scenarioFileName) : scenarioFileName(std::move(scenarioFileName)) {
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(this->scenarioFileName), QCryptographicHash::Sha256);
    name = nativeFileName(folder() + QLatin1Char('/') + QString::fromLatin1(hash.toHex().left(32)) +
                          QStringLiteral(".trellon"));
}

QString RecoveryFile::folder() {
    // The local folder, not the roaming one of Windows: edits kept on one computer belong to its files.
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/recovery");
}

bool RecoveryFile::write(const std::vector<TStep> &steps) const {
    const QString place = folder();
    // The scenarios' texts may be private: the folder is the user's alone.
    if (!QDir(place).exists() &&
        (!QDir().mkpath(QFileInfo(place).path()) ||
         !QDir().mkdir(place, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))) {
        return false;
    }
    try {
        return replaceFileContent(name, WriteScenarioJson(steps) + scenarioFileName) == FileReplacement::Done;
    } catch (...) {
        // Out of memory while building the text: nothing was written.
        return false;
    }
}

std::optional<std::vector<TStep>> RecoveryFile::read() const {
    QFile file;
    if (!openRegularFile(name, MaxScenarioFileSize + qint64(scenarioFileName.size()) + 2, file)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // The steps are written on one line, every line break inside a text escaped: the first line break
    // ends them, and the scenario file's name is the rest.
    const qsizetype end = bytes.indexOf('\n');
    if (end < 0 || bytes.mid(end + 1).toStdString() != scenarioFileName) {
        return std::nullopt;
    }
    TTaskFile kept;
    if (!kept.loadFromBytes(bytes.left(end + 1).toStdString())) {
        return std::nullopt;
    }
    return std::move(kept.Steps);
}

void RecoveryFile::remove() const {
    QFile::remove(fileNameFromNative(name));
}
