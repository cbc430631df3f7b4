// The channel over QLocalServer and QLocalSocket: a Unix socket in the user's runtime folder. Both ends
// look at who is at the other end before a byte goes over.

#include "desktop/instancechannel.h"
#include "desktop/instanceprotocol.h"
#include "desktop/localpeer.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <memory>

using namespace instanceprotocol;

namespace {

bool answers(const QString &name) {
    QLocalSocket socket;
    socket.connectToServer(name);
    return socket.waitForConnected(ConnectMs);
}

} // namespace

bool instanceprotocol::askInstance(const QString &name, const QByteArray &message, bool &reached) {
    reached = false;
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(ConnectMs) || !peerIsThisUser(socket.socketDescriptor())) {
        return false;
    }
    socket.write(message);
    if (!socket.waitForBytesWritten(ConnectMs)) {
        return false;
    }
    QByteArray received;
    bool done = false;
    while (socket.waitForReadyRead(AnswerMs)) {
        received += socket.readAll();
        if (readAnswer(received, done)) {
            reached = true;
            return done;
        }
    }
    return false;
}

QString baseName() {
    // The session: a second login of the same user (another seat, a remote desktop) has Trellons of its own.
    QByteArray session;
    for (const char *variable : {"USER", "USERNAME", "XDG_SESSION_ID", "DISPLAY", "WAYLAND_DISPLAY", "SESSIONNAME"}) {
        session += qgetenv(variable) + '\n';
    }
    // Only the user's own closed folder will do. Qt gives none when another user made the one it would
    // use; a bare name would then put the socket into the temporary folder, under a name anyone can work
    // out and take first, and the request with the file's path would go to them.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!isPrivateFolder(folder)) {
        return {};
    }
    return QDir(folder).filePath(QStringLiteral("trellon-") + sessionKey(session));
}

bool InstanceServer::listen(InstanceHandler handler) {
    if (base.isEmpty()) {
        return false;
    }
    auto *server = new QLocalServer(this);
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
        delete server;
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, [server, handler = std::move(handler)] {
        while (QLocalSocket *socket = server->nextPendingConnection()) {
            if (!peerIsThisUser(socket->socketDescriptor())) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // A client that sends nothing, or never all of it, is not waited for any longer than a client
            // waits for its answer.
            QTimer::singleShot(AnswerMs, socket, [socket] {
                socket->abort();
                socket->deleteLater();
            });
            auto received = std::make_shared<QByteArray>();
            connect(socket, &QLocalSocket::readyRead, socket, [socket, received, &handler] {
                *received += socket->readAll();
                QByteArray reply;
                const QPointer<QLocalSocket> alive(socket);
                const Received result = answer(*received, handler, reply);
                // Should the handler run events (it is not meant to), the connection may be over meanwhile.
                if (!alive || socket->state() != QLocalSocket::ConnectedState) {
                    return;
                }
                switch (result) {
                case Received::Incomplete:
                    return;
                case Received::Answered:
                    // One message a connection: anything after it is not read.
                    disconnect(socket, &QLocalSocket::readyRead, nullptr, nullptr);
                    socket->write(reply);
                    socket->disconnectFromServer();
                    return;
                case Received::Invalid:
                    socket->abort();
                    return;
                }
            });
        }
    });
    return true;
}
