#pragma once

// The Windows parts of the desktop layer.

#include "desktop/clipboardprobe.h"
#include "desktop/globalhotkeys.h"
#include "desktop/qtwindowactivation.h"
#include "run/ports.h"

#include <memory>

std::unique_ptr<HotkeyBackend> createWindowsHotkeyBackend();
std::unique_ptr<WindowActivation> createWindowsWindowActivation();
std::unique_ptr<ClipboardOwnerProbe> createWindowsClipboardProbe();
std::unique_ptr<KeyInjector> createWindowsKeyInjector();

// The window that receives what is typed now: the control with the keyboard focus in the foreground
// window (a field of a form), or the foreground window itself where it names none of its own; 0 when there
// is none or it is one of Trellon's windows.
quintptr keyboardFocus();
