#pragma once

// What the desktop offers Trellon, one service each: the global keys, moving the focus between programs,
// the clipboard with its guard, and keys sent to another program. The platform's set is made by
// createDesktopServices(), in one source file per platform; tests hand the windows recording fakes instead.

#include "desktop/clipboardguard.h"
#include "desktop/globalhotkeys.h"
#include "desktop/qtwindowactivation.h"

#include "run/ports.h"

#include <QString>
#include <memory>
#include <utility>

// Sends nothing and names the reason: the key injector of a platform that lets no program send keys.
class UnavailableKeyInjector : public KeyInjector {
public:
    explicit UnavailableKeyInjector(QString reason) : reason(std::move(reason)) {}
    QString unavailableReason() const override { return reason; }
    quintptr focusedWindow() override { return 0; }
    bool keysHeld() override { return false; }
    bool sendPaste(PasteKeys) override { return false; }
    bool typeText(const QString &, int) override { return false; }
    bool pressKey(KeyAfter) override { return false; }

private:
    QString reason;
};

struct DesktopServices {
    std::unique_ptr<HotkeyBackend> hotkeys;
    std::unique_ptr<WindowActivation> activation;
    std::unique_ptr<ClipboardGuard> clipboard;
    // Auto-paste's keys; null is taken for a platform that sends none.
    std::unique_ptr<KeyInjector> keys;
};

// Chooses how the program is to meet the desktop, before the QGuiApplication exists (on a Wayland desktop
// that keeps only X11 windows above, through XWayland).
void preparePlatform();
// Whether the list of the system's fonts may be read on a thread of its own while the windows are made:
// fontconfig's may; Windows' font database is read on the thread of the windows only (reading it on
// another one crashed under Wine).
bool fontListReadableOnThread();
// The services of the platform the program runs on (on Linux chosen by the Qt platform plugin: X11 or
// the desktop portal). Call it once the QGuiApplication exists.
DesktopServices createDesktopServices();
// No global keys, no focus memory: what a display without either gets (offscreen, for one).
DesktopServices createPassiveDesktopServices();
// The guard of the application's clipboard, the same on every platform but for the way the clipboard's
// owner is asked whether it answers (none: not asked).
std::unique_ptr<ClipboardGuard> createClipboardGuard(std::unique_ptr<ClipboardOwnerProbe> probe = nullptr);
