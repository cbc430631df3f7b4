// Saving keeps what the file was: its mode, owner and group, ACLs and extended attributes, its other
// links, also where a new file cannot be given them and the file is written in place. The new content
// is the user's alone until it is complete; the files a save makes are known by their names, and what
// a killed save left goes with the next save of the file; what is no file is refused.

#include "core/nativefiles.h"
#include "core/scenariojson.h"
#include "core/taskfile.h"
#include "coretestsupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <functional>
#include <optional>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

const std::vector<TStep> oldSteps = {makeStep(stCopy, "old")};
const std::vector<TStep> newSteps = {makeStep(stCopy, "new", 0, "the new text"), makeStep(stDisplay, "second")};
const QString scenarioName = QStringLiteral("scenario.trellon");
// What the files a save of scenario.trellon makes are called, before their six random letters.
const QString savePrefix = QStringLiteral(".scenario.trellon.trellon-");

bool save(const QString &path, const std::vector<TStep> &steps, std::string *message = nullptr) {
    TTaskFile task;
    task.FileName = nativeFileName(path);
    task.Steps = steps;
    const bool saved = task.SaveToFile();
    if (message != nullptr) {
        *message = task.ErrorMessage;
    }
    return saved;
}

#ifdef Q_OS_LINUX

QStringList entriesOf(const QString &folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

bool isSaveFileName(const QString &name) {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QRegularExpression::escape(savePrefix) + QStringLiteral("[A-Za-z0-9]{6}")));
    return pattern.match(name).hasMatch();
}

struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
};

// A user by name; "me" is the user running the test.
std::optional<Account> account(const QByteArray &name) {
    if (name == "me") {
        return Account{::geteuid(), ::getegid()};
    }
    const passwd *entry = ::getpwnam(name.constData());
    return entry == nullptr ? std::nullopt : std::optional<Account>(Account{entry->pw_uid, entry->pw_gid});
}

// Runs `work` in a child process; its exit code, or -1 when it did not end by itself.
int inChild(const std::function<int()> &work) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(work());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Saves as another user in a child process, with `cache` as that user's cache folder; the error message
// comes back through a pipe. Exit code 3: the child could not become that user.
int saveAs(const Account &user, const QString &path, const QString &cache, std::string &message) {
    int pipe[2];
    if (::pipe(pipe) != 0) {
        return -1;
    }
    const int code = inChild([&] {
        ::close(pipe[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0) {
            return 3;
        }
        ::setenv("XDG_CACHE_HOME", QFile::encodeName(cache).constData(), 1);
        std::string error;
        const bool saved = save(path, newSteps, &error);
        const ssize_t written = ::write(pipe[1], error.data(), error.size());
        return saved && written >= 0 ? 0 : 1;
    });
    ::close(pipe[1]);
    char buffer[4096];
    message.clear();
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) {
        message.append(buffer, std::size_t(n));
    }
    ::close(pipe[0]);
    return code;
}

// The bytes of an ACL as the kernel keeps it in system.posix_acl_access and system.posix_acl_default:
// version 2, then per entry its tag, permissions and id, little-endian, in the order of the tags.
enum AclTag : quint16 { UserObj = 0x01, User = 0x02, GroupObj = 0x04, Mask = 0x10, Other = 0x20 };
constexpr quint32 NoId = 0xFFFFFFFF;
struct AclEntry {
    quint16 tag;
    quint16 permissions;
    quint32 id;
};

QByteArray aclBytes(std::initializer_list<AclEntry> entries) {
    QByteArray bytes;
    const auto append = [&bytes](auto value) {
        const auto little = qToLittleEndian(value);
        bytes.append(reinterpret_cast<const char *>(&little), qsizetype(sizeof little));
    };
    append(quint32(2));
    for (const AclEntry &entry : entries) {
        append(entry.tag);
        append(entry.permissions);
        append(entry.id);
    }
    return bytes;
}

// Mode, owner, group and every extended attribute of a file, in one line to compare.
QString stateOf(const QString &path) {
    const QByteArray file = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(file.constData(), &info) != 0) {
        return QStringLiteral("missing");
    }
    QString state = QStringLiteral("mode %1, owner %2, group %3")
                        .arg(QString::number(info.st_mode, 8))
                        .arg(info.st_uid)
                        .arg(info.st_gid);
    QByteArray names(65536, '\0');
    const ssize_t size = ::llistxattr(file.constData(), names.data(), std::size_t(names.size()));
    QList<QByteArray> sorted = names.left(size < 0 ? 0 : size).split('\0');
    std::sort(sorted.begin(), sorted.end());
    for (const QByteArray &name : sorted) {
        QByteArray value(65536, '\0');
        const ssize_t length = ::lgetxattr(file.constData(), name.constData(), value.data(), std::size_t(value.size()));
        if (!name.isEmpty()) {
            state += QStringLiteral(", %1=%2").arg(QString::fromLatin1(name),
                                                   QString::fromLatin1(value.left(length < 0 ? 0 : length).toHex()));
        }
    }
    return state;
}

// What a file is: a regular file, a link, a FIFO or a folder, with its size or link target.
QString kindOf(const QString &path) {
    struct stat info {};
    const QByteArray file = QFile::encodeName(path);
    if (::lstat(file.constData(), &info) != 0) {
        return QStringLiteral("missing");
    }
    if (S_ISLNK(info.st_mode)) {
        return QStringLiteral("link to ") + QFile::symLinkTarget(path);
    }
    if (S_ISFIFO(info.st_mode)) {
        return QStringLiteral("FIFO");
    }
    return S_ISDIR(info.st_mode) ? QStringLiteral("folder") : QStringLiteral("file of %1 bytes").arg(info.st_size);
}

// Saves `newSteps` to `path` in a child process that stops at every system call it makes; at each stop
// `look` is called, and when it returns false the child is killed there, as by a crash. Whether the
// child saved; nullopt when it could not be traced or was killed.
std::optional<bool> traceSave(const QString &path, const std::function<bool()> &look) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::umask(022);
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            ::_exit(3);
        }
        ::raise(SIGSTOP);
        ::_exit(save(path, newSteps) ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFSTOPPED(status) ||
        ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        return std::nullopt;
    }
    int signal = 0;
    for (;;) {
        if (::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void *>(static_cast<long>(signal))) != 0 ||
            ::waitpid(child, &status, 0) != child) {
            return std::nullopt;
        }
        if (WIFEXITED(status)) {
            return WEXITSTATUS(status) == 0;
        }
        if (WIFSIGNALED(status)) {
            return std::nullopt;
        }
        // A signal for the child is handed on; a system call stop carries SIGTRAP | 0x80.
        signal = WSTOPSIG(status) == (SIGTRAP | 0x80) ? 0 : WSTOPSIG(status);
        if (signal == 0 && !look()) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return std::nullopt;
        }
    }
}

#endif

} // namespace

// How a file is set up before it is saved over: its mode, its owner and group (users' names, "me" for the
// user running the test; the group is that user's own), the folder's mode, who saves (the user running
// the test unless nobody), one extended attribute, a second hard link, and a default ACL on the folder
// that new files would take.
struct FileSetup {
    explicit FileSetup(int mode = 0644, QByteArray owner = "me", QByteArray group = "me")
        : mode(mode), owner(std::move(owner)), group(std::move(group)) {}
    FileSetup savedByNobody(int inFolderOfMode) const {
        FileSetup setup = *this;
        setup.savedBy = "nobody";
        setup.folderMode = inFolderOfMode;
        return setup;
    }
    FileSetup withAttribute(const QByteArray &name, const QByteArray &content) const {
        FileSetup setup = *this;
        setup.attribute = name;
        setup.value = content;
        return setup;
    }
    FileSetup withSecondLink() const {
        FileSetup setup = *this;
        setup.secondLink = true;
        return setup;
    }
    FileSetup inFolderWithDefaultAcl() const {
        FileSetup setup = *this;
        setup.folderDefaultAcl = true;
        return setup;
    }

    int mode;
    QByteArray owner;
    QByteArray group;
    int folderMode = 0700;
    QByteArray savedBy = "me";
    QByteArray attribute;
    QByteArray value;
    bool secondLink = false;
    bool folderDefaultAcl = false;
};

Q_DECLARE_METATYPE(FileSetup)

class TstSaveKeeps : public QObject {
    Q_OBJECT

private slots:
    // Linux: the cases of other users need root, which may give files to them and become nobody.
    void saveKeepsWhatTheFileWas_data() {
        QTest::addColumn<FileSetup>("setup");
#ifdef Q_OS_LINUX
        const auto nobody = account("nobody");
        const quint32 nobodyId = nobody ? nobody->uid : 65534;
        const QByteArray nobodyMayWrite =
            aclBytes({{UserObj, 6, NoId}, {User, 6, nobodyId}, {GroupObj, 4, NoId}, {Mask, 6, NoId}, {
                          Other,
                          0,
                          NoId
                      }});
        const QByteArray rootMayRead =
            aclBytes({{UserObj, 6, NoId}, {User, 4, 0}, {GroupObj, 4, NoId}, {Mask, 4, NoId}, {
                          Other,
                          0,
                          NoId
                      }});

        QTest::newRow("mode 0640") << FileSetup(0640);
        QTest::newRow("set-group-ID bit") << FileSetup(02664);
        QTest::newRow("user attribute") << FileSetup().withAttribute("user.trellon.note", "kept");
        QTest::newRow("ACL") << FileSetup(0660).withAttribute("system.posix_acl_access", nobodyMayWrite);
        QTest::newRow("another owner and group") << FileSetup(0644, "nobody", "nobody");
        QTest::newRow("second hard link") << FileSetup().withSecondLink();
        QTest::newRow("no ACL where new files get one") << FileSetup().inFolderWithDefaultAcl();
        QTest::newRow("nobody: root's file of nobody's group") << FileSetup(0664, "root", "nobody").savedByNobody(0777);
        QTest::newRow("nobody: writable file, folder not writable")
            << FileSetup(0664, "root", "nobody").savedByNobody(0755);
        QTest::newRow("nobody: own file with an ACL") << FileSetup(0640, "nobody", "nobody")
                                                             .savedByNobody(0777)
                                                             .withAttribute("system.posix_acl_access", rootMayRead);
#endif
    }

    void saveKeepsWhatTheFileWas() {
#ifndef Q_OS_LINUX
        QSKIP("owners, modes and extended attributes as Linux has them");
#else
        QFETCH(FileSetup, setup);
        if (::geteuid() != 0 && (setup.owner != "me" || setup.group != "me" || setup.savedBy != "me")) {
            QSKIP("needs root: the case gives files to other users or saves as nobody");
        }
        const auto owner = account(setup.owner);
        const auto group = account(setup.group);
        const auto savingUser = account(setup.savedBy);
        const auto nobody = account("nobody");
        if (!owner || !group || !savingUser || !nobody) {
            QSKIP("needs the user nobody");
        }
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(scenarioName);
        const QString second = folder.filePath(QStringLiteral("second link.trellon"));
        const QByteArray file = QFile::encodeName(path);
        QVERIFY(save(path, oldSteps));
        // The owner first: changing it clears the set-ID bits.
        QCOMPARE(::chown(file.constData(), owner->uid, group->gid), 0);
        QCOMPARE(::chmod(file.constData(), mode_t(setup.mode)), 0);
        if (!setup.attribute.isEmpty() &&
            ::setxattr(file.constData(), setup.attribute.constData(), setup.value.constData(),
                       std::size_t(setup.value.size()), 0) != 0) {
            QVERIFY2(errno == ENOTSUP, qPrintable(qt_error_string(errno)));
            QSKIP("the temporary folder's file system has no extended attributes");
        }
        if (setup.secondLink) {
            QCOMPARE(::link(file.constData(), QFile::encodeName(second).constData()), 0);
        }
        const QByteArray folderName = QFile::encodeName(folder.path());
        if (setup.folderDefaultAcl) {
            const QByteArray acl = aclBytes(
                {{UserObj, 7, NoId}, {User, 7, nobody->uid}, {GroupObj, 5, NoId}, {Mask, 7, NoId}, {Other, 5, NoId}});
            if (::setxattr(folderName.constData(), "system.posix_acl_default", acl.constData(), std::size_t(acl.size()),
                           0) != 0) {
                QSKIP("the temporary folder's file system has no ACLs");
            }
        }
        QCOMPARE(::chmod(folderName.constData(), mode_t(setup.folderMode)), 0);
        const QString before = stateOf(path);
        const QStringList entries = entriesOf(folder.path());

        std::string message;
        if (setup.savedBy == "me") {
            QVERIFY2(save(path, newSteps, &message), message.c_str());
        } else {
            QTemporaryDir cache;
            QCOMPARE(::chown(QFile::encodeName(cache.path()).constData(), savingUser->uid, savingUser->gid), 0);
            QCOMPARE(saveAs(*savingUser, path, cache.path(), message), 0);
            QCOMPARE(QString::fromStdString(message), QString());
            QCOMPARE(entriesOf(cache.path()), QStringList());
        }
        QCOMPARE(readBytes(path), bytesOf(WriteScenarioJson(newSteps)));
        QCOMPARE(stateOf(path), before);
        if (setup.secondLink) {
            QCOMPARE(readBytes(second), bytesOf(WriteScenarioJson(newSteps)));
        }
        QCOMPARE(entriesOf(folder.path()), entries);
#endif
    }

    // From the moment the new file exists until its content is complete, no one but the user may read
    // it, whatever the file's rights will be and whatever the umask (022 here) would give. The names
    // of the files the save makes show what they are for.
    void newContentIsPrivateUntilComplete_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("a private file") << 0600;
        QTest::newRow("a file all may read") << 0644;
        QTest::newRow("a file all may write") << 0666;
    }

    void newContentIsPrivateUntilComplete() {
#ifndef Q_OS_LINUX
        QSKIP("the save is watched with ptrace");
#else
        QFETCH(int, mode);
        QTemporaryDir folder;
        const QString path = folder.filePath(scenarioName);
        QVERIFY(save(path, oldSteps));
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
        const qint64 fullSize = bytesOf(WriteScenarioJson(newSteps)).size();
        QStringList seen;
        QStringList exposed;
        const auto saved = traceSave(path, [&] {
            for (const QString &name : entriesOf(folder.path())) {
                struct stat info {};
                if (name == scenarioName || ::lstat(QFile::encodeName(folder.filePath(name)).constData(), &info) != 0) {
                    continue;
                }
                seen.append(name);
                if ((info.st_mode & 077) != 0 && info.st_size < fullSize) {
                    exposed.append(QStringLiteral("%1 (mode %2, %3 bytes)")
                                       .arg(name, QString::number(info.st_mode & 07777, 8))
                                       .arg(info.st_size));
                }
            }
            return true;
        });
        if (!saved) {
            QSKIP("the save could not be traced (ptrace is not allowed here)");
        }
        QVERIFY(*saved);
        QVERIFY2(!seen.isEmpty(), "the save made no file beside the scenario");
        QCOMPARE(exposed, QStringList());
        seen.removeDuplicates();
        for (const QString &name : seen) {
            QVERIFY2(isSaveFileName(name), qPrintable(name));
        }
        QCOMPARE(readBytes(path), bytesOf(WriteScenarioJson(newSteps)));
#endif
    }

    // A save killed while it writes leaves the file as it was and a file named for it, which the next
    // save of that file removes; so does one that was writing the file in place.
    void killedSaveLeavesWhatTheNextRemoves_data() {
        QTest::addColumn<bool>("secondLink");
        QTest::newRow("replacing the file") << false;
        QTest::newRow("writing in place (a second link)") << true;
    }

    void killedSaveLeavesWhatTheNextRemoves() {
#ifndef Q_OS_LINUX
        QSKIP("the save is watched with ptrace");
#else
        QFETCH(bool, secondLink);
        QTemporaryDir folder;
        const QString path = folder.filePath(scenarioName);
        QVERIFY(save(path, oldSteps));
        const QByteArray before = readBytes(path);
        QStringList entries = {scenarioName};
        if (secondLink) {
            QCOMPARE(::link(QFile::encodeName(path).constData(),
                            QFile::encodeName(folder.filePath(QStringLiteral("link.trellon"))).constData()),
                     0);
            entries.prepend(QStringLiteral("link.trellon"));
        }
        bool killed = false;
        const auto saved = traceSave(path, [&] {
            killed = entriesOf(folder.path()) != entries;
            return !killed;
        });
        if (!killed && !saved) {
            QSKIP("the save could not be traced (ptrace is not allowed here)");
        }
        QVERIFY2(killed, "the save made no file beside the scenario");
        QCOMPARE(readBytes(path), before);
        QStringList left = entriesOf(folder.path());
        for (const QString &name : entries) {
            QVERIFY(left.removeOne(name));
        }
        QCOMPARE(left.size(), 1);
        // Written in place, the file's content went to its backup copy first, which has a name of its own.
        QVERIFY2(secondLink ? left.first() == savePrefix + QStringLiteral("backup~") : isSaveFileName(left.first()),
                 qPrintable(left.first()));

        QVERIFY(save(path, newSteps));
        QCOMPARE(entriesOf(folder.path()), entries);
        QCOMPARE(readBytes(path), bytesOf(WriteScenarioJson(newSteps)));
#endif
    }

    // Saves in place killed again and again while they write leave the file half written and one copy of
    // its content from before the first of them, which is found as the interrupted save's and goes with the
    // next save that succeeds.
    void killedInPlaceSavesLeaveOneCopy() {
#ifndef Q_OS_LINUX
        QSKIP("the save is watched with ptrace; Windows never writes a file in place");
#else
        QTemporaryDir folder;
        const QString path = folder.filePath(scenarioName);
        // Longer than the new content: a write cut short before the end leaves a mix of both.
        QVERIFY(save(path, {makeStep(stCopy, "old", 0, std::string(4000, 'x'))}));
        const QByteArray before = readBytes(path);
        const QString second = folder.filePath(QStringLiteral("link.trellon"));
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(second).constData()), 0);
        QCOMPARE(interruptedSaveBackup(nativeFileName(path)), std::string());

        for (int kill = 0; kill < 3; ++kill) {
            // Killed at its first write into the file, which from the second kill on may write the same bytes.
            const FileIdentity now = fileIdentity(nativeFileName(path));
            bool killed = false;
            const auto saved = traceSave(path, [&] {
                killed = fileIdentity(nativeFileName(path)) != now;
                return !killed;
            });
            if (!killed && !saved) {
                QSKIP("the save could not be traced (ptrace is not allowed here)");
            }
            QVERIFY2(killed, "the save did not write the file");
            QVERIFY(readBytes(path) != before);
            QCOMPARE(entriesOf(folder.path()).size(), 3);
            const std::string backup = interruptedSaveBackup(nativeFileName(path));
            QCOMPARE(QFileInfo(fileNameFromNative(backup)).fileName(), savePrefix + QStringLiteral("backup~"));
            QCOMPARE(readBytes(fileNameFromNative(backup)), before);
        }

        // A save that fails meanwhile (at a file-size limit) puts back what the interruptions left, and the copy
        // still holds the content from before them.
        const QByteArray mixed = readBytes(path);
        ignoreFileSizeLimitSignal();
        rlimit limit{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &limit), 0);
        const rlimit unlimited = limit;
        limit.rlim_cur = 64;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        const bool savedOverLimit = save(path, {makeStep(stDisplay, "другое", 0, "совсем другой текст")});
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &unlimited), 0);
        QVERIFY(!savedOverLimit);
        QCOMPARE(readBytes(path), mixed);
        QCOMPARE(readBytes(fileNameFromNative(interruptedSaveBackup(nativeFileName(path)))), before);

        QVERIFY(save(path, newSteps));
        QCOMPARE(readBytes(second), bytesOf(WriteScenarioJson(newSteps)));
        QCOMPARE(entriesOf(folder.path()), QStringList({QStringLiteral("link.trellon"), scenarioName}));
        QCOMPARE(interruptedSaveBackup(nativeFileName(path)), std::string());
#endif
    }

    // Only a file is written over: what is no file, or no file to be found, stays as it is.
    void saveRefusesWhatIsNoFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a link to itself") << QStringLiteral("self link");
        QTest::newRow("a loop of two links") << QStringLiteral("link loop");
        QTest::newRow("a FIFO") << QStringLiteral("FIFO");
        QTest::newRow("a link to a FIFO") << QStringLiteral("link to FIFO");
    }

    void saveRefusesWhatIsNoFile() {
#ifndef Q_OS_LINUX
        QSKIP("links and FIFOs are made with Unix calls here");
#else
        QFETCH(QString, kind);
        QTemporaryDir folder;
        const QString path = folder.filePath(scenarioName);
        const QString other = folder.filePath(QStringLiteral("other"));
        if (kind == QLatin1String("self link")) {
            QVERIFY(QFile::link(path, path));
        } else if (kind == QLatin1String("link loop")) {
            QVERIFY(QFile::link(other, path));
            QVERIFY(QFile::link(path, other));
        } else if (kind == QLatin1String("FIFO")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        } else {
            QCOMPARE(::mkfifo(QFile::encodeName(other).constData(), 0644), 0);
            QVERIFY(QFile::link(other, path));
        }
        QStringList before;
        for (const QString &name : entriesOf(folder.path())) {
            before.append(name + QStringLiteral(": ") + kindOf(folder.filePath(name)));
        }

        std::string message;
        QVERIFY(!save(path, newSteps, &message));
        QCOMPARE(QString::fromStdString(message), QStringLiteral("Unable to create file \"%1\"").arg(path));
        QStringList after;
        for (const QString &name : entriesOf(folder.path())) {
            after.append(name + QStringLiteral(": ") + kindOf(folder.filePath(name)));
        }
        QCOMPARE(after, before);
#endif
    }

    // What a save of scenario.trellon removes beside it: only files of the names its saves give, and of
    // those not one that a running save holds.
    void saveRemovesLeftovers_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("removed");
        const QString leftover = savePrefix + QStringLiteral("a1B2c3");
        QTest::newRow("left by a killed save") << leftover << QStringLiteral("file") << true;
        QTest::newRow("held by a running save") << leftover << QStringLiteral("held file") << false;
        QTest::newRow("a letter short") << leftover.chopped(1) << QStringLiteral("file") << false;
        QTest::newRow("a letter more") << leftover + QLatin1Char('d') << QStringLiteral("file") << false;
        QTest::newRow("another file's") << QStringLiteral(".other.trellon.trellon-a1B2c3") << QStringLiteral("file")
                                        << false;
        QTest::newRow("named as earlier versions named theirs")
            << QStringLiteral("scenario.trellon.a1B2c3") << QStringLiteral("file") << false;
        QTest::newRow("a folder") << leftover << QStringLiteral("folder") << false;
#ifdef Q_OS_UNIX
        QTest::newRow("a link") << leftover << QStringLiteral("link") << false;
#endif
    }

    void saveRemovesLeftovers() {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(bool, removed);
        QTemporaryDir folder;
        const QString path = folder.filePath(scenarioName);
        const QString entry = folder.filePath(name);
        QVERIFY(save(path, oldSteps));
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir(folder.path()).mkdir(name));
        } else if (kind == QLatin1String("link")) {
            QVERIFY(QFile::link(path, entry));
        } else {
            QVERIFY(writeBytes(entry, "partly written"));
        }
        // A file held as a running save holds its files: locked on Linux, open without sharing on Windows.
        const bool hold = kind == QLatin1String("held file");
#ifdef Q_OS_WIN
        const HANDLE holder = hold ? CreateFileW(QDir::toNativeSeparators(entry).toStdWString().c_str(), GENERIC_READ,
                                                 0, nullptr, OPEN_EXISTING, 0, nullptr)
                                   : INVALID_HANDLE_VALUE;
        const auto release = qScopeGuard([holder] {
            if (holder != INVALID_HANDLE_VALUE) {
                CloseHandle(holder);
            }
        });
        QVERIFY(!hold || holder != INVALID_HANDLE_VALUE);
#else
        QFile held(entry);
        QVERIFY(!hold || (held.open(QIODevice::ReadOnly) && ::flock(held.handle(), LOCK_EX) == 0));
#endif

        QVERIFY(save(path, newSteps));
        QCOMPARE(QFileInfo::exists(entry) || QFileInfo(entry).isSymLink(), !removed);
        QCOMPARE(readBytes(path), bytesOf(WriteScenarioJson(newSteps)));
    }

    // Windows: ReplaceFileW gives the new file the old one's named streams (and security descriptor).
    void saveKeepsNamedStreams() {
#ifndef Q_OS_WIN
        QSKIP("named streams are NTFS's");
#else
        if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
            QSKIP("Wine's ReplaceFileW moves the new file over the old one and keeps nothing of the old one");
        }
        QTemporaryDir folder;
        const QString path = folder.filePath(scenarioName);
        QVERIFY(save(path, oldSteps));
        const std::wstring stream = QDir::toNativeSeparators(path).toStdWString() + L":note";
        HANDLE file = CreateFileW(stream.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        QVERIFY(file != INVALID_HANDLE_VALUE);
        DWORD count = 0;
        QVERIFY(WriteFile(file, "kept", 4, &count, nullptr) && count == 4);
        CloseHandle(file);

        QVERIFY(save(path, newSteps));
        QCOMPARE(readBytes(path), bytesOf(WriteScenarioJson(newSteps)));
        file = CreateFileW(stream.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        QVERIFY(file != INVALID_HANDLE_VALUE);
        char text[16] = {};
        QVERIFY(ReadFile(file, text, sizeof text, &count, nullptr));
        CloseHandle(file);
        QCOMPARE(QByteArray(text, int(count)), QByteArray("kept"));
#endif
    }
};

QTEST_GUILESS_MAIN(TstSaveKeeps)
#include "tst_savekeeps.moc"
