// Global keys through xdg-desktop-portal's GlobalShortcuts interface. Under Wayland no program sees
// another's keys; the desktop binds the keys for us, usually after asking the person, and may choose
// others than the ones asked for, so what it answers is shown beside each key.

#include "portalhotkeys.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QVariantMap>

namespace {

// These names are constants because the same strings serve both outgoing calls and signal
// subscriptions. The service and object path are fixed, while request and session objects get
// paths of their own at run time.
const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString ShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString RequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString SessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// One entry of the list sent with BindShortcuts and read back from its answer. On the bus it is a
// structure of a string and a string-to-variant map, so the field order in both operators below
// has to stay as it is.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
using PortalShortcuts = QList<PortalShortcut>;

QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

// Mirrors the writer above: reading in another order would break the demarshalling of the portal's
// answer.
const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace

// The macro specialises a Qt template, which has to happen at global scope, so the unnamed
// namespace is closed before it and reopened after.
Q_DECLARE_METATYPE(PortalShortcut)

namespace {

// Indexed by the numeric value of HotkeyAction, as are the descriptions and the keys. The ids
// travel to the portal and come back in its answers and activations, so reordering one array alone
// would fire the wrong action.
const char *const ShortcutIds[HotkeyActionCount] = {"next-step", "stop", "show-window"};
const char *const ShortcutDescriptions[HotkeyActionCount] = {"Следующий шаг", "Остановить выполнение",
                                                             "Показать Trellon"};

// A key in the freedesktop shortcuts notation: CTRL, ALT, SHIFT and LOGO joined with "+" before the
// key's XKB name.
QString trigger(QKeyCombination key) {
    QStringList parts;
    const Qt::KeyboardModifiers modifiers = key.keyboardModifiers();
    if (modifiers & Qt::ControlModifier) {
        parts << QStringLiteral("CTRL");
    }
    if (modifiers & Qt::AltModifier) {
        parts << QStringLiteral("ALT");
    }
    if (modifiers & Qt::ShiftModifier) {
        parts << QStringLiteral("SHIFT");
    }
    if (modifiers & Qt::MetaModifier) {
        parts << QStringLiteral("LOGO");
    }
    // Keys whose XKB name differs from Qt's portable text, or is spelled in another case; Page Up,
    // for example, is "Prior" in XKB.
    static const QHash<int, QString> names{
        {Qt::Key_Space, QStringLiteral("space")},   {Qt::Key_Escape, QStringLiteral("Escape")},
        {Qt::Key_PageUp, QStringLiteral("Prior")},  {Qt::Key_PageDown, QStringLiteral("Next")},
        {Qt::Key_Insert, QStringLiteral("Insert")}, {Qt::Key_Delete, QStringLiteral("Delete")},
        {Qt::Key_Return, QStringLiteral("Return")}, {Qt::Key_Enter, QStringLiteral("KP_Enter")},
    };
    QString name = names.value(key.key());
    if (name.isEmpty()) {
        // Other keys fall back to Qt's name, with a single letter lowered because XKB calls the
        // unshifted key "n", not "N". Ctrl+Alt+N thus becomes "CTRL+ALT+n", while F5 keeps its two
        // characters.
        name = QKeySequence(key.key()).toString(QKeySequence::PortableText);
        if (name.size() == 1) {
            name = name.toLower();
        }
    }
    parts << name;
    return parts.join(QLatin1Char('+'));
}

// Works as a chain of asynchronous steps: the version query settles whether the interface is
// there, bind() asks for a session, the answer to that triggers sendBind(), and the second answer
// gives each key its status. QDBusContext is inherited so that a slot can see the path of the
// signal it was called for.
class PortalHotkeyBackend : public HotkeyBackend, protected QDBusContext {
    Q_OBJECT

public:
    PortalHotkeyBackend() : bus(QDBusConnection::sessionBus()) {
        // Both the structure and its list need registering before a value of either type is sent
        // to or read from the bus.
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<PortalShortcuts>();
        if (!bus.isConnected()) {
            offered = Offer::No;
            return;
        }
        // Request paths are predictable, but the answer may come before a call's reply does; listen to
        // every request's answer and pick ours by path.
        bus.connect(PortalService, QString(), RequestInterface, QStringLiteral("Response"), this,
                    SLOT(requestAnswered(uint, QVariantMap)));
        bus.connect(PortalService, PortalPath, ShortcutsInterface, QStringLiteral("Activated"), this,
                    SLOT(shortcutActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
        // Reading the version property is a probe: its value is not looked at, and a reply without
        // an error is enough to count the interface as offered.
        QDBusMessage ask = QDBusMessage::createMethodCall(
            PortalService, PortalPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        ask << ShortcutsInterface << QStringLiteral("version");
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
            call->deleteLater();
            offered = call->isError() ? Offer::No : Offer::Yes;
            // Keys set while the probe was under way were stored and reported as waiting; this
            // call takes them up, or reports them unsupported.
            bind();
        });
    }

    ~PortalHotkeyBackend() override { releaseAll(); }

    // True while the probe is still open, so an early caller may see this turn false later.
    bool supported() const override { return offered != Offer::No; }

    void setKeys(const Keys &wanted) override {
        keys = wanted;
        bind();
    }

    // Closes the session without waiting for a reply. Clearing the request paths makes a late
    // answer to an earlier request match neither branch of requestAnswered(), so it cannot disturb
    // a newer set of keys.
    void releaseAll() override {
        if (!session.isEmpty()) {
            bus.call(QDBusMessage::createMethodCall(PortalService, session, SessionInterface, QStringLiteral("Close")),
                     QDBus::NoBlock);
            session.clear();
        }
        createRequest.clear();
        bindRequest.clear();
    }

private slots:
    void requestAnswered(uint response, const QVariantMap &results) {
        // The subscription covers requests on every path, so the signal's own path tells which
        // step is answered; other paths are ignored.
        const QString path = message().path();
        if (path == createRequest) {
            createRequest.clear();
            // Zero means success; any other code, such as the person declining, ends the chain
            // here.
            if (response != 0) {
                reportAll(HotkeyStatus::Refused);
                return;
            }
            session = results.value(QStringLiteral("session_handle")).toString();
            sendBind();
        } else if (path == bindRequest) {
            bindRequest.clear();
            if (response != 0) {
                reportAll(HotkeyStatus::Refused);
                return;
            }
            PortalShortcuts bound;
            // The list arrives still marshalled inside the variant and is unpacked through the
            // operator>> above.
            results.value(QStringLiteral("shortcuts")).value<QDBusArgument>() >> bound;
            for (int i = 0; i < HotkeyActionCount; ++i) {
                if (keys[i].isEmpty()) {
                    continue;
                }
                // Refused until the answer proves otherwise: if "next-step" and "stop" were asked
                // for and just "next-step" comes back, the first becomes Active and the second
                // stays Refused.
                HotkeyStatus status = HotkeyStatus::Refused;
                QString description;
                for (const PortalShortcut &shortcut : bound) {
                    if (shortcut.id == QLatin1String(ShortcutIds[i])) {
                        status = HotkeyStatus::Active;
                        description = shortcut.properties.value(QStringLiteral("trigger_description")).toString();
                    }
                }
                emit keyStatus(static_cast<HotkeyAction>(i), status, description);
            }
        }
    }

    void shortcutActivated(const QDBusObjectPath &sessionHandle, const QString &id, qulonglong, const QVariantMap &) {
        // Drops activations that belong to a session already replaced or closed.
        if (sessionHandle.path() != session) {
            return;
        }
        for (int i = 0; i < HotkeyActionCount; ++i) {
            if (id == QLatin1String(ShortcutIds[i]) && !keys[i].isEmpty()) {
                emit activated(static_cast<HotkeyAction>(i));
            }
        }
    }

private:
    enum class Offer { Unknown, Yes, No };

    // A session per set of keys: binding again in the same session is not something every portal allows.
    void bind() {
        // Nothing can be asked before the probe has replied; its handler calls bind() again.
        if (offered == Offer::Unknown) {
            reportAll(HotkeyStatus::Waiting);
            return;
        }
        // Comes before the checks below so that an empty set of keys still ends the old session.
        releaseAll();
        if (offered == Offer::No) {
            reportAll(HotkeyStatus::Unsupported);
            return;
        }
        if (std::all_of(keys.begin(), keys.end(), [](const QKeySequence &key) { return key.isEmpty(); })) {
            return;
        }
        reportAll(HotkeyStatus::Waiting);
        const QString token = NextToken();
        // Stored before the call goes out, since the answer is recognised by this path and may
        // overtake the reply.
        createRequest = requestPath(token);
        QDBusMessage create = QDBusMessage::createMethodCall(PortalService, PortalPath, ShortcutsInterface,
                                                             QStringLiteral("CreateSession"));
        create << QVariantMap{{QStringLiteral("handle_token"), token}, {QStringLiteral("session_handle_token"), token}};
        callAndFailAll(create);
    }

    void sendBind() {
        PortalShortcuts shortcuts;
        for (int i = 0; i < HotkeyActionCount; ++i) {
            if (!keys[i].isEmpty()) {
                // Just the first chord of a sequence is passed on, and as a preference: the
                // desktop decides on the actual trigger.
                shortcuts.append({QLatin1String(ShortcutIds[i]),
                                  {{QStringLiteral("description"), QString::fromUtf8(ShortcutDescriptions[i])},
                                   {QStringLiteral("preferred_trigger"), trigger(keys[i][0])}}});
            }
        }
        const QString token = NextToken();
        bindRequest = requestPath(token);
        QDBusMessage bind = QDBusMessage::createMethodCall(PortalService, PortalPath, ShortcutsInterface,
                                                           QStringLiteral("BindShortcuts"));
        bind << QVariant::fromValue(QDBusObjectPath(session)) << QVariant::fromValue(shortcuts) << QString()
             << QVariantMap{{QStringLiteral("handle_token"), token}};
        callAndFailAll(bind);
    }

    // Handles failure of the call itself. Success needs nothing here, because the outcome arrives
    // separately through requestAnswered().
    void callAndFailAll(const QDBusMessage &call) {
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *reply) {
            reply->deleteLater();
            if (reply->isError()) {
                reportAll(HotkeyStatus::Refused);
            }
        });
    }

    void reportAll(HotkeyStatus status) {
        for (int i = 0; i < HotkeyActionCount; ++i) {
            if (!keys[i].isEmpty()) {
                emit keyStatus(static_cast<HotkeyAction>(i), status, {});
            }
        }
    }

    // The counter goes up before use, giving trellon1, trellon2 and so on, so two requests of this
    // object do not share a path.
    QString NextToken() { return QStringLiteral("trellon%1").arg(++tokenCount); }

    // /org/freedesktop/portal/desktop/request/SENDER/TOKEN, SENDER our unique bus name without its
    // leading colon and with its dots as underscores.
    QString requestPath(const QString &token) const {
        // For the bus name ":1.42" and token "trellon1" this yields "1_42" and a path ending in
        // "request/1_42/trellon1".
        QString sender = bus.baseService().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    }

    QDBusConnection bus;
    Offer offered = Offer::Unknown;
    Keys keys;
    // Object path of the open session, empty when there is none; the two request paths below are
    // likewise empty when no answer is awaited.
    QString session;
    QString createRequest;
    QString bindRequest;
    int tokenCount = 0;
};

} // namespace

// The probe is sent during construction, but its reply is handled later, from the event loop.
std::unique_ptr<HotkeyBackend> createPortalHotkeyBackend() {
    return std::make_unique<PortalHotkeyBackend>();
}

#include "portalhotkeys.moc"
