// Global keys through the desktop portal, as under Wayland: against a portal of the test's own on a
// private D-Bus session, the keys are asked for in the portal's notation, what the desktop bound is shown,
// a key the desktop presses arrives, and a desktop without the portal is reported as one.

#include "desktop/globalhotkeys.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#ifdef Q_OS_LINUX

#include "desktop/portal/portalhotkeys.h"

// QtDBus comes with the program's library on Linux; its headers are named by module here, since only
// this test of the window tests uses them.
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusVariant>
#include <QtDBus/QDBusVirtualObject>

#include "support/portalstandin.h"

namespace {

const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");

// One entry of the portal's shortcut list, sent over D-Bus as a structure of an id and a map of
// properties; the two operators below define that wire form.
struct Shortcut {
    QString id;
    QVariantMap properties;
};
using Shortcuts = QList<Shortcut>;

// The fields go out in the order in which the extraction operator reads them, inside
// beginStructure/endStructure, without which they would be two loose arguments instead of one
// structure.
QDBusArgument &operator<<(QDBusArgument &argument, const Shortcut &shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, Shortcut &shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace

// The macro must be used at global scope, so the unnamed namespace closes before it and opens
// again after it.
Q_DECLARE_METATYPE(Shortcut)

namespace {

// The desktop's side: answers every request at once, binds what it is asked for (or refuses), and
// remembers what it was asked.
class FakePortal : public PortalStandIn {
public:
    using PortalStandIn::PortalStandIn;

    bool offered = true;
    bool bindAtCreation = false; // binds the shortcuts passed to CreateSession, as Plasma 5.27 does
    QString takenName;           // a session name the portal still holds: CreateSession fails for it
    QStringList sessionNames;
    int binds = 0;
    uint bindResponse = 0;            // 0 bound, 1 the person cancelled
    QMap<QString, QString> preferred; // shortcut id → preferred trigger of the last bind
    QString session;
    // Counts on across tests, since init() does not reset it; compare it with an earlier reading.
    int closed = 0;

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override {
        const QString member = message.member();
        if (member == QLatin1String("Get")) {
            bus.send(offered ? message.createReply(QVariant::fromValue(QDBusVariant(1u)))
                             : message.createErrorReply(QDBusError::UnknownInterface, QStringLiteral("none")));
        } else if (member == QLatin1String("CreateSession")) {
            const auto options = qdbus_cast<QVariantMap>(message.arguments().at(0));
            const QString name = options.value(QStringLiteral("session_handle_token")).toString();
            sessionNames.append(name);
            if (name == takenName) {
                answer(message, options, 2, {});
                return true;
            }
            session = path(QStringLiteral("session"), message.service(), name);
            QVariantMap results{{QStringLiteral("session_handle"), session}};
            if (bindAtCreation) {
                Shortcuts asked;
                options.value(QStringLiteral("shortcuts")).value<QDBusArgument>() >> asked;
                results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(Bound(asked)));
            }
            answer(message, options, 0, results);
        } else if (member == QLatin1String("BindShortcuts")) {
            ++binds;
            Shortcuts asked;
            message.arguments().at(1).value<QDBusArgument>() >> asked;
            answer(message, qdbus_cast<QVariantMap>(message.arguments().at(3)), bindResponse,
                   {{QStringLiteral("shortcuts"), QVariant::fromValue(Bound(asked))}});
        } else if (member == QLatin1String("Close")) {
            ++closed;
            bus.send(message.createReply());
        } else {
            return false;
        }
        return true;
    }

    // The key goes down (Activated) or up again (Deactivated).
    void press(const QString &id, const QString &signalName = QStringLiteral("Activated")) {
        QDBusMessage signal = QDBusMessage::createSignal(
            PortalStandIn::Path, QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), signalName);
        signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(0) << QVariantMap();
        bus.send(signal);
    }

private:
    // Binds what it is asked for, noting the triggers asked for.
    Shortcuts Bound(const Shortcuts &asked) {
        preferred.clear();
        Shortcuts bound;
        for (const Shortcut &shortcut : asked) {
            const QString trigger = shortcut.properties.value(QStringLiteral("preferred_trigger")).toString();
            preferred.insert(shortcut.id, trigger);
            bound.append(
                {shortcut.id, {{QStringLiteral("trigger_description"), trigger + QStringLiteral(" (рабочий стол)")}}});
        }
        return bound;
    }
};

} // namespace

class TstHotkeyPortal : public QObject {
    Q_OBJECT

    PrivateSessionBus bus;
    std::unique_ptr<FakePortal> portal;

    // A portal backend behind GlobalHotkeys, as the program has it under Wayland.
    static std::unique_ptr<GlobalHotkeys> Hotkeys() {
        return std::make_unique<GlobalHotkeys>(createPortalHotkeyBackend());
    }

private slots:
    void initTestCase() {
        if (!bus.start()) {
            QSKIP("dbus-daemon is not installed");
        }
        QDBusConnection desktop = bus.desktop;
        QVERIFY(desktop.isConnected());
        qDBusRegisterMetaType<Shortcut>();
        qDBusRegisterMetaType<Shortcuts>();
        portal = std::make_unique<FakePortal>(desktop);
        QVERIFY(desktop.registerVirtualObject(PortalStandIn::Path, portal.get(), QDBusConnection::SubPath));
        QVERIFY(desktop.registerService(PortalService));
    }

    void init() {
        portal->offered = true;
        portal->bindAtCreation = false;
        portal->takenName.clear();
        portal->sessionNames.clear();
        portal->binds = 0;
        portal->bindResponse = 0;
        portal->preferred.clear();
    }

    void cleanupTestCase() { bus.stop(); }

    void keysAreAskedForAndWhatTheDesktopBoundIsShown() {
        auto hotkeys = Hotkeys();
        QVERIFY(hotkeys->supported());
        hotkeys->setKey(HotkeyAction::NextStep, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Space));
        hotkeys->setKey(HotkeyAction::ShowWindow, QKeySequence(Qt::META | Qt::SHIFT | Qt::Key_F5));
        // The expected text holds the fake portal's suffix, so it passes only once the bind's
        // answer has come back.
        QTRY_COMPARE(hotkeys->statusText(HotkeyAction::NextStep),
                     QStringLiteral("Действует: CTRL+ALT+space (рабочий стол)"));
        QTRY_COMPARE(hotkeys->status(HotkeyAction::ShowWindow), HotkeyStatus::Active);
        QCOMPARE(hotkeys->status(HotkeyAction::Stop), HotkeyStatus::Unassigned);
        // The portal's notation differs from Qt's: Meta becomes LOGO and stands after SHIFT, and
        // the space key is written in lower case. Stop has no key and therefore no entry.
        const QMap<QString, QString> expected{{QStringLiteral("next-step"), QStringLiteral("CTRL+ALT+space")},
                                              {QStringLiteral("show-window"), QStringLiteral("SHIFT+LOGO+F5")}};
        QCOMPARE(portal->preferred, expected);

        QSignalSpy activated(hotkeys.get(), &GlobalHotkeys::activated);
        portal->press(QStringLiteral("show-window"));
        QTRY_COMPARE(activated.count(), 1);
        QCOMPARE(activated.first().first().value<HotkeyAction>(), HotkeyAction::ShowWindow);

        // Taken just before the release, so that only the session closed by releaseAll() is
        // counted.
        const int closedBefore = portal->closed;
        hotkeys->releaseAll();
        QTRY_COMPARE(portal->closed, closedBefore + 1);
    }

    // Plasma 5.27 binds the keys passed when the session is made; its BindShortcuts would only open the
    // system settings. The portal says when the key is let go: until then the key is down.
    void keysBoundAtCreationAreTakenAsBoundAndTheirReleaseIsHeard() {
        portal->bindAtCreation = true;
        auto down = std::make_shared<PortalKeysDown>();
        GlobalHotkeys hotkeys(createPortalHotkeyBackend(down));
        hotkeys.setKey(HotkeyAction::NextStep, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Space));
        QTRY_COMPARE(hotkeys.statusText(HotkeyAction::NextStep),
                     QStringLiteral("Действует: CTRL+ALT+space (рабочий стол)"));
        QCOMPARE(portal->binds, 0);

        QSignalSpy activated(&hotkeys, &GlobalHotkeys::activated);
        portal->press(QStringLiteral("next-step"));
        QTRY_COMPARE(activated.count(), 1);
        QVERIFY(!down->shortcuts.isEmpty());
        portal->press(QStringLiteral("next-step"), QStringLiteral("Deactivated"));
        QTRY_VERIFY(down->shortcuts.isEmpty());
    }

    // Plasma keeps the keys under the session's name: every start asks under the same one, and only while the
    // portal still holds that name under a fresh one.
    void keysAreAskedForUnderOneNameAcrossStarts() {
        for (int start = 0; start < 2; ++start) {
            auto hotkeys = Hotkeys();
            hotkeys->setKey(HotkeyAction::NextStep, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Space));
            QTRY_COMPARE(hotkeys->status(HotkeyAction::NextStep), HotkeyStatus::Active);
        }
        QCOMPARE(portal->sessionNames.size(), 2);
        QCOMPARE(portal->sessionNames.first(), portal->sessionNames.last());

        portal->takenName = portal->sessionNames.first();
        auto hotkeys = Hotkeys();
        hotkeys->setKey(HotkeyAction::NextStep, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Space));
        QTRY_COMPARE(hotkeys->status(HotkeyAction::NextStep), HotkeyStatus::Active);
        QCOMPARE(portal->sessionNames.size(), 4);
        QVERIFY(portal->sessionNames.last() != portal->takenName);
    }

    void aRefusedBindIsReported() {
        // Must be set before setKey(), because the portal reads it when the bind arrives.
        portal->bindResponse = 1;
        auto hotkeys = Hotkeys();
        hotkeys->setKey(HotkeyAction::NextStep, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Space));
        QTRY_COMPARE(hotkeys->statusText(HotkeyAction::NextStep), QStringLiteral("Рабочий стол не принял сочетание"));
    }

    void aDesktopWithoutThePortalIsReported() {
        portal->offered = false;
        auto hotkeys = Hotkeys();
        hotkeys->setKey(HotkeyAction::NextStep, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Space));
        QTRY_COMPARE(hotkeys->statusText(HotkeyAction::NextStep), QStringLiteral("Не действует на этом рабочем столе"));
        // Checked after the status text has settled, when the portal's error reply has been taken
        // in.
        QVERIFY(!hotkeys->supported());
        // init() emptied the map, so finding it still empty shows that no keys were sent to be
        // bound.
        QVERIFY(portal->preferred.isEmpty());
    }
};

#else

// The portal is a Linux desktop's; elsewhere there is nothing to test.
class TstHotkeyPortal : public QObject {
    Q_OBJECT

private slots:
    void portalIsLinuxOnly() { QSKIP("the desktop portal exists on Linux only"); }
};

#endif

// The guiless main creates a QCoreApplication: the test needs an event loop for D-Bus, but no
// window system.
QTEST_GUILESS_MAIN(TstHotkeyPortal)
#include "tst_hotkey_portal.moc"
