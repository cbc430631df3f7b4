// Windows: RegisterHotKey for the global keys, the foreground window for the focus, SendInput for keys.

#include "desktop/desktopservices.h"
#include "desktop/windows/windows.h"

DesktopServices createDesktopServices() {
    return {createWindowsHotkeyBackend(), createWindowsWindowActivation(),
            createClipboardGuard(createWindowsClipboardProbe()), createWindowsKeyInjector()};
}

bool fontListReadableOnThread() {
    return false;
}

void preparePlatform() {}
