#pragma once

// The X11 parts of the desktop layer, on Qt's own xcb connection.

#include "desktop/clipboardprobe.h"
#include "desktop/globalhotkeys.h"
#include "desktop/keyinjector.h"
#include "desktop/portal/portalkeyinjector.h"
#include "desktop/qtwindowactivation.h"

#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

std::unique_ptr<HotkeyBackend> createX11HotkeyBackend(xcb_connection_t *connection);
// asPager: Trellon's window is brought forward as a pager asks for it, not only as a program asks for its own
// (through XWayland, where the compositor refuses a program's own request while a Wayland window has the focus).
std::unique_ptr<WindowActivation> createX11WindowActivation(xcb_connection_t *connection, bool asPager = false);
// Asks on a connection of its own, to the display DISPLAY names (Qt's, unless it was given -display).
std::unique_ptr<ClipboardOwnerProbe> createX11ClipboardProbe();
// Sends keys through XTEST, on a connection of its own to the display DISPLAY names.
std::unique_ptr<KeyInjector> createX11KeyInjector();
// Through XWayland: when the compositor has taken notice of Trellon's copy.
std::unique_ptr<ClipboardArrival> createX11ClipboardArrival(xcb_connection_t *connection);

// A reply of the X server, freed as xcb wants.
template <class T> struct FreeReply {
    void operator()(T *reply) const { std::free(reply); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply<T>>;
