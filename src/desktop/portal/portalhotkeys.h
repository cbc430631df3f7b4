#pragma once

#include "desktop/globalhotkeys.h"

#include <memory>

// Global keys through the desktop portal (org.freedesktop.portal.GlobalShortcuts), for desktops where
// programs cannot see each other's keys (Wayland). Where the portal does not offer them, the backend says
// so and takes nothing.
std::unique_ptr<HotkeyBackend> createPortalHotkeyBackend();
