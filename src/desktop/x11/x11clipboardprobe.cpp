// The clipboard's owner asked for its list of formats, the cheapest question every owner must answer. On a
// connection of our own: on Qt's, the answer would reach Trellon only through the event loop, after the
// wait for it.

#include "desktop/x11/x11.h"

namespace {

class X11ClipboardProbe : public ClipboardOwnerProbe {
public:
    ~X11ClipboardProbe() override {
        if (connection) {
            xcb_disconnect(connection);
        }
    }

    bool ownerAnswers(int ms, QClipboard::Mode mode) override {
        if (!connect()) {
            return true; // nobody to ask through: Qt's reading alone decides
        }
        const xcb_atom_t selection = mode == QClipboard::Selection ? xcb_atom_t(XCB_ATOM_PRIMARY) : clipboard;
        const Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr));
        if (!owner || owner->owner == XCB_NONE) {
            return true;
        }
        // A window per question: an answer to an earlier question that came too late names its own window
        // and is not taken for this one's.
        const xcb_window_t window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_convert_selection(connection, window, selection, targets, targets, XCB_CURRENT_TIME);
        xcb_flush(connection);
        const bool answered = waitForEvent(connection, ms, [window](const xcb_generic_event_t &event) {
            return (event.response_type & 0x7f) == XCB_SELECTION_NOTIFY &&
                   reinterpret_cast<const xcb_selection_notify_event_t &>(event).requestor == window;
        });
        xcb_destroy_window(connection, window);
        xcb_flush(connection);
        return answered;
    }

private:
    bool connect() {
        if (connection) {
            return !xcb_connection_has_error(connection);
        }
        int screenNumber = 0;
        connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(connection)) {
            return false;
        }
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
            xcb_screen_next(&screens);
        }
        root = screens.data->root;
        clipboard = internAtom(connection, "CLIPBOARD");
        targets = internAtom(connection, "TARGETS");
        return clipboard != XCB_NONE && targets != XCB_NONE;
    }

    xcb_connection_t *connection = nullptr;
    xcb_window_t root = XCB_NONE;
    xcb_atom_t clipboard = XCB_NONE;
    xcb_atom_t targets = XCB_NONE;
};

} // namespace

std::unique_ptr<ClipboardOwnerProbe> createX11ClipboardProbe() {
    return std::make_unique<X11ClipboardProbe>();
}
