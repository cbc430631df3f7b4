// What the run and input pages show, exactly as it is: titles as typed, the beginning of a title too long
// for its caption, the step that ran still marked, and the header readable in a light and a dark theme.

#include "mainwindowfixture.h"

#include <QAccessible>
#include <QApplication>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>

namespace {

// The text a label shows, as a screen reader gets it too: markup is rendered, not shown.
QString ShownText(QLabel *label) {
    return QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name);
}

// The most frequent colour of a picture: the background behind a line or two of text.
QRgb Background(const QImage &image) {
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    QRgb most = 0;
    int mostCount = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > mostCount) {
            most = it.key();
            mostCount = it.value();
        }
    }
    return most;
}

double Luminance(QRgb rgb) {
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

// The contrast of the strongest ink of a label against its background, as the accessibility guidelines
// reckon it (1 : 1 for nothing drawn, 21 : 1 for black on white).
double InkContrast(QWidget *label) {
    const QImage image = label->grab().toImage();
    const double background = Luminance(Background(image));
    double best = 1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const double ink = Luminance(image.pixel(x, y));
            best = std::max(best, (std::max(ink, background) + 0.05) / (std::min(ink, background) + 0.05));
        }
    }
    return best;
}

// The first row of pixels of the label with anything drawn in it, -1 for an empty label.
int FirstInkedRow(QWidget *label) {
    const QImage image = label->grab().toImage();
    const QRgb background = Background(image);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != background) {
                return y;
            }
        }
    }
    return -1;
}

} // namespace

class TstDisplay : public QObject {
    Q_OBJECT

    ScenarioWindows scenarios;

    std::unique_ptr<MainWindowFixture> open(const std::vector<TStep> &steps) { return scenarios.open(steps); }

private slots:
    void initTestCase() { QVERIFY(scenarios.isValid()); }

    // Titles are shown as typed, on the run page and on the input page alike.
    void titlesAsTyped_data() {
        QTest::addColumn<QString>("title");
        QTest::newRow("bold markup") << "<b>Важно:</b> &lt;ФИО&gt;";
        QTest::newRow("comparison signs") << "a < b && c > d";
        QTest::newRow("a picture tag") << "<img src=\"x.png\"> Фото";
        QTest::newRow("a whole document") << "<html><body><h1>Заголовок</h1></body></html>";
    }

    void titlesAsTyped() {
        QFETCH(QString, title);
        const QByteArray utf8 = title.toUtf8();
        auto f = open({makeStep(stCopy, utf8.constData(), 0, "т"), makeStep(stInput, utf8.constData(), 0, "", "%V%"),
                       makeStep(stCopy, "Конец")});
        f->click("StartStop_Button");
        QCOMPARE(ShownText(f->find<QLabel>("Title_Label")), title);
        f->click("Next_Button");
        QCOMPARE(f->page(), QStringLiteral("InputData_TabSheet"));
        QCOMPARE(ShownText(f->find<QLabel>("VarInputTitle_Label")), title);
    }

    // A title of three lines in a caption of two: its first line is whole, the rest is cut at the bottom.
    void longTitleShowsItsBeginning_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("type");
        QTest::newRow("run page") << "Title_Label" << int(stCopy);
        QTest::newRow("input page") << "VarInputTitle_Label" << int(stInput);
    }

    void longTitleShowsItsBeginning() {
        QFETCH(QString, label);
        QFETCH(int, type);
        // Three lines and more: longer than either caption holds.
        const QString title = type == stInput
                                  ? QStringLiteral("Проверьте номер договора и дату подписания. ").repeated(8)
                                  : QStringLiteral("Проверьте, что номер договора и дата подписания "
                                                   "совпадают с данными в личном кабинете");
        const QByteArray utf8 = title.toUtf8();
        auto f = open({makeStep(type, utf8.constData(), 0, "т", "%V%"), makeStep(stCopy, "Конец")});
        f->click("StartStop_Button");
        auto *caption = f->find<QLabel>(label.toLatin1().constData());
        QVERIFY(QTest::qWaitForWindowExposed(f->form));
        const int lines = caption->heightForWidth(caption->width()) / caption->fontMetrics().lineSpacing();
        QVERIFY2(lines * caption->fontMetrics().lineSpacing() > caption->height(), "the title fits; make it longer");
        QCOMPARE(ShownText(caption), title);
        // Nothing is drawn in the caption's top row: the first line starts below it, whole.
        QVERIFY(FirstInkedRow(caption) > 0);
    }

    // The step that ran stays marked whatever is clicked beside it in the list.
    void currentStepStaysMarked_data() {
        QTest::addColumn<QString>("click");
        QTest::newRow("below the rows") << "empty";
        QTest::newRow("double-click below the rows") << "empty double";
        QTest::newRow("Ctrl+click on the marked row") << "ctrl";
        QTest::newRow("Ctrl+Space on the marked row") << "ctrl space";
    }

    void currentStepStaysMarked() {
        QFETCH(QString, click);
        auto f =
            open({makeStep(stCopy, "Первый", 0, "1"), makeStep(stCopy, "Второй", 0, "2"), makeStep(stCopy, "Третий")});
        f->click("StartStop_Button");
        f->click("Next_Button");
        QCOMPARE(f->selectedRow("ExecSteps_ListBox"), 1);

        auto *list = f->find<TStepListBox>("ExecSteps_ListBox");
        const QPoint empty(10, list->viewport()->height() - 5);
        QVERIFY(!list->indexAt(empty).isValid());
        const QPoint marked = list->visualRect(list->model()->index(1, 0)).center();
        if (click == QLatin1String("empty")) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, empty);
        } else if (click == QLatin1String("empty double")) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, empty);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, empty);
        } else if (click == QLatin1String("ctrl")) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, marked);
        } else {
            list->setFocus();
            QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
        }
        QCOMPARE(f->selectedRow("ExecSteps_ListBox"), 1);
        QCOMPARE(f->form->run().CurrentStep, 1);
        QVERIFY(f->dialogs.shown.isEmpty());

        // A click on another row still only selects it, and a double-click there still jumps to it.
        const QPoint third = list->visualRect(list->model()->index(2, 0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, third);
        QCOMPARE(f->selectedRow("ExecSteps_ListBox"), 2);
        QCOMPARE(f->form->run().CurrentStep, 1);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, third);
        QCOMPARE(f->form->run().CurrentStep, 2);
    }

    // The header's texts take the theme's text colour: black in a light theme, light in a dark one.
    void headerReadableInEveryTheme_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("label");
        for (const bool dark : {false, true}) {
            for (const char *label : {"Label1", "Label2", "Site_Label", "Label4", "Credit_Label", "Label5"}) {
                QTest::addRow("%s theme, %s", dark ? "dark" : "light", label) << dark << label;
            }
        }
    }

    void headerReadableInEveryTheme() {
        QFETCH(bool, dark);
        QFETCH(QString, label);
        const QPalette before = QApplication::palette();
        QPalette palette = before;
        if (dark) {
            for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) {
                palette.setColor(role, QColor(0x2b, 0x2b, 0x2b));
            }
            for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
                palette.setColor(role, QColor(0xee, 0xee, 0xee));
            }
        }
        QApplication::setPalette(palette);
        {
            MainWindowFixture f;
            f.form->show();
            QVERIFY(QTest::qWaitForWindowExposed(f.form));
            auto *text = f.find<QLabel>(label.toLatin1().constData());
            QVERIFY(InkContrast(text) >= 4.5);
            if (!dark) {
                // The light theme keeps its black header.
                QCOMPARE(text->palette().color(text->foregroundRole()), QColor(Qt::black));
            }
        }
        QApplication::setPalette(before);
    }

    // In a hands-free run another program is active all the time: the current step stays clearly marked
    // in the run list of an inactive window, in a light and a dark theme, and when a theme's own highlight
    // hardly differs from the list.
    void currentStepMarkedWhileInactive_data() {
        QTest::addColumn<QColor>("base");
        QTest::addColumn<QColor>("highlight");
        QTest::newRow("light") << QColor(Qt::white) << QColor(0x30, 0x8c, 0xc6);
        QTest::newRow("dark") << QColor(0x2b, 0x2b, 0x2b) << QColor(0x2a, 0x82, 0xda);
        QTest::newRow("faint highlight on a light list") << QColor(Qt::white) << QColor(0xcc, 0xe8, 0xff);
        QTest::newRow("faint highlight on a dark list") << QColor(0x2b, 0x2b, 0x2b) << QColor(0x3a, 0x3a, 0x3a);
    }

    void currentStepMarkedWhileInactive() {
        QFETCH(QColor, base);
        QFETCH(QColor, highlight);
        const QPalette before = QApplication::palette();
        QPalette palette = before;
        palette.setColor(QPalette::Base, base);
        palette.setColor(QPalette::Highlight, highlight);
        // What styles do to an inactive window: a grey, or the list's own colour.
        palette.setColor(QPalette::Inactive, QPalette::Highlight, base);
        QApplication::setPalette(palette);
        {
            auto f = scenarios.open({makeStep(stCopy, "Первый"), makeStep(stCopy, "Второй")});
            QVERIFY(QTest::qWaitForWindowExposed(f->form));
            f->click("StartStop_Button");
            // The program the person works in has the focus.
            QWidget other;
            other.show();
            other.activateWindow();
            QTRY_VERIFY(!f->form->isActiveWindow());
            auto *list = f->find<TStepListBox>("ExecSteps_ListBox");
            const QImage image = list->viewport()->grab().toImage();
            const QRect row = list->visualRect(list->model()->index(0, 0));
            // Right of the short title: only the row's background is drawn there.
            const QRgb marked = image.pixel(row.right() - 3, row.center().y());
            const QRgb empty = image.pixel(image.width() - 3, image.height() - 3);
            const double ratio = (std::max(Luminance(marked), Luminance(empty)) + 0.05) /
                                 (std::min(Luminance(marked), Luminance(empty)) + 0.05);
            QVERIFY2(ratio >= 3, qPrintable(QString::number(ratio)));
        }
        QApplication::setPalette(before);
    }
};

QTEST_MAIN(TstDisplay)
#include "tst_display.moc"
