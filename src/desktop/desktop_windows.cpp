// Windows: RegisterHotKey for the global keys, the foreground window for the focus.

#include "desktop/desktopservices.h"
#include "desktop/windows/windows.h"

DesktopServices createDesktopServices() {
    return {createWindowsHotkeyBackend(), createWindowsWindowActivation(),
            createClipboardGuard(createWindowsClipboardProbe())};
}
