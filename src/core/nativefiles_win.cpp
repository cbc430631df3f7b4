#include "nativefiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <fcntl.h>
#include <io.h>
#include <vector>
#include <windows.h>
// These need the types of windows.h first.
#include <aclapi.h>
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

// Makes a new file named `prefix` and random letters with `create`, which fails on a name that is taken.
template <typename Create> HANDLE createSaveFile(const std::wstring &prefix, std::wstring &created, Create create) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        created = randomName(prefix);
        const HANDLE file = create(created);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) {
            return file;
        }
    }
    return INVALID_HANDLE_VALUE;
}

// Writes the content's pieces, each as soon as it is made, and flushes them to the disk.
bool writeAll(HANDLE file, FileContent &content) {
    constexpr std::size_t MaxChunk = std::size_t(1) << 30;
    std::size_t total = 0;
    std::string_view piece;
    for (std::size_t index = 0;; ++index) {
        if (!content.piece(index, piece)) {
            return false;
        }
        if (piece.empty()) {
            break;
        }
        for (std::size_t written = 0; written < piece.size();) {
            const std::size_t left = piece.size() - written;
            DWORD n = 0;
            if (!WriteFile(file, piece.data() + written, DWORD(left < MaxChunk ? left : MaxChunk), &n, nullptr) ||
                n == 0) {
                return false;
            }
            written += n;
        }
        total += piece.size();
    }
    LARGE_INTEGER size{};
    return GetFileSizeEx(file, &size) && size.QuadPart == LONGLONG(total) && FlushFileBuffers(file);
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

FileReplacement replaceFileContent(const std::string &name, FileContent &content) {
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
    const HANDLE file = createSaveFile(prefix, created, [](const std::wstring &name) {
        return CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    });
    if (file == INVALID_HANDLE_VALUE) {
        return FileReplacement::CannotCreate;
    }
    const bool written = writeAll(file, content);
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

namespace {

std::wstring nativePath(const std::string &name) {
    return QDir::toNativeSeparators(fileNameFromNative(name)).toStdWString();
}

// A SID out of the process's token: the user (TokenUser) or the owner its new objects get (TokenOwner, the
// Administrators of an elevated program); empty when the token cannot be read.
std::vector<BYTE> tokenSid(TOKEN_INFORMATION_CLASS which) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    DWORD size = 0;
    GetTokenInformation(token, which, nullptr, 0, &size);
    std::vector<BYTE> info(size);
    const bool read = size != 0 && GetTokenInformation(token, which, info.data(), size, &size);
    CloseHandle(token);
    if (!read) {
        return {};
    }
    const PSID sid = which == TokenUser ? reinterpret_cast<const TOKEN_USER *>(info.data())->User.Sid
                                        : reinterpret_cast<const TOKEN_OWNER *>(info.data())->Owner;
    std::vector<BYTE> copy(GetLengthSid(sid));
    return CopySid(DWORD(copy.size()), copy.data(), sid) ? copy : std::vector<BYTE>();
}

// Whether the open `file` is a private file: on a disk, no folder and no reparse point (a symbolic link, a
// junction), one name, and owned by the user (or by the owner the user's new files get).
bool isPrivate(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
        info.nNumberOfLinks != 1) {
        return false;
    }
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    bool own = false;
    for (const TOKEN_INFORMATION_CLASS which : {TokenUser, TokenOwner}) {
        std::vector<BYTE> sid = tokenSid(which);
        own = own || (owner != nullptr && !sid.empty() && EqualSid(owner, sid.data()));
    }
    LocalFree(descriptor);
    return own;
}

// Opens what stands at `name` for `access`, a reparse point itself rather than what it leads to; the handle
// only when it is a private file, and in `state` what was found.
HANDLE openPrivate(const std::string &name, DWORD access, PrivateFile &state) {
    state = PrivateFile::Missing;
    if (name.empty()) {
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE file = CreateFileW(nativePath(name).c_str(), access | READ_CONTROL | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        state = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PrivateFile::Missing
                                                                               : PrivateFile::Refused;
        return INVALID_HANDLE_VALUE;
    }
    if (!isPrivate(file)) {
        CloseHandle(file);
        state = PrivateFile::Refused;
        return INVALID_HANDLE_VALUE;
    }
    state = PrivateFile::Usable;
    return file;
}

// Makes the private file `name` with `access`: owned by the user, with a DACL that lets in the user alone
// and nothing inherited from the folder.
HANDLE createPrivate(const std::wstring &name, DWORD access) {
    std::vector<BYTE> user = tokenSid(TokenUser);
    if (user.empty()) {
        return INVALID_HANDLE_VALUE;
    }
    std::vector<BYTE> acl(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(user.data()));
    auto *list = reinterpret_cast<PACL>(acl.data());
    SECURITY_DESCRIPTOR descriptor{};
    if (!InitializeAcl(list, DWORD(acl.size()), ACL_REVISION) ||
        !AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, user.data()) ||
        !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorOwner(&descriptor, user.data(), FALSE) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        return INVALID_HANDLE_VALUE;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
    return CreateFileW(name.c_str(), access, FILE_SHARE_READ, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

PrivateFile privateFileState(const std::string &name) {
    PrivateFile state = PrivateFile::Missing;
    const HANDLE file = openPrivate(name, 0, state);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
    return state;
}

bool openPrivateFile(const std::string &name, qint64 maxSize, QFile &file) {
    PrivateFile state = PrivateFile::Missing;
    const HANDLE handle = openPrivate(name, GENERIC_READ, state);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    LARGE_INTEGER size{};
    const int fd = GetFileSizeEx(handle, &size) && size.QuadPart <= maxSize
                       ? _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY)
                       : -1;
    if (fd < 0) {
        CloseHandle(handle);
        return false;
    }
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        _close(fd);
        return false;
    }
    return true;
}

bool appendToFile(const std::string &name, const std::string &bytes) {
    PrivateFile state = PrivateFile::Missing;
    HANDLE file = openPrivate(name, FILE_APPEND_DATA, state);
    if (state == PrivateFile::Missing) {
        file = createPrivate(nativePath(name), FILE_APPEND_DATA);
    }
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool ok = true;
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

bool emptyPrivateFile(const std::string &name) {
    PrivateFile state = PrivateFile::Missing;
    const HANDLE file = openPrivate(name, GENERIC_WRITE, state);
    if (file == INVALID_HANDLE_VALUE) {
        return state == PrivateFile::Missing;
    }
    const LARGE_INTEGER start{};
    const bool ok = SetFilePointerEx(file, start, nullptr, FILE_BEGIN) && SetEndOfFile(file) && FlushFileBuffers(file);
    CloseHandle(file);
    return ok;
}

std::string interruptedSaveBackup(const std::string &) {
    return {};
}

bool makePrivateFolder(const std::string &name) {
    const QString path = fileNameFromNative(name);
    if (path.isEmpty() || !QDir().mkpath(path)) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(QDir::toNativeSeparators(path).toStdWString().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

FileReplacement replacePrivateFile(const std::string &name, const std::string &bytes) {
    const QFileInfo info(fileNameFromNative(name));
    if (name.empty()) {
        return FileReplacement::CannotCreate;
    }
    const std::wstring target = QDir::toNativeSeparators(info.absoluteFilePath()).toStdWString();
    const std::wstring prefix = QDir::toNativeSeparators(info.absolutePath() + QLatin1Char('/')).toStdWString() + L'.' +
                                info.fileName().left(NameMax - MarkLength).toStdWString() + L".trellon-";
    std::wstring created;
    const HANDLE file =
        createSaveFile(prefix, created, [](const std::wstring &made) { return createPrivate(made, GENERIC_WRITE); });
    if (file == INVALID_HANDLE_VALUE) {
        return FileReplacement::CannotCreate;
    }
    MadeContent content(bytes);
    const bool written = writeAll(file, content);
    CloseHandle(file);
    if (!written || !MoveFileExW(created.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(created.c_str());
        return FileReplacement::WriteFailed;
    }
    return FileReplacement::Done;
}
