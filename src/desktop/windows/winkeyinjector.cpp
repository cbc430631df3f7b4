// Keys for another program on Windows, through SendInput. Text goes as Unicode characters
// (KEYEVENTF_UNICODE), which no keyboard layout changes; the paste keystroke and Tab or Enter go as keys.
// They reach the control that has the keyboard focus in the foreground window: that control, not only its
// window, is what a paste is meant for.

#include "desktop/windows/windows.h"

#include <chrono>
#include <thread>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

// The caller's flags go into the press and the release alike, so a key sent as extended must be
// given the flag in both calls.
INPUT keyInput(WORD key, bool up, DWORD flags = 0) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = flags | (up ? KEYEVENTF_KEYUP : 0);
    return input;
}

// The virtual key stays 0, as KEYEVENTF_UNICODE requires; the UTF-16 unit travels in the scan code
// field instead.
INPUT unicodeInput(wchar_t unit, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wScan = unit;
    input.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
    return input;
}

// One SendInput call for the whole batch keeps other input from slipping in between its events.
// True means that all events were queued, not that the target program has handled them.
bool send(std::vector<INPUT> inputs) {
    return SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) == inputs.size();
}

bool tap(WORD key) {
    return send({keyInput(key, false), keyInput(key, true)});
}

} // namespace

quintptr keyboardFocus() {
    const HWND window = GetForegroundWindow();
    DWORD process = 0;
    const DWORD thread = GetWindowThreadProcessId(window, &process);
    if (window == nullptr || process == GetCurrentProcessId()) {
        return 0;
    }
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    const HWND control = GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
    return reinterpret_cast<quintptr>(control && IsChild(window, control) ? control : window);
}

namespace {

class WindowsKeyInjector : public KeyInjector {
public:
    QString unavailableReason() const override { return {}; }

    quintptr focusedWindow() override { return keyboardFocus(); }

    bool keysHeld() override {
        // The high bit means down at this moment. Shift, Ctrl and Alt have codes covering both
        // sides; the Windows key has only a left and a right one.
        for (const int key : {VK_SHIFT, VK_CONTROL, VK_MENU, VK_LWIN, VK_RWIN}) {
            if (GetAsyncKeyState(key) & 0x8000) {
                return true;
            }
        }
        return false;
    }

    bool sendPaste(PasteKeys keys) override {
        if (keys == PasteKeys::CtrlV) {
            return send(
                {keyInput(VK_CONTROL, false), keyInput('V', false), keyInput('V', true), keyInput(VK_CONTROL, true)});
        }
        // Insert is one of the extended keys: without the flag it would be the keypad's 0.
        return send({keyInput(VK_SHIFT, false), keyInput(VK_INSERT, false, KEYEVENTF_EXTENDEDKEY),
                     keyInput(VK_INSERT, true, KEYEVENTF_EXTENDEDKEY), keyInput(VK_SHIFT, true)});
    }

    // Blocks the calling thread during the delays: 10 characters at 20 ms wait 9 times, 180 ms.
    // Other control characters are dropped, so "\r\n" gives a single Enter.
    bool typeText(const QString &text, int keyDelayMs) override {
        bool all = true;
        bool first = true;
        for (int i = 0; i < text.size(); ++i) {
            const QChar ch = text.at(i);
            const bool pair = ch.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
            if (ch.unicode() < 0x20 && ch != QLatin1Char('\n') && ch != QLatin1Char('\t')) {
                continue;
            }
            if (!first && keyDelayMs > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(keyDelayMs));
            }
            // Set only after the filter above, so dropped characters cost no delay.
            first = false;
            if (ch == QLatin1Char('\n')) {
                // The tap stands before "&& all" so that it still runs after an earlier failure;
                // the rest of the text is typed and the result stays false.
                all = tap(VK_RETURN) && all;
            } else if (ch == QLatin1Char('\t')) {
                all = tap(VK_TAB) && all;
            } else if (pair) {
                // Both halves of a surrogate pair go down before either goes up, as the system composes them.
                const auto low = static_cast<wchar_t>(text.at(++i).unicode());
                // The index already moved to the low half above, so U+1F600 (D83D DE00) is sent
                // once, as four events.
                all = send({unicodeInput(static_cast<wchar_t>(ch.unicode()), false), unicodeInput(low, false),
                            unicodeInput(static_cast<wchar_t>(ch.unicode()), true), unicodeInput(low, true)}) &&
                      all;
            } else {
                all = send({unicodeInput(static_cast<wchar_t>(ch.unicode()), false),
                            unicodeInput(static_cast<wchar_t>(ch.unicode()), true)}) &&
                      all;
            }
        }
        return all;
    }

    bool pressKey(KeyAfter key) override {
        switch (key) {
        case KeyAfter::None:
            // Nothing to press counts as success.
            return true;
        case KeyAfter::Tab:
            return tap(VK_TAB);
        case KeyAfter::Enter:
            return tap(VK_RETURN);
        }
        return false;
    }
};

} // namespace

std::unique_ptr<KeyInjector> createWindowsKeyInjector() {
    return std::make_unique<WindowsKeyInjector>();
}
