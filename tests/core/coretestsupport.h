#pragma once

// Small helpers shared by the core tests: steps (from the support header shared with the window tests),
// and reading and writing whole files.

#include "core/taskfile.h"
#include "support/steps.h"

#include <QByteArray>
#include <QFile>
#include <QMetaType>
#include <QString>

#include <string>
#include <vector>

Q_DECLARE_METATYPE(std::vector<TVariable>)
Q_DECLARE_METATYPE(std::string)

inline QByteArray bytesOf(const std::string &text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

inline bool writeBytes(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readBytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
