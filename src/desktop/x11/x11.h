#pragma once

// The X11 parts of the desktop layer, on Qt's own xcb connection.

#include "desktop/clipboardprobe.h"
#include "desktop/globalhotkeys.h"
#include "desktop/portal/portalkeyinjector.h"
#include "desktop/qtwindowactivation.h"
#include "run/ports.h"

#include <QElapsedTimer>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <xcb/xcb.h>

std::unique_ptr<HotkeyBackend> createX11HotkeyBackend(xcb_connection_t *connection);
// asPager: Trellon's window is brought forward as a pager asks for it, not only as a program asks for its own
// (through XWayland, where the compositor refuses a program's own request while a Wayland window has the focus).
std::unique_ptr<WindowActivation> createX11WindowActivation(xcb_connection_t *connection, bool asPager = false);
// Asks on a connection of its own, to the display DISPLAY names (Qt's, unless it was given -display).
std::unique_ptr<ClipboardOwnerProbe> createX11ClipboardProbe();
// Sends keys through XTEST, and asks about the windows, on connections of its own to the display DISPLAY names.
std::unique_ptr<KeyInjector> createX11KeyInjector();
// Through XWayland: when the compositor has taken notice of Trellon's copy.
std::unique_ptr<ClipboardArrival> createX11ClipboardArrival(xcb_connection_t *connection);

// A reply of the X server, freed as xcb wants.
template <class T> struct FreeReply {
    void operator()(T *reply) const { std::free(reply); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply<T>>;

// A client message of 32-bit values, the form the window manager's protocols use.
inline xcb_client_message_event_t clientMessage(xcb_window_t window, xcb_atom_t type, std::uint32_t first,
                                                std::uint32_t second, std::uint32_t third = 0) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    message.data.data32[0] = first;
    message.data.data32[1] = second;
    message.data.data32[2] = third;
    return message;
}

inline xcb_atom_t internAtom(xcb_connection_t *connection, const char *name) {
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_NONE;
}

// Reads the events of a connection of our own for up to `ms` until one is `wanted`; the others are dropped.
template <class Wanted> bool waitForEvent(xcb_connection_t *connection, int ms, Wanted wanted) {
    QElapsedTimer elapsed;
    elapsed.start();
    for (;;) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            const bool found = wanted(*event);
            std::free(event);
            if (found) {
                return true;
            }
        }
        const qint64 left = ms - elapsed.elapsed();
        if (left <= 0 || xcb_connection_has_error(connection)) {
            return false;
        }
        pollfd descriptor{xcb_get_file_descriptor(connection), POLLIN, 0};
        poll(&descriptor, 1, static_cast<int>(left));
    }
}
