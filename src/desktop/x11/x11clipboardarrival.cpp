// When a copy of Trellon's has reached a Wayland compositor through XWayland. The compositor keeps the
// clipboard for its Wayland programs and learns of an X11 program's copy by asking that program which
// formats it holds: a paste keystroke sent before that question was answered would paste the clipboard of
// before. So the keystroke waits for the question, or for as long as the compositor normally takes.

#include "desktop/x11/x11.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>
#include <cstring>
#include <vector>

namespace {

// Long enough for a compositor under load; a copy that no one asks about is pasted after it all the same.
constexpr int ArrivalWaitMs = 1000;

class X11ClipboardArrival : public QObject, public ClipboardArrival, public QAbstractNativeEventFilter {
public:
    explicit X11ClipboardArrival(xcb_connection_t *connection) {
        static const char name[] = "CLIPBOARD";
        const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
        clipboardAtom = reply ? reply->atom : XCB_NONE;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, this, &X11ClipboardArrival::arrived);
        connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
                [this] { waiting = QGuiApplication::clipboard()->ownsClipboard(); });
        QAbstractEventDispatcher::instance()->installNativeEventFilter(this);
    }

    ~X11ClipboardArrival() override {
        if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance()) {
            dispatcher->removeNativeEventFilter(this);
        }
    }

    void whenArrived(std::function<void()> then) override {
        if (!waiting) {
            then();
            return;
        }
        pending.push_back(std::move(then));
        if (!timer.isActive()) {
            timer.start(ArrivalWaitMs);
        }
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override {
        if (eventType != "xcb_generic_event_t") {
            return false;
        }
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST &&
            reinterpret_cast<const xcb_selection_request_event_t *>(event)->selection == clipboardAtom && waiting) {
            // Qt answers the question right after this filter: the keystroke goes out after that answer.
        }
        return false;
    }

private:
    void arrived() {
        timer.stop();
        waiting = false;
        std::vector<std::function<void()>> callbacks;
        callbacks.swap(pending);
        for (const auto &then : callbacks) {
            then();
        }
    }

    xcb_atom_t clipboardAtom = XCB_NONE;
    bool waiting = false;
    QTimer timer;
    std::vector<std::function<void()>> pending;
};

} // namespace

std::unique_ptr<ClipboardArrival> createX11ClipboardArrival(xcb_connection_t *connection) {
    return std::make_unique<X11ClipboardArrival>(connection);
}
