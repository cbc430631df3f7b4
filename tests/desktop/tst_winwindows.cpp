// Trellon's windows on Windows' own platform (under Wine when cross-built, on a display of the test's own),
// where the fonts are GDI's: step texts whose characters only a bitmap-only font has are shown and do not
// end the program.

#include "gui/trellonwindows.h"
#include "gui/userdialogs.h"
#include "mainwindowfixture.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

// Early in the alphabet: Qt tries the fonts it falls back to in that order, and only the first 255 of them.
const QString BitmapFamily = QStringLiteral("Bitmap Only Emoji");

// Big-endian bytes, as the tables of a font file are written.
class Bytes {
public:
    Bytes &u8(unsigned value) {
        data.append(char(value & 0xFF));
        return *this;
    }
    Bytes &u16(unsigned value) { return u8(value >> 8).u8(value); }
    Bytes &u32(quint32 value) { return u16(value >> 16).u16(value & 0xFFFF); }
    Bytes &bytes(const QByteArray &more) {
        data.append(more);
        return *this;
    }
    Bytes &zeros(int count) {
        data.append(QByteArray(count, '\0'));
        return *this;
    }
    QByteArray data;
};

// A font like the colour emoji fonts that carry bitmaps only (Noto Color Emoji): a character map for "A",
// U+1F44D and U+1F468, one strike of 16-pixel bitmaps (EBLC and EBDT), and no outlines at all.
QByteArray bitmapOnlyFont() {
    const quint32 characters[] = {0x41, 0x1F44D, 0x1F468};
    const unsigned glyphs = 4; // .notdef and the three
    QList<std::pair<QByteArray, QByteArray>> tables;
    // head: version, revision, checksum adjustment, magic, flags, units per em 16, dates, bounding box,
    // style, smallest readable size, direction, loca format, glyph data format.
    tables.append({"head", Bytes()
                               .u32(0x10000)
                               .u32(0x10000)
                               .u32(0)
                               .u32(0x5F0F3CF5)
                               .u16(0x000B)
                               .u16(16)
                               .zeros(16)
                               .u16(0)
                               .u16(0xFFFE)
                               .u16(16)
                               .u16(14)
                               .u16(0)
                               .u16(8)
                               .u16(2)
                               .u16(0)
                               .u16(0)
                               .data});
    tables.append({"hhea", Bytes()
                               .u32(0x10000)
                               .u16(14)
                               .u16(0xFFFE)
                               .u16(0)
                               .u16(16)
                               .u16(0)
                               .u16(0)
                               .u16(16)
                               .u16(1)
                               .u16(0)
                               .zeros(12)
                               .u16(glyphs)
                               .data});
    tables.append({"maxp", Bytes().u32(0x5000).u16(glyphs).data});
    Bytes metrics;
    for (unsigned i = 0; i < glyphs; ++i) {
        metrics.u16(16).u16(0);
    }
    tables.append({"hmtx", metrics.data});
    // cmap: "A" in a format 4 subtable for the Basic Multilingual Plane, all three in a format 12 one.
    const QByteArray bmp = Bytes()
                               .u16(4)
                               .u16(32)
                               .u16(0)
                               .u16(4)
                               .u16(4)
                               .u16(1)
                               .u16(0)
                               .u16(0x41)
                               .u16(0xFFFF)
                               .u16(0)
                               .u16(0x41)
                               .u16(0xFFFF)
                               .u16(1 - 0x41 + 0x10000)
                               .u16(1)
                               .u16(0)
                               .u16(0)
                               .data;
    Bytes all;
    all.u16(12).u16(0).u32(16 + 12 * 3).u32(0).u32(3);
    for (unsigned i = 0; i < 3; ++i) {
        all.u32(characters[i]).u32(characters[i]).u32(i + 1);
    }
    tables.append({"cmap", Bytes()
                               .u16(0)
                               .u16(2)
                               .u16(3)
                               .u16(1)
                               .u32(20)
                               .u16(3)
                               .u16(10)
                               .u32(20 + quint32(bmp.size()))
                               .bytes(bmp)
                               .bytes(all.data)
                               .data});
    Bytes names;
    Bytes strings;
    const std::pair<unsigned, QString> records[] = {
        {1, BitmapFamily}, {2, QStringLiteral("Regular")}, {4, BitmapFamily}, {6, QStringLiteral("BitmapOnlyEmoji")}};
    names.u16(0).u16(4).u16(6 + 12 * 4);
    for (const auto &[id, text] : records) {
        const qsizetype offset = strings.data.size();
        for (const QChar ch : text) {
            strings.u16(ch.unicode());
        }
        names.u16(3).u16(1).u16(0x409).u16(id).u16(unsigned(strings.data.size() - offset)).u16(unsigned(offset));
    }
    tables.append({"name", names.bytes(strings.data).data});
    // OS/2, version 4: metrics, the Basic Latin range and the planes beyond the first, code page Latin 1.
    tables.append({"OS/2", Bytes()
                               .u16(4)
                               .u16(16)
                               .u16(400)
                               .u16(5)
                               .u16(0)
                               .zeros(20)
                               .u16(0)
                               .zeros(10)
                               .u32(1)
                               .u32(0)
                               .u32(0)
                               .u32(0x02000000)
                               .bytes("TEST")
                               .u16(0x40)
                               .u16(0x41)
                               .u16(0xFFFF)
                               .u16(14)
                               .u16(0xFFFE)
                               .u16(0)
                               .u16(16)
                               .u16(2)
                               .u32(1)
                               .u32(0)
                               .u16(8)
                               .u16(12)
                               .u16(0)
                               .u16(0x20)
                               .u16(0)
                               .data});
    tables.append({"post", Bytes().u32(0x30000).zeros(28).data});
    // EBDT: one 16×16 image per glyph, bit-aligned with its metrics in EBLC (format 5).
    Bytes images;
    images.u32(0x20000);
    for (unsigned i = 0; i < glyphs; ++i) {
        images.u16(0xFFFF);
        for (int row = 0; row < 14; ++row) {
            images.u16(0x8001);
        }
        images.u16(0xFFFF);
    }
    tables.append({"EBDT", images.data});
    // EBLC: one strike of 16 pixels per em, one index subtable of format 2 (all glyphs alike).
    Bytes line;
    line.u8(14).u8(0xFE).u8(16).zeros(9);
    tables.append({"EBLC", Bytes()
                               .u32(0x20000)
                               .u32(1)
                               .u32(8 + 48)
                               .u32(8 + 20)
                               .u32(1)
                               .u32(0)
                               .bytes(line.data)
                               .bytes(line.data)
                               .u16(0)
                               .u16(glyphs - 1)
                               .u8(16)
                               .u8(16)
                               .u8(1)
                               .u8(1)
                               .u16(0)
                               .u16(glyphs - 1)
                               .u32(8)
                               .u16(2)
                               .u16(5)
                               .u32(4)
                               .u32(32)
                               .u8(16)
                               .u8(16)
                               .u8(0)
                               .u8(14)
                               .u8(16)
                               .u8(0xF8)
                               .u8(0)
                               .u8(16)
                               .data});
    std::sort(tables.begin(), tables.end());
    const auto count = unsigned(tables.size());
    Bytes file;
    file.u32(0x10000).u16(count).u16(128).u16(3).u16(count * 16 - 128);
    Bytes data;
    for (const auto &[tag, table] : tables) {
        QByteArray padded = table;
        padded.append(QByteArray((4 - padded.size() % 4) % 4, '\0'));
        quint32 sum = 0;
        for (qsizetype i = 0; i < padded.size(); i += 4) {
            sum += quint32(quint8(padded[i])) << 24 | quint32(quint8(padded[i + 1])) << 16 |
                   quint32(quint8(padded[i + 2])) << 8 | quint8(padded[i + 3]);
        }
        file.bytes(tag).u32(sum).u32(quint32(12 + 16 * count + data.data.size())).u32(quint32(table.size()));
        data.bytes(padded);
    }
    return file.bytes(data.data).data;
}

// What the registry holds under HKCU\Software\QtProject: every key, and every value with its type and bytes,
// read without making any key (QSettings would make them); empty when there is no such key.
QStringList registryEntries(const std::wstring &path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return {};
    }
    QStringList entries = {QString::fromStdWString(path)};
    wchar_t name[256];
    BYTE data[4096];
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = 256;
        DWORD size = sizeof data;
        DWORD type = 0;
        if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) {
            break;
        }
        const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
        entries.append(QStringLiteral("%1\\%2 %3 %4")
                           .arg(QString::fromStdWString(path), QString::fromWCharArray(name, int(nameLength)))
                           .arg(type)
                           .arg(QString::fromLatin1(bytes.toHex())));
    }
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = 256;
        if (RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        entries += registryEntries(path + L"\\" + std::wstring(name, nameLength));
    }
    RegCloseKey(key);
    return entries;
}

QStringList qtProjectEntries() {
    return registryEntries(L"Software\\QtProject");
}

// Cancels the system's own file dialog once this thread shows one; true when one was there.
bool cancelNativeFileDialog() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM result) {
            wchar_t type[16] = {};
            GetClassNameW(window, type, 16);
            if (IsWindowVisible(window) && std::wstring(type) == L"#32770") {
                *reinterpret_cast<HWND *>(result) = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    if (found) {
        PostMessageW(found, WM_COMMAND, IDCANCEL, 0);
    }
    return found != nullptr;
}

} // namespace

class TstWinWindows : public QObject {
    Q_OBJECT

private slots:
    // The font is one that Qt 6.4's GDI engine cannot load: GDI finds a character map in it but has no
    // outline metrics to give, and the font is among those Qt falls back to.
    void fontIsBitmapOnly() {
        HDC dc = CreateCompatibleDC(nullptr);
        LOGFONTW request{};
        request.lfHeight = -16;
        request.lfCharSet = DEFAULT_CHARSET;
        BitmapFamily.toWCharArray(request.lfFaceName);
        HFONT font = CreateFontIndirectW(&request);
        const HGDIOBJ before = SelectObject(dc, font);
        wchar_t face[LF_FACESIZE] = {};
        GetTextFaceW(dc, LF_FACESIZE, face);
        const DWORD cmap = GetFontData(dc, 0x70616D63, 0, nullptr, 0); // "cmap", bytes in file order
        const UINT outlineMetrics = GetOutlineTextMetricsW(dc, 0, nullptr);
        SelectObject(dc, before);
        DeleteObject(font);
        DeleteDC(dc);
        QCOMPARE(QString::fromWCharArray(face), BitmapFamily);
        QVERIFY(cmap != GDI_ERROR);
        QCOMPARE(outlineMetrics, 0u);
        QVERIFY(QFontDatabase::families().contains(BitmapFamily));
    }

    // Steps whose titles and texts hold characters only that font has, alone and after Russian words, shown
    // one after the other on the run page and painted, as the person sees them.
    void stepTextsShown() {
        ScenarioWindows windows;
        QVERIFY(windows.isValid());
        const QStringList texts = {QStringLiteral("👍"), QStringLiteral("Отлично 👍"),
                                   QStringLiteral("👨‍👩‍👧")};
        std::vector<TStep> steps;
        for (const QString &text : texts) {
            steps.push_back(makeStep(stCopy, text.toStdString(), 0, text.toStdString()));
        }
        steps.push_back(makeStep(stDisplay, "Готово", 0, ""));
        auto f = windows.open(steps);
        QVERIFY(QTest::qWaitForWindowExposed(f->form));
        f->click("StartStop_Button");
        for (const QString &text : texts) {
            QTRY_COMPARE(f->find<QPlainTextEdit>("Text_Memo")->toPlainText(), text);
            QCOMPARE(f->find<QLabel>("Title_Label")->text(), text);
            QVERIFY(!f->form->grab().isNull());
            f->click("Next_Button");
        }
        QTRY_COMPARE(f->find<QLabel>("Title_Label")->text(), QStringLiteral("Готово"));
    }

    // The answer to "trellon --version" while Trellon runs: a message of its own, above the running
    // Trellon's window, which stays on top of every other window.
    void messageAboveTopmostWindow() {
        MainWindowFixture f;
        f.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.form));
        const auto main = reinterpret_cast<HWND>(f.form->winId());
        QVERIFY(GetWindowLongW(main, GWL_EXSTYLE) & WS_EX_TOPMOST);
        bool exposed = false;
        bool topmost = false;
        bool above = false;
        QString text;
        QTimer::singleShot(0, this, [&] {
            QWidget *box = QApplication::activeModalWidget();
            if (!box) {
                return;
            }
            exposed = QTest::qWaitForWindowExposed(box);
            const auto message = reinterpret_cast<HWND>(box->winId());
            topmost = GetWindowLongW(message, GWL_EXSTYLE) & WS_EX_TOPMOST;
            // The windows below the message, top to bottom: the main window is among them.
            for (HWND below = GetWindow(message, GW_HWNDNEXT); below; below = GetWindow(below, GW_HWNDNEXT)) {
                above = above || below == main;
            }
            text = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))->text();
            QTest::keyClick(box, Qt::Key_Return);
        });
        // The message's own font meets the bitmap-only font too.
        QtUserDialogs().showMessage(nullptr, QStringLiteral("Trellon"), QStringLiteral("Trellon 1.0.0 👍"));
        QVERIFY(exposed);
        QCOMPARE(text, QStringLiteral("Trellon 1.0.0 👍"));
        QVERIFY(topmost);
        QVERIFY(above);
    }

    // The system's own file dialog, opened and cancelled as the person does, leaves the registry as it was:
    // without the key Qt's file dialogs share where there was none (or only the empty keys a Trellon ended
    // during a dialog leaves), with another Qt program's values where it held them.
    void fileDialogLeavesNoTrace_data() {
        QTest::addColumn<bool>("another");
        QTest::addColumn<bool>("empty");
        QTest::newRow("no Qt program kept anything") << false << false;
        QTest::newRow("empty keys left behind") << false << true;
        QTest::newRow("another Qt program's settings") << true << false;
    }

    void fileDialogLeavesNoTrace() {
        QFETCH(bool, another);
        QFETCH(bool, empty);
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\QtProject");
        RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\QtProject");
        if (empty) {
            HKEY key = nullptr;
            QCOMPARE(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\QtProject\\OrganizationDefaults", 0, nullptr, 0,
                                     KEY_WRITE, nullptr, &key, nullptr),
                     LONG(ERROR_SUCCESS));
            RegCloseKey(key);
        }
        if (another) {
            QSettings other(QSettings::UserScope, QStringLiteral("QtProject"));
            other.setValue(QStringLiteral("FileDialog/lastVisited"), QStringLiteral("file:///C:/другая"));
            other.setValue(QStringLiteral("FileDialog/viewMode"), QStringLiteral("List"));
            other.setValue(QStringLiteral("Other/kept"), 42);
        }
        const QStringList before = another ? qtProjectEntries() : QStringList();
        QCOMPARE(before.isEmpty(), !another);
        bool native = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            if (cancelNativeFileDialog()) {
                native = true;
                poll.stop();
            }
        });
        poll.start(50);
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(QtUserDialogs().openScenarioPath(&window), QString());
        QVERIFY(native);
        QCOMPARE(qtProjectEntries(), before);
    }
};

int main(int argc, char *argv[]) {
    // The font is there before Qt first lists the fonts, as one installed on the computer would be.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bitmap-only.ttf"));
    QFile file(path);
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(bitmapOnlyFont()) < 0 || !file.flush() ||
        AddFontResourceExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()), FR_PRIVATE,
                           nullptr) == 0) {
        qFatal("cannot install the bitmap-only font");
    }
    file.close();
    QApplication app(argc, argv);
    const auto translator = SetUpApplication(app);
    TstWinWindows test;
    const int status = QTest::qExec(&test, argc, argv);
    RemoveFontResourceExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()), FR_PRIVATE,
                          nullptr);
    return status;
}

#include "tst_winwindows.moc"
