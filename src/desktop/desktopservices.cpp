#include "desktopservices.h"

#include <QGuiApplication>

std::unique_ptr<ClipboardGuard> createClipboardGuard() {
    return std::make_unique<ClipboardGuard>(QGuiApplication::clipboard());
}

DesktopServices createPassiveDesktopServices() {
    return {createUnsupportedHotkeyBackend(), std::make_unique<PassiveWindowActivation>(), createClipboardGuard()};
}
