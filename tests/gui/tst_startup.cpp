// What start-up gives every window wherever the program runs: Qt's own texts in Russian (found beside
// the program in the Windows folder, at Qt's path on Linux) and pictures for ordinary and double-density
// screens, drawn without any image plugin.

#include "gui/stepeditform.h"
#include "gui/trellonwindows.h"
#include "gui/windowplacement.h"
#include "mainwindowfixture.h"

#include <QApplication>
#include <QColorSpace>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <utility>

class TstStartup : public QObject {
    Q_OBJECT

    std::unique_ptr<QTranslator> translator;

private slots:
    void initTestCase() { translator = SetUpApplication(*qApp); }

    // Where the windows' font is missing, a sans-serif UI font stands in for it.
    void windowFontFallsBackToASansSerif() {
        if (QFontDatabase::families().contains(QStringLiteral("Segoe UI"))) {
            QSKIP("Segoe UI is installed here");
        }
        const QFontInfo shown(QFont(QStringLiteral("Segoe UI")));
        const QStringList sansSerif = QFont::substitutes(QStringLiteral("Segoe UI"));
        QVERIFY2(sansSerif.contains(shown.family(), Qt::CaseInsensitive), qPrintable(shown.family()));
    }

    void standardButtonsReadRussian() {
        const QDialogButtonBox box(QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel);
        QCOMPARE(box.button(QDialogButtonBox::Yes)->text(), QStringLiteral("&Да"));
        QCOMPARE(box.button(QDialogButtonBox::No)->text(), QStringLiteral("&Нет"));
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
    }

    void pictures_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("size");
        for (const char *name : {"run", "add", "up", "down", "edit", "delete"}) {
            QTest::addRow("%s", name) << QStringLiteral(":/icons/%1.png").arg(QLatin1String(name)) << QSize(25, 25);
            QTest::addRow("%s@2x", name) << QStringLiteral(":/icons/%1@2x.png").arg(QLatin1String(name))
                                         << QSize(50, 50);
        }
        for (const int size : {16, 32, 48, 64, 128, 256}) {
            QTest::addRow("program %d", size)
                << QStringLiteral(":/icons/trellon-%1.png").arg(size) << QSize(size, size);
        }
    }

    void pictures() {
        QFETCH(QString, file);
        QFETCH(QSize, size);
        QCOMPARE(QImage(file).size(), size);
    }

    // A window's font shrinks to the largest size its captions fit in, or to the smallest, which is taken
    // without measuring; pixel sizes stay whole.
    void captionsFitTheLargestSize_data() {
        QTest::addColumn<bool>("pixels");
        QTest::addColumn<qreal>("widest"); // the largest size the captions fit in
        QTest::addColumn<qreal>("expected");
        // 12 px by 1.5 to 8: 12, 10, 8.
        for (const auto &[widest, expected] : {std::pair<qreal, qreal>{12, 12}, {11, 10}, {10, 10}, {9, 8}, {1, 8}}) {
            QTest::addRow("%g px", widest) << true << widest << expected;
        }
        for (const qreal widest : {9.0, 8.5, 8.0, 7.5, 7.0, 6.5}) {
            QTest::addRow("%g pt", widest) << false << widest << std::max(widest, 7.0);
        }
    }

    void captionsFitTheLargestSize() {
        QFETCH(bool, pixels);
        QFETCH(qreal, widest);
        QFETCH(qreal, expected);
        QWidget window;
        QFont font = window.font();
        if (pixels) {
            font.setPixelSize(12);
        } else {
            font.setPointSizeF(9);
        }
        window.setFont(font);
        const auto size = [&window, pixels] {
            return pixels ? qreal(window.font().pixelSize()) : window.font().pointSizeF();
        };
        QList<qreal> measured;
        fitCaptions(&window, pixels ? 1.5 : 0.5, pixels ? 8 : 7, [&] {
            measured.append(size());
            return size() <= widest;
        });
        QCOMPARE(size(), expected);
        QVERIFY2(!measured.contains(pixels ? 8 : 7), "the smallest size was measured");
    }

    // The step editor's captions are fitted once the main window is first painted, or when the editor is
    // first shown if that is sooner: the font it shows in is that of an editor made on its own.
    void stepEditorFittedAfterStart_data() {
        QTest::addColumn<bool>("mainShown");
        QTest::newRow("main window painted") << true;
        QTest::newRow("editor shown first") << false;
    }

    void stepEditorFittedAfterStart() {
        QFETCH(bool, mainShown);
        const QFont fitted = TStepEdit_Form(nullptr).font();
        MainWindowFixture f;
        TStepEdit_Form *editor = f.windows.StepEdit_Form;
        if (editor->font() == fitted) {
            QSKIP("the desktop's font fits the step editor's captions as it is");
        }
        if (mainShown) {
            f.form->show();
            QTRY_COMPARE(editor->font(), fitted);
        } else {
            editor->show();
            QCOMPARE(editor->font(), fitted);
            editor->hide();
        }
    }

    // The windows' icon is stored with 8 bits per channel, which decode in half the time, chosen so that
    // every size shows exactly as the installed icon's 16 bits do.
    void programIconShowsAsInstalled() {
        for (const int size : {16, 32, 48, 64, 128, 256}) {
            const QImage installed(QStringLiteral(TRELLON_TEST_DATA "/../../packaging/icons/trellon-%1.png").arg(size));
            QVERIFY2(!installed.isNull(), qPrintable(QString::number(size)));
            const QImage shown = qApp->windowIcon().pixmap(size, size).toImage();
            QCOMPARE(shown.size(), QSize(size, size));
            QCOMPARE(shown.colorSpace(), installed.colorSpace());
            QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                     QPixmap::fromImage(installed).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied));
        }
    }
};

QTEST_MAIN(TstStartup)
#include "tst_startup.moc"
