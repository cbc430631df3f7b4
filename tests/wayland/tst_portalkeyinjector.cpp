// Keys through the desktop portal's remote desktop, against a portal of the test's own on a private D-Bus
// session: the keyboard is asked for once auto-paste is on, a paste is the paste keystroke by key position
// after the modifiers are let go, typing types only what every layout types alike and pastes the rest
// (saying so once), the desktop's grant is kept where the portal keeps grants, and a refusal or a desktop
// without the portal is said in words.

#include "desktop/portal/portalkeyinjector.h"
#include "desktop/wayland/wayland.h"
#include "support/portalstandin.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <xkbcommon/xkbcommon.h>

namespace {

using Key = QPair<int, uint>; // evdev code, 1 down / 0 up
using Keys = QList<Key>;

// The desktop's side of the remote desktop: answers every request at once, as Plasma does, or with the
// person's refusal, and records the keys it is sent.
class FakeRemoteDesktop : public PortalStandIn {
public:
    using PortalStandIn::PortalStandIn;

    uint version = 1; // 0: no remote desktop at all
    uint startResponse = 0;
    QString tokenToGive;
    QVariantMap selected; // the options of the last SelectDevices
    int sessions = 0;
    Keys keys;

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override {
        const QString member = message.member();
        const QVariantList arguments = message.arguments();
        if (member == QLatin1String("Get")) {
            bus.send(version ? message.createReply(QVariant::fromValue(QDBusVariant(version)))
                             : message.createErrorReply(QDBusError::UnknownInterface, QStringLiteral("none")));
        } else if (member == QLatin1String("CreateSession")) {
            ++sessions;
            const auto options = qdbus_cast<QVariantMap>(arguments.at(0));
            answer(message, options, 0,
                   {{QStringLiteral("session_handle"),
                     path(QStringLiteral("session"), message.service(),
                          options.value(QStringLiteral("session_handle_token")).toString())}});
        } else if (member == QLatin1String("SelectDevices")) {
            selected = qdbus_cast<QVariantMap>(arguments.at(1));
            answer(message, selected, 0, {});
        } else if (member == QLatin1String("Start")) {
            QVariantMap results{{QStringLiteral("devices"), 1u}};
            if (!tokenToGive.isEmpty()) {
                results.insert(QStringLiteral("restore_token"), tokenToGive);
            }
            answer(message, qdbus_cast<QVariantMap>(arguments.at(2)), startResponse, results);
        } else if (member == QLatin1String("NotifyKeyboardKeycode")) {
            keys.append({arguments.at(2).toInt(), arguments.at(3).toUInt()});
            bus.send(message.createReply());
        } else if (member == QLatin1String("Close")) {
            bus.send(message.createReply());
        } else {
            return false;
        }
        return true;
    }
};

// A keymap in XKB's text form, as a compositor hands it out, for the given layouts.
std::string keymapOf(const char *layouts) {
    xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    const xkb_rule_names names{"evdev", "pc105", layouts, "", ""};
    xkb_keymap *keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    std::string text;
    if (keymap) {
        char *string = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
        text = string;
        free(string);
        xkb_keymap_unref(keymap);
    }
    xkb_context_unref(context);
    return text;
}

// The modifiers' releases that go before every key sent, then the keys.
Keys afterReleases(const Keys &keys) {
    Keys all;
    for (const int modifier : {29, 97, 56, 100, 42, 54, 125, 126}) {
        all.append({modifier, 0});
    }
    return all + keys;
}

const Keys CtrlV{{29, 1}, {47, 1}, {47, 0}, {29, 0}};
// The Shift alone that wakes the desktop's keyboard once the session has started.
const Keys WakeUp{{54, 1}, {54, 0}};

} // namespace

class TstPortalKeyInjector : public QObject {
    Q_OBJECT

    PrivateSessionBus bus;
    std::unique_ptr<FakeRemoteDesktop> portal;
    QTemporaryDir folder;
    std::shared_ptr<PortalKeysDown> down;
    std::string keymap;

    std::unique_ptr<KeyInjector> injector() {
        PortalKeyOptions options;
        options.keysDown = down;
        options.keymap = [this] { return keymap; };
        options.tokenFile = folder.filePath(QStringLiteral("portal.conf"));
        options.limits = QStringLiteral("ограничения");
        return createPortalKeyInjector(std::move(options));
    }

    // Auto-paste turned on: the keyboard is asked for, and granted.
    std::unique_ptr<KeyInjector> granted() {
        auto keys = injector();
        keys->prepare();
        [&] { QTRY_COMPARE(portal->keys, WakeUp); }();
        portal->keys.clear();
        return keys;
    }

private slots:
    void initTestCase() {
        if (!bus.start()) {
            QSKIP("dbus-daemon is not installed");
        }
        QDBusConnection desktop = bus.desktop;
        QVERIFY(desktop.isConnected());
        portal = std::make_unique<FakeRemoteDesktop>(desktop);
        QVERIFY(desktop.registerVirtualObject(PortalStandIn::Path, portal.get(), QDBusConnection::SubPath));
        QVERIFY(desktop.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        QVERIFY(!keymapOf("us").empty());
    }

    void init() {
        portal->version = 1;
        portal->startResponse = 0;
        portal->tokenToGive.clear();
        portal->keys.clear();
        portal->sessions = 0;
        down = std::make_shared<PortalKeysDown>();
        keymap = keymapOf("us");
        QFile::remove(folder.filePath(QStringLiteral("portal.conf")));
    }

    void cleanupTestCase() { bus.stop(); }

    void keysGoOutByPosition_data() {
        QTest::addColumn<int>("what"); // 0 Ctrl+V, 1 Shift+Insert, 2 Tab, 3 Enter
        QTest::addColumn<Keys>("sent");
        QTest::newRow("Ctrl+V") << 0 << afterReleases(CtrlV);
        QTest::newRow("Shift+Insert") << 1 << afterReleases({{42, 1}, {110, 1}, {110, 0}, {42, 0}});
        QTest::newRow("Tab") << 2 << afterReleases({{15, 1}, {15, 0}});
        QTest::newRow("Enter") << 3 << afterReleases({{28, 1}, {28, 0}});
    }

    void keysGoOutByPosition() {
        QFETCH(int, what);
        QFETCH(Keys, sent);
        auto keys = injector();
        QVERIFY(keys->unavailableReason().isEmpty());
        QCOMPARE(keys->limits(), QStringLiteral("ограничения"));
        // Asked for only once auto-paste is on: nothing is sent before.
        QVERIFY(!keys->sendPaste(PasteKeys::CtrlV));
        QTRY_COMPARE(portal->keys, WakeUp);
        portal->keys.clear();
        QCOMPARE(portal->selected.value(QStringLiteral("types")).toUInt(), 1u);
        QVERIFY(!portal->selected.contains(QStringLiteral("persist_mode")));
        const bool done = what == 0   ? keys->sendPaste(PasteKeys::CtrlV)
                          : what == 1 ? keys->sendPaste(PasteKeys::ShiftInsert)
                          : what == 2 ? keys->pressKey(KeyAfter::Tab)
                                      : keys->pressKey(KeyAfter::Enter);
        QVERIFY(done);
        QTRY_COMPARE(portal->keys, sent);
        QVERIFY(keys->pressKey(KeyAfter::None));
        QCOMPARE(portal->sessions, 1);
    }

    void typingTypesWhatEveryLayoutHasAndPastesTheRest_data() {
        QTest::addColumn<QString>("layouts");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Keys>("sent");
        QTest::newRow("Latin on US") << "us"
                                     << "Ab 1!\n"
                                     << afterReleases({{42, 1},
                                                       {30, 1},
                                                       {30, 0},
                                                       {42, 0},
                                                       {48, 1},
                                                       {48, 0},
                                                       {57, 1},
                                                       {57, 0},
                                                       {2, 1},
                                                       {2, 0},
                                                       {42, 1},
                                                       {2, 1},
                                                       {2, 0},
                                                       {42, 0},
                                                       {28, 1},
                                                       {28, 0}});
        QTest::newRow("Cyrillic on US") << "us"
                                        << "Иван" << afterReleases(CtrlV);
        // Either layout may be the current one: only what both type alike is typed.
        QTest::newRow("digits on US and Russian") << "us,ru"
                                                  << "12" << afterReleases({{2, 1}, {2, 0}, {3, 1}, {3, 0}});
        QTest::newRow("Latin on US and Russian") << "us,ru"
                                                 << "ab" << afterReleases(CtrlV);
        QTest::newRow("@ on German (AltGr)") << "de"
                                             << "a@b" << afterReleases(CtrlV);
    }

    void typingTypesWhatEveryLayoutHasAndPastesTheRest() {
        QFETCH(QString, layouts);
        QFETCH(QString, text);
        QFETCH(Keys, sent);
        keymap = keymapOf(layouts.toLatin1().constData());
        auto keys = granted();
        QStringList notices;
        keys->setNoticeHandler([&](const QString &notice) { notices.append(notice); });
        QVERIFY(keys->typeText(text, 0));
        QTRY_COMPARE(portal->keys, sent);
        // Pasted instead of typed: said once, not at every step.
        const bool pasted = sent == afterReleases(CtrlV);
        QCOMPARE(notices.size(), pasted ? 1 : 0);
        portal->keys.clear();
        QVERIFY(keys->typeText(text, 0));
        QTRY_COMPARE(portal->keys, sent);
        QCOMPARE(notices.size(), pasted ? 1 : 0);
    }

    void theGlobalKeyHeldDownHoldsTheKeys() {
        auto keys = granted();
        QVERIFY(!keys->keysHeld());
        down->shortcuts.insert(QStringLiteral("next-step"));
        QVERIFY(keys->keysHeld());
        down->shortcuts.clear();
        QVERIFY(!keys->keysHeld());
    }

    void aGrantIsKeptWherePortalKeepsThem() {
        portal->version = 2;
        portal->tokenToGive = QStringLiteral("grant-1");
        granted();
        QCOMPARE(portal->selected.value(QStringLiteral("persist_mode")).toUInt(), 2u);
        QVERIFY(!portal->selected.contains(QStringLiteral("restore_token")));
        // The next start of Trellon hands the grant back, so that the person is not asked again.
        portal->tokenToGive = QStringLiteral("grant-2");
        granted();
        QCOMPARE(portal->selected.value(QStringLiteral("restore_token")).toString(), QStringLiteral("grant-1"));
        QCOMPARE(QSettings(folder.filePath(QStringLiteral("portal.conf")), QSettings::IniFormat)
                     .value(QStringLiteral("remoteDesktop/restoreToken"))
                     .toString(),
                 QStringLiteral("grant-2"));
    }

    void aRefusalIsSaidAndAskedAgainWhenAutoPasteIsTurnedOn() {
        portal->startResponse = 1;
        auto keys = injector();
        keys->prepare();
        QTRY_VERIFY(!keys->unavailableReason().isEmpty());
        QVERIFY(keys->unavailableReason().contains(QStringLiteral("не разрешил")));
        QVERIFY(!keys->pressKey(KeyAfter::Tab));
        portal->startResponse = 0;
        keys->prepare();
        QTRY_VERIFY(keys->unavailableReason().isEmpty());
        QTRY_COMPARE(portal->keys, WakeUp);
        QVERIFY(portal->sessions >= 2);
    }

    void aDesktopWithoutTheRemoteDesktopIsSaid() {
        portal->version = 0;
        auto keys = injector();
        keys->prepare();
        QTRY_VERIFY(keys->unavailableReason().contains(QStringLiteral("не даёт программам вводить клавиши")));
        QVERIFY(!keys->sendPaste(PasteKeys::CtrlV));
        QCOMPARE(portal->sessions, 0);
    }
};

QTEST_GUILESS_MAIN(TstPortalKeyInjector)
#include "tst_portalkeyinjector.moc"
