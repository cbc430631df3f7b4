/*
 * Declares the factories that hand out the Windows implementations of the desktop interfaces, each
 * as a unique_ptr the caller owns.
 */
#pragma once

// The Windows parts of the desktop layer.

#include "desktop/clipboardprobe.h"
#include "desktop/globalhotkeys.h"
#include "desktop/keyinjector.h"
#include "desktop/qtwindowactivation.h"

#include <memory>

std::unique_ptr<HotkeyBackend> createWindowsHotkeyBackend();
std::unique_ptr<WindowActivation> createWindowsWindowActivation();
std::unique_ptr<ClipboardOwnerProbe> createWindowsClipboardProbe();
std::unique_ptr<KeyInjector> createWindowsKeyInjector();
