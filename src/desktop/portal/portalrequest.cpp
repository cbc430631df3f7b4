#include "portalrequest.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <atomic>

namespace portal {

Requests::Requests(QDBusConnection bus, QObject *parent) : QObject(parent), connection(std::move(bus)) {
    // The answer may come before the call's reply does: every request's answer is heard, and ours are picked
    // by their paths, which are known before the call.
    connection.connect(QString::fromLatin1(Service), QString(), QStringLiteral("org.freedesktop.portal.Request"),
                       QStringLiteral("Response"), this, SLOT(responded(uint, QVariantMap)));
}

QString Requests::newToken() {
    // Request and session paths are made of the connection's name and the token: every part of the program
    // that calls the portal shares one count.
    static std::atomic<int> tokens{0};
    return QStringLiteral("trellon%1").arg(++tokens);
}

// /org/freedesktop/portal/desktop/request/SENDER/TOKEN, SENDER our unique bus name without its leading
// colon and with its dots as underscores.
QString Requests::requestPath(const QString &token) const {
    QString sender = connection.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("%1/request/%2/%3").arg(QString::fromLatin1(Path), sender, token);
}

void Requests::call(const QString &interface, const QString &method, QVariantList arguments, QVariantMap options,
                    Answer answer) {
    const QString token = newToken();
    const QString request = requestPath(token);
    options.insert(QStringLiteral("handle_token"), token);
    arguments.append(options);
    QDBusMessage message =
        QDBusMessage::createMethodCall(QString::fromLatin1(Service), QString::fromLatin1(Path), interface, method);
    message.setArguments(arguments);
    waiting[request] = std::move(answer);
    auto *watcher = new QDBusPendingCallWatcher(connection.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, request](QDBusPendingCallWatcher *reply) {
        reply->deleteLater();
        if (reply->isError()) {
            responded(Failed, {}, request);
        }
    });
}

void Requests::responded(uint response, const QVariantMap &results) {
    responded(response, results, message().path());
}

void Requests::responded(uint response, const QVariantMap &results, const QString &request) {
    const auto found = waiting.find(request);
    if (found == waiting.end()) {
        return;
    }
    const Answer answer = std::move(found->second);
    waiting.erase(found);
    answer(response, results);
}

void Requests::forgetAll() {
    waiting.clear();
}

void Requests::askVersion(const QString &interface, std::function<void(uint version)> answer) {
    QDBusMessage ask =
        QDBusMessage::createMethodCall(QString::fromLatin1(Service), QString::fromLatin1(Path),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ask << interface << QStringLiteral("version");
    auto *watcher = new QDBusPendingCallWatcher(connection.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [answer = std::move(answer)](QDBusPendingCallWatcher *reply) {
                reply->deleteLater();
                const QDBusMessage message = reply->reply();
                if (reply->isError() || message.arguments().isEmpty()) {
                    answer(0);
                    return;
                }
                answer(qvariant_cast<QDBusVariant>(message.arguments().constFirst()).variant().toUInt());
            });
}

void Requests::closeSession(const QString &session, bool wait) {
    // A portal that does not answer within a second holds nothing up.
    constexpr int CloseWaitMs = 1000;
    if (!session.isEmpty()) {
        connection.call(QDBusMessage::createMethodCall(QString::fromLatin1(Service), session,
                                                       QString::fromLatin1(SessionInterface), QStringLiteral("Close")),
                        wait ? QDBus::Block : QDBus::NoBlock, CloseWaitMs);
    }
}

} // namespace portal
