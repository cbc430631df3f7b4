#include "nativefiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <vector>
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

FileIdentity fileIdentity(const std::string &name) {
    FileIdentity identity;
    if (name.empty()) {
        return identity;
    }
    // Only the attributes are read, and every kind of sharing is allowed: another program that holds the
    // file open is not disturbed. FILE_FLAG_BACKUP_SEMANTICS lets a folder in the file's place be opened.
    const HANDLE file = CreateFileW(QDir::toNativeSeparators(fileNameFromNative(name)).toStdWString().c_str(),
                                    FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return identity;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(file, &info)) {
        identity.exists = true;
        identity.volume = info.dwVolumeSerialNumber;
        identity.index = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        identity.size = std::int64_t((std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
        identity.modified = std::int64_t((std::uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                         info.ftLastWriteTime.dwLowDateTime);
    }
    CloseHandle(file);
    return identity;
}

std::string canonicalFileName(const std::string &name) {
    if (name.empty()) {
        return {};
    }
    const HANDLE file = CreateFileW(QDir::toNativeSeparators(fileNameFromNative(name)).toStdWString().c_str(),
                                    FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {};
    }
    std::vector<wchar_t> buffer(MAX_PATH);
    DWORD size = GetFinalPathNameByHandleW(file, buffer.data(), DWORD(buffer.size()), FILE_NAME_NORMALIZED);
    if (size >= buffer.size()) {
        buffer.resize(std::size_t(size) + 1);
        size = GetFinalPathNameByHandleW(file, buffer.data(), DWORD(buffer.size()), FILE_NAME_NORMALIZED);
    }
    CloseHandle(file);
    if (size == 0 || size >= buffer.size()) {
        return {};
    }
    return nativeFileName(QString::fromWCharArray(buffer.data(), int(size)));
}

void ignoreFileSizeLimitSignal() {
    // Windows has no limit on the size of the files a process writes, and no signal for it.
}

namespace {

// As on Linux, the files a save makes for a file F are named ".F.trellon-" and six random letters, and
// one left by a crash is removed by the next save of F.
constexpr wchar_t RandomLetters[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int RandomLength = 6;
constexpr int MarkLength = 16; // the dot, ".trellon-" and the random letters
constexpr int NameMax = 255;   // UTF-16 units in a name

std::wstring randomName(const std::wstring &prefix) {
    std::wstring name = prefix;
    for (int i = 0; i < RandomLength; ++i) {
        name += RandomLetters[QRandomGenerator::global()->bounded(int(sizeof RandomLetters / sizeof(wchar_t) - 1))];
    }
    return name;
}

bool writeAll(HANDLE file, const std::string &bytes) {
    constexpr std::size_t MaxChunk = std::size_t(1) << 30;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const std::size_t left = bytes.size() - written;
        DWORD n = 0;
        if (!WriteFile(file, bytes.data() + written, DWORD(left < MaxChunk ? left : MaxChunk), &n, nullptr) || n == 0) {
            return false;
        }
        written += n;
    }
    LARGE_INTEGER size{};
    return GetFileSizeEx(file, &size) && size.QuadPart == LONGLONG(bytes.size()) && FlushFileBuffers(file);
}

// Deletes what saves of the same file left. A save holds its files open without sharing, so that the
// files of a save still running cannot be deleted.
void removeLeftovers(const std::wstring &folder, const std::wstring &prefixName) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((folder + prefixName + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name.size() == prefixName.size() + RandomLength && name.compare(0, prefixName.size(), prefixName) == 0 &&
            name.find_first_not_of(RandomLetters, prefixName.size()) == std::wstring::npos &&
            !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            DeleteFileW((folder + name).c_str());
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

} // namespace

FileReplacement replaceFileContent(const std::string &name, const std::string &bytes) {
    // A link is followed to the file it names, so that the link stays a link; a loop is refused.
    QFileInfo info(fileNameFromNative(name));
    for (int hops = 0; hops < 40 && info.isSymbolicLink(); ++hops) {
        info.setFile(info.symLinkTarget());
    }
    if (name.empty() || info.isSymbolicLink()) {
        return FileReplacement::CannotCreate;
    }
    const std::wstring target = QDir::toNativeSeparators(info.absoluteFilePath()).toStdWString();
    QString folderPath = info.absolutePath();
    if (!folderPath.endsWith(QLatin1Char('/'))) {
        folderPath += QLatin1Char('/');
    }
    const std::wstring folder = QDir::toNativeSeparators(folderPath).toStdWString();
    const std::wstring prefixName = L'.' + info.fileName().left(NameMax - MarkLength).toStdWString() + L".trellon-";
    const std::wstring prefix = folder + prefixName;
    const DWORD attributes = GetFileAttributesW(target.c_str());
    const bool existed = attributes != INVALID_FILE_ATTRIBUTES;
    if (existed) {
        // Only a writable file on a disk is written over: not a folder, a read-only file, a device or a pipe.
        const HANDLE probe =
            (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))
                ? INVALID_HANDLE_VALUE
                : CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
        const bool onDisk = probe != INVALID_HANDLE_VALUE && GetFileType(probe) == FILE_TYPE_DISK;
        if (probe != INVALID_HANDLE_VALUE) {
            CloseHandle(probe);
        }
        if (!onDisk) {
            return FileReplacement::CannotCreate;
        }
    }

    // The new file is shared with no one while it is written: no other program can open it meanwhile.
    std::wstring created;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        created = randomName(prefix);
        file = CreateFileW(created.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            return FileReplacement::CannotCreate;
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        return FileReplacement::CannotCreate;
    }
    const bool written = writeAll(file, bytes);
    CloseHandle(file);

    // ReplaceFileW gives the new file what the old one carries: its security descriptor, attributes,
    // named streams and creation time. It moves the old file to the backup name first; should the new
    // one then fail to take its place, the old one goes back, and the backup is deleted only while the
    // file is there.
    bool replaced = false;
    if (written && !existed) {
        replaced = MoveFileExW(created.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
    } else if (written) {
        const std::wstring backup = randomName(prefix);
        replaced = ReplaceFileW(target.c_str(), created.c_str(), backup.c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS,
                                nullptr, nullptr);
        if (!replaced && GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
            MoveFileExW(backup.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
        }
        if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
            DeleteFileW(backup.c_str());
        }
    }
    if (!replaced) {
        DeleteFileW(created.c_str());
        return FileReplacement::WriteFailed;
    }
    removeLeftovers(folder, prefixName);
    return FileReplacement::Done;
}

bool appendToFile(const std::string &name, const std::string &bytes) {
    const std::wstring path = QDir::toNativeSeparators(fileNameFromNative(name)).toStdWString();
    const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool ok = GetFileType(file) == FILE_TYPE_DISK;
    std::size_t written = 0;
    while (ok && written < bytes.size()) {
        DWORD n = 0;
        ok = WriteFile(file, bytes.data() + written, DWORD(bytes.size() - written), &n, nullptr) && n > 0;
        written += n;
    }
    ok = ok && FlushFileBuffers(file);
    CloseHandle(file);
    return ok;
}
