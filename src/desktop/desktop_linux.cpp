// Linux: X11 where Qt runs on an X server of its own session. In a Wayland session the desktop portal binds
// the keys and sends them, whether Qt runs on Wayland or through XWayland, and each desktop keeps the window
// above its own way: KWin through a script, GNOME (which offers Wayland programs nothing for it) through
// XWayland, where it honours the X11 hint.

#include "desktop/desktopservices.h"
#include "desktop/portal/portalhotkeys.h"
#include "desktop/portal/portalkeyinjector.h"
#include "desktop/wayland/wayland.h"
#include "desktop/x11/x11.h"

#include <QDir>
#include <QGuiApplication>
#include <QStandardPaths>

namespace {

bool waylandSession() {
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
}

bool desktopIs(const char *name) {
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP")
        .split(QLatin1Char(':'))
        .contains(QLatin1String(name), Qt::CaseInsensitive);
}

// A compositor takes a copy only from the program with the focus; where it offers data-control (KWin), the
// copies a hands-free run makes reach the clipboard through that. Through XWayland, X11 tells the guard who
// holds the clipboard; on Wayland the mirror does.
std::unique_ptr<ClipboardGuard> mirrored(std::unique_ptr<ClipboardOwnerProbe> x11Probe) {
    std::unique_ptr<ClipboardMirror> mirror = createClipboardMirror(QGuiApplication::clipboard());
    if (x11Probe || !mirror) {
        std::unique_ptr<ClipboardGuard> clipboard = createClipboardGuard(std::move(x11Probe));
        if (mirror) {
            mirror.release()->setParent(clipboard.get());
        }
        return clipboard;
    }
    return createClipboardGuard(std::move(mirror));
}

} // namespace

bool fontListReadableOnThread() {
    return true;
}

void preparePlatform() {
    // QT_QPA_PLATFORM, when the person sets it, decides.
    if (waylandSession() && desktopIs("GNOME") && !qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
}

DesktopServices createDesktopServices() {
    xcb_connection_t *connection = nullptr;
    if (const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        connection = x11->connection();
    }
    if (!waylandSession()) {
        if (connection) {
            return {createX11HotkeyBackend(connection), createX11WindowActivation(connection),
                    createClipboardGuard(createX11ClipboardProbe()), createX11KeyInjector()};
        }
        return createPassiveDesktopServices();
    }
    auto keysDown = std::make_shared<PortalKeysDown>();
    PortalKeyOptions options;
    options.keysDown = keysDown;
    options.keymap = compositorKeymap;
    options.tokenFile = QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
                            .filePath(QStringLiteral("desktop-portal.conf"));
    options.limits = QStringLiteral("Под Wayland программа не знает, в каком окне фокус: текст уходит в окно, где "
                                    "фокус сейчас. Набором печатаются только символы, одинаковые во всех раскладках; "
                                    "остальной текст вставляется через буфер обмена.");
    if (desktopIs("GNOME")) {
        // mutter lets go of no key that another keyboard holds: the modifiers of the key that ran the command
        // would still be down when the paste keys arrive.
        options.limits += QStringLiteral(" GNOME спрашивает разрешение на ввод клавиш один раз за сеанс и не даёт "
                                         "программам глобальных клавиш: назначьте в его настройках команду "
                                         "«trellon --next» клавише без Ctrl, Alt и Shift, например F9.");
    }
    if (connection) {
        options.arrival = createX11ClipboardArrival(connection);
    }
    auto keys = createPortalKeyInjector(std::move(options));
    if (connection) {
        // Through XWayland: X11 raises Trellon and holds its clipboard, which the compositor passes on.
        return {createPortalHotkeyBackend(keysDown), createX11WindowActivation(connection, true),
                mirrored(createX11ClipboardProbe()), std::move(keys)};
    }
    std::unique_ptr<WindowActivation> activation = createKWinWindowActivation();
    if (!activation) {
        activation = std::make_unique<PassiveWindowActivation>();
    }
    return {createPortalHotkeyBackend(keysDown), std::move(activation), mirrored(nullptr), std::move(keys)};
}
