// Linux: X11 where Qt runs on an X server; on Wayland the desktop portal binds keys for programs, and no
// program learns or sets another's focus.

#include "desktop/desktopservices.h"
#include "desktop/portal/portalhotkeys.h"
#include "desktop/x11/x11.h"

#include <QGuiApplication>

DesktopServices createDesktopServices() {
    if (const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        if (xcb_connection_t *connection = x11->connection()) {
            return {createX11HotkeyBackend(connection), createX11WindowActivation(connection),
                    createClipboardGuard(createX11ClipboardProbe()), createX11KeyInjector()};
        }
    }
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        return {createPortalHotkeyBackend(), std::make_unique<PassiveWindowActivation>(), createClipboardGuard(),
                std::make_unique<UnavailableKeyInjector>(QStringLiteral(
                    "Под Wayland Trellon не может вводить клавиши в другие программы: текст вставляется вручную."))};
    }
    return createPassiveDesktopServices();
}
