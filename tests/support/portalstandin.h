#pragma once

// The desktop portal's side of a request, for tests that stand in for the portal on a private D-Bus session:
// a call names its Request object in the reply, and the answer follows as that object's Response signal.

#include <QProcess>
#include <QVariantMap>
// QtDBus by module: the window tests get no include path of it.
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusVirtualObject>

// A D-Bus session of the test's own that becomes the session bus of the code under test; the portal's side
// connects to it as "desktop".
class PrivateSessionBus {
public:
    // False where dbus-daemon is not installed.
    bool start() {
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!daemon.waitForStarted() || !daemon.waitForReadyRead()) {
            return false;
        }
        const QByteArray address = daemon.readLine().trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        desktop = QDBusConnection::connectToBus(QString::fromLatin1(address), QStringLiteral("desktop"));
        return true;
    }

    void stop() {
        QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
        daemon.kill();
        daemon.waitForFinished();
    }

    QDBusConnection desktop{QString()};

private:
    QProcess daemon;
};

class PortalStandIn : public QDBusVirtualObject {
public:
    static inline const QString Path = QStringLiteral("/org/freedesktop/portal/desktop");

    explicit PortalStandIn(const QDBusConnection &bus) : bus(bus) {}

    QString introspect(const QString &) const override { return {}; }

protected:
    // PATH/KIND/SENDER/TOKEN, SENDER the caller's unique name without its colon and with its dots as underscores.
    static QString path(const QString &kind, QString sender, const QString &token) {
        sender = sender.mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
        return QStringLiteral("%1/%2/%3/%4").arg(Path, kind, sender, token);
    }

    void answer(const QDBusMessage &call, const QVariantMap &options, uint response, const QVariantMap &results) {
        const QString request =
            path(QStringLiteral("request"), call.service(), options.value(QStringLiteral("handle_token")).toString());
        bus.send(call.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QDBusMessage signal = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"),
                                                         QStringLiteral("Response"));
        signal << response << results;
        bus.send(signal);
    }

    QDBusConnection bus;
};
