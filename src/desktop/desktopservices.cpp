/*
 * Assembles what platforms share: the guard of the application's clipboard, which makes its own
 * timer because none is passed, and a fallback set that takes no global keys and sends none.
 */
#include "desktopservices.h"

#include <QGuiApplication>

std::unique_ptr<ClipboardGuard> createClipboardGuard(std::unique_ptr<ClipboardOwnerProbe> probe) {
    return std::make_unique<ClipboardGuard>(QGuiApplication::clipboard(), nullptr, std::move(probe));
}

DesktopServices createPassiveDesktopServices() {
    return {createUnsupportedHotkeyBackend(), std::make_unique<PassiveWindowActivation>(), createClipboardGuard(),
            std::make_unique<UnavailableKeyInjector>(QStringLiteral(
                "Здесь Trellon не может вводить клавиши в другие программы: текст вставляется вручную."))};
}
