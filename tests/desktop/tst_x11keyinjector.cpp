// The keys for another program under X11, on an X server of the test's own, with connections of the test's own
// playing the window manager and the other program: the window with the focus is none while the manager holds
// the focus on a window of its own, and typed characters that need a spare key wait until the program has read
// the change of the mapping.

#include "desktop/x11/x11.h"

#include <QGuiApplication>
#include <QTest>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A client of the test's X server.
struct Client {
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;

    ~Client() { xcb_disconnect(connection); }

    void sync() { std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); }

    // A mapped window that can take the focus, with the events given.
    xcb_window_t window(std::uint32_t events = 0) {
        const xcb_window_t id = xcb_generate_id(connection);
        const std::uint32_t values[] = {1, events}; // override-redirect: mapped at once, manager or not
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, id, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(connection, id);
        sync();
        return id;
    }

    void focus(xcb_window_t window) {
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        sync();
    }

    void setProperty(xcb_window_t on, const char *name, xcb_atom_t type, const std::vector<std::uint32_t> &values) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, on, internAtom(connection, name), type, 32,
                            static_cast<std::uint32_t>(values.size()), values.data());
        sync();
    }
};

// The other program: a window with the focus that takes keys, and answers pings if it follows _NET_WM_PING. It
// reads its events on a thread of its own and notes their kinds, in order: "mapping", "ping", "key".
class Program {
public:
    explicit Program(bool answersPings) : window(client.window(XCB_EVENT_MASK_KEY_PRESS)) {
        if (answersPings) {
            client.setProperty(window, "WM_PROTOCOLS", XCB_ATOM_ATOM, {internAtom(client.connection, "_NET_WM_PING")});
        }
        client.focus(window);
        reader = std::thread([this] { read(); });
    }

    ~Program() {
        done = true;
        reader.join();
    }

    QStringList events() {
        const std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }

private:
    void read() {
        const xcb_atom_t ping = internAtom(client.connection, "_NET_WM_PING");
        while (!done) {
            waitForEvent(client.connection, 50, [&](const xcb_generic_event_t &event) {
                const int type = event.response_type & 0x7f;
                if (type == XCB_CLIENT_MESSAGE &&
                    reinterpret_cast<const xcb_client_message_event_t &>(event).data.data32[0] == ping) {
                    // Answered as the protocol says: the same message, to the root window.
                    xcb_client_message_event_t pong = reinterpret_cast<const xcb_client_message_event_t &>(event);
                    pong.window = client.root;
                    xcb_send_event(client.connection, 0, client.root,
                                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                                   reinterpret_cast<const char *>(&pong));
                    xcb_flush(client.connection);
                    note(QStringLiteral("ping"));
                } else if (type == XCB_MAPPING_NOTIFY) {
                    note(QStringLiteral("mapping"));
                } else if (type == XCB_KEY_PRESS) {
                    note(QStringLiteral("key"));
                }
                return false;
            });
        }
    }

    void note(const QString &kind) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (seen.isEmpty() || seen.last() != kind) {
            seen.append(kind);
        }
    }

    Client client;
    const xcb_window_t window;
    std::atomic<bool> done{false};
    std::mutex mutex;
    QStringList seen;
    std::thread reader;
};

} // namespace

class TstX11KeyInjector : public QObject {
    Q_OBJECT

private slots:
    // openbox gives the focus to its check window for a moment while it hands the focus from Trellon's message
    // back to the other program: a paste that waits for that program's window must not take it for another.
    void windowWithTheFocus_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("managerRuns");
        QTest::addColumn<bool>("none");
        QTest::newRow("another program's window") << "program" << true << false;
        QTest::newRow("the window manager's own") << "manager" << true << true;
        QTest::newRow("the manager's check window") << "check" << true << true;
        QTest::newRow("a window of a manager that has ended") << "manager" << false << false;
    }

    void windowWithTheFocus() {
        QFETCH(QString, focus);
        QFETCH(bool, managerRuns);
        Client manager;
        Client program;
        const xcb_window_t check = manager.window();
        manager.setProperty(manager.root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, {check});
        if (managerRuns) {
            manager.setProperty(check, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, {check});
        }
        const xcb_window_t parked = manager.window();
        const xcb_window_t field = program.window();
        const xcb_window_t focused = focus == QLatin1String("program") ? field
                                     : focus == QLatin1String("check") ? check
                                                                       : parked;
        program.focus(focused);
        const std::unique_ptr<KeyInjector> keys = createX11KeyInjector();
        QVERIFY(keys->unavailableReason().isEmpty());
        QFETCH(bool, none);
        QCOMPARE(keys->focusedWindow(), none ? quintptr(0) : quintptr(focused));
        xcb_delete_property(manager.connection, manager.root,
                            internAtom(manager.connection, "_NET_SUPPORTING_WM_CHECK"));
        manager.sync();
    }

    // A character the layout lacks goes on a spare key: the key is pressed once the program has answered a
    // ping sent after the change of the mapping, so it has read the change first. A program that answers no
    // pings still gets the character.
    void typingWaitsForTheMapping_data() {
        QTest::addColumn<bool>("answersPings");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("a program that answers pings")
            << true << QStringList{QStringLiteral("mapping"), QStringLiteral("ping"), QStringLiteral("key")};
        QTest::newRow("one that answers none")
            << false << QStringList{QStringLiteral("mapping"), QStringLiteral("key")};
    }

    void typingWaitsForTheMapping() {
        QFETCH(bool, answersPings);
        // The server's first key from XTEST hands the core keyboard over to XTEST's device, which changes the
        // mapping in a way of its own: that is over before the program starts.
        QVERIFY(createX11KeyInjector()->pressKey(KeyAfter::Tab));
        Program program(answersPings);
        {
            const std::unique_ptr<KeyInjector> keys = createX11KeyInjector();
            QVERIFY(keys->typeText(QStringLiteral("ж"), 0));
            QTRY_VERIFY(program.events().contains(QStringLiteral("key")));
        }
        // The spare key got its empty mapping back as the keys were let go of: another change of the mapping.
        QTRY_VERIFY(program.events().last() != QLatin1String("key"));
        QTEST(program.events().mid(0, answersPings ? 3 : 2), "events");
    }
};

QTEST_MAIN(TstX11KeyInjector)
#include "tst_x11keyinjector.moc"
