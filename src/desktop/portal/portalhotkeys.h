#pragma once

#include "desktop/globalhotkeys.h"

#include <QSet>
#include <QString>
#include <memory>

// The keys the desktop bound for Trellon that are down now: the portal says when each is pressed and when
// it is let go. Auto-paste sends nothing while one is down.
struct PortalKeysDown {
    QSet<QString> shortcuts;
};

// Global keys through the desktop portal (org.freedesktop.portal.GlobalShortcuts), for desktops where
// programs cannot see each other's keys (Wayland). Where the portal does not offer them, the backend says
// so and takes nothing. down, where given, follows the keys' presses and releases.
std::unique_ptr<HotkeyBackend> createPortalHotkeyBackend(std::shared_ptr<PortalKeysDown> down = {});
