// Keys for another program under X11, through the XTEST extension on a connection of our own. A character
// is typed with the key the current layout has for it (Shift added for the second level). A character the
// layout lacks (Cyrillic on a US layout, Latin on a Russian one, what only AltGr reaches) is put on a spare
// key that has no symbol: the key takes it for as long as the typing needs and gets its empty mapping
// back afterwards. The windows are asked about on a second connection, an xcb one, where a window that is
// gone by the time it is asked about is an answer and not the end of the program.

#include "desktop/x11/x11.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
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

// A program reads a spare key's symbol when it handles the key, not when the key was sent: the keys wait for
// the program to take in a change of the mapping, and a key is given another symbol only once the program
// has read its last press. A program that answers pings says when it has (it answers once it has read all
// that came before the ping); one busy for longer than this is not waited for any longer.
constexpr int PingWaitMs = 1000;
// A program that answers no pings gets this pause instead.
constexpr int RemapSettleMs = 30;
// A spare key gets its empty mapping back this long after its last use.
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
    X11KeyInjector() : display(XOpenDisplay(nullptr)), windows(xcb_connect(nullptr, nullptr)) {
        int event = 0;
        int error = 0;
        int major = 0;
        int minor = 0;
        hasXTest = display && XTestQueryExtension(display, &event, &error, &major, &minor);
        if (!xcb_connection_has_error(windows)) {
            const xcb_setup_t *setup = xcb_get_setup(windows);
            resourceMask = setup->resource_id_mask;
            root = xcb_setup_roots_iterator(setup).data->root;
            managerCheckAtom = internAtom(windows, "_NET_SUPPORTING_WM_CHECK");
            protocolsAtom = internAtom(windows, "WM_PROTOCOLS");
            pingAtom = internAtom(windows, "_NET_WM_PING");
        }
        restoreTimer.setSingleShot(true);
        QObject::connect(&restoreTimer, &QTimer::timeout, [this] { restoreSpareKeys(); });
    }

    ~X11KeyInjector() override {
        if (display) {
            restoreSpareKeys();
            XCloseDisplay(display);
        }
        xcb_disconnect(windows);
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
        const Window focus = inputFocus();
        return focus == None || isOurs(focus) || isWindowManagers(focus) ? 0 : static_cast<quintptr>(focus);
    }

    // The window the keys go to now.
    Window inputFocus() {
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
        return focus;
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
        typedInto = programWindow(inputFocus());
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
        typedInto = programWindow(inputFocus());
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
                    settle();
                    borrowed.clear();
                }
                continue;
            }
            if (lentNow) {
                settle();
            }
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

    // The keyboard's mapping changes, or has changed: the program the keys go to is to read what was sent before
    // with the mapping of before, and what is sent after with the new one. XSync has the server take in every
    // change and key sent so far, so that its notice of the changes reaches each program after the keys before
    // and ahead of any key sent later; a program that answers a ping sent then has read everything up to it.
    void settle() {
        XSync(display, False);
        if (!programCaughtUp()) {
            pause(RemapSettleMs);
        }
    }

    // Asks the program the keys go to whether it has read everything sent to it so far (_NET_WM_PING: it
    // answers to the root window) and waits for the answer; false when the program answers no pings or its
    // window is gone.
    bool programCaughtUp() {
        if (typedInto == XCB_NONE || pingAtom == XCB_NONE) {
            return false;
        }
        const std::uint32_t token = ++pings;
        const std::uint32_t listen = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(windows, root, XCB_CW_EVENT_MASK, &listen);
        // The token stands where the protocol has the ping's time, which the answer names.
        const xcb_client_message_event_t ping = clientMessage(typedInto, protocolsAtom, pingAtom, token, typedInto);
        // A program that has closed its window meanwhile is not waited for.
        xcb_generic_error_t *gone =
            xcb_request_check(windows, xcb_send_event_checked(windows, 0, typedInto, XCB_EVENT_MASK_NO_EVENT,
                                                              reinterpret_cast<const char *>(&ping)));
        const bool sent = gone == nullptr;
        std::free(gone);
        const xcb_window_t asked = typedInto;
        if (sent) {
            waitForEvent(windows, PingWaitMs, [this, asked, token](const xcb_generic_event_t &event) {
                const auto &pong = reinterpret_cast<const xcb_client_message_event_t &>(event);
                return (event.response_type & 0x7f) == XCB_CLIENT_MESSAGE && pong.type == protocolsAtom &&
                       pong.data.data32[0] == pingAtom && pong.data.data32[1] == token && pong.data.data32[2] == asked;
            });
        }
        // The root's other news is no concern of ours: once nothing more of it can come, what came is dropped.
        const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(windows, root, XCB_CW_EVENT_MASK, &none);
        std::free(xcb_get_input_focus_reply(windows, xcb_get_input_focus(windows), nullptr));
        while (xcb_generic_event_t *event = xcb_poll_for_event(windows)) {
            std::free(event);
        }
        return sent;
    }

    // The top-level window of the program that has `window`, when that program answers pings; none otherwise.
    xcb_window_t programWindow(Window window) const {
        if (pingAtom == XCB_NONE) {
            return XCB_NONE;
        }
        // The program's top-level window lists the protocols it follows; the windows inside it do not.
        auto current = static_cast<xcb_window_t>(window);
        for (int depth = 0; current != XCB_NONE && current != root && depth < 64; ++depth) {
            xcb_generic_error_t *error = nullptr;
            const Reply<xcb_get_property_reply_t> protocols(xcb_get_property_reply(
                windows, xcb_get_property(windows, 0, current, protocolsAtom, XCB_ATOM_ATOM, 0, 32), &error));
            std::free(error);
            if (!protocols) {
                return XCB_NONE; // gone meanwhile
            }
            if (protocols->type == XCB_ATOM_ATOM) {
                const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(protocols.get()));
                const int count = xcb_get_property_value_length(protocols.get()) / 4;
                return std::find(atoms, atoms + count, pingAtom) != atoms + count ? current : XCB_NONE;
            }
            const Reply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(windows, xcb_query_tree(windows, current), &error));
            std::free(error);
            current = tree ? tree->parent : XCB_NONE;
        }
        return XCB_NONE;
    }

    // A window of the window manager's own: one it parks the focus on while it hands the focus from one
    // program to another (openbox: its check window), a frame. The manager made it on the connection that made
    // the window it names as its own on the root, and the windows a connection makes share the part of their
    // ids outside the server's resource mask.
    bool isWindowManagers(Window window) const {
        const xcb_window_t manager = windowManagerCheck();
        return manager != XCB_NONE && (static_cast<xcb_window_t>(window) & ~resourceMask) == (manager & ~resourceMask);
    }

    // The window a running window manager names as its own on the root; none when no manager runs. One that
    // has ended leaves the root naming a window gone, or one that another program has since been given the id
    // of: only a window that names itself stands for a manager.
    xcb_window_t windowManagerCheck() const {
        const xcb_window_t named = checkWindowNamedBy(root);
        return named != XCB_NONE && checkWindowNamedBy(named) == named ? named : XCB_NONE;
    }

    xcb_window_t checkWindowNamedBy(xcb_window_t window) const {
        if (managerCheckAtom == XCB_NONE) {
            return XCB_NONE;
        }
        xcb_generic_error_t *error = nullptr;
        const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            windows, xcb_get_property(windows, 0, window, managerCheckAtom, XCB_ATOM_WINDOW, 0, 1), &error));
        std::free(error);
        if (!reply || reply->type != XCB_ATOM_WINDOW || xcb_get_property_value_length(reply.get()) < 4) {
            return XCB_NONE;
        }
        return *static_cast<const xcb_window_t *>(xcb_get_property_value(reply.get()));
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
        settle();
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
        if (!lent.empty()) {
            // The program has read the keys' last presses before they lose their symbols.
            settle();
        }
        KeySym none[2] = {NoSymbol, NoSymbol};
        for (const KeyCode code : lent) {
            XChangeKeyboardMapping(display, code, 2, none, 1);
        }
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
    xcb_connection_t *windows;
    xcb_window_t root = XCB_NONE;
    std::uint32_t resourceMask = 0;
    xcb_atom_t managerCheckAtom = XCB_NONE;
    xcb_atom_t protocolsAtom = XCB_NONE;
    xcb_atom_t pingAtom = XCB_NONE;
    std::uint32_t pings = 0;
    // The program the last keys went to, when it answers pings.
    xcb_window_t typedInto = XCB_NONE;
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
