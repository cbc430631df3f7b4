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
    try {
        std::string bytes;
        if (!readRegularFile(name, MaxScenarioFileSize + qint64(scenarioFileName.size()) + 2, bytes)) {
            return std::nullopt;
        }
        // The steps are written on one line, every line break inside a text escaped: the first line break
        // ends them, and the scenario file's name is the rest.
        const std::size_t end = bytes.find('\n');
        if (end == std::string::npos || bytes.compare(end + 1, std::string::npos, scenarioFileName) != 0) {
            return std::nullopt;
        }
        bytes.resize(end + 1);
        TTaskFile kept;
        if (!kept.loadFromBytes(std::move(bytes))) {
            return std::nullopt;
        }
        return std::move(kept.Steps);
    } catch (const std::bad_alloc &) {
        return std::nullopt;
    }
}

void RecoveryFile::remove() const {
    QFile::remove(fileNameFromNative(name));
}
