#pragma once

#include "desktop/portal/portalhotkeys.h"
#include "run/ports.h"

#include <QString>
#include <functional>
#include <memory>
#include <string>

// Keys for another program through the desktop portal's remote desktop (org.freedesktop.portal.
// RemoteDesktop), for Wayland, where no program may send keys to another by itself. The desktop grants a
// keyboard on request, and may ask the person first (GNOME does); where the portal keeps the grant
// (version 2 on), its token is kept in tokenFile so that the person is asked once.
//
// Tells when a copy Trellon made has reached the compositor, where that takes a moment (through XWayland):
// a paste keystroke sent before would paste the clipboard of before.
class ClipboardArrival {
public:
    virtual ~ClipboardArrival() = default;
    // Calls then once the last copy has arrived (at once when it has).
    virtual void whenArrived(std::function<void()> then) = 0;
};

struct PortalKeyOptions {
    // The global keys that are down now.
    std::shared_ptr<const PortalKeysDown> keysDown;
    // The compositor's keymap in XKB's text form.
    std::function<std::string()> keymap;
    // Where the desktop's grant is kept.
    QString tokenFile;
    // What auto-paste cannot do on this desktop, for the settings.
    QString limits;
    // Null where a copy reaches the compositor before any key sent after it.
    std::unique_ptr<ClipboardArrival> arrival;
};

std::unique_ptr<KeyInjector> createPortalKeyInjector(PortalKeyOptions options);
