// Global keys on Windows: RegisterHotKey for the GUI thread (no window), whose WM_HOTKEY messages reach
// Qt's event dispatcher as thread messages and are picked out by a native event filter.

#include "desktop/windows/windows.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

#ifndef MOD_NOREPEAT
#define MOD_NOREPEAT 0x4000
#endif

// Hot-key ids of an application lie in 0x0000 to 0xBFFF.
constexpr int BaseId = 0x5452; // "TR"

struct NamedKey {
    int key;
    UINT virtualKey;
};

constexpr NamedKey NamedKeys[] = {
    {Qt::Key_Space, VK_SPACE},   {Qt::Key_Escape, VK_ESCAPE},  {Qt::Key_Tab, VK_TAB},
    {Qt::Key_Backtab, VK_TAB},   {Qt::Key_Backspace, VK_BACK}, {Qt::Key_Return, VK_RETURN},
    {Qt::Key_Enter, VK_RETURN},  {Qt::Key_Insert, VK_INSERT},  {Qt::Key_Delete, VK_DELETE},
    {Qt::Key_Pause, VK_PAUSE},   {Qt::Key_Print, VK_SNAPSHOT}, {Qt::Key_Home, VK_HOME},
    {Qt::Key_End, VK_END},       {Qt::Key_Left, VK_LEFT},      {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},   {Qt::Key_Down, VK_DOWN},      {Qt::Key_PageUp, VK_PRIOR},
    {Qt::Key_PageDown, VK_NEXT}, {Qt::Key_Menu, VK_APPS},      {Qt::Key_ScrollLock, VK_SCROLL},
};

// The virtual key for a Qt key and the modifiers the key needs besides; 0 when there is none.
UINT virtualKeyOf(QKeyCombination combination, UINT &extraModifiers) {
    extraModifiers = 0;
    const int key = combination.key();
    const bool keypad = combination.keyboardModifiers() & Qt::KeypadModifier;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        return VK_F1 + static_cast<UINT>(key - Qt::Key_F1);
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        return (keypad ? VK_NUMPAD0 : '0') + static_cast<UINT>(key - Qt::Key_0);
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        return 'A' + static_cast<UINT>(key - Qt::Key_A);
    }
    for (const NamedKey &named : NamedKeys) {
        if (named.key == key) {
            return named.virtualKey;
        }
    }
    if (key > 0x20 && key <= 0xffff) {
        // Punctuation and letters of other alphabets: where the current layout has them.
        const SHORT scan = VkKeyScanW(static_cast<WCHAR>(key));
        if (scan == -1) {
            return 0;
        }
        if (HIBYTE(scan) & 1) {
            extraModifiers |= MOD_SHIFT;
        }
        return LOBYTE(scan);
    }
    return 0;
}

class WinHotkeyBackend : public HotkeyBackend, public QAbstractNativeEventFilter {
public:
    WinHotkeyBackend() { QCoreApplication::instance()->installNativeEventFilter(this); }

    ~WinHotkeyBackend() override {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        releaseAll();
    }

    bool supported() const override { return true; }

    void setKeys(const Keys &keys) override {
        releaseAll();
        for (int i = 0; i < HotkeyActionCount; ++i) {
            if (keys[i].isEmpty()) {
                continue;
            }
            const auto action = static_cast<HotkeyAction>(i);
            const QKeyCombination combination = keys[i][0];
            UINT modifiers = 0;
            const UINT virtualKey = virtualKeyOf(combination, modifiers);
            if (virtualKey == 0) {
                emit keyStatus(action, HotkeyStatus::Unusable, {});
                continue;
            }
            const Qt::KeyboardModifiers qt = combination.keyboardModifiers();
            if (qt & Qt::ShiftModifier) {
                modifiers |= MOD_SHIFT;
            }
            if (qt & Qt::ControlModifier) {
                modifiers |= MOD_CONTROL;
            }
            if (qt & Qt::AltModifier) {
                modifiers |= MOD_ALT;
            }
            if (qt & Qt::MetaModifier) {
                modifiers |= MOD_WIN;
            }
            // A key held down must not run through the scenario.
            if (RegisterHotKey(nullptr, BaseId + i, modifiers | MOD_NOREPEAT, virtualKey)) {
                registered[i] = true;
                emit keyStatus(action, HotkeyStatus::Active, {});
            } else {
                const DWORD error = GetLastError();
                emit keyStatus(action,
                               error == ERROR_HOTKEY_ALREADY_REGISTERED ? HotkeyStatus::Taken : HotkeyStatus::Unusable,
                               {});
            }
        }
    }

    void releaseAll() override {
        for (int i = 0; i < HotkeyActionCount; ++i) {
            if (registered[i]) {
                UnregisterHotKey(nullptr, BaseId + i);
                registered[i] = false;
            }
        }
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override {
        if (eventType != "windows_generic_MSG") {
            return false;
        }
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message != WM_HOTKEY || msg->hwnd != nullptr) {
            return false;
        }
        const int i = static_cast<int>(msg->wParam) - BaseId;
        if (i < 0 || i >= HotkeyActionCount || !registered[i]) {
            return false;
        }
        const auto action = static_cast<HotkeyAction>(i);
        // Queued: what the key does may open a modal message, which must not run inside the dispatcher's
        // message handling.
        QMetaObject::invokeMethod(
            this, [this, action] { emit activated(action); }, Qt::QueuedConnection);
        return true;
    }

private:
    std::array<bool, HotkeyActionCount> registered{};
};

} // namespace

std::unique_ptr<HotkeyBackend> createWindowsHotkeyBackend() {
    return std::make_unique<WinHotkeyBackend>();
}
