#include "nativefiles.h"

#include <QFile>
#include <algorithm>

QString displayedFileName(const QString &name) {
    QString shown = name;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (shown[i].isHighSurrogate() && i + 1 < shown.size() && shown[i + 1].isLowSurrogate()) {
            ++i; // a pair is one character
        } else if (shown[i].isSurrogate()) {
            shown[i] = QChar::ReplacementCharacter;
        }
    }
    return shown;
}

namespace {

// The whole content of the file opened for reading as `file`, read on to the bound if it grows meanwhile.
bool readOpenedFile(QFile &file, qint64 maxSize, std::string &bytes) {
    // Read straight into the string, one byte more than the size so that the same loop sees the end,
    // and on while there is more, since a file may grow while it is read; never past the bound.
    const auto limit = static_cast<std::size_t>(maxSize);
    bytes.resize(static_cast<std::size_t>(file.size()) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (used > limit) {
                return false;
            }
            bytes.resize(std::min(used * 2, limit + 1));
        }
        const qint64 n = file.read(bytes.data() + used, static_cast<qint64>(bytes.size() - used));
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            bytes.resize(used);
            return file.atEnd() || file.error() == QFileDevice::NoError;
        }
        used += static_cast<std::size_t>(n);
    }
}

} // namespace

bool readRegularFile(const std::string &name, qint64 maxSize, std::string &bytes) {
    QFile file;
    return openRegularFile(name, maxSize, file) && readOpenedFile(file, maxSize, bytes);
}

bool readPrivateFile(const std::string &name, qint64 maxSize, std::string &bytes) {
    QFile file;
    return openPrivateFile(name, maxSize, file) && readOpenedFile(file, maxSize, bytes);
}

FileReplacement replaceFileContent(const std::string &name, const std::string &bytes) {
    MadeContent content(bytes);
    return replaceFileContent(name, content);
}
