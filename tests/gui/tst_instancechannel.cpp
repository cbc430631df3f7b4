// The channel between starts of Trellon, over the real local socket (named pipes on Windows): the keys'
// commands reach the running window, a file it has open brings it forward and takes the table handed over
// with it, a second server takes the next name and cascades, and clients that are none of ours get no
// answer and hold nothing up. Another user is neither asked nor answered, and without a folder closed to
// others there is no channel at all.

#include "desktop/instancechannel.h"
#include "gui/windowplacement.h"
#include "mainwindowfixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h:
#include <aclapi.h>
#else
#include "desktop/instanceprotocol.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// Asks as a second program would: from another thread, while this one's event loop lets the server answer.
bool AskFromOutside(const QString &base, InstanceRequest request, const QString &file = {}, const QString &table = {},
                    const QString &sheet = {}) {
    std::atomic<int> answer{-1};
    std::thread asker([&] { answer = askRunning(base, request, file, table, sheet) ? 1 : 0; });
    const bool answered = QTest::qWaitFor([&] { return answer != -1; }, 15000);
    asker.join();
    if (!answered) {
        qWarning("no answer");
    }
    return answer == 1;
}

// The requests answered by the window, as the program wires them.
InstanceHandler AnsweredBy(const MainWindowFixture &window) {
    return [&window](InstanceRequest request, const QString &file, const QString &table, const QString &sheet) {
        return window.windows.session->answerRequest(request, file, table, sheet);
    };
}

// A client as any program could be one: connects to `name`, sends `bytes` (or nothing), and reads until the
// other end closes the connection. What it read; nothing when it could not connect, or the connection was
// still open after 10 s. Blocks: for a thread.
std::optional<QByteArray> RawExchange(const QString &name, const QByteArray &bytes) {
    const QDeadlineTimer deadline(10000);
    QByteArray received;
#ifdef Q_OS_WIN
    const std::wstring path = name.toStdWString();
    HANDLE pipe = INVALID_HANDLE_VALUE;
    // A listener has one instance waiting at a time: a client that comes while it makes the next one
    // waits for it, as every pipe client must.
    while (pipe == INVALID_HANDLE_VALUE && !deadline.hasExpired()) {
        pipe = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                           nullptr);
        if (pipe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PIPE_BUSY) {
            WaitNamedPipeW(path.c_str(), 1000);
        } else if (pipe == INVALID_HANDLE_VALUE) {
            return std::nullopt;
        }
    }
    if (pipe == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // One read or write, waited for until the deadline; false when it failed (the other end closed).
    bool inTime = true;
    const auto transfer = [&](bool writing, void *data, DWORD size) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = event;
        DWORD moved = 0;
        if (!(writing ? WriteFile(pipe, data, size, nullptr, &overlapped)
                      : ReadFile(pipe, data, size, nullptr, &overlapped)) &&
            GetLastError() != ERROR_IO_PENDING) {
            return false;
        }
        if (WaitForSingleObject(event, DWORD(std::max<qint64>(0, deadline.remainingTime()))) != WAIT_OBJECT_0) {
            CancelIoEx(pipe, &overlapped);
            inTime = false;
        }
        const bool done = GetOverlappedResult(pipe, &overlapped, &moved, TRUE);
        if (done && !writing) {
            received.append(static_cast<char *>(data), int(moved));
        }
        return done && inTime;
    };
    QByteArray sent = bytes;
    char buffer[256];
    if (sent.isEmpty() || transfer(true, sent.data(), DWORD(sent.size()))) {
        while (transfer(false, buffer, sizeof buffer)) {
        }
    }
    CloseHandle(event);
    CloseHandle(pipe);
    if (!inTime) {
        return std::nullopt;
    }
#else
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(1000)) {
        return std::nullopt;
    }
    socket.write(bytes);
    while (socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(int(deadline.remainingTime()));
        received += socket.readAll();
    }
    if (socket.state() == QLocalSocket::ConnectedState) {
        return std::nullopt;
    }
    received += socket.readAll();
#endif
    return received;
}

// A program that is not Trellon holding the name of place 0 and never answering.
class Squatter {
public:
    explicit Squatter(const QString &name) {
#ifdef Q_OS_WIN
        pipe = CreateNamedPipeW(name.toStdWString().c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                PIPE_TYPE_BYTE, PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
#else
        server.listen(name);
#endif
    }
    ~Squatter() {
#ifdef Q_OS_WIN
        CloseHandle(pipe);
#endif
    }
    bool holds() const {
#ifdef Q_OS_WIN
        return pipe != INVALID_HANDLE_VALUE;
#else
        return server.isListening();
#endif
    }

private:
#ifdef Q_OS_WIN
    HANDLE pipe;
#else
    QLocalServer server;
#endif
};

#ifndef Q_OS_WIN
// Another user of the machine, played by a child process that runs as `nobody`: only root can start one.
class OtherUser {
public:
    OtherUser() {
        if (const passwd *entry = ::getpwnam("nobody"); entry != nullptr && ::geteuid() == 0) {
            uid = entry->pw_uid;
            gid = entry->pw_gid;
        }
    }
    bool available() const { return uid != 0; }

    // Runs `work` in a child process as that user; its result is the child's exit status. The child makes
    // system calls only (it is forked from a program with threads), with everything prepared beforehand.
    pid_t start(const std::function<int()> &work) const {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Straight to the kernel: each call changes only this one thread, the child's only one.
            if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, gid, gid, gid) != 0 ||
                ::syscall(SYS_setresuid, uid, uid, uid) != 0) {
                ::_exit(255);
            }
            ::_exit(work());
        }
        return pid;
    }

    // The child's exit status, waited for while this program's event loop runs; -1 when it took too long.
    static int finish(pid_t pid) {
        int status = 0;
        if (!QTest::qWaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 20000)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    uid_t uid = 0;
    gid_t gid = 0;
};

sockaddr_un SocketAddress(const QString &name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(name);
    std::copy(path.begin(), path.begin() + std::min<qsizetype>(path.size(), sizeof address.sun_path - 1),
              address.sun_path);
    return address;
}

// Reads from `fd` until the other end closes it or 5 s pass without a byte; how many bytes came, at most 100.
int ReadAll(int fd) {
    int count = 0;
    char buffer[256];
    pollfd wait{fd, POLLIN, 0};
    while (::poll(&wait, 1, 5000) == 1) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        count += int(n);
    }
    return std::min(count, 100);
}

int ChangeMode(const QString &path, mode_t mode) {
    return ::chmod(QFile::encodeName(path).constData(), mode);
}

// Whether `folder` holds any entry.
bool HasEntries(const QString &folder) {
    return !QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden).isEmpty();
}
#endif

} // namespace

class TstInstanceChannel : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString base(const char *name) const {
#ifdef Q_OS_WIN
        // Pipes have a namespace of their own; the process id keeps two runs of the test apart.
        return QStringLiteral("\\\\.\\pipe\\trellon-test-%1-%2")
            .arg(QCoreApplication::applicationPid())
            .arg(QLatin1String(name));
#else
        return dir.filePath(QLatin1String(name));
#endif
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
    }

    void nothingRunning() {
        QVERIFY(!AskFromOutside(base("leer"), InstanceRequest::Next));
        QVERIFY(!AskFromOutside(base("leer"), InstanceRequest::Open, dir.filePath(QStringLiteral("a.trellon"))));
    }

    // --next starts and moves a run on the run page, --stop stops it, as the global keys do; a file the
    // window has open, by any name, is answered by that window and no other file is.
    void commandsReachTheWindow() {
        ScenarioWindows scenarios;
        const std::unique_ptr<MainWindowFixture> f =
            scenarios.open({makeStep(stCopy, "Первый"), makeStep(stCopy, "Второй"), makeStep(stCopy, "Третий")});
        InstanceServer server(base("окно"));
        QVERIFY(server.listen(AnsweredBy(*f)));
        QCOMPARE(server.place(), 0);

        QVERIFY(AskFromOutside(base("окно"), InstanceRequest::Next));
        QTRY_VERIFY(f->form->run().Running);
        QCOMPARE(f->form->run().CurrentStep, 0);
        QVERIFY(AskFromOutside(base("окно"), InstanceRequest::Next));
        QTRY_COMPARE(f->form->run().CurrentStep, 1);
        QVERIFY(AskFromOutside(base("окно"), InstanceRequest::Stop));
        QTRY_VERIFY(!f->form->run().Running);
        QVERIFY(AskFromOutside(base("окно"), InstanceRequest::Show));

        const QString open = f->find<QLineEdit>("FileName_Edit")->text();
        QVERIFY(AskFromOutside(base("окно"), InstanceRequest::Open, open));
#ifndef Q_OS_WIN // where QFile::link makes a shortcut, a file of its own
        const QString link = dir.filePath(QStringLiteral("ссылка.trellon"));
        if (QFile::link(open, link)) {
            QVERIFY(AskFromOutside(base("окно"), InstanceRequest::Open, link));
        }
#endif
        const QString other = dir.filePath(QStringLiteral("другой.trellon"));
        QVERIFY(WriteScenario(other, {}));
        QVERIFY(!AskFromOutside(base("окно"), InstanceRequest::Open, other));
    }

    // `trellon FILE --rows TABLE [--sheet SHEET]` while this window has FILE open: the table's dialog opens here
    // on the table and its sheet, on the run page, after a dialog that waits for the person; a file the window
    // has not open is not its.
    void tableHandedOver_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("previewStart");
        QTest::addColumn<QString>("row");
        const QString table = QStringLiteral("Записей: 2.");
        const QString first = QStringLiteral("Запись 1 из 2: Анна");
        QTest::newRow("on the run page") << ""
                                         << "" << true << table << first;
        QTest::newRow("from the edit page") << "edit page"
                                            << "" << true << table << first;
        QTest::newRow("after a dialog that waits") << "dialog"
                                                   << "" << true << table << first;
        QTest::newRow("another file") << "another file"
                                      << "" << false << ""
                                      << "";
        QTest::newRow("a book's sheet") << "book"
                                        << "Второй лист" << true << "Записей: 1. Лист «Второй лист» (2 из 2)."
                                        << "Запись 1 из 1: Тула";
    }

    void tableHandedOver() {
        QFETCH(QString, situation);
        QFETCH(QString, sheet);
        QFETCH(bool, taken);
        ScenarioWindows scenarios;
        const auto f =
            scenarios.open({makeStep(stInput, "Имя", 0, "", "%ИМЯ%"), makeStep(stInput, "Город", 0, "", "%Город%"),
                            makeStep(stCopy, "Поле", 0, "Привет, %ИМЯ%")});
        QString table = dir.filePath(QStringLiteral("таблица.csv"));
        QFile::remove(table);
        QVERIFY(appendToFile(nativeFileName(table), "ИМЯ\nАнна\nБорис\n"));
        if (situation == QLatin1String("book")) {
            table = QStringLiteral(TRELLON_WORKBOOKS "/lo-xlsx.xlsx");
        }
        QString file = f->find<QLineEdit>("FileName_Edit")->text();
        if (situation == QLatin1String("another file")) {
            file = dir.filePath(QStringLiteral("другой.trellon"));
            QVERIFY(WriteScenario(file, {}));
        } else if (situation == QLatin1String("edit page")) {
            f->click("Edit_Button");
        }
        QDialog waiting(f->form);
        if (situation == QLatin1String("dialog")) {
            waiting.open();
            QCOMPARE(QApplication::activeModalWidget(), &waiting);
        }
        InstanceServer server(base("таблица"));
        QVERIFY(server.listen(AnsweredBy(*f)));
        QString preview;
        bool ok = false;
        if (taken) {
            AnswerTableDialog(&preview, &ok);
        }
        const InstanceRequest request =
            sheet.isEmpty() ? InstanceRequest::OpenWithRows : InstanceRequest::OpenWithSheet;
        QCOMPARE(AskFromOutside(base("таблица"), request, file, table, sheet), taken);
        // What the window does after its answer has been given.
        QCoreApplication::processEvents();
        if (!taken) {
            QCOMPARE(QApplication::activeModalWidget(), nullptr);
            QVERIFY(!f->find<QLabel>("BatchRow_Label")->isVisible());
            return;
        }
        if (situation == QLatin1String("dialog")) {
            QVERIFY(preview.isEmpty());
            QCOMPARE(QApplication::activeModalWidget(), &waiting);
            waiting.accept();
        }
        QTRY_VERIFY(!preview.isEmpty());
        QVERIFY(ok);
        QFETCH(QString, previewStart);
        QFETCH(QString, row);
        QVERIFY2(preview.startsWith(previewStart), qPrintable(preview));
        QCOMPARE(f->page(), QStringLiteral("Task_TabSheet"));
        QTRY_COMPARE(f->find<QLabel>("BatchRow_Label")->text(), row);
    }

    // A second Trellon takes the next name; a file only it has open is found there.
    void secondServer() {
        ScenarioWindows scenarios;
        const auto first = scenarios.open({makeStep(stCopy, "А"), makeStep(stCopy, "а")});
        const auto second = scenarios.open({makeStep(stCopy, "Б"), makeStep(stCopy, "б")});
        InstanceServer one(base("два")), two(base("два"));
        QVERIFY(one.listen(AnsweredBy(*first)));
        QVERIFY(two.listen(AnsweredBy(*second)));
        QCOMPARE(two.place(), 1);
        QVERIFY(AskFromOutside(base("два"), InstanceRequest::Open, second->find<QLineEdit>("FileName_Edit")->text()));
        // The keys' commands go to the first Trellon.
        QVERIFY(AskFromOutside(base("два"), InstanceRequest::Next));
        QTRY_VERIFY(first->form->run().Running);
        QVERIFY(!second->form->run().Running);
    }

    // Place 0 held by a program that never answers: the Trellon takes place 1, and the commands still reach
    // it once the silent one has had its time.
    void nameTakenByAnother() {
        ScenarioWindows scenarios;
        const auto window = scenarios.open({makeStep(stCopy, "В"), makeStep(stCopy, "в")});
        Squatter squatter(instanceName(base("занято"), 0));
        QVERIFY(squatter.holds());
        InstanceServer server(base("занято"));
        QVERIFY(server.listen(AnsweredBy(*window)));
        QCOMPARE(server.place(), 1);
        QVERIFY(AskFromOutside(base("занято"), InstanceRequest::Next));
        QTRY_VERIFY(window->form->run().Running);
    }

    // A client that connects and says nothing, one that sends far too much and one that sends what is no
    // message: the others are answered meanwhile, and each of them is disconnected without an answer.
    void strangeClients() {
        int asked = 0;
        InstanceServer server(base("чужие"));
        QVERIFY(server.listen([&](InstanceRequest, const QString &, const QString &, const QString &) {
            ++asked;
            return true;
        }));
        const QString name = instanceName(base("чужие"), 0);

        // A request with a string of an odd number of bytes, which no QString has.
        const QByteArray notOurs = QByteArray::fromHex("0000000000000003616263");
        const QList<QByteArray> sent = {QByteArray(), QByteArray(70 * 1024, 'x'), notOurs};
        std::vector<std::optional<QByteArray>> got(sent.size());
        std::atomic<int> finished{0};
        std::vector<std::thread> clients;
        for (int i = 0; i < sent.size(); ++i) {
            clients.emplace_back([&, i] {
                got[i] = RawExchange(name, sent[i]);
                ++finished;
            });
        }
        const bool answeredMeanwhile = AskFromOutside(base("чужие"), InstanceRequest::Show);
        const int askedMeanwhile = asked;
        // The silent one is let go after the time a client waits for its answer.
        const bool allEnded = QTest::qWaitFor([&] { return finished == int(sent.size()); }, 15000);
        for (std::thread &client : clients) {
            client.join();
        }
        QVERIFY(answeredMeanwhile);
        QCOMPARE(askedMeanwhile, 1);
        QVERIFY(allEnded);
        for (const std::optional<QByteArray> &answer : got) {
            QVERIFY(answer.has_value());
            QCOMPARE(*answer, QByteArray());
        }
        QCOMPARE(asked, 1);
        QVERIFY(AskFromOutside(base("чужие"), InstanceRequest::Show));
    }

#ifdef Q_OS_WIN
    // The pipe belongs to the user and is open to nobody else (Wine has a single user, so another user's
    // being kept out is not tried here: the descriptor is what keeps them out).
    void pipeOnlyForTheUser() {
        InstanceServer server(base("доступ"));
        QVERIFY(server.listen([](InstanceRequest, const QString &, const QString &, const QString &) { return true; }));
        const HANDLE pipe = CreateFileW(instanceName(base("доступ"), 0).toStdWString().c_str(),
                                        GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        QVERIFY(pipe != INVALID_HANDLE_VALUE);
        PSID owner = nullptr;
        PACL dacl = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        const DWORD read =
            GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                            nullptr, &dacl, nullptr, &descriptor);
        CloseHandle(pipe);
        QCOMPARE(read, DWORD(ERROR_SUCCESS));

        HANDLE token = nullptr;
        QVERIFY(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
        std::vector<BYTE> info(256);
        DWORD size = 0;
        QVERIFY(GetTokenInformation(token, TokenUser, info.data(), DWORD(info.size()), &size));
        CloseHandle(token);
        const PSID user = reinterpret_cast<TOKEN_USER *>(info.data())->User.Sid;

        QVERIFY(owner && EqualSid(owner, user));
        QVERIFY(dacl);
        QVERIFY(dacl->AceCount > 0);
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            void *ace = nullptr;
            QVERIFY(GetAce(dacl, i, &ace));
            const auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(ace);
            QCOMPARE(int(allowed->Header.AceType), int(ACCESS_ALLOWED_ACE_TYPE));
            QVERIFY(EqualSid(const_cast<DWORD *>(&allowed->SidStart), user));
        }
        LocalFree(descriptor);
    }
#endif

#ifndef Q_OS_WIN
    // Without a runtime folder that is the user's own and closed to others, Qt gives none; the channel is
    // then off, rather than put into the temporary folder under a name another user can take first.
    void noPrivateFolderNoChannel_data() {
        QTest::addColumn<QString>("folder"); // what stands where Qt makes the user's runtime folder
        QTest::newRow("another user's folder") << "another user's";
        QTest::newRow("a folder open to others") << "open";
        QTest::newRow("a link to a private folder") << "link";
        QTest::newRow("the user's own closed folder") << "private";
    }

    void noPrivateFolderNoChannel() {
        QFETCH(QString, folder);
        if (folder == QLatin1String("another user's") && !OtherUser().available()) {
            QSKIP("only root can make a folder that belongs to another user");
        }
        // Qt's fallback without XDG_RUNTIME_DIR: "runtime-USER" in the temporary folder, here one of the test's.
        const QString temporary = dir.filePath(QStringLiteral("tmp-") + folder);
        QVERIFY(QDir().mkpath(temporary));
        const QString runtime =
            temporary + QStringLiteral("/runtime-") + QString::fromLocal8Bit(getpwuid(geteuid())->pw_name);
        const QString elsewhere = temporary + QStringLiteral("/elsewhere");
        if (folder == QLatin1String("link")) {
            QVERIFY(QDir().mkdir(elsewhere) && ChangeMode(elsewhere, 0700) == 0);
            QVERIFY(QFile::link(elsewhere, runtime));
        } else {
            QVERIFY(QDir().mkdir(runtime));
            QCOMPARE(ChangeMode(runtime, folder == QLatin1String("open") ? 0755 : 0700), 0);
            if (folder == QLatin1String("another user's")) {
                QCOMPARE(::chown(QFile::encodeName(runtime).constData(), getpwnam("nobody")->pw_uid, gid_t(-1)), 0);
            }
        }
        const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray temporaryBefore = qgetenv("TMPDIR");
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(temporary));
        const QString base = baseName();
        qputenv("TMPDIR", temporaryBefore);
        if (!runtimeBefore.isNull()) {
            qputenv("XDG_RUNTIME_DIR", runtimeBefore);
        }

        if (folder == QLatin1String("private")) {
            QCOMPARE(QFileInfo(base).absolutePath(), runtime);
            return;
        }
        QCOMPARE(base, QString());
        InstanceServer server(base);
        QVERIFY(
            !server.listen([](InstanceRequest, const QString &, const QString &, const QString &) { return true; }));
        QVERIFY(!AskFromOutside(base, InstanceRequest::Next));
        // No socket anywhere: neither in the folder refused nor beside it, where a bare name would go.
        QVERIFY(!HasEntries(folder == QLatin1String("link") ? elsewhere : runtime));
        QCOMPARE(QDir(temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size(),
                 folder == QLatin1String("link") ? 2 : 1);
    }

    // A socket that another user put where a Trellon looks is connected to but told nothing: not the
    // request, not the file's path.
    void anotherUsersListenerIsToldNothing() {
        const OtherUser other;
        if (!other.available()) {
            QSKIP("only root can act as another user");
        }
        const QString shared = dir.filePath(QStringLiteral("общая"));
        QVERIFY(QDir().mkdir(shared));
        QCOMPARE(ChangeMode(dir.path(), 0711), 0);
        QCOMPARE(ChangeMode(shared, 0777), 0);
        const QString base = shared + QStringLiteral("/trellon");
        const sockaddr_un address = SocketAddress(instanceName(base, 0));
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        const pid_t listener = other.start([&] {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
                ::listen(fd, 4) != 0 || ::write(ready[1], "r", 1) != 1) {
                return 254;
            }
            pollfd wait{fd, POLLIN, 0};
            if (::poll(&wait, 1, 15000) != 1) {
                return 253;
            }
            // The first bytes of a request come in one piece; a Trellon would answer them: done.
            const int client = ::accept(fd, nullptr, nullptr);
            char buffer[256];
            pollfd request{client, POLLIN, 0};
            const ssize_t heard = ::poll(&request, 1, 5000) == 1 ? ::read(client, buffer, sizeof buffer) : 0;
            if (heard > 0 && ::write(client, "\x01", 1) != 1) {
                return 252;
            }
            return int(std::clamp<ssize_t>(heard, 0, 100));
        });
        ::close(ready[1]);
        char signal = 0;
        QCOMPARE(::read(ready[0], &signal, 1), ssize_t(1));
        ::close(ready[0]);

        QVERIFY(!AskFromOutside(base, InstanceRequest::Open, dir.filePath(QStringLiteral("тайна.trellon"))));
        QCOMPARE(OtherUser::finish(listener), 0);
    }

    // A connection from another user's program is closed unanswered, and the window never hears of it, even
    // where the socket's rights would let that user in.
    void anotherUsersClientIsNotAnswered() {
        const OtherUser other;
        if (!other.available()) {
            QSKIP("only root can act as another user");
        }
        const QString own = dir.filePath(QStringLiteral("своя"));
        QVERIFY(QDir().mkdir(own));
        int asked = 0;
        InstanceServer server(own + QStringLiteral("/trellon"));
        QVERIFY(server.listen([&](InstanceRequest, const QString &, const QString &, const QString &) {
            ++asked;
            return true;
        }));
        const QString name = instanceName(own + QStringLiteral("/trellon"), 0);
        for (const QString &path : {dir.path(), own, name}) {
            QCOMPARE(ChangeMode(path, 0777), 0);
        }
        const sockaddr_un address = SocketAddress(name);
        const QByteArray request = instanceprotocol::message(InstanceRequest::Show, {});
        const pid_t client = other.start([&] {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
                return 254;
            }
            if (::write(fd, request.constData(), std::size_t(request.size())) != request.size()) {
                return 0; // already closed by the other end
            }
            return ReadAll(fd);
        });
        QCOMPARE(OtherUser::finish(client), 0);
        QCOMPARE(asked, 0);
        // The user's own programs are still answered.
        QVERIFY(AskFromOutside(own + QStringLiteral("/trellon"), InstanceRequest::Show));
        QCOMPARE(asked, 1);
    }
#endif

    void cascade_data() {
        QTest::addColumn<QPoint>("corner");
        QTest::addColumn<int>("place");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("the first stays") << QPoint(200, 150) << 0 << QPoint(200, 150);
        QTest::newRow("the second a title bar lower and right") << QPoint(200, 150) << 1 << QPoint(230, 180);
        QTest::newRow("the third two") << QPoint(200, 150) << 2 << QPoint(260, 210);
        QTest::newRow("past the area's edge, from its corner again") << QPoint(380, 250) << 2 << QPoint(0, 0);
    }

    void cascade() {
        QFETCH(QPoint, corner);
        QFETCH(int, place);
        QFETCH(QPoint, expected);
        const QRect area(0, 0, 1024, 768);
        const QSize frame(607, 484);
        const QPoint at = cascadeWindow(corner, frame, area, place, 30);
        QCOMPARE(at, expected);
        QVERIFY(area.contains(QRect(at, frame)));
    }
};

QTEST_MAIN(TstInstanceChannel)
#include "tst_instancechannel.moc"
