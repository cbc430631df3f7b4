#pragma once

// Calls to the desktop portal (xdg-desktop-portal) that answer later: each call names a Request object,
// and the answer comes as that object's Response signal. One PortalRequests serves every call of a part
// of the program and hands each answer to the function given with its call.

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <map>

namespace portal {

inline const char *const Service = "org.freedesktop.portal.Desktop";
inline const char *const Path = "/org/freedesktop/portal/desktop";
inline const char *const SessionInterface = "org.freedesktop.portal.Session";

// A portal's Response codes: 0 done, 1 the person cancelled, 2 anything else (also a call that failed).
enum Response : uint { Done = 0, Cancelled = 1, Failed = 2 };

class Requests : public QObject, protected QDBusContext {
    Q_OBJECT

public:
    using Answer = std::function<void(uint response, const QVariantMap &results)>;

    explicit Requests(QDBusConnection bus, QObject *parent = nullptr);

    QDBusConnection &bus() { return connection; }
    // A token of this connection's own, for a request or a session handle.
    QString newToken();
    // Calls interface.method on the portal; options (the call's last argument) get the request's token.
    void call(const QString &interface, const QString &method, QVariantList arguments, QVariantMap options,
              Answer answer);
    // Answers still to come go unheard.
    void forgetAll();
    // The portal's version of interface (0: the portal does not offer it), given to answer.
    void askVersion(const QString &interface, std::function<void(uint version)> answer);
    // Ends a session the portal made for us; waited: when its name is to be used again for the next.
    void closeSession(const QString &session, bool wait = false);

private slots:
    void responded(uint response, const QVariantMap &results);

private:
    void responded(uint response, const QVariantMap &results, const QString &request);
    QString requestPath(const QString &token) const;

    QDBusConnection connection;
    std::map<QString, Answer> waiting;
};

} // namespace portal
