#include "nativefiles.h"

#include "core/utf8.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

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
// the link stays a link. Of a loop of links, or one too long to follow, a link is left.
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

// The files a save makes for a file F are named ".F.trellon-" and six random letters, so that one left
// by a crash is known for what it is and removed by the next save of F. Of a name already as long as
// a name may be, as much is taken as leaves room for the rest.
constexpr char SaveFileMark[] = ".trellon-";
constexpr char RandomLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t RandomLength = 6;

std::string saveFilePrefix(const std::string &folder, const std::string &target) {
    const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::size_t longest = nameMax > 0 ? static_cast<std::size_t>(nameMax) : std::size_t(NAME_MAX);
    const std::size_t room = longest - std::min(longest, 1 + std::strlen(SaveFileMark) + RandomLength);
    const std::size_t slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    return '.' + name.substr(0, room) + SaveFileMark;
}

bool isSaveFileName(const std::string &name, const std::string &prefix) {
    return name.size() == prefix.size() + RandomLength && name.compare(0, prefix.size(), prefix) == 0 &&
           name.find_first_not_of(RandomLetters, prefix.size()) == std::string::npos;
}

// Creates a new file in `folder` named `prefix` and random letters, with `mode` less the umask; its
// descriptor, or -1 with errno set. The file stays locked while it is open, so that another save's
// removeLeftovers() knows it is in use.
int createSaveFile(const std::string &folder, const std::string &prefix, mode_t mode, std::string &created) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        created = folder + '/' + prefix;
        for (std::size_t i = 0; i < RandomLength; ++i) {
            created += RandomLetters[QRandomGenerator::global()->bounded(int(sizeof RandomLetters - 1))];
        }
        const int fd = ::open(created.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            ::flock(fd, LOCK_EX);
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

// Removes what saves of the same file left when they were ended before they could clean up: the
// regular files of their names that no running save holds locked.
void removeLeftovers(const std::string &folder, const std::string &prefix) {
    DIR *dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    while (const dirent *entry = ::readdir(dir)) {
        if (!isSaveFileName(entry->d_name, prefix)) {
            continue;
        }
        const int fd = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat info {};
        if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
    ::closedir(dir);
}

bool isPrivate(const struct stat &info) {
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1 && (info.st_mode & 07777) == 0600;
}

// Opens what stands at `name` for `access` without following a link there and without waiting for the other
// end of a pipe; the descriptor only when it is a private file, and in `state` what was found.
int openPrivate(const std::string &name, int access, PrivateFile &state) {
    state = PrivateFile::Missing;
    if (name.empty()) {
        return -1;
    }
    const int fd = ::open(name.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        state = errno == ENOENT ? PrivateFile::Missing : PrivateFile::Refused;
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !isPrivate(info)) {
        ::close(fd);
        state = PrivateFile::Refused;
        return -1;
    }
    state = PrivateFile::Usable;
    return fd;
}

enum class WriteTo { Start, End };

// Writes `size` bytes at the offset `start` of the file, or at its end for a file opened to append; `written`
// counts those that reached it.
bool writeAll(int fd, const char *data, std::size_t size, std::size_t &written, WriteTo where = WriteTo::Start,
              std::size_t start = 0) {
    written = 0;
    while (written < size) {
        const ssize_t n = where == WriteTo::End
                              ? ::write(fd, data + written, size - written)
                              : ::pwrite(fd, data + written, size - written, static_cast<off_t>(start + written));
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

// Writes the content's pieces from the start of the file, each as soon as it is made; `written` counts the
// bytes that reached the file.
bool writeContent(int fd, FileContent &content, std::size_t &written) {
    written = 0;
    std::string_view piece;
    for (std::size_t index = 0; content.piece(index, piece); ++index) {
        if (piece.empty()) {
            return true;
        }
        std::size_t done = 0;
        const bool ok = writeAll(fd, piece.data(), piece.size(), done, WriteTo::Start, written);
        written += done;
        if (!ok) {
            return false;
        }
    }
    return false;
}

bool readAll(int fd, std::string &bytes) {
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n == 0;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

// Reads a value of unknown size with a call that tells the size it needs when given no room.
template <typename Read> bool readSized(std::string &value, Read read) {
    for (;;) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0) {
            return false;
        }
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = read(value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE) { // ERANGE: it grew in between
            return false;
        }
    }
}

// The extended attributes of an open file by name, its ACL (system.posix_acl_access) among them; none on
// a file system without them. False when they cannot be read.
bool readAttributes(int fd, std::map<std::string, std::string> &attributes) {
    attributes.clear();
    std::string names;
    if (!readSized(names, [fd](char *buffer, std::size_t size) { return ::flistxattr(fd, buffer, size); })) {
        return errno == ENOTSUP;
    }
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
        const char *name = names.c_str() + at;
        std::string value;
        if (readSized(value, [&](char *buffer, std::size_t size) { return ::fgetxattr(fd, name, buffer, size); })) {
            attributes.emplace(name, std::move(value));
        } else if (errno != ENODATA) { // ENODATA: removed since it was listed
            return false;
        }
    }
    return true;
}

// Gives `to` exactly the extended attributes of `from`: those it has of its own, such as an ACL taken
// from the folder's default ACL, go. False when one cannot be set or removed.
bool copyAttributes(int from, int to) {
    std::map<std::string, std::string> wanted;
    std::map<std::string, std::string> present;
    if (!readAttributes(from, wanted) || !readAttributes(to, present)) {
        return false;
    }
    for (const auto &[name, value] : present) {
        if (wanted.count(name) == 0 && ::fremovexattr(to, name.c_str()) != 0) {
            return false;
        }
    }
    for (const auto &[name, value] : wanted) {
        const auto found = present.find(name);
        if ((found == present.end() || found->second != value) &&
            ::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) {
            return false;
        }
    }
    return true;
}

enum class Step { Done, CannotKeep, Failed };

// Fills the private new file `fd` with the bytes and gives it what the file it replaces carries
// (`previous`, open as `source`). CannotKeep: something of that cannot be given to a new file by this
// user. The owner and group come first, so that a refusal costs no writing; the rights last, so that
// the file is the user's own alone until its content is complete. The kernel silently drops a
// set-group-ID bit of a group the user is no member of: the mode is checked after it is set.
Step fillReplacement(int fd, int source, const struct stat &previous, FileContent &content) {
    struct stat made {};
    if (::fstat(fd, &made) != 0) {
        return Step::Failed;
    }
    const uid_t owner = made.st_uid == previous.st_uid ? uid_t(-1) : previous.st_uid;
    const gid_t group = made.st_gid == previous.st_gid ? gid_t(-1) : previous.st_gid;
    if ((owner != uid_t(-1) || group != gid_t(-1)) && ::fchown(fd, owner, group) != 0) {
        return Step::CannotKeep;
    }
    std::size_t written = 0;
    if (!writeContent(fd, content, written) || ::fstat(fd, &made) != 0 || made.st_size != static_cast<off_t>(written)) {
        return Step::Failed;
    }
    if (!copyAttributes(source, fd) || ::fchmod(fd, previous.st_mode & 07777) != 0 || ::fstat(fd, &made) != 0 ||
        made.st_mode != previous.st_mode || made.st_uid != previous.st_uid || made.st_gid != previous.st_gid) {
        return Step::CannotKeep;
    }
    return ::fsync(fd) == 0 ? Step::Done : Step::Failed;
}

// Makes the folder `path` and those above it that are missing, as the user's other new folders are made.
bool makeFolders(const std::string &path) {
    if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) {
        return true;
    }
    const std::string parent = folderOf(path);
    return errno == ENOENT && parent != path && makeFolders(parent) &&
           (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST);
}

// Makes the rename itself durable. A failure here changes nothing about the file, which is in place.
void syncFolder(const std::string &folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Moves the finished file `created` (still open as `fd`, so still locked) over `target`.
bool moveIntoPlace(int fd, const std::string &created, const std::string &target, const std::string &folder) {
    const bool moved = ::rename(created.c_str(), target.c_str()) == 0;
    if (!moved) {
        ::unlink(created.c_str());
    }
    ::close(fd);
    if (moved) {
        syncFolder(folder);
    }
    return moved;
}

// A file where there was none is made as the user's other new files are: 0666 less the umask, or
// as the folder's default ACL says. Its content is no secret from those its rights admit. A private
// file (`mode` 0600) is the user's alone whatever the umask.
FileReplacement writeNewFile(const std::string &target, const std::string &folder, const std::string &prefix,
                             FileContent &content, mode_t mode = 0666) {
    std::string created;
    const int fd = createSaveFile(folder, prefix, mode, created);
    if (fd < 0) {
        return FileReplacement::CannotCreate;
    }
    std::size_t written = 0;
    struct stat made {};
    if ((mode == 0600 && ::fchmod(fd, mode) != 0) || !writeContent(fd, content, written) || ::fstat(fd, &made) != 0 ||
        made.st_size != static_cast<off_t>(written) || ::fsync(fd) != 0) {
        ::unlink(created.c_str());
        ::close(fd);
        return FileReplacement::WriteFailed;
    }
    return moveIntoPlace(fd, created, target, folder) ? FileReplacement::Done : FileReplacement::WriteFailed;
}

// The copy of its previous content that a save in place keeps until it is done. One per file, under a name
// it is found by again: beside the file as ".NAME.trellon-backup~", or, where the user may not write into the
// file's folder, in the user's cache folder or the temporary folder, named after a hash of the file's full
// name. The "~" keeps the name apart from the save's other files, whose random letters never hold one.
constexpr char BackupMark[] = "backup~";

std::vector<std::string> backupNames(const std::string &target, const std::string &folder, const std::string &prefix) {
    std::vector<std::string> names = {folder + '/' + prefix + BackupMark};
    char *resolved = ::realpath(folder.c_str(), nullptr);
    if (resolved == nullptr) {
        return names;
    }
    const std::size_t slash = target.rfind('/');
    const std::string full =
        std::string(resolved) + '/' + (slash == std::string::npos ? target : target.substr(slash + 1));
    std::free(resolved);
    const std::string key = QCryptographicHash::hash(QByteArray::fromStdString(full), QCryptographicHash::Sha256)
                                .toHex()
                                .left(32)
                                .toStdString();
    const char *cache = std::getenv("XDG_CACHE_HOME");
    const char *home = std::getenv("HOME");
    const char *temporary = std::getenv("TMPDIR");
    std::vector<std::string> places;
    if (cache != nullptr && cache[0] == '/') {
        places.emplace_back(cache);
    } else if (home != nullptr && home[0] == '/') {
        places.push_back(std::string(home) + "/.cache");
    }
    places.emplace_back(temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp");
    for (const std::string &place : places) {
        names.push_back(place + "/." + key + ".trellon-" + BackupMark);
    }
    return names;
}

// Opens the backup for a save in place under the first of `names` that takes it: a new private file, or
// (`kept`) the one an interrupted save of the same file left, which holds the content from before that save
// and is not to be overwritten with what the interruption left in the file. What is no private file of the
// user's is passed over.
int openBackup(const std::vector<std::string> &names, std::string &backup, bool &kept) {
    for (const std::string &name : names) {
        int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        kept = fd < 0 && errno == EEXIST;
        if (kept) {
            PrivateFile state = PrivateFile::Missing;
            fd = openPrivate(name, O_RDONLY, state);
        } else if (fd >= 0 && ::fchmod(fd, 0600) != 0) {
            ::unlink(name.c_str());
            ::close(fd);
            fd = -1;
        }
        if (fd >= 0) {
            backup = name;
            return fd;
        }
    }
    return -1;
}

// Writes the file (open as `fd`) over in place, so that it stays the very file it was, with every
// link, right and attribute. Its previous content goes to the backup copy first, which is on the disk,
// name and all, before the file's first byte is overwritten; that content is put back when the writing
// fails. Should even that fail, or the program be ended meanwhile, the copy stays for the user, and the
// file's next open offers it.
FileReplacement writeInPlace(int fd, const struct stat &previous, const std::vector<std::string> &backups,
                             FileContent &content) {
    // The whole content is made before the file is touched: a piece that cannot be made then costs nothing.
    std::string bytes;
    std::string_view piece;
    for (std::size_t index = 0;; ++index) {
        if (!content.piece(index, piece)) {
            return FileReplacement::WriteFailed;
        }
        if (piece.empty()) {
            break;
        }
        bytes.append(piece);
    }
    std::string before;
    if (!readAll(fd, before)) {
        return FileReplacement::WriteFailed;
    }
    std::string backup;
    bool kept = false;
    const int copy = openBackup(backups, backup, kept);
    if (copy < 0) {
        return FileReplacement::CannotCreate;
    }
    std::size_t written = 0;
    if (!kept && (!writeAll(copy, before.data(), before.size(), written) || ::fsync(copy) != 0)) {
        ::unlink(backup.c_str());
        ::close(copy);
        return FileReplacement::WriteFailed;
    }
    ::close(copy);
    if (!kept) {
        syncFolder(folderOf(backup));
    }
    const bool saved = writeAll(fd, bytes.data(), bytes.size(), written) &&
                       ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && ::fsync(fd) == 0;
    // Only the bytes that were overwritten go back; under a file-size limit no more could. A copy kept from
    // an earlier save stays: what goes back is what that save left, not the content from before it.
    std::size_t rewritten = 0;
    const bool restored = !saved && writeAll(fd, before.data(), std::min(written, before.size()), rewritten) &&
                          ::ftruncate(fd, static_cast<off_t>(before.size())) == 0 && ::fsync(fd) == 0;
    if (restored && !kept) {
        ::unlink(backup.c_str());
    }
    // Writing clears a set-user-ID bit; the owner sets it again.
    struct stat now {};
    if (::fstat(fd, &now) == 0 && now.st_mode != previous.st_mode) {
        ::fchmod(fd, previous.st_mode & 07777);
    }
    return saved ? FileReplacement::Done : FileReplacement::WriteFailed;
}

// Saves over the regular file `target` (open as `fd`). A new file replaces it where it can be given all
// the old one carries; else, with a second link (which would keep the previous content) or in a folder
// the user may not write to, the file is written in place.
FileReplacement replaceExistingFile(int fd, const struct stat &previous, const std::string &target,
                                    const std::string &folder, const std::string &prefix, FileContent &content) {
    if (previous.st_nlink == 1) {
        std::string created;
        const int made = createSaveFile(folder, prefix, 0600, created);
        if (made < 0 && errno != EACCES && errno != EPERM) {
            return FileReplacement::CannotCreate;
        }
        if (made >= 0) {
            const Step step = fillReplacement(made, fd, previous, content);
            if (step == Step::Done) {
                return moveIntoPlace(made, created, target, folder) ? FileReplacement::Done
                                                                    : FileReplacement::WriteFailed;
            }
            ::unlink(created.c_str());
            ::close(made);
            if (step == Step::Failed) {
                return FileReplacement::WriteFailed;
            }
        }
    }
    return writeInPlace(fd, previous, backupNames(target, folder, prefix), content);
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

void ignoreFileSizeLimitSignal() {
    std::signal(SIGXFSZ, SIG_IGN);
}

FileIdentity fileIdentity(const std::string &name) {
    FileIdentity identity;
    struct stat info {};
    if (name.empty() || ::stat(name.c_str(), &info) != 0) {
        return identity;
    }
    identity.exists = true;
    identity.volume = std::uint64_t(info.st_dev);
    identity.index = std::uint64_t(info.st_ino);
    identity.size = std::int64_t(info.st_size);
    // Nanoseconds where the file system keeps them: two writes within one second still differ.
    identity.modified = std::int64_t(info.st_mtim.tv_sec) * 1000000000 + std::int64_t(info.st_mtim.tv_nsec);
    return identity;
}

std::string canonicalFileName(const std::string &name) {
    // A name cut short at a NUL byte would be another file's.
    char *resolved = name.empty() || name.find('\0') != std::string::npos ? nullptr : ::realpath(name.c_str(), nullptr);
    if (resolved == nullptr) {
        return {};
    }
    std::string canonical(resolved);
    std::free(resolved);
    return canonical;
}

FileReplacement replaceFileContent(const std::string &name, FileContent &content) {
    if (name.empty()) {
        return FileReplacement::CannotCreate;
    }
    const std::string target = followLinks(name);
    const std::string folder = folderOf(target);
    const std::string prefix = saveFilePrefix(folder, target);
    FileReplacement result = FileReplacement::CannotCreate;
    struct stat previous {};
    if (::lstat(target.c_str(), &previous) != 0) {
        // Nothing of that name yet (a link may name a file still to be made): a new file.
        if (errno != ENOENT) {
            return FileReplacement::CannotCreate;
        }
        result = writeNewFile(target, folder, prefix, content);
    } else {
        // Only a regular file is written over: a folder, a pipe or a device is refused, and so is a
        // link left after following links, which is a loop.
        const int fd = S_ISREG(previous.st_mode)
                           ? ::open(target.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC)
                           : -1;
        if (fd >= 0 && ::fstat(fd, &previous) == 0 && S_ISREG(previous.st_mode)) {
            result = replaceExistingFile(fd, previous, target, folder, prefix, content);
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
    if (result == FileReplacement::Done) {
        removeLeftovers(folder, prefix);
        // The file holds what was meant now, whichever way it was written: a copy from before an interrupted
        // save is nothing to offer any more.
        for (const std::string &backup : backupNames(target, folder, prefix)) {
            if (privateFileState(backup) == PrivateFile::Usable) {
                ::unlink(backup.c_str());
            }
        }
    }
    return result;
}

std::string interruptedSaveBackup(const std::string &name) {
    if (name.empty()) {
        return {};
    }
    const std::string target = followLinks(name);
    const std::string folder = folderOf(target);
    for (const std::string &backup : backupNames(target, folder, saveFilePrefix(folder, target))) {
        if (privateFileState(backup) == PrivateFile::Usable) {
            return backup;
        }
    }
    return {};
}

bool makePrivateFolder(const std::string &name) {
    if (name.empty() || !makeFolders(folderOf(name))) {
        return false;
    }
    ::mkdir(name.c_str(), 0700);
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // A folder of the user's own with wider rights (made by hand, or restored from a backup) is closed; that of
    // another user is not used.
    struct stat info {};
    const bool closed = ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() &&
                        ((info.st_mode & 07777) == 0700 || ::fchmod(fd, 0700) == 0);
    ::close(fd);
    return closed;
}

FileReplacement replacePrivateFile(const std::string &name, const std::string &bytes) {
    if (name.empty()) {
        return FileReplacement::CannotCreate;
    }
    const std::string folder = folderOf(name);
    const std::string prefix = saveFilePrefix(folder, name);
    MadeContent content(bytes);
    const FileReplacement result = writeNewFile(name, folder, prefix, content, 0600);
    if (result == FileReplacement::Done) {
        removeLeftovers(folder, prefix);
    }
    return result;
}

PrivateFile privateFileState(const std::string &name) {
    PrivateFile state = PrivateFile::Missing;
    const int fd = openPrivate(name, O_RDONLY, state);
    if (fd >= 0) {
        ::close(fd);
    }
    return state;
}

bool openPrivateFile(const std::string &name, qint64 maxSize, QFile &file) {
    PrivateFile state = PrivateFile::Missing;
    const int fd = openPrivate(name, O_RDONLY, state);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size > maxSize ||
        !file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

bool appendToFile(const std::string &name, const std::string &bytes) {
    PrivateFile state = PrivateFile::Missing;
    int fd = openPrivate(name, O_WRONLY | O_APPEND, state);
    const bool created = state == PrivateFile::Missing;
    if (created) {
        // O_EXCL: whatever came to stand there meanwhile, a link included, is left alone. The umask may take
        // the owner's own rights: they are given back.
        fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd >= 0 && ::fchmod(fd, 0600) != 0) {
            ::close(fd);
            return false;
        }
    }
    if (fd < 0) {
        return false;
    }
    std::size_t written = 0;
    const bool ok = writeAll(fd, bytes.data(), bytes.size(), written, WriteTo::End) && ::fsync(fd) == 0;
    ::close(fd);
    // A file just made is only found after a power cut once its folder entry is on the disk too.
    if (ok && created) {
        syncFolder(folderOf(name));
    }
    return ok;
}

bool emptyPrivateFile(const std::string &name) {
    PrivateFile state = PrivateFile::Missing;
    const int fd = openPrivate(name, O_WRONLY, state);
    if (fd < 0) {
        return state == PrivateFile::Missing;
    }
    const bool ok = ::ftruncate(fd, 0) == 0 && ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}
