// The channel over QLocalServer and QLocalSocket: a Unix socket, or a named pipe on Windows. A message is
// the request's number and the file as a QDataStream; the answer is one bool.

#include "instancechannel.h"

#include <QDataStream>
#include <QLocalServer>
#include <QLocalSocket>

namespace {

constexpr int ConnectMs = 1000;
// The other Trellon may be busy for a moment (reading a large file): long enough for that, short enough
// for a key bound to `trellon --next`.
constexpr int AnswerMs = 5000;
// A message is a number and a path; anything far longer is none of ours.
constexpr qint64 MaxMessageSize = 64 * 1024;

constexpr QDataStream::Version StreamVersion = QDataStream::Qt_6_0;

bool answers(const QString &name) {
    QLocalSocket socket;
    socket.connectToServer(name);
    return socket.waitForConnected(ConnectMs);
}

// The answer of the Trellon under `name`; `reached` false when nobody answers there.
bool ask(const QString &name, InstanceRequest request, const QString &file, bool &reached) {
    reached = false;
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(ConnectMs)) {
        return false;
    }
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out.setVersion(StreamVersion);
    out << qint32(request) << file;
    socket.write(message);
    if (!socket.waitForBytesWritten(ConnectMs)) {
        return false;
    }
    QDataStream in(&socket);
    in.setVersion(StreamVersion);
    bool done = false;
    while (socket.waitForReadyRead(AnswerMs)) {
        in.startTransaction();
        in >> done;
        if (in.commitTransaction()) {
            reached = true;
            return done;
        }
    }
    return false;
}

} // namespace

InstanceServer::InstanceServer(QString base, QObject *parent) : QObject(parent), base(std::move(base)) {}

bool InstanceServer::listen(InstanceHandler handler) {
    this->handler = std::move(handler);
    server = new QLocalServer(this);
    // Only the user's own programs may ask anything of this one.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    for (int n = 0; n < MaxInstances; ++n) {
        const QString name = instanceName(base, n);
        // Asked first: with access limited to the user, Qt puts a new socket over one of the same name.
        if (answers(name)) {
            continue;
        }
        if (server->listen(name)) {
            number = n;
            break;
        }
        // A name left by a Trellon that ended without closing it: nobody answers there, so it is taken over.
        if (server->serverError() == QAbstractSocket::AddressInUseError && !answers(name) &&
            QLocalServer::removeServer(name) && server->listen(name)) {
            number = n;
            break;
        }
    }
    if (number < 0) {
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
        }
    });
    return true;
}

void InstanceServer::answer(QLocalSocket *socket) {
    if (socket->bytesAvailable() > MaxMessageSize) {
        socket->abort();
        return;
    }
    QDataStream in(socket);
    in.setVersion(StreamVersion);
    in.startTransaction();
    qint32 request = 0;
    QString file;
    in >> request >> file;
    if (!in.commitTransaction()) {
        return;
    }
    bool done = false;
    if (request >= qint32(InstanceRequest::Next) && request <= qint32(InstanceRequest::Open)) {
        done = handler(InstanceRequest(request), file);
    }
    QByteArray reply;
    QDataStream out(&reply, QIODevice::WriteOnly);
    out.setVersion(StreamVersion);
    out << done;
    socket->write(reply);
    socket->disconnectFromServer();
}

bool askRunning(const QString &base, InstanceRequest request, const QString &file) {
    for (int n = 0; n < MaxInstances; ++n) {
        bool reached = false;
        const bool done = ask(instanceName(base, n), request, file, reached);
        // The keys' requests go to the first Trellon there is; a file, to the one that has it.
        if (done || (reached && request != InstanceRequest::Open)) {
            return done;
        }
    }
    return false;
}
