#include "recoveryfile.h"

#include "core/nativefiles.h"
#include "core/scenariojson.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLockFile>
#include <QStandardPaths>

RecoveryFile::RecoveryFile(std::string scenarioFileName) : scenarioFileName(std::move(scenarioFileName)) {
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(this->scenarioFileName), QCryptographicHash::Sha256);
    const QString key = QString::fromLatin1(hash.toHex().left(32));
    name = nativeFileName(folder() + QLatin1Char('/') + key + QStringLiteral(".trellon"));
    // Hidden, as the files a save makes on its way are: what a person finds in the folder are the edits.
    lockName = folder() + QStringLiteral("/.") + key + QStringLiteral(".lock");
}

RecoveryFile::~RecoveryFile() {
    if (writer.joinable()) {
        {
            const std::lock_guard<std::mutex> guard(mutex);
            ending = true;
        }
        changed.notify_all();
        // The writer ends once what it was handed is written: closing loses none of it.
        writer.join();
    }
}

QString RecoveryFile::folder() {
    // The local folder, not the roaming one of Windows: edits kept on one computer belong to its files.
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/recovery");
}

bool RecoveryFile::claim() {
    if (lock) {
        return true;
    }
    if (!makePrivateFolder(nativeFileName(folder()))) {
        return false;
    }
    auto taken = std::make_unique<QLockFile>(lockName);
    // Only a lock whose process is gone is taken over, however old: a window may stay open for days.
    taken->setStaleLockTime(0);
    if (!taken->tryLock(0)) {
        return false;
    }
    lock = std::move(taken);
    return true;
}

bool RecoveryFile::heldElsewhere() {
    if (lock) {
        return false;
    }
    QLockFile probe(lockName);
    probe.setStaleLockTime(0);
    if (probe.tryLock(0)) {
        probe.unlock();
        return false;
    }
    return probe.error() == QLockFile::LockFailedError;
}

void RecoveryFile::writeNow(std::vector<TStep> steps) const {
    std::string bytes;
    try {
        bytes = WriteScenarioJson(steps) + scenarioFileName;
    } catch (...) {
        // Out of memory while building the text: nothing is written.
        return;
    }
    // The text is all that is needed now: the copy of the steps does not wait for the disk.
    steps = {};
    // A recovery file that cannot be written is not worth a message: the scenario's own file is untouched.
    replacePrivateFile(name, bytes);
}

bool RecoveryFile::keep(std::vector<TStep> steps) {
    if (!claim()) {
        return false;
    }
    {
        const std::lock_guard<std::mutex> guard(mutex);
        waiting = std::move(steps);
    }
    changed.notify_all();
    if (!writer.joinable()) {
        writer = std::thread([this] { writeInBackground(); });
    }
    return true;
}

void RecoveryFile::writeInBackground() {
    std::unique_lock<std::mutex> guard(mutex);
    for (;;) {
        changed.wait(guard, [this] { return waiting || ending; });
        if (!waiting) {
            return;
        }
        std::vector<TStep> steps = std::move(*waiting);
        waiting.reset();
        writing = true;
        guard.unlock();
        writeNow(std::move(steps));
        guard.lock();
        writing = false;
        changed.notify_all();
    }
}

void RecoveryFile::wait() {
    std::unique_lock<std::mutex> guard(mutex);
    changed.wait(guard, [this] { return !waiting && !writing; });
}

void RecoveryFile::settle() {
    std::unique_lock<std::mutex> guard(mutex);
    waiting.reset();
    changed.wait(guard, [this] { return !writing; });
}

std::optional<std::vector<TStep>> RecoveryFile::read() {
    if (!claim()) {
        return std::nullopt;
    }
    wait();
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

void RecoveryFile::remove() {
    if (claim()) {
        settle();
        QFile::remove(fileNameFromNative(name));
    }
}
