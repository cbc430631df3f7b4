// Platforms where Trellon knows no way to global keys or to another program's focus: nothing is taken,
// and the settings say so.

#include "desktop/desktopservices.h"

DesktopServices createDesktopServices() {
    return createPassiveDesktopServices();
}

bool fontListReadableOnThread() {
    return false;
}

void preparePlatform() {}
