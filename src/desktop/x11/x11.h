#pragma once

// The X11 parts of the desktop layer, on Qt's own xcb connection.

#include "desktop/clipboardprobe.h"
#include "desktop/globalhotkeys.h"
#include "desktop/keyinjector.h"
#include "desktop/qtwindowactivation.h"

#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

std::unique_ptr<HotkeyBackend> createX11HotkeyBackend(xcb_connection_t *connection);
std::unique_ptr<WindowActivation> createX11WindowActivation(xcb_connection_t *connection);
// Asks on a connection of its own, to the display DISPLAY names (Qt's, unless it was given -display).
std::unique_ptr<ClipboardOwnerProbe> createX11ClipboardProbe();
// Sends keys through XTEST, on a connection of its own to the display DISPLAY names.
std::unique_ptr<KeyInjector> createX11KeyInjector();

// A reply of the X server, freed as xcb wants.
template <class T> struct FreeReply {
    void operator()(T *reply) const { std::free(reply); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply<T>>;
