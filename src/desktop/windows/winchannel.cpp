// The channel on Windows: a named pipe for each Trellon, \\.\pipe\trellon-<key>-<n>, open to the user who
// runs it and to nobody else, and to no other computer. The listener works with overlapped I/O whose
// events QWinEventNotifier watches, so the GUI thread never waits for a client; the client (a start from
// the command line) waits, with timeouts.
//
// Why not QLocalServer and QLocalSocket, as on Linux: Qt 6.4's Windows side (qlocalserver_win.cpp,
// qlocalsocket_win.cpp) does give the pipe a DACL of the user alone with UserAccessOption, but it creates the
// pipe without PIPE_REJECT_REMOTE_CLIENTS and without FILE_FLAG_FIRST_PIPE_INSTANCE, and its client opens the
// pipe with default security (which lets the server impersonate it) and never asks who made the pipe. A pipe
// another user made first under our name would take the commands and act as the person who sent them; here
// the server refuses a taken name and remote clients, and the client talks only to a pipe of its own user.

#include "desktop/instancechannel.h"
#include "desktop/instanceprotocol.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>
#include <QWinEventNotifier>
#include <algorithm>
#include <string>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <sddl.h>

#ifndef PIPE_REJECT_REMOTE_CLIENTS
#define PIPE_REJECT_REMOTE_CLIENTS 0x00000008
#endif

using namespace instanceprotocol;

namespace {

// Clients served at once; one more waits until one of them is done.
constexpr int MaxClients = 8;
constexpr DWORD BufferSize = 4096;

// A handle closed when it goes.
class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : handle(handle) {}
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle() { reset(); }
    HANDLE get() const { return handle; }
    bool valid() const { return handle && handle != INVALID_HANDLE_VALUE; }
    void reset(HANDLE other = nullptr) {
        if (valid()) {
            CloseHandle(handle);
        }
        handle = other;
    }

private:
    HANDLE handle;
};

std::wstring pipePath(const QString &name) {
    // A bare name goes into the pipes' namespace, as QLocalServer does with it.
    const QString prefix = QStringLiteral("\\\\.\\pipe\\");
    return (name.startsWith(prefix, Qt::CaseInsensitive) ? name : prefix + name).toStdWString();
}

// The SID of the user this process runs as; empty when the token cannot be read.
std::vector<BYTE> processUser() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    const Handle tokenHandle(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> info(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, info.data(), size, &size)) {
        return {};
    }
    const PSID sid = reinterpret_cast<const TOKEN_USER *>(info.data())->User.Sid;
    std::vector<BYTE> user(GetLengthSid(sid));
    if (!CopySid(static_cast<DWORD>(user.size()), user.data(), sid)) {
        return {};
    }
    return user;
}

// A security descriptor that owns the pipe to the user and grants it to the user alone. (With none, a pipe
// gets the default one, which lets everyone read.)
class UserOnly {
public:
    UserOnly() : user(processUser()) {
        if (user.empty()) {
            return;
        }
        const PSID sid = user.data();
        acl.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid));
        auto *list = reinterpret_cast<PACL>(acl.data());
        valid = InitializeAcl(list, static_cast<DWORD>(acl.size()), ACL_REVISION) &&
                AddAccessAllowedAce(list, ACL_REVISION, GENERIC_READ | GENERIC_WRITE, sid) &&
                InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
                // The owner named, not left to the token: an elevated Trellon's objects would otherwise
                // belong to the Administrators, and a client checks that the owner is its user.
                SetSecurityDescriptorOwner(&descriptor, sid, FALSE) &&
                SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE);
        attributes.nLength = sizeof(attributes);
        attributes.lpSecurityDescriptor = &descriptor;
        attributes.bInheritHandle = FALSE;
    }
    UserOnly(const UserOnly &) = delete;
    UserOnly &operator=(const UserOnly &) = delete;

    // Null when the user could not be found out: then no pipe is made at all.
    SECURITY_ATTRIBUTES *get() { return valid ? &attributes : nullptr; }

private:
    std::vector<BYTE> user;
    std::vector<BYTE> acl;
    SECURITY_DESCRIPTOR descriptor{};
    SECURITY_ATTRIBUTES attributes{};
    bool valid = false;
};

// Whether the pipe belongs to this user: another user who took a Trellon's name first gets neither the
// request nor the file's path.
bool ownedByUser(HANDLE pipe) {
    const std::vector<BYTE> user = processUser();
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (user.empty() || GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                        nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    const bool own = owner && EqualSid(owner, const_cast<BYTE *>(user.data()));
    LocalFree(descriptor);
    return own;
}

// One overlapped read or write on the client's side, waited for until `deadline`; the bytes moved, or -1.
long transfer(HANDLE pipe, HANDLE event, bool writing, void *data, DWORD size, const QDeadlineTimer &deadline) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    const BOOL started =
        writing ? WriteFile(pipe, data, size, nullptr, &overlapped) : ReadFile(pipe, data, size, nullptr, &overlapped);
    if (!started && GetLastError() != ERROR_IO_PENDING) {
        return -1;
    }
    const auto left = static_cast<DWORD>(std::max<qint64>(0, deadline.remainingTime()));
    DWORD moved = 0;
    if (WaitForSingleObject(event, left) != WAIT_OBJECT_0) {
        CancelIoEx(pipe, &overlapped);
    }
    // After a cancel this waits for the cancel, which is quick: the buffer must not go before the I/O.
    if (!GetOverlappedResult(pipe, &overlapped, &moved, TRUE)) {
        return -1;
    }
    return static_cast<long>(moved);
}

// One pipe instance on the listener's side: waits for a client, reads its message, answers it, and waits for
// the client to close its end (closing ours first could take the answer from it before it was read).
class PipeInstance : public QObject {
public:
    enum class State { Waiting, Reading, Writing, Draining, Closed };

    // changed: called once the instance has a client (the listener opens the next one) and once it is closed.
    PipeInstance(HANDLE pipe, const InstanceHandler &handler, std::function<void(PipeInstance *)> changed,
                 QObject *parent)
        : QObject(parent), pipe(pipe), event(CreateEventW(nullptr, TRUE, FALSE, nullptr)), handler(handler),
          changed(std::move(changed)) {
        overlapped.hEvent = event.get();
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, this, &PipeInstance::close);
    }
    PipeInstance(const PipeInstance &) = delete;
    PipeInstance &operator=(const PipeInstance &) = delete;
    ~PipeInstance() override { stop(); }

    State state() const { return current; }

    // Waits for a client; false when that cannot even start.
    bool start() {
        if (!event.valid()) {
            return false;
        }
        notifier = new QWinEventNotifier(event.get(), this);
        connect(notifier, &QWinEventNotifier::activated, this, &PipeInstance::completed);
        if (!ConnectNamedPipe(pipe.get(), &overlapped)) {
            switch (GetLastError()) {
            case ERROR_IO_PENDING:
                pending = true;
                return true;
            case ERROR_PIPE_CONNECTED:
                break;
            default:
                return false;
            }
        }
        // The client came between the pipe's making and now; the event is not set for that.
        clientFirst = true;
        SetEvent(event.get());
        return true;
    }

private:
    void completed() {
        DWORD moved = 0;
        bool ok = true;
        if (current == State::Closed) {
            return;
        }
        if (clientFirst) {
            clientFirst = false;
        } else {
            ok = GetOverlappedResult(pipe.get(), &overlapped, &moved, FALSE);
            if (!ok && GetLastError() == ERROR_IO_INCOMPLETE) {
                return; // the event of an earlier operation that ended at once
            }
            pending = false;
        }
        switch (current) {
        case State::Waiting:
            current = State::Reading;
            changed(this);
            if (!ok) {
                close();
                return;
            }
            // A client that sends nothing, or never all of it, is not waited for any longer than a client
            // waits for its answer.
            timer.start(AnswerMs);
            issue(false, buffer, BufferSize);
            return;
        case State::Reading: {
            if (!ok) {
                close(); // the client left
                return;
            }
            received.append(buffer, static_cast<int>(moved));
            const QPointer<PipeInstance> self(this);
            const Received result = answer(received, handler, reply);
            // Should the handler run events (it is not meant to), this instance may be over meanwhile.
            if (!self || current == State::Closed) {
                return;
            }
            switch (result) {
            case Received::Incomplete:
                issue(false, buffer, BufferSize);
                return;
            case Received::Answered:
                current = State::Writing;
                timer.start(AnswerMs);
                issue(true, reply.data(), static_cast<DWORD>(reply.size()));
                return;
            case Received::Invalid:
                close();
                return;
            }
            return;
        }
        case State::Writing:
        case State::Draining:
            // Anything the client sends after its message is not read; its closing ends the instance.
            if (!ok) {
                close();
                return;
            }
            current = State::Draining;
            issue(false, buffer, BufferSize);
            return;
        case State::Closed:
            return;
        }
    }

    void issue(bool writing, void *data, DWORD size) {
        const BOOL started = writing ? WriteFile(pipe.get(), data, size, nullptr, &overlapped)
                                     : ReadFile(pipe.get(), data, size, nullptr, &overlapped);
        if (started) {
            SetEvent(event.get()); // done at once: completed() takes the result
        } else if (GetLastError() == ERROR_IO_PENDING) {
            pending = true;
        } else {
            close();
        }
    }

    // Ends what is under way and lets go of the pipe.
    void stop() {
        if (pending) {
            CancelIoEx(pipe.get(), &overlapped);
            DWORD moved = 0;
            GetOverlappedResult(pipe.get(), &overlapped, &moved, TRUE);
            pending = false;
        }
        if (notifier) {
            notifier->setEnabled(false);
        }
        pipe.reset();
    }

    void close() {
        if (current == State::Closed) {
            return;
        }
        const bool hadClient = current != State::Waiting;
        current = State::Closed;
        timer.stop();
        // The listener opens another instance first, if it needs one, so that the name stays taken.
        if (hadClient) {
            changed(this);
        }
        stop();
        deleteLater();
    }

    Handle pipe;
    Handle event;
    OVERLAPPED overlapped{};
    QWinEventNotifier *notifier = nullptr;
    QTimer timer;
    const InstanceHandler &handler;
    const std::function<void(PipeInstance *)> changed;
    State current = State::Waiting;
    bool pending = false;
    bool clientFirst = false;
    char buffer[BufferSize];
    QByteArray received;
    QByteArray reply;
};

// The pipe's instances: always one waiting for a client while fewer than MaxClients are being served.
class PipeListener : public QObject {
public:
    PipeListener(InstanceHandler handler, QObject *parent) : QObject(parent), handler(std::move(handler)) {}

    // Takes `name` with its first instance: false when the name is taken (by another Trellon, or by any
    // other program) or the pipe cannot be made.
    bool open(const QString &name) {
        path = pipePath(name);
        return listen(true);
    }

private:
    bool listen(bool first) {
        if (!security.get()) {
            return false;
        }
        const DWORD mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
        const HANDLE pipe = CreateNamedPipeW(
            path.c_str(), mode, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
            PIPE_UNLIMITED_INSTANCES, BufferSize, BufferSize, 0, security.get());
        if (pipe == INVALID_HANDLE_VALUE) {
            return false;
        }
        // FILE_FLAG_FIRST_PIPE_INSTANCE has Windows refuse a name that is taken; Wine makes one more instance
        // of the pipe instead, so the instances are counted too.
        DWORD instances = 0;
        if (first &&
            (!GetNamedPipeHandleStateW(pipe, nullptr, &instances, nullptr, nullptr, nullptr, 0) || instances != 1)) {
            CloseHandle(pipe);
            return false;
        }
        auto *instance = new PipeInstance(
            pipe, handler, [this](PipeInstance *changedOne) { update(changedOne); }, this);
        if (!instance->start()) {
            delete instance;
            return false;
        }
        waiting = instance;
        return true;
    }

    void update(PipeInstance *instance) {
        if (instance == waiting) {
            // It has a client now.
            waiting = nullptr;
            ++serving;
        } else if (instance->state() == PipeInstance::State::Closed) {
            --serving;
        }
        if (!waiting && serving < MaxClients && !listen(false)) {
            qWarning("Trellon: the channel between starts stopped listening (%lu)", GetLastError());
        }
    }

    InstanceHandler handler;
    UserOnly security;
    std::wstring path;
    PipeInstance *waiting = nullptr;
    int serving = 0;
};

} // namespace

bool instanceprotocol::askInstance(const QString &name, const QByteArray &message, bool &reached) {
    reached = false;
    const std::wstring path = pipePath(name);
    const QDeadlineTimer connectBy(ConnectMs);
    Handle pipe;
    for (;;) {
        // Identification only: a listener may learn who asks, but cannot act as that user.
        pipe.reset(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
        if (pipe.valid()) {
            break;
        }
        // Every instance is busy with another client: wait for one to be free.
        if (GetLastError() != ERROR_PIPE_BUSY || connectBy.hasExpired()) {
            return false;
        }
        WaitNamedPipeW(path.c_str(), static_cast<DWORD>(std::max<qint64>(1, connectBy.remainingTime())));
    }
    if (!ownedByUser(pipe.get())) {
        return false;
    }
    // This start was made by the user and may take the foreground; the running Trellon is let come
    // forward in its place (Show, and a file it has open).
    ULONG server = 0;
    if (GetNamedPipeServerProcessId(pipe.get(), &server)) {
        AllowSetForegroundWindow(server);
    }
    const Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event.valid()) {
        return false;
    }
    const QDeadlineTimer answerBy(AnswerMs);
    QByteArray bytes = message;
    if (transfer(pipe.get(), event.get(), true, bytes.data(), static_cast<DWORD>(bytes.size()), answerBy) !=
        bytes.size()) {
        return false;
    }
    QByteArray received;
    char buffer[64];
    bool done = false;
    for (;;) {
        const long got = transfer(pipe.get(), event.get(), false, buffer, sizeof buffer, answerBy);
        if (got < 0) {
            return false;
        }
        received.append(buffer, static_cast<int>(got));
        if (readAnswer(received, done)) {
            reached = true;
            return done;
        }
    }
}

QString baseName() {
    // The user's SID and the session: another user, and the same user's other session (a remote desktop
    // beside the console), have Trellons of their own.
    QByteArray identity;
    const std::vector<BYTE> user = processUser();
    LPWSTR sid = nullptr;
    if (!user.empty() && ConvertSidToStringSidW(const_cast<BYTE *>(user.data()), &sid)) {
        identity = QString::fromWCharArray(sid).toUtf8();
        LocalFree(sid);
    } else {
        identity = qgetenv("USERDOMAIN") + '\\' + qgetenv("USERNAME");
    }
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    identity += '\n' + QByteArray::number(static_cast<quint32>(session));
    return QStringLiteral("\\\\.\\pipe\\trellon-") + sessionKey(identity);
}

bool InstanceServer::listen(InstanceHandler handler) {
    auto *listener = new PipeListener(std::move(handler), this);
    for (int n = 0; n < MaxInstances; ++n) {
        if (listener->open(instanceName(base, n))) {
            number = n;
            return true;
        }
    }
    delete listener;
    return false;
}
