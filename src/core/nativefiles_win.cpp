#include "nativefiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <windows.h>
// shellapi.h needs the types of windows.h first.
#include <shellapi.h>

QStringList applicationArguments(int argc, char *argv[]) {
    // The 8-bit argv of a Windows program holds the names in the ANSI code page, which cannot spell every
    // name; the command line itself is UTF-16. Qt reads it the same way and leaves out its own options.
    if (QCoreApplication::instance() != nullptr) {
        return QCoreApplication::arguments();
    }
    QStringList arguments;
    int count = 0;
    if (wchar_t **words = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) {
            arguments.append(QString::fromWCharArray(words[i]));
        }
        LocalFree(words);
        return arguments;
    }
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    return arguments;
}

std::string nativeFileName(const QString &name) {
    return name.toStdString();
}

QString fileNameFromNative(const std::string &name) {
    return QString::fromStdString(name);
}

QString existingFileName(const QString &name) {
    return name;
}

bool fileExists(const QString &name) {
    return QFileInfo::exists(name);
}

bool openRegularFile(const std::string &name, qint64 maxSize, QFile &file) {
    const QString path = fileNameFromNative(name);
    if (path.isEmpty()) {
        return false;
    }
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > maxSize) {
        return false;
    }
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        return false;
    }
    // The path may name something else by now: look at what was opened.
    if (file.isSequential() || file.size() > maxSize) {
        file.close();
        return false;
    }
    return true;
}

FileReplacement replaceFileContent(const std::string &name, const std::string &bytes) {
    // QSaveFile writes beside the target and renames over it only when everything was written. It must
    // write unbuffered: a text that fits into Qt's write buffer would reach the disk only in commit(),
    // whose final flush does not report a full disk, and the cut file would replace the previous one.
    QSaveFile file(fileNameFromNative(name));
    if (name.empty() || !file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return FileReplacement::CannotCreate;
    }
    const auto size = static_cast<qint64>(bytes.size());
    if (file.write(bytes.data(), size) != size || file.error() != QFileDevice::NoError || file.size() != size ||
        !file.commit()) {
        file.cancelWriting();
        return FileReplacement::WriteFailed;
    }
    return FileReplacement::Done;
}
