// Global keys under X11: a passive key grab on the root window. The X server sends the key to us
// wherever the focus is, and the focus stays where it was.

#include "desktop/x11/x11.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <cstdlib>
#include <vector>
#include <xcb/xcb.h>

namespace {

// Key symbols of the X protocol (X11/keysymdef.h) that Qt's key codes do not spell out themselves.
constexpr xcb_keysym_t NumLockSym = 0xff7f;
constexpr xcb_keysym_t AltLeftSym = 0xffe9;
constexpr xcb_keysym_t AltRightSym = 0xffea;
constexpr xcb_keysym_t SuperLeftSym = 0xffeb;
constexpr xcb_keysym_t SuperRightSym = 0xffec;
constexpr xcb_keysym_t NoSymbol = 0;
constexpr std::uint8_t BadAccess = 10;

struct NamedKey {
    Qt::Key key;
    xcb_keysym_t sym;
};

constexpr NamedKey NamedKeys[] = {
    {Qt::Key_Escape, 0xff1b},  {Qt::Key_Tab, 0xff09},      {Qt::Key_Backtab, 0xff09}, {Qt::Key_Backspace, 0xff08},
    {Qt::Key_Return, 0xff0d},  {Qt::Key_Enter, 0xff8d},    {Qt::Key_Insert, 0xff63},  {Qt::Key_Delete, 0xffff},
    {Qt::Key_Pause, 0xff13},   {Qt::Key_Print, 0xff61},    {Qt::Key_Home, 0xff50},    {Qt::Key_End, 0xff57},
    {Qt::Key_Left, 0xff51},    {Qt::Key_Up, 0xff52},       {Qt::Key_Right, 0xff53},   {Qt::Key_Down, 0xff54},
    {Qt::Key_PageUp, 0xff55},  {Qt::Key_PageDown, 0xff56}, {Qt::Key_Menu, 0xff67},    {Qt::Key_ScrollLock, 0xff14},
    {Qt::Key_NumLock, 0xff7f}, {Qt::Key_CapsLock, 0xffe5},
};

// The key symbol X uses for a Qt key, NoSymbol when there is none we know.
xcb_keysym_t keySym(QKeyCombination combination) {
    const int key = combination.key();
    const bool keypad = combination.keyboardModifiers() & Qt::KeypadModifier;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) {
        return 0xffbe + static_cast<xcb_keysym_t>(key - Qt::Key_F1);
    }
    if (keypad) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9) {
            return 0xffb0 + static_cast<xcb_keysym_t>(key - Qt::Key_0);
        }
        switch (key) {
        case Qt::Key_Asterisk:
            return 0xffaa;
        case Qt::Key_Plus:
            return 0xffab;
        case Qt::Key_Minus:
            return 0xffad;
        case Qt::Key_Period:
            return 0xffae;
        case Qt::Key_Slash:
            return 0xffaf;
        default:
            break;
        }
    }
    for (const NamedKey &named : NamedKeys) {
        if (named.key == key) {
            return named.sym;
        }
    }
    // Printable keys: Qt names letters in upper case, X by the lower-case letter. Latin-1 symbols are the
    // character codes themselves; the rest of Unicode is offset by 0x1000000.
    if (key >= 0x20 && key <= 0x10ffff) {
        const char32_t lower = QChar::toLower(static_cast<char32_t>(key));
        return lower <= 0xff ? lower : 0x1000000 + lower;
    }
    return NoSymbol;
}

class X11HotkeyBackend : public HotkeyBackend, public QAbstractNativeEventFilter {
public:
    explicit X11HotkeyBackend(xcb_connection_t *connection) : connection(connection) {
        for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem; xcb_screen_next(&it)) {
            roots.push_back(it.data->root);
        }
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~X11HotkeyBackend() override {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        releaseAll();
    }

    bool supported() const override { return true; }

    void setKeys(const Keys &keys) override {
        releaseAll();
        readKeyboard();
        for (int i = 0; i < HotkeyActionCount; ++i) {
            if (keys[i].isEmpty()) {
                continue;
            }
            const auto action = static_cast<HotkeyAction>(i);
            const std::vector<Grab> wanted = grabsFor(keys[i][0]);
            if (wanted.empty()) {
                emit keyStatus(action, HotkeyStatus::Unusable, {});
                continue;
            }
            const HotkeyStatus status = take(wanted);
            if (status == HotkeyStatus::Active) {
                grabs[i] = wanted;
            }
            emit keyStatus(action, status, {});
        }
    }

    void releaseAll() override {
        bool any = false;
        for (std::vector<Grab> &held : grabs) {
            any = any || !held.empty();
            ungrab(held);
            held.clear();
        }
        if (any) {
            xcb_flush(connection);
        }
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override {
        if (eventType != "xcb_generic_event_t") {
            return false;
        }
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const std::uint8_t type = event->response_type & 0x7f;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) {
            return false;
        }
        const auto *key = static_cast<const xcb_key_press_event_t *>(message);
        const std::uint16_t modifiers = key->state & relevantModifiers();
        for (int i = 0; i < HotkeyActionCount; ++i) {
            for (Grab &grab : grabs[i]) {
                if (grab.code != key->detail) {
                    continue;
                }
                if (type == XCB_KEY_RELEASE) {
                    // The modifiers may be let go before the key: a release counts by the key alone.
                    grab.down = false;
                    grab.releasedAt = key->time;
                } else if (grab.modifiers == modifiers && !grab.down && grab.releasedAt != key->time) {
                    // A key held down repeats; only its first press counts. Without detectable
                    // auto-repeat a repeat comes as a release and a press with the same time stamp.
                    grab.down = true;
                    const auto action = static_cast<HotkeyAction>(i);
                    // Queued: what the key does may open a modal message, which must not run inside the
                    // window system's event handling.
                    QMetaObject::invokeMethod(
                        this, [this, action] { emit activated(action); }, Qt::QueuedConnection);
                }
            }
        }
        // Not swallowed: Qt takes the key's time stamp as the latest user action, so a window manager lets
        // Trellon come forward when the key asks it to.
        return false;
    }

private:
    struct Grab {
        xcb_keycode_t code;
        std::uint16_t modifiers;
        bool down = false;
        xcb_timestamp_t releasedAt = 0;
    };

    // Caps Lock and Num Lock change the modifier state: a key grabbed without them would not be seen
    // while either is on, so each key is grabbed in all four combinations.
    std::array<std::uint16_t, 4> lockCombinations() const {
        return {0, XCB_MOD_MASK_LOCK, numLockMask, static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLockMask)};
    }

    std::uint16_t relevantModifiers() const {
        return static_cast<std::uint16_t>((XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_2 |
                                           XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5) &
                                          ~numLockMask);
    }

    // The keyboard's current layout: which key codes give which symbols, and on which modifier bits
    // Num Lock, Alt and Win sit (commonly Mod2, Mod1 and Mod4, but a layout may move them).
    void readKeyboard() {
        const xcb_setup_t *setup = xcb_get_setup(connection);
        minKeyCode = setup->min_keycode;
        const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        symbols.clear();
        symbolsPerCode = 0;
        const Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
            connection, xcb_get_keyboard_mapping(connection, minKeyCode, count), nullptr));
        if (mapping) {
            const xcb_keysym_t *first = xcb_get_keyboard_mapping_keysyms(mapping.get());
            symbols.assign(first, first + xcb_get_keyboard_mapping_keysyms_length(mapping.get()));
            symbolsPerCode = mapping->keysyms_per_keycode;
        }
        numLockMask = XCB_MOD_MASK_2;
        altMask = XCB_MOD_MASK_1;
        superMask = XCB_MOD_MASK_4;
        const Reply<xcb_get_modifier_mapping_reply_t> modifiers(
            xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
        if (!modifiers) {
            return;
        }
        const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(modifiers.get());
        const int perModifier = modifiers->keycodes_per_modifier;
        // Shift, Lock and Control are fixed; Mod1 to Mod5 are the bits a layout assigns.
        for (int bit = 3; bit < 8; ++bit) {
            const auto mask = static_cast<std::uint16_t>(1u << bit);
            for (int k = 0; k < perModifier; ++k) {
                const xcb_keycode_t code = codes[bit * perModifier + k];
                if (hasSymbol(code, NumLockSym)) {
                    numLockMask = mask;
                } else if (hasSymbol(code, AltLeftSym) || hasSymbol(code, AltRightSym)) {
                    altMask = mask;
                } else if (hasSymbol(code, SuperLeftSym) || hasSymbol(code, SuperRightSym)) {
                    superMask = mask;
                }
            }
        }
    }

    bool hasSymbol(xcb_keycode_t code, xcb_keysym_t sym) const { return columnOf(code, sym) >= 0; }

    // Where sym sits among the symbols of a key code, -1 when it does not.
    int columnOf(xcb_keycode_t code, xcb_keysym_t sym) const {
        if (code < minKeyCode || symbolsPerCode == 0) {
            return -1;
        }
        const std::size_t start = static_cast<std::size_t>(code - minKeyCode) * symbolsPerCode;
        for (std::size_t column = 0; column < symbolsPerCode && start + column < symbols.size(); ++column) {
            if (symbols[start + column] == sym) {
                return static_cast<int>(column);
            }
        }
        return -1;
    }

    // Every key code that gives the key, with the modifier bits of the combination.
    std::vector<Grab> grabsFor(QKeyCombination combination) const {
        std::vector<Grab> result;
        const xcb_keysym_t sym = keySym(combination);
        if (sym == NoSymbol || symbolsPerCode == 0) {
            return result;
        }
        std::uint16_t modifiers = 0;
        const Qt::KeyboardModifiers qt = combination.keyboardModifiers();
        if (qt & Qt::ShiftModifier) {
            modifiers |= XCB_MOD_MASK_SHIFT;
        }
        if (qt & Qt::ControlModifier) {
            modifiers |= XCB_MOD_MASK_CONTROL;
        }
        if (qt & Qt::AltModifier) {
            modifiers |= altMask;
        }
        if (qt & Qt::MetaModifier) {
            modifiers |= superMask;
        }
        const std::size_t codeCount = symbols.size() / symbolsPerCode;
        for (std::size_t index = 0; index < codeCount; ++index) {
            const auto code = static_cast<xcb_keycode_t>(minKeyCode + index);
            const int column = columnOf(code, sym);
            // Only the first group counts: the same key code serves every layout. A symbol on the second
            // level of a key (a shifted character) needs Shift held.
            if (column < 0 || column > 1) {
                continue;
            }
            const auto withShift = static_cast<std::uint16_t>(modifiers | (column == 1 ? XCB_MOD_MASK_SHIFT : 0));
            result.push_back(Grab{code, withShift});
        }
        return result;
    }

    // Lets go of the grabs in every lock combination on every screen (unflushed).
    void ungrab(const std::vector<Grab> &held) {
        for (const Grab &grab : held) {
            for (const std::uint16_t locks : lockCombinations()) {
                for (const xcb_window_t root : roots) {
                    xcb_ungrab_key(connection, grab.code, root, grab.modifiers | locks);
                }
            }
        }
    }

    // Grabs every code in every lock combination on every screen; all or nothing. BadAccess means
    // another program grabbed the same key first.
    HotkeyStatus take(const std::vector<Grab> &wanted) {
        std::vector<xcb_void_cookie_t> cookies;
        for (const Grab &grab : wanted) {
            for (const std::uint16_t locks : lockCombinations()) {
                for (const xcb_window_t root : roots) {
                    cookies.push_back(xcb_grab_key_checked(connection, 1, root, grab.modifiers | locks, grab.code,
                                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
                }
            }
        }
        HotkeyStatus status = HotkeyStatus::Active;
        for (const xcb_void_cookie_t cookie : cookies) {
            if (xcb_generic_error_t *error = xcb_request_check(connection, cookie)) {
                if (status != HotkeyStatus::Taken) {
                    status = error->error_code == BadAccess ? HotkeyStatus::Taken : HotkeyStatus::Unusable;
                }
                std::free(error);
            }
        }
        if (status != HotkeyStatus::Active) {
            ungrab(wanted);
            xcb_flush(connection);
        }
        return status;
    }

    xcb_connection_t *connection;
    std::vector<xcb_window_t> roots;
    std::array<std::vector<Grab>, HotkeyActionCount> grabs;
    std::vector<xcb_keysym_t> symbols;
    std::size_t symbolsPerCode = 0;
    xcb_keycode_t minKeyCode = 0;
    std::uint16_t numLockMask = XCB_MOD_MASK_2;
    std::uint16_t altMask = XCB_MOD_MASK_1;
    std::uint16_t superMask = XCB_MOD_MASK_4;
};

} // namespace

std::unique_ptr<HotkeyBackend> createX11HotkeyBackend(xcb_connection_t *connection) {
    return std::make_unique<X11HotkeyBackend>(connection);
}
