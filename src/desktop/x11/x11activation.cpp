// The focus under X11: with a window manager through its active window (_NET_ACTIVE_WINDOW), which also
// raises the other program's frame again; without one, the X server's input focus directly.

#include "desktop/x11/x11.h"

#include <QGuiApplication>
#include <QWindow>

namespace {

// _NET_ACTIVE_WINDOW's source indication for a request the person made themselves.
constexpr std::uint32_t PagerSource = 2;

class X11WindowActivation : public QtWindowActivation {
public:
    X11WindowActivation(xcb_connection_t *connection, bool asPager) : connection(connection), asPager(asPager) {
        const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        if (screens.rem) {
            root = screens.data->root;
        }
        activeWindowAtom = internAtom(connection, "_NET_ACTIVE_WINDOW");
    }

    void rememberFocus() override {
        focusToReturn = XCB_NONE;
        // Under a window manager the active window is what the person works in; asking the manager to
        // activate it again raises its frame too. Without one, the focus belongs to a plain window.
        usedWindowManager = false;
        if (activeWindowAtom != XCB_NONE && root != XCB_NONE) {
            const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, root, activeWindowAtom, XCB_ATOM_WINDOW, 0, 1), nullptr));
            if (reply && reply->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(reply.get()) >= 4) {
                focusToReturn = *static_cast<xcb_window_t *>(xcb_get_property_value(reply.get()));
                usedWindowManager = true;
            }
        }
        // The manager names the active window only once it has seen the focus arrive: just after Trellon gave
        // the focus back and typed into the other program, it may still name Trellon's own window. The keys
        // went where the X server has the focus, and that is the window to go back to.
        if (usedWindowManager && isOurs(focusToReturn)) {
            usedWindowManager = false;
            focusToReturn = XCB_NONE;
        }
        if (!usedWindowManager) {
            const Reply<xcb_get_input_focus_reply_t> reply(
                xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
            // None and PointerRoot (0 and 1) name no window to go back to.
            if (reply && reply->focus > XCB_INPUT_FOCUS_POINTER_ROOT) {
                focusToReturn = reply->focus;
            }
        }
        if (isOurs(focusToReturn)) {
            focusToReturn = XCB_NONE;
        }
    }

    void returnFocus() override {
        if (focusToReturn == XCB_NONE) {
            return;
        }
        if (usedWindowManager) {
            askToActivate(focusToReturn);
        } else {
            // The window may have gone meanwhile; the error that brings is harmless and checked away.
            const xcb_void_cookie_t cookie =
                xcb_set_input_focus_checked(connection, XCB_INPUT_FOCUS_POINTER_ROOT, focusToReturn, XCB_CURRENT_TIME);
            std::free(xcb_request_check(connection, cookie));
        }
        xcb_flush(connection);
        focusToReturn = XCB_NONE;
    }

    void bringForward() override {
        QtWindowActivation::bringForward();
        // A compositor that keeps Wayland programs' windows beside the X11 ones (GNOME's) refuses the focus to
        // an X11 program's own request while a Wayland window has it, but not to a pager's.
        if (asPager && window && activeWindowAtom != XCB_NONE) {
            askToActivate(static_cast<xcb_window_t>(window->winId()));
            xcb_flush(connection);
        }
    }

private:
    // Asks the window manager to activate a window, as a pager does for the person.
    void askToActivate(xcb_window_t target) {
        const xcb_client_message_event_t message =
            clientMessage(target, activeWindowAtom, PagerSource, XCB_CURRENT_TIME);
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&message));
    }

    static bool isOurs(xcb_window_t window) {
        if (window == XCB_NONE) {
            return false;
        }
        for (const QWindow *own : QGuiApplication::allWindows()) {
            if (own->handle() && own->winId() == window) {
                return true;
            }
        }
        return false;
    }

    xcb_connection_t *connection;
    bool asPager;
    xcb_window_t root = XCB_NONE;
    xcb_atom_t activeWindowAtom = XCB_NONE;
    xcb_window_t focusToReturn = XCB_NONE;
    bool usedWindowManager = false;
};

} // namespace

std::unique_ptr<WindowActivation> createX11WindowActivation(xcb_connection_t *connection, bool asPager) {
    return std::make_unique<X11WindowActivation>(connection, asPager);
}
