// A private copy on the real Windows clipboard, as another program lists it: the formats by which Windows
// leaves data out of the clipboard monitor, the history (Win+V) and the cloud clipboard, under the names
// Windows looks for, with the values it documents.

#include "desktop/desktopservices.h"

#include <QGuiApplication>
#include <QTest>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

// The names of the clipboard's registered formats and the bytes in each, read through the Win32 calls any
// program makes.
QMap<QString, QByteArray> clipboardFormats() {
    QMap<QString, QByteArray> formats;
    if (!OpenClipboard(nullptr)) {
        return formats;
    }
    for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format)) {
        wchar_t name[256];
        const int length = GetClipboardFormatNameW(format, name, 256);
        if (length <= 0) {
            continue; // a predefined format, CF_UNICODETEXT and the like
        }
        QByteArray bytes;
        if (const HANDLE data = GetClipboardData(format)) {
            if (const void *locked = GlobalLock(data)) {
                bytes = QByteArray(static_cast<const char *>(locked), qsizetype(GlobalSize(data)));
                GlobalUnlock(data);
            }
        }
        formats.insert(QString::fromWCharArray(name, length), bytes);
    }
    CloseClipboard();
    return formats;
}

} // namespace

class TstWinClipboardHints : public QObject {
    Q_OBJECT

private slots:
    void privateCopyIsMarkedAsWindowsReadsIt() {
        const std::unique_ptr<ClipboardGuard> guard = createClipboardGuard();
        guard->setOptions({false, 0, true});
        guard->copy(QStringLiteral("СНИЛС 123-456-789 00"));
        QMap<QString, QByteArray> formats;
        QVERIFY(QTest::qWaitFor([&] {
            formats = clipboardFormats();
            return formats.contains(QStringLiteral("CanIncludeInClipboardHistory"));
        }));
        for (const char *name : {"ExcludeClipboardContentFromMonitorProcessing", "CanIncludeInClipboardHistory",
                                 "CanUploadToCloudClipboard"}) {
            QVERIFY2(formats.contains(QLatin1String(name)), name);
            // A global memory block is at least as large as asked for; the DWORD is its start.
            QCOMPARE(formats.value(QLatin1String(name)).left(4), QByteArray(4, '\0'));
        }
        for (const QString &name : formats.keys()) {
            QVERIFY2(!name.startsWith(QLatin1String("application/x-qt-windows-mime")), qPrintable(name));
        }
        guard->finish();
    }
};

QTEST_MAIN(TstWinClipboardHints)
#include "tst_winclipboardhints.moc"
