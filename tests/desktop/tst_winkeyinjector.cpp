// Keys sent through SendInput arrive in another program's edit control (Notepad's): typed Unicode text
// with its line break, the paste keystroke, Enter after; and the injector knows which window has the focus,
// down to the field of a form, which gets the keyboard back after Trellon took it.

#include "desktop/windows/windows.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

// The length message counts characters without the terminator, while WM_GETTEXT takes a buffer
// size that includes it, hence the extra element. Windows carries both messages across the process
// border, so a local buffer can receive the other program's text.
QString windowText(HWND window) {
    const auto length = static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(text.size()), reinterpret_cast<LPARAM>(text.data()));
    return QString::fromWCharArray(text.c_str(), length);
}

// Ownership of the memory block decides the cleanup: once SetClipboardData succeeds, the system
// owns the block and it must not be freed here; only on failure is it still ours. The clipboard is
// closed on both paths, since other programs cannot open it meanwhile.
bool setClipboardText(const QString &text) {
    if (!OpenClipboard(nullptr)) {
        return false;
    }
    EmptyClipboard();
    const std::wstring wide = text.toStdWString();
    // CF_UNICODETEXT data ends with a null character, so that is counted too: the 10 characters of
    // " вставлено" take (10 + 1) * 2 = 22 bytes.
    const SIZE_T bytes = (wide.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    bool set = false;
    if (memory) {
        std::memcpy(GlobalLock(memory), wide.c_str(), bytes);
        GlobalUnlock(memory);
        set = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
        if (!set) {
            GlobalFree(memory);
        }
    }
    CloseClipboard();
    return set;
}

// A top-level window of the test's own, standing in for Trellon's, which the offscreen platform does not put on
// the screen.
class OwnWindow {
public:
    OwnWindow() {
        WNDCLASSW type{};
        type.lpfnWndProc = DefWindowProcW;
        type.hInstance = GetModuleHandleW(nullptr);
        type.lpszClassName = L"TrellonTestOwnWindow";
        RegisterClassW(&type);
        window = CreateWindowExW(0, type.lpszClassName, L"Trellon", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 400, 100, 200,
                                 100, nullptr, nullptr, type.hInstance, nullptr);
    }
    OwnWindow(const OwnWindow &) = delete;
    OwnWindow &operator=(const OwnWindow &) = delete;
    ~OwnWindow() { DestroyWindow(window); }
    HWND window;
};

} // namespace

class TstWinKeyInjector : public QObject {
    Q_OBJECT

private slots:
    void keysReachNotepad() {
        QProcess notepad;
        notepad.start(QStringLiteral("notepad.exe"), {});
        QVERIFY2(notepad.waitForStarted(10000), "Notepad did not start");
        HWND window = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((window = FindWindowW(L"Notepad", nullptr)) != nullptr, 15000);
        // The frame exists a moment before the edit control inside it.
        HWND edit = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((edit = FindWindowExW(window, nullptr, L"Edit", nullptr)) != nullptr, 15000);
        SetForegroundWindow(window);
        SetFocus(edit);

        const std::unique_ptr<KeyInjector> keys = createWindowsKeyInjector();
        QVERIFY(keys->unavailableReason().isEmpty());
        QTRY_COMPARE(keys->focusedWindow(), reinterpret_cast<quintptr>(edit));
        QVERIFY(!keys->keysHeld());

        // Cyrillic, Latin, digits, quotes, slashes, € and a character beyond the first 65,536 (a surrogate pair).
        const QString typed = QStringLiteral("Иванов Ivan 42 @\"'\\/|€ 😀\nвторая");
        QVERIFY(keys->typeText(typed, 0));
        QString expected = typed;
        expected.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        QTRY_COMPARE(windowText(edit), expected);

        QVERIFY(setClipboardText(QStringLiteral(" вставлено")));
        QVERIFY(keys->sendPaste(PasteKeys::CtrlV));
        expected += QStringLiteral(" вставлено");
        QTRY_COMPARE(windowText(edit), expected);
        QVERIFY(keys->sendPaste(PasteKeys::ShiftInsert));
        QVERIFY(keys->pressKey(KeyAfter::Enter));
        expected += QStringLiteral(" вставлено\r\n");
        QTRY_COMPARE(windowText(edit), expected);
        QVERIFY(!keys->keysHeld());

        notepad.kill();
        notepad.waitForFinished(5000);
    }

    // A form that puts the keyboard on its first field whenever it is activated: the field the person was in
    // is what the injector names, and it has the keyboard again once Trellon gave the focus back, so that
    // the text goes there and not into the first field.
    void fieldGetsTheKeyboardBack() {
        QProcess program;
        program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/plain-form.exe"), {});
        QVERIFY2(program.waitForStarted(10000), "the form did not start");
        HWND form = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((form = FindWindowW(L"TrellonPlainForm", nullptr)) != nullptr, 15000);
        // The form's frame is found a moment before its fields are made in it.
        HWND fields[3] = {};
        for (int i = 0; i < 3; ++i) {
            QTRY_VERIFY_WITH_TIMEOUT((fields[i] = GetDlgItem(form, 100 + i)) != nullptr, 15000);
        }
        SetForegroundWindow(form);
        const std::unique_ptr<KeyInjector> keys = createWindowsKeyInjector();
        QTRY_COMPARE(keys->focusedWindow(), reinterpret_cast<quintptr>(fields[0]));
        // The person goes to the third field.
        QVERIFY(keys->pressKey(KeyAfter::Tab));
        QVERIFY(keys->pressKey(KeyAfter::Tab));
        QTRY_COMPARE(keys->focusedWindow(), reinterpret_cast<quintptr>(fields[2]));

        // Trellon comes forward for a moment (the last step's message) and gives the focus back.
        const std::unique_ptr<WindowActivation> activation = createWindowsWindowActivation();
        activation->rememberFocus();
        {
            const OwnWindow own;
            SetForegroundWindow(own.window);
            QTRY_COMPARE(GetForegroundWindow(), own.window);
            QCOMPARE(keys->focusedWindow(), quintptr(0));
            activation->returnFocus();
        }
        QCOMPARE(GetForegroundWindow(), form);
        QCOMPARE(keys->focusedWindow(), reinterpret_cast<quintptr>(fields[2]));
        QVERIFY(keys->typeText(QStringLiteral("Тверь"), 0));
        QTRY_COMPARE(windowText(fields[2]), QStringLiteral("Тверь"));
        QCOMPARE(windowText(fields[0]), QString());

        program.kill();
        program.waitForFinished(5000);
    }
};

QTEST_MAIN(TstWinKeyInjector)
#include "tst_winkeyinjector.moc"
