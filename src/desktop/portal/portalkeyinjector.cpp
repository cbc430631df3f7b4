// Keys through the portal's remote desktop keyboard, sent by position (evdev key codes): KWin 5.27 and
// mutter 43 map a key symbol onto the current layout only, and drop or change what that layout lacks,
// while a key's position gives the same key under every layout. So a paste is the paste keystroke with the
// text on the clipboard, and typing types only what every layout of the keymap types alike; any other text
// is pasted instead, and the person is told once.

#include "portalkeyinjector.h"

#include "desktop/wayland/wayland.h"
#include "portalrequest.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QGuiApplication>
#include <QSettings>
#include <deque>

namespace {

const QString RemoteDesktopInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
// SelectDevices' device types and persist modes.
constexpr uint Keyboard = 1;
constexpr uint PersistUntilRevoked = 2;
const QString TokenKey = QStringLiteral("remoteDesktop/restoreToken");

// evdev key codes.
enum Key : int {
    Tab = 15,
    Enter = 28,
    LeftCtrl = 29,
    LeftShift = 42,
    V = 47,
    RightShift = 54,
    LeftAlt = 56,
    RightCtrl = 97,
    RightAlt = 100,
    Insert = 110,
    LeftMeta = 125,
    RightMeta = 126,
};

class PortalKeyInjector : public QObject, public KeyInjector {
    Q_OBJECT

public:
    explicit PortalKeyInjector(PortalKeyOptions options)
        : requests(QDBusConnection::sessionBus()), options(std::move(options)) {}

    ~PortalKeyInjector() override { requests.closeSession(session); }

    QString unavailableReason() const override {
        switch (state) {
        case State::Missing:
            return QStringLiteral("Рабочий стол не даёт программам вводить клавиши (нет службы удалённого "
                                  "управления портала): текст вставляется вручную.");
        case State::Refused:
            return QStringLiteral("Рабочий стол не разрешил Trellon вводить клавиши: текст вставляется вручную. "
                                  "Чтобы спросить снова, включите автовставку ещё раз.");
        default:
            return {};
        }
    }

    QString limits() const override { return options.limits; }

    void prepare() override {
        if (state == State::Idle || state == State::Refused) {
            start();
        }
    }

    // Which other window has the focus Wayland does not say; only whether one of Trellon's has it.
    quintptr focusedWindow() override { return QGuiApplication::focusWindow() ? 0 : OtherWindow; }

    bool keysHeld() override { return options.keysDown && !options.keysDown->shortcuts.isEmpty(); }

    bool sendPaste(PasteKeys keys) override {
        if (!ready()) {
            return false;
        }
        holdForClipboard();
        releaseModifiers();
        const bool ctrlV = keys == PasteKeys::CtrlV;
        chord(ctrlV ? LeftCtrl : LeftShift, ctrlV ? V : Insert);
        return true;
    }

    bool typeText(const QString &text, int) override {
        if (!ready()) {
            return false;
        }
        // The keymap changes only when the person changes the layouts: it is read again only then.
        const std::string keymap = options.keymap ? options.keymap() : std::string();
        if (keymap != positionsOf) {
            positions = KeyPositions::fromKeymap(keymap);
            positionsOf = keymap;
        }
        std::vector<KeyPosition> strokes;
        bool all = true;
        for (const char32_t ch : text.toUcs4()) {
            if (ch == U'\n' || ch == U'\t') {
                strokes.push_back({ch == U'\n' ? Enter : Tab, false});
            } else if (ch >= 0x20 && (ch < 0x7f || ch >= 0xa0)) {
                const std::optional<KeyPosition> at = positions.find(ch);
                all = all && at.has_value();
                if (at) {
                    strokes.push_back(*at);
                }
            }
        }
        if (!all) {
            // The copy step's text is on the clipboard already.
            holdForClipboard();
            releaseModifiers();
            chord(LeftCtrl, V);
            if (!told && notice) {
                notice(QStringLiteral("Текст вставлен, а не напечатан: под Wayland печатаются только символы, "
                                      "одинаковые во всех раскладках."));
            }
            told = true;
            return true;
        }
        releaseModifiers();
        for (const KeyPosition &stroke : strokes) {
            if (stroke.shift) {
                chord(LeftShift, stroke.code);
            } else {
                tap(stroke.code);
            }
        }
        return true;
    }

    bool pressKey(KeyAfter key) override {
        if (key == KeyAfter::None) {
            return true;
        }
        if (!ready()) {
            return false;
        }
        releaseModifiers();
        tap(key == KeyAfter::Tab ? Tab : Enter);
        return true;
    }

private slots:
    void sessionClosed() {
        session.clear();
        state = State::Idle;
    }

private:
    enum class State { Idle, Starting, Ready, Refused, Missing };
    static constexpr quintptr OtherWindow = 1;

    bool ready() {
        if (state != State::Ready) {
            prepare();
        }
        return state == State::Ready;
    }

    void start() {
        state = State::Starting;
        requests.askVersion(RemoteDesktopInterface, [this](uint version) {
            if (version == 0) {
                state = State::Missing;
                return;
            }
            requests.call(RemoteDesktopInterface, QStringLiteral("CreateSession"), {},
                          {{QStringLiteral("session_handle_token"), requests.newToken()}},
                          [this, version](uint response, const QVariantMap &results) {
                              if (response != portal::Done) {
                                  state = State::Refused;
                                  return;
                              }
                              session = results.value(QStringLiteral("session_handle")).toString();
                              watchSession();
                              selectDevices(version);
                          });
        });
    }

    void selectDevices(uint version) {
        QVariantMap devices{{QStringLiteral("types"), Keyboard}};
        if (version >= 2) {
            devices.insert(QStringLiteral("persist_mode"), PersistUntilRevoked);
            const QString token = QSettings(options.tokenFile, QSettings::IniFormat).value(TokenKey).toString();
            if (!token.isEmpty()) {
                devices.insert(QStringLiteral("restore_token"), token);
            }
        }
        requests.call(
            RemoteDesktopInterface, QStringLiteral("SelectDevices"), {QVariant::fromValue(QDBusObjectPath(session))},
            devices, [this](uint response, const QVariantMap &) {
                if (response != portal::Done) {
                    refuse();
                    return;
                }
                requests.call(RemoteDesktopInterface, QStringLiteral("Start"),
                              {QVariant::fromValue(QDBusObjectPath(session)), QString()}, {},
                              [this](uint response, const QVariantMap &results) { started(response, results); });
            });
    }

    void started(uint response, const QVariantMap &results) {
        if (response != portal::Done || !(results.value(QStringLiteral("devices")).toUInt() & Keyboard)) {
            refuse();
            return;
        }
        if (const QString token = results.value(QStringLiteral("restore_token")).toString(); !token.isEmpty()) {
            QSettings(options.tokenFile, QSettings::IniFormat).setValue(TokenKey, token);
        }
        state = State::Ready;
        // mutter 43 drops every key of a session until its keyboard has had a first key pressed (a key let
        // go before counts for nothing): a Shift alone, which no program acts on, is that key, now rather
        // than the paste's Ctrl.
        tap(RightShift);
    }

    void refuse() {
        requests.closeSession(session);
        session.clear();
        state = State::Refused;
    }

    // The desktop may end the session (the person revokes it): the next paste asks for a new one.
    void watchSession() {
        requests.bus().connect(QString::fromLatin1(portal::Service), session,
                               QString::fromLatin1(portal::SessionInterface), QStringLiteral("Closed"), this,
                               SLOT(sessionClosed()));
    }

    // The portal handles each call on a thread of its own: a key is sent once the one before it has been
    // handed on, or two keys sent together could change places.
    void key(int code, bool down) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(QString::fromLatin1(portal::Service), QString::fromLatin1(portal::Path),
                                           RemoteDesktopInterface, QStringLiteral("NotifyKeyboardKeycode"));
        message << QVariant::fromValue(QDBusObjectPath(session)) << QVariantMap() << code << uint(down ? 1 : 0);
        queue.push_back(message);
        if (queue.size() == 1 && !holding) {
            sendFirst();
        }
    }

    // The keys queued from now on wait until the last copy has reached the compositor.
    void holdForClipboard() {
        if (!options.arrival || holding) {
            return;
        }
        holding = true;
        options.arrival->whenArrived([this] {
            holding = false;
            if (!queue.empty()) {
                sendFirst();
            }
        });
    }

    void sendFirst() {
        auto *watcher = new QDBusPendingCallWatcher(requests.bus().asyncCall(queue.front()), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *reply) {
            reply->deleteLater();
            queue.pop_front();
            if (!queue.empty()) {
                sendFirst();
            }
        });
    }

    void tap(int code) {
        key(code, true);
        key(code, false);
    }

    void chord(int modifier, int code) {
        key(modifier, true);
        tap(code);
        key(modifier, false);
    }

    // Under Wayland no program learns which keys are down, and a desktop's own key that runs `trellon
    // --next` is still held when the keys go out: the modifiers would turn Ctrl+V into Ctrl+Alt+V. Their
    // releases go first, as if the person had let go of them; a release of a key that is up changes nothing.
    void releaseModifiers() {
        for (const int modifier :
             {LeftCtrl, RightCtrl, LeftAlt, RightAlt, LeftShift, RightShift, LeftMeta, RightMeta}) {
            key(modifier, false);
        }
    }

    portal::Requests requests;
    PortalKeyOptions options;
    State state = State::Idle;
    QString session;
    bool told = false;
    KeyPositions positions;
    std::string positionsOf;
    std::deque<QDBusMessage> queue;
    bool holding = false;
};

} // namespace

std::unique_ptr<KeyInjector> createPortalKeyInjector(PortalKeyOptions options) {
    return std::make_unique<PortalKeyInjector>(std::move(options));
}

#include "portalkeyinjector.moc"
