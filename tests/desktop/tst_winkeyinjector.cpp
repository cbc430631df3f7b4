// Keys sent through SendInput arrive in another program's edit control (Notepad's): typed Unicode text
// with its line break, the paste keystroke, Enter after; and the injector knows which window has the focus.

#include "desktop/windows/windows.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTest>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

QString windowText(HWND window) {
    const auto length = static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(text.size()), reinterpret_cast<LPARAM>(text.data()));
    return QString::fromWCharArray(text.c_str(), length);
}

bool setClipboardText(const QString &text) {
    if (!OpenClipboard(nullptr)) {
        return false;
    }
    EmptyClipboard();
    const std::wstring wide = text.toStdWString();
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

} // namespace

class TstWinKeyInjector : public QObject {
    Q_OBJECT

private slots:
    void keysReachNotepad() {
        QProcess notepad;
        notepad.start(QStringLiteral("notepad.exe"), {});
        QVERIFY2(notepad.waitForStarted(10000), "Notepad did not start");
        // Notepad's window is found as soon as it exists, before it has made its edit control.
        HWND window = nullptr;
        HWND edit = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((window = FindWindowW(L"Notepad", nullptr)) != nullptr &&
                                     (edit = FindWindowExW(window, nullptr, L"Edit", nullptr)) != nullptr,
                                 15000);
        SetForegroundWindow(window);
        SetFocus(edit);

        const std::unique_ptr<KeyInjector> keys = createWindowsKeyInjector();
        QVERIFY(keys->unavailableReason().isEmpty());
        QTRY_COMPARE(keys->focusedWindow(), reinterpret_cast<quintptr>(window));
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
};

QTEST_MAIN(TstWinKeyInjector)
#include "tst_winkeyinjector.moc"
