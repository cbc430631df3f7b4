#include "nativefiles.h"

#include "core/utf8.h"

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The lone surrogates that carry the bytes 0x80..0xFF that are not part of valid UTF-8.
constexpr char16_t EscapeBase = 0xDC00;
constexpr char16_t FirstEscape = 0xDC80;
constexpr char16_t LastEscape = 0xDCFF;

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at `text[0]` with `left` bytes available, or 0 when the bytes
// there are no valid sequence: a stray continuation byte, an overlong form, a surrogate, a code point
// beyond U+10FFFF or a sequence cut short. The ranges of the second byte are those of RFC 3629.
int validSequenceLength(const unsigned char *text, std::size_t left) {
    const unsigned char lead = text[0];
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (left < static_cast<std::size_t>(length) || text[1] < low || text[1] > high) {
        return 0;
    }
    for (int i = 2; i < length; ++i) {
        if (!isContinuation(text[i])) {
            return 0;
        }
    }
    return length;
}

QString decodeFileName(const char *bytes, std::size_t size) {
    const auto *text = reinterpret_cast<const unsigned char *>(bytes);
    QString name;
    name.reserve(static_cast<qsizetype>(size));
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = text[i];
        if (lead < 0x80) {
            name.append(QChar(char16_t(lead)));
            ++i;
            continue;
        }
        const int length = validSequenceLength(text + i, size - i);
        if (length == 0) {
            name.append(QChar(char16_t(EscapeBase + lead)));
            ++i;
            continue;
        }
        char32_t codePoint = lead & (0xFF >> (length + 1));
        for (int k = 1; k < length; ++k) {
            codePoint = (codePoint << 6) | (text[i + static_cast<std::size_t>(k)] & 0x3F);
        }
        if (QChar::requiresSurrogates(codePoint)) {
            name.append(QChar(QChar::highSurrogate(codePoint)));
            name.append(QChar(QChar::lowSurrogate(codePoint)));
        } else {
            name.append(QChar(char16_t(codePoint)));
        }
        i += static_cast<std::size_t>(length);
    }
    return name;
}

// The folder a path names a file in ("." for a bare name).
std::string folderOf(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a save writes: a link is followed to the file it names, which need not exist yet, so that
// the link stays a link. A loop of links is written over as it stands, which fails.
std::string followLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return path;
        }
        std::string target(std::size_t(PATH_MAX), '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
            return path;
        }
        target.resize(static_cast<std::size_t>(length));
        path = target.front() == '/' ? target : folderOf(path) + '/' + target;
    }
    return path;
}

// Creates an empty file with a new name beside `path`, as the person's own new files are made (mode
// 0666 less the umask); its descriptor, or -1. The name is the target's with a random ending, or a
// short one of its own when the target's name is already as long as a name may be.
int createFileBeside(const std::string &path, std::string &created) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string stem = path + '.';
    for (int attempt = 0; attempt < 100; ++attempt) {
        created = stem;
        for (int i = 0; i < 6; ++i) {
            created += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
        }
        const int fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            return fd;
        }
        if (errno == ENAMETOOLONG && stem == path + '.') {
            stem = folderOf(path) + "/.trellon-";
        } else if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

bool writeAll(int fd, const std::string &bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes, checks and syncs the new file; the descriptor is closed in every case.
bool finishNewFile(int fd, const std::string &bytes, const struct stat *previous) {
    struct stat written {};
    bool ok = (previous == nullptr || ::fchmod(fd, previous->st_mode & 0777) == 0) && writeAll(fd, bytes) &&
              ::fstat(fd, &written) == 0 && written.st_size == static_cast<off_t>(bytes.size()) && ::fsync(fd) == 0;
    // A network file system may report a failed write only when the file is closed.
    if (::close(fd) != 0) {
        ok = false;
    }
    return ok;
}

// Makes the rename itself durable. A failure here changes nothing about the file, which is in place.
void syncFolder(const std::string &folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The one entry of `folder` whose name Qt would show as `shown`; empty when none or several do.
std::string matchingEntry(const std::string &folder, const QString &shown) {
    DIR *dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) {
        return {};
    }
    std::string found;
    int matches = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (QString::fromUtf8(entry->d_name) == shown) {
            found = entry->d_name;
            ++matches;
        }
    }
    ::closedir(dir);
    return matches == 1 ? found : std::string();
}

} // namespace

QStringList applicationArguments(int argc, char *argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(fileNameFromNative(argv[i]));
    }
    return arguments;
}

std::string nativeFileName(const QString &name) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(name.size()));
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i].unicode();
        if (unit >= FirstEscape && unit <= LastEscape) {
            bytes += static_cast<char>(unit - EscapeBase);
        } else if (QChar::isHighSurrogate(unit) && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            appendUtf8(bytes, QChar::surrogateToUcs4(unit, name[i + 1].unicode()));
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            appendUtf8(bytes, QChar::ReplacementCharacter);
        } else {
            appendUtf8(bytes, unit);
        }
    }
    return bytes;
}

QString fileNameFromNative(const std::string &name) {
    return decodeFileName(name.data(), name.size());
}

bool fileExists(const QString &name) {
    struct stat info {};
    return !name.isEmpty() && ::stat(nativeFileName(name).c_str(), &info) == 0;
}

QString existingFileName(const QString &name) {
    if (!name.contains(QChar::ReplacementCharacter) || fileExists(name)) {
        return name;
    }
    // Folder by folder, each part that shows U+FFFD is looked up among the entries of the folder so far.
    std::string path;
    const QStringList parts = name.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts[i];
        std::string bytes = nativeFileName(part);
        if (part.contains(QChar::ReplacementCharacter)) {
            bytes = matchingEntry(i == 0 ? std::string() : (path.empty() ? std::string("/") : path), part);
            if (bytes.empty()) {
                return name;
            }
        }
        path += i == 0 ? bytes : '/' + bytes;
    }
    return fileNameFromNative(path);
}

bool openRegularFile(const std::string &name, qint64 maxSize, QFile &file) {
    if (name.empty()) {
        return false;
    }
    // Without O_NONBLOCK a FIFO put in place of the file would hold the open until a writer comes.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxSize ||
        !file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

FileReplacement replaceFileContent(const std::string &name, const std::string &bytes) {
    if (name.empty()) {
        return FileReplacement::CannotCreate;
    }
    const std::string target = followLinks(name);
    struct stat previous {};
    const bool existed = ::stat(target.c_str(), &previous) == 0;
    if (existed && (S_ISDIR(previous.st_mode) || ::access(target.c_str(), W_OK) != 0)) {
        return FileReplacement::CannotCreate;
    }
    std::string created;
    const int fd = createFileBeside(target, created);
    if (fd < 0) {
        return FileReplacement::CannotCreate;
    }
    if (!finishNewFile(fd, bytes, existed ? &previous : nullptr) || ::rename(created.c_str(), target.c_str()) != 0) {
        ::unlink(created.c_str());
        return FileReplacement::WriteFailed;
    }
    syncFolder(folderOf(target));
    return FileReplacement::Done;
}
