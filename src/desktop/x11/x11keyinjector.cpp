// Keys for another program under X11, through the XTEST extension on a connection of our own. A character
// is typed with the key the current layout has for it (Shift added for the second level). A character the
// layout lacks (Cyrillic on a US layout, Latin on a Russian one, what only AltGr reaches) is put on a spare
// key that has no symbol: the key takes it for as long as the typing needs and gets its empty mapping
// back afterwards.

#include "desktop/x11/x11.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdio>
#include <ctime>
static double dbgNow() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <thread>
#include <vector>
#include <xkbcommon/xkbcommon.h>

namespace {

// A program reads a spare key's symbol when it handles the key, not when the key was sent: a key is put to
// another use only after this pause, and gets its empty mapping back only this long after its last use.
constexpr int RemapSettleMs = 30;
constexpr int RestoreAfterMs = 1000;

struct KeyStroke {
    KeyCode code = 0;
    bool shift = false;
};

void pause(int ms) {
    if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

class X11KeyInjector : public KeyInjector {
public:
    X11KeyInjector() : display(XOpenDisplay(nullptr)) {
        int event = 0;
        int error = 0;
        int major = 0;
        int minor = 0;
        hasXTest = display && XTestQueryExtension(display, &event, &error, &major, &minor);
        restoreTimer.setSingleShot(true);
        QObject::connect(&restoreTimer, &QTimer::timeout, [this] { restoreSpareKeys(); });
    }

    ~X11KeyInjector() override {
        if (display) {
            restoreSpareKeys();
            XCloseDisplay(display);
        }
    }

    QString unavailableReason() const override {
        if (!display) {
            return QStringLiteral("Нет связи с X-сервером: вставлять текст в другие программы нельзя.");
        }
        if (!hasXTest) {
            return QStringLiteral(
                "X-сервер не поддерживает расширение XTEST: вставлять текст в другие программы нельзя.");
        }
        return {};
    }

    quintptr focusedWindow() override {
        if (!hasXTest) {
            return 0;
        }
        Window focus = None;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        // Without a window manager the focus may follow the pointer: the window under it has the keys.
        if (focus == PointerRoot || focus == None) {
            Window root = None;
            Window child = None;
            int x = 0;
            int y = 0;
            int wx = 0;
            int wy = 0;
            unsigned mask = 0;
            XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &wx, &wy, &mask);
            focus = child;
        }
        return focus == None || isOurs(focus) ? 0 : static_cast<quintptr>(focus);
    }

    bool keysHeld() override {
        if (!hasXTest) {
            return false;
        }
        // A global key grabs the whole keyboard until its key is let go: keys sent before would come back to
        // Trellon. So any key down counts, not only the modifiers.
        char keys[32] = {};
        XQueryKeymap(display, keys);
        for (const char byte : keys) {
            if (byte != 0) {
                return true;
            }
        }
        return false;
    }

    bool sendPaste(PasteKeys keys) override {
        if (!hasXTest) {
            return false;
        }
        loadMapping();
        const bool ctrlV = keys == PasteKeys::CtrlV;
        const KeyCode modifier = XKeysymToKeycode(display, ctrlV ? XK_Control_L : XK_Shift_L);
        const std::optional<KeyStroke> key = strokeFor(ctrlV ? XK_v : XK_Insert);
        if (modifier == 0 || !key) {
            return false;
        }
        XTestFakeKeyEvent(display, modifier, True, CurrentTime);
        tap(key->code);
        XTestFakeKeyEvent(display, modifier, False, CurrentTime);
        XSync(display, False);
        return true;
    }

    bool typeText(const QString &text, int keyDelayMs) override {
        if (!hasXTest) {
            return false;
        }
        loadMapping();
        std::vector<KeySym> syms;
        bool all = true;
        for (const char32_t ch : text.toUcs4()) {
            if (ch == U'\n' || ch == U'\t') {
                syms.push_back(ch == U'\n' ? XK_Return : XK_Tab);
            } else if (ch >= 0x20 && (ch < 0x7f || ch >= 0xa0)) {
                const KeySym sym = xkb_utf32_to_keysym(ch);
                all = all && sym != NoSymbol;
                if (sym != NoSymbol) {
                    syms.push_back(sym);
                }
            }
        }
        // The text goes in runs: the spare keys are given the symbols of as much of the text as they can
        // hold, all before the run's first key, and only after the run has been read are they given others.
        bool first = true;
        std::size_t start = 0;
        while (start < syms.size()) {
            std::size_t end = start;
            bool lentNow = false;
            for (; end < syms.size(); ++end) {
                if (layoutStroke(syms[end]) || borrowedKey(syms[end])) {
                    continue;
                }
                if (!lend(syms[end])) {
                    break;
                }
                lentNow = true;
            }
            if (end == start) {
                if (borrowed.empty()) {
                    // No spare key at all: the character cannot be typed.
                    all = false;
                    ++start;
                } else {
                    XSync(display, False);
                    pause(RemapSettleMs);
                    borrowed.clear();
                }
                continue;
            }
            if (lentNow) {
                XSync(display, False);
                fprintf(stderr, "DBG %.4f lent+synced\n", dbgNow());
                pause(RemapSettleMs);
            }
            fprintf(stderr, "DBG %.4f typing %zu..%zu\n", dbgNow(), start, end);
            for (std::size_t i = start; i < end; ++i) {
                if (!first) {
                    pause(keyDelayMs);
                }
                first = false;
                type(*strokeFor(syms[i]));
            }
            start = end;
        }
        XSync(display, False);
        return all;
    }

    bool pressKey(KeyAfter key) override {
        if (!hasXTest) {
            return false;
        }
        if (key == KeyAfter::Tab) {
            return tapSym(XK_Tab);
        }
        return key != KeyAfter::Enter || tapSym(XK_Return);
    }

private:
    bool tapSym(KeySym sym) {
        const KeyCode code = XKeysymToKeycode(display, sym);
        if (code == 0) {
            return false;
        }
        tap(code);
        XSync(display, False);
        return true;
    }

    static bool isOurs(Window window) {
        for (const QWindow *own : QGuiApplication::allWindows()) {
            if (own->handle() && own->winId() == window) {
                return true;
            }
        }
        return false;
    }

    // The keyboard's mapping as it is now: the person may have switched the layout since the last time.
    void loadMapping() {
        XDisplayKeycodes(display, &minCode, &maxCode);
        int perCode = 0;
        KeySym *syms = XGetKeyboardMapping(display, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
        mapping.assign(syms, syms + static_cast<std::size_t>((maxCode - minCode + 1) * perCode));
        symsPerCode = perCode;
        XFree(syms);
        XkbStateRec state{};
        XkbGetState(display, XkbUseCoreKbd, &state);
        group = state.group;
        capsLocked = (state.locked_mods & LockMask) != 0;
    }

    KeySym symAt(int code, int index) const {
        return index < symsPerCode ? mapping[static_cast<std::size_t>((code - minCode) * symsPerCode + index)]
                                   : NoSymbol;
    }

    // The key and level of the current group that give sym.
    std::optional<KeyStroke> layoutStroke(KeySym sym) const {
        // The core mapping lists the first two groups' first two levels first; Caps Lock would turn a
        // letter's level around, so a letter goes to a spare key then.
        KeySym lower = NoSymbol;
        KeySym upper = NoSymbol;
        XConvertCase(sym, &lower, &upper);
        if (group >= 2 || (capsLocked && lower != upper)) {
            return std::nullopt;
        }
        for (int code = minCode; code <= maxCode; ++code) {
            for (int level = 0; level < 2; ++level) {
                if (symAt(code, group * 2 + level) == sym && !isLent(code)) {
                    return KeyStroke{static_cast<KeyCode>(code), level == 1};
                }
            }
        }
        return std::nullopt;
    }

    std::optional<KeyStroke> borrowedKey(KeySym sym) const {
        for (const auto &[code, given] : borrowed) {
            if (given == sym) {
                return KeyStroke{code, false};
            }
        }
        return std::nullopt;
    }

    // The layout's key for sym, else a spare key given sym (the caller lets the target see the change).
    std::optional<KeyStroke> strokeFor(KeySym sym) {
        if (const std::optional<KeyStroke> stroke = layoutStroke(sym)) {
            return stroke;
        }
        if (const std::optional<KeyStroke> stroke = borrowedKey(sym)) {
            return stroke;
        }
        if (!lend(sym)) {
            return std::nullopt;
        }
        XSync(display, False);
        pause(RemapSettleMs);
        return borrowedKey(sym);
    }

    bool isLent(int code) const {
        return std::find(lent.begin(), lent.end(), static_cast<KeyCode>(code)) != lent.end();
    }

    // Gives sym to a key without symbols that holds no other symbol needed now; false when none is left.
    bool lend(KeySym sym) {
        for (int code = maxCode; code >= minCode; --code) {
            bool empty = !borrowed.count(static_cast<KeyCode>(code));
            for (int i = 0; i < symsPerCode && empty && !isLent(code); ++i) {
                empty = symAt(code, i) == NoSymbol;
            }
            if (empty) {
                KeySym both[2] = {sym, sym};
                XChangeKeyboardMapping(display, code, 2, both, 1);
                fprintf(stderr, "DBG %.4f lend code=%d sym=0x%lx\n", dbgNow(), code, sym);
                borrowed[static_cast<KeyCode>(code)] = sym;
                if (!isLent(code)) {
                    lent.push_back(static_cast<KeyCode>(code));
                }
                restoreTimer.start(RestoreAfterMs);
                return true;
            }
        }
        return false;
    }

    void restoreSpareKeys() {
        restoreTimer.stop();
        KeySym none[2] = {NoSymbol, NoSymbol};
        for (const KeyCode code : lent) {
            XChangeKeyboardMapping(display, code, 2, none, 1);
        }
        fprintf(stderr, "DBG %.4f restore %zu\n", dbgNow(), lent.size());
        if (!lent.empty()) {
            XSync(display, False);
        }
        borrowed.clear();
        lent.clear();
    }

    void tap(KeyCode code) {
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
    }

    void type(KeyStroke stroke) {
        const KeyCode shift = stroke.shift ? XKeysymToKeycode(display, XK_Shift_L) : 0;
        if (shift) {
            XTestFakeKeyEvent(display, shift, True, CurrentTime);
        }
        tap(stroke.code);
        if (shift) {
            XTestFakeKeyEvent(display, shift, False, CurrentTime);
        }
        XFlush(display);
        if (isLent(stroke.code)) {
            restoreTimer.start(RestoreAfterMs);
        }
    }

    Display *display;
    bool hasXTest = false;
    int minCode = 0;
    int maxCode = 0;
    int symsPerCode = 0;
    std::vector<KeySym> mapping;
    int group = 0;
    bool capsLocked = false;
    // Spare keys and the symbols they hold for the text being typed; every key lent since the last restore.
    std::map<KeyCode, KeySym> borrowed;
    std::vector<KeyCode> lent;
    QTimer restoreTimer;
};

} // namespace

std::unique_ptr<KeyInjector> createX11KeyInjector() {
    return std::make_unique<X11KeyInjector>();
}
