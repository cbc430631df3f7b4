// Global keys through xdg-desktop-portal's GlobalShortcuts interface. Under Wayland no program sees
// another's keys; the desktop binds the keys for us, usually after asking the person, and may choose
// others than the ones asked for, so what it answers is shown beside each key.

#include "portalhotkeys.h"
#include "portalrequest.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QVariantMap>

namespace {

const QString ShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
using PortalShortcuts = QList<PortalShortcut>;

// Travels as the D-Bus structure (sa{sv}): the id, then its properties. The reading operator below
// must take the fields in the same order.
QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace

// The macro specialises a Qt template and has to stand at global scope, which is why the unnamed
// namespace is closed before it and opened again after it.
Q_DECLARE_METATYPE(PortalShortcut)

namespace {

// Both arrays are indexed by the value of HotkeyAction, so their order must follow the enum. The
// portal sends the ids back in its signals and its answers, where they are matched by text.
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
    // Keys whose XKB name differs from Qt's portable text, or that must not be confused: Qt writes
    // PgUp where XKB has Prior, and the keypad's Enter is KP_Enter while the main one is Return.
    static const QHash<int, QString> names{
        {Qt::Key_Space, QStringLiteral("space")},   {Qt::Key_Escape, QStringLiteral("Escape")},
        {Qt::Key_PageUp, QStringLiteral("Prior")},  {Qt::Key_PageDown, QStringLiteral("Next")},
        {Qt::Key_Insert, QStringLiteral("Insert")}, {Qt::Key_Delete, QStringLiteral("Delete")},
        {Qt::Key_Return, QStringLiteral("Return")}, {Qt::Key_Enter, QStringLiteral("KP_Enter")},
    };
    QString name = names.value(key.key());
    if (name.isEmpty()) {
        // Other keys go by Qt's own name, a single letter in lower case as XKB names the unshifted
        // key: Ctrl+Shift+N becomes "CTRL+SHIFT+n", while Ctrl+F9 stays "CTRL+F9".
        name = QKeySequence(key.key()).toString(QKeySequence::PortableText);
        if (name.size() == 1) {
            name = name.toLower();
        }
    }
    parts << name;
    return parts.join(QLatin1Char('+'));
}

// Holds at most one portal session, made anew by bind() whenever the keys change. Answers arrive
// through callbacks and end as keyStatus signals; key presses arrive as D-Bus signals and count
// only when they carry the current session's handle.
class PortalHotkeyBackend : public HotkeyBackend {
    Q_OBJECT

public:
    // A null `down` is replaced with a set of its own, so the rest of the class can use the
    // pointer unchecked.
    explicit PortalHotkeyBackend(std::shared_ptr<PortalKeysDown> down)
        : requests(QDBusConnection::sessionBus()), down(down ? std::move(down) : std::make_shared<PortalKeysDown>()) {
        // Qt D-Bus can only marshal these types inside a QVariant once they are registered, so
        // this comes before any call that carries shortcuts.
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<PortalShortcuts>();
        QDBusConnection &bus = requests.bus();
        // Without a session bus the answer is known at once: supported() is false, and keys set
        // later are reported as Unsupported.
        if (!bus.isConnected()) {
            offered = Offer::No;
            return;
        }
        // The slots are named by text, so a changed parameter list is not caught when compiling:
        // the string here, the slot and the portal's signal have to agree.
        bus.connect(QString::fromLatin1(portal::Service), QString::fromLatin1(portal::Path), ShortcutsInterface,
                    QStringLiteral("Activated"), this,
                    SLOT(shortcutActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
        bus.connect(QString::fromLatin1(portal::Service), QString::fromLatin1(portal::Path), ShortcutsInterface,
                    QStringLiteral("Deactivated"), this,
                    SLOT(shortcutDeactivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
        // Version 0 is taken as no such interface. Keys set before this answer were only stored,
        // so bind() runs here to ask for them or to report them as Unsupported.
        requests.askVersion(ShortcutsInterface, [this](uint version) {
            offered = version > 0 ? Offer::Yes : Offer::No;
            bind();
        });
    }

    ~PortalHotkeyBackend() override { releaseAll(); }

    // Not yet knowing counts as supported, so this can turn from true to false when the version
    // arrives.
    bool supported() const override { return offered != Offer::No; }

    void setKeys(const Keys &wanted) override {
        keys = wanted;
        bind();
    }

    void releaseAll() override {
        // The handle is needed to close the session and is cleared only afterwards. The pressed
        // ids go as well: a Deactivated signal of the closed session no longer matches, so nothing
        // else would remove them. `keys` stays as it was.
        requests.closeSession(session, true);
        session.clear();
        down->shortcuts.clear();
        requests.forgetAll();
    }

private slots:
    void shortcutActivated(const QDBusObjectPath &sessionHandle, const QString &id, qulonglong, const QVariantMap &) {
        if (sessionHandle.path() != session) {
            return;
        }
        for (int i = 0; i < HotkeyActionCount; ++i) {
            // The id is noted as down before the signal goes out, so whatever runs on activated()
            // already finds the key held.
            if (id == QLatin1String(ShortcutIds[i]) && !keys[i].isEmpty()) {
                down->shortcuts.insert(id);
                emit activated(static_cast<HotkeyAction>(i));
            }
        }
    }

    void shortcutDeactivated(const QDBusObjectPath &sessionHandle, const QString &id, qulonglong, const QVariantMap &) {
        if (sessionHandle.path() == session) {
            down->shortcuts.remove(id);
        }
    }

private:
    enum class Offer { Unknown, Yes, No };

    // A session per set of keys: binding again in the same session is not something every portal allows.
    // The keys go with the session's creation too: Plasma 5.27 binds only those, and its BindShortcuts
    // merely opens the system settings; a portal that binds none there is asked with BindShortcuts.
    void bind() {
        // The keys stay in `keys`, and the version's answer calls bind() again with whatever is
        // set by then.
        if (offered == Offer::Unknown) {
            reportAll(HotkeyStatus::Waiting);
            return;
        }
        // Comes before the checks below, so that clearing the last key also ends the old session
        // although no new one follows.
        releaseAll();
        if (offered == Offer::No) {
            reportAll(HotkeyStatus::Unsupported);
            return;
        }
        if (std::all_of(keys.begin(), keys.end(), [](const QKeySequence &key) { return key.isEmpty(); })) {
            return;
        }
        reportAll(HotkeyStatus::Waiting);
        // Plasma keeps the keys under the session's name, across Trellon's starts: always the same name, so
        // that the keys of a start before are the same keys and not a second set that holds them. A name still
        // taken (a session of before that the portal has not ended yet) gives way to a fresh one.
        requests.call(ShortcutsInterface, QStringLiteral("CreateSession"), {},
                      {{QStringLiteral("session_handle_token"), freshName ? requests.newToken() : SessionName},
                       {QStringLiteral("shortcuts"), QVariant::fromValue(wantedShortcuts())}},
                      [this](uint response, const QVariantMap &results) {
                          // One retry at most: freshName is set before bind() runs again, so a
                          // second failure goes on to Refused. It is not reset, and later sessions
                          // of this backend take fresh names too.
                          if (response == portal::Failed && !freshName) {
                              freshName = true;
                              bind();
                              return;
                          }
                          if (response != portal::Done) {
                              reportAll(HotkeyStatus::Refused);
                              return;
                          }
                          // From here on the key signals match; until now `session` was empty and
                          // they were ignored.
                          session = results.value(QStringLiteral("session_handle")).toString();
                          if (results.contains(QStringLiteral("shortcuts"))) {
                              reportBound(results);
                          } else {
                              sendBind();
                          }
                      });
    }

    PortalShortcuts wantedShortcuts() const {
        PortalShortcuts shortcuts;
        for (int i = 0; i < HotkeyActionCount; ++i) {
            if (!keys[i].isEmpty()) {
                // Only actions with a key are listed, which also keeps keys[i][0] valid. With Stop
                // alone set, the list has the single entry "stop".
                shortcuts.append({QLatin1String(ShortcutIds[i]),
                                  {{QStringLiteral("description"), QString::fromUtf8(ShortcutDescriptions[i])},
                                   {QStringLiteral("preferred_trigger"), trigger(keys[i][0])}}});
            }
        }
        return shortcuts;
    }

    void sendBind() {
        // The handle came as plain text and has to be wrapped, since the portal expects a D-Bus
        // object path here and not a string.
        requests.call(
            ShortcutsInterface, QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(session)), QVariant::fromValue(wantedShortcuts()), QString()}, {},
            [this](uint response, const QVariantMap &results) {
                if (response != portal::Done) {
                    reportAll(HotkeyStatus::Refused);
                } else {
                    reportBound(results);
                }
            });
    }

    void reportBound(const QVariantMap &results) {
        PortalShortcuts bound;
        // Qt leaves a list of structures inside a variant undecoded as a QDBusArgument; the
        // operator above reads each entry out of it.
        results.value(QStringLiteral("shortcuts")).value<QDBusArgument>() >> bound;
        for (int i = 0; i < HotkeyActionCount; ++i) {
            if (keys[i].isEmpty()) {
                continue;
            }
            // A key counts as refused unless the portal names its id. Asked for "next-step" and
            // "stop" and answered with "next-step" alone, the first becomes Active and the second
            // Refused. The description is the portal's own wording, which may name another key
            // than the one asked for.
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

    void reportAll(HotkeyStatus status) {
        for (int i = 0; i < HotkeyActionCount; ++i) {
            // Actions without a key get no report from this backend.
            if (!keys[i].isEmpty()) {
                emit keyStatus(static_cast<HotkeyAction>(i), status, {});
            }
        }
    }

    static inline const QString SessionName = QStringLiteral("trellon_keys");

    portal::Requests requests;
    // Shared with whoever created the backend: the ids of the shortcuts between their Activated
    // and Deactivated signals.
    std::shared_ptr<PortalKeysDown> down;
    bool freshName = false;
    Offer offered = Offer::Unknown;
    Keys keys;
    // The current session's handle, empty from releaseAll() until a CreateSession call has
    // succeeded.
    QString session;
};

} // namespace

std::unique_ptr<HotkeyBackend> createPortalHotkeyBackend(std::shared_ptr<PortalKeysDown> down) {
    return std::make_unique<PortalHotkeyBackend>(std::move(down));
}

#include "portalhotkeys.moc"
