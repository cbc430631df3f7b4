/*
 * Carries a request from one Trellon to another and the bool that comes back, apart from the
 * transport itself. The asking side packs a request with message() and hands it to the platform's
 * askInstance() for one numbered name after another, while the listening side gives the bytes it
 * has so far to answer(), which unpacks them, runs the handler and packs the reply for
 * readAnswer().
 */
#include "desktop/instancechannel.h"
#include "desktop/instanceprotocol.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QIODevice>

namespace instanceprotocol {

namespace {

// Fixed, because the two ends may be built with different Qt versions and must still read each
// other's bytes.
constexpr QDataStream::Version StreamVersion = QDataStream::Qt_6_0;

} // namespace

QByteArray message(InstanceRequest request, const QString &file, const QString &table, const QString &sheet) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(StreamVersion);
    out << qint32(request) << file;
    // Each request keeps the form every Trellon that knows it reads.
    if (request == InstanceRequest::OpenWithRows || request == InstanceRequest::OpenWithSheet) {
        out << table;
    }
    if (request == InstanceRequest::OpenWithSheet) {
        out << sheet;
    }
    return bytes;
}

Received answer(const QByteArray &received, const InstanceHandler &handler, QByteArray &reply) {
    // Checked before parsing, so that a sender whose message stays incomplete cannot make the
    // buffer grow without end.
    if (received.size() > MaxMessageSize) {
        return Received::Invalid;
    }
    QDataStream in(received);
    in.setVersion(StreamVersion);
    qint32 request = 0;
    QString file;
    QString table;
    QString sheet;
    in >> request >> file;
    if (request == qint32(InstanceRequest::OpenWithRows) || request == qint32(InstanceRequest::OpenWithSheet)) {
        in >> table;
    }
    if (request == qint32(InstanceRequest::OpenWithSheet)) {
        in >> sheet;
    }
    // Each call parses from the first byte again. Running out of bytes only means that more may
    // come, so it is told apart from other stream errors first.
    if (in.status() == QDataStream::ReadPastEnd) {
        return Received::Incomplete;
    }
    if (in.status() != QDataStream::Ok) {
        return Received::Invalid;
    }
    // The range test relies on Next being the first request and HoldsKey the last; a request added
    // after HoldsKey has to move the upper bound.
    bool done = false;
    // A request this Trellon does not know (a newer one's) is answered as not done.
    if (request >= qint32(InstanceRequest::Next) && request <= qint32(InstanceRequest::HoldsKey)) {
        done = handler(InstanceRequest(request), file, table, sheet);
    }
    reply.clear();
    QDataStream out(&reply, QIODevice::WriteOnly);
    out.setVersion(StreamVersion);
    out << done;
    return Received::Answered;
}

bool readAnswer(const QByteArray &received, bool &done) {
    QDataStream in(received);
    in.setVersion(StreamVersion);
    in >> done;
    // False for an empty or cut-off buffer too, so the caller can go on collecting bytes.
    return in.status() == QDataStream::Ok;
}

QString sessionKey(const QByteArray &identity) {
    return QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex().left(16));
}

} // namespace instanceprotocol

InstanceServer::InstanceServer(QString base, QObject *parent) : QObject(parent), base(std::move(base)) {}

QString instanceName(const QString &base, int number) {
    return base + QLatin1Char('-') + QString::number(number);
}

bool askRunning(const QString &base, InstanceRequest request, const QString &file, const QString &table,
                const QString &sheet) {
    if (base.isEmpty()) {
        return false;
    }
    const QByteArray asked = instanceprotocol::message(request, file, table, sheet);
    const bool forFile = request == InstanceRequest::Open || request == InstanceRequest::OpenWithRows ||
                         request == InstanceRequest::OpenWithSheet;
    // Goes past names where nobody answers: number 0 may have ended while number 1 still runs.
    for (int n = 0; n < MaxInstances; ++n) {
        bool reached = false;
        const bool done = instanceprotocol::askInstance(instanceName(base, n), asked, reached);
        // The keys' requests go to the first Trellon there is; a file, to the one that has it.
        if (done || (reached && !forFile)) {
            return done;
        }
    }
    return false;
}

bool heldByAnotherInstance(const QString &base, int own, const QString &key) {
    if (base.isEmpty()) {
        return false;
    }
    // The key travels in the file's place, so the message has the same form as Open.
    const QByteArray asked = instanceprotocol::message(InstanceRequest::HoldsKey, key);
    for (int n = 0; n < MaxInstances; ++n) {
        bool reached = false;
        if (n != own && instanceprotocol::askInstance(instanceName(base, n), asked, reached)) {
            return true;
        }
    }
    return false;
}
