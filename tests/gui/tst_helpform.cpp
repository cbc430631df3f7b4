#include "gui/helpform.h"
#include "gui/stepeditform.h"
#include "gui/windowplacement.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <QtTest>

namespace {

const QStringList SectionItems = {QStringLiteral("Назначение программы"),
                                  QStringLiteral("Как начать работу"),
                                  QStringLiteral("Создание и редактирование сценария"),
                                  QStringLiteral("Типы шагов сценария"),
                                  QStringLiteral("Сохранение сценария"),
                                  QStringLiteral("Выполнение сценария"),
                                  QStringLiteral("Ресурсы"),
                                  QStringLiteral("Работа без мыши"),
                                  QStringLiteral("Автовставка"),
                                  QStringLiteral("Пакетный запуск и таблицы"),
                                  QStringLiteral("Параметры"),
                                  QStringLiteral("Клавиатура")};

QTreeWidget *List(QWidget *help) {
    return help->findChild<QTreeWidget *>(QStringLiteral("Division_TreeView"));
}

QStackedWidget *Pages(QWidget *help) {
    return help->findChild<QStackedWidget *>(QStringLiteral("Help_PageControl"));
}

QString ShownText(QWidget *help) {
    const auto memo = Pages(help)->currentWidget()->findChild<QPlainTextEdit *>();
    return memo ? memo->toPlainText() : QString();
}

// The main window stands in as a plain window with a frame of 200 (or `width`) x 300 pixels on the
// offscreen screen, small enough for the help window to fit beside it on either side.
struct Windows {
    explicit Windows(int width = 200) : Help(&Main) {
        Main.resize(width, 300);
        Main.show();
        const QRect frame = Main.frameGeometry();
        Main.resize(Main.size() + QSize(width, 300) - frame.size());
    }
    QWidget Main;
    THelp_Form Help;
};

} // namespace

class TstHelpForm : public QObject {
    Q_OBJECT

private slots:
    void windowDefinition() {
        Windows w;
        THelp_Form &help = w.Help;
        QCOMPARE(help.objectName(), QStringLiteral("Help_Form"));
        QCOMPARE(help.windowTitle(), QStringLiteral("Справка"));
        QCOMPARE(help.minimumSize(), QSize(516, 465));
        QCOMPARE(help.maximumSize(), QSize(516, 465));
        QCOMPARE(help.parentWidget(), &w.Main);
        QVERIFY(!help.isModal());
        QVERIFY(!(help.windowFlags() &
                  (Qt::WindowStaysOnTopHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        // Window systems keep a dialog, and any window that belongs to another, above that window; the main
        // window stays above every program, so help would too. Help is an ordinary window of its own.
        help.ShowSection(1);
        QCOMPARE(help.windowType(), Qt::Window);
        QCOMPARE(help.windowHandle()->transientParent(), nullptr);

        QTreeWidget *list = List(&help);
        QVERIFY(list->isHeaderHidden());
        QCOMPARE(list->topLevelItemCount(), SectionItems.size());
        for (int i = 0; i < SectionItems.size(); ++i) {
            QCOMPARE(list->topLevelItem(i)->text(0), SectionItems[i]);
            QCOMPARE(list->topLevelItem(i)->childCount(), 0);
        }

        // Every section's name shows whole in the list, without scrolling.
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QVERIFY2(list->viewport()->rect().contains(list->visualItemRect(list->topLevelItem(i))),
                     qPrintable(SectionItems[i]));
        }

        QCOMPARE(Pages(&help)->count(), SectionItems.size());
        for (int i = 0; i < Pages(&help)->count(); ++i) {
            const auto memo = Pages(&help)->widget(i)->findChild<QPlainTextEdit *>();
            QVERIFY(memo && memo->isReadOnly());
            const bool resources = memo->objectName() == QLatin1String("Resources_Memo");
            QCOMPARE(memo->verticalScrollBarPolicy(), resources ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
        }
        QCOMPARE(help.findChild<QPushButton *>(QStringLiteral("Close_Button"))->text(), QStringLiteral("Закрыть"));
    }

    void showSection_data() {
        QTest::addColumn<int>("section");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("heading");

        QTest::newRow("start page") << 1 << "Start_TabSheet"
                                    << "Как начать работу";
        QTest::newRow("edit page") << 2 << "ScriptEdit_TabSheet"
                                   << "Создание и редактирование сценария";
        QTest::newRow("step editor") << 3 << "StepTypes_TabSheet"
                                     << "Типы шагов сценария";
        QTest::newRow("run page") << 5 << "ExecMode_TabSheet"
                                  << "Режим выполнения";
    }

    void showSection() {
        QFETCH(int, section);
        QFETCH(QString, page);
        QFETCH(QString, heading);

        Windows w;
        w.Help.ShowSection(section);
        QVERIFY(w.Help.isVisible());
        QVERIFY(!QApplication::activeModalWidget()); // the main window keeps working
        QCOMPARE(List(&w.Help)->currentItem()->text(0), SectionItems[section]);
        QCOMPARE(List(&w.Help)->selectedItems().size(), 1);
        QVERIFY(List(&w.Help)->currentItem()->isSelected());
        QCOMPARE(Pages(&w.Help)->currentWidget()->objectName(), page);
        QCOMPARE(ShownText(&w.Help).section(QLatin1Char('\n'), 0, 0), heading);
    }

    void choosingSections_data() {
        QTest::addColumn<int>("section");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("heading");

        QTest::newRow("0 purpose") << 0 << "Definition_TabSheet"
                                   << "Назначение программы";
        QTest::newRow("1 getting started") << 1 << "Start_TabSheet"
                                           << "Как начать работу";
        QTest::newRow("2 editing") << 2 << "ScriptEdit_TabSheet"
                                   << "Создание и редактирование сценария";
        QTest::newRow("3 step types") << 3 << "StepTypes_TabSheet"
                                      << "Типы шагов сценария";
        QTest::newRow("4 saving") << 4 << "Save_TabSheet"
                                  << "Сохранение сценария";
        QTest::newRow("5 run mode") << 5 << "ExecMode_TabSheet"
                                    << "Режим выполнения";
        QTest::newRow("6 resources") << 6 << "Resources_TabSheet"
                                     << "";
        QTest::newRow("7 hands-free runs") << 7 << "HandsFree_TabSheet"
                                           << "Работа без мыши";
        QTest::newRow("8 auto-paste") << 8 << "AutoPaste_TabSheet"
                                      << "Автовставка";
        QTest::newRow("9 batches") << 9 << "Batch_TabSheet"
                                   << "Пакетный запуск и таблицы";
        QTest::newRow("10 settings") << 10 << "Settings_TabSheet"
                                     << "Параметры";
        QTest::newRow("11 keyboard") << 11 << "Keyboard_TabSheet"
                                     << "Клавиатура";
    }

    void choosingSections() {
        QFETCH(int, section);
        QFETCH(QString, page);
        QFETCH(QString, heading);

        Windows w;
        w.Help.ShowSection(section == 4 ? 6 : 4);
        QTreeWidget *list = List(&w.Help);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->topLevelItem(section)).center());
        QCOMPARE(Pages(&w.Help)->currentWidget()->objectName(), page);

        const QStringList lines = ShownText(&w.Help).split(QLatin1Char('\n'));
        if (heading.isEmpty()) {
            QCOMPARE(lines, QStringList{QStringLiteral("Сайт программы - https://trellon.ru")});
            return;
        }
        // A heading, an empty line, then paragraphs of one line each separated by empty lines.
        QCOMPARE(lines.first(), heading);
        QVERIFY(lines.size() >= 3 && lines.size() % 2 == 1);
        for (int i = 1; i < lines.size(); ++i) {
            QVERIFY2(lines[i].isEmpty() == (i % 2 == 1), qPrintable(QStringLiteral("line %1").arg(i)));
        }
    }

    void closeAndReopen_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Esc") << true;
        QTest::newRow("Close button") << false;
    }

    void closeAndReopen() {
        QFETCH(bool, escape);

        Windows w;
        w.Help.ShowSection(2);
        QVERIFY(QTest::qWaitForWindowExposed(&w.Help));
        if (escape) {
            QTest::keyClick(List(&w.Help), Qt::Key_Escape);
        } else {
            QTest::mouseClick(w.Help.findChild<QPushButton *>(QStringLiteral("Close_Button")), Qt::LeftButton);
        }
        QVERIFY(!w.Help.isVisible());
        QCOMPARE(List(&w.Help)->currentItem()->text(0), SectionItems[2]); // hidden, not reset

        w.Help.ShowSection(5);
        QVERIFY(w.Help.isVisible());
        QCOMPARE(List(&w.Help)->currentItem()->text(0), SectionItems[5]);
        QCOMPARE(Pages(&w.Help)->currentWidget()->objectName(), QStringLiteral("ExecMode_TabSheet"));
    }

    void placement_data() {
        QTest::addColumn<QString>("mainAt");
        QTest::addColumn<QString>("expected");

        QTest::newRow("room on the right") << "left edge"
                                           << "right of main";
        QTest::newRow("main window partly off the left edge") << "off left edge"
                                                              << "right of main";
        QTest::newRow("no room on the right") << "right edge"
                                              << "left of main";
        // Neither side has room: the main window moves aside, the shorter way, and help stands beside it.
        QTest::newRow("no room on either side") << "centre"
                                                << "right of main, moved to the screen's edge";
        QTest::newRow("main window at the top") << "top left"
                                                << "right of main, at screen top";
    }

    void placement() {
        QFETCH(QString, mainAt);
        QFETCH(QString, expected);

        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        Windows w;
        // The cases need a screen where the help window fits beside the main window but not on both sides.
        const int helpWidth = w.Help.frameGeometry().width();
        QVERIFY(screen.width() >= helpWidth + 200 && screen.width() < 2 * helpWidth + 200);

        const int midTop = screen.top() + 100;
        QPoint mainTopLeft;
        if (mainAt == QLatin1String("left edge")) {
            mainTopLeft = QPoint(screen.left(), midTop);
        } else if (mainAt == QLatin1String("off left edge")) {
            mainTopLeft = QPoint(screen.left() - 100, midTop);
        } else if (mainAt == QLatin1String("right edge")) {
            mainTopLeft = QPoint(screen.right() + 1 - 200, midTop);
        } else if (mainAt == QLatin1String("centre")) {
            mainTopLeft = QPoint(screen.center().x() - 100, midTop);
        } else {
            mainTopLeft = screen.topLeft();
        }
        w.Main.move(mainTopLeft);

        w.Help.ShowSection(1);
        const QRect main = w.Main.frameGeometry();
        const QRect help = w.Help.frameGeometry();
        if (expected.endsWith(QLatin1String("moved to the screen's edge"))) {
            QCOMPARE(main.topLeft(), QPoint(screen.right() + 1 - help.width() - main.width(), mainTopLeft.y()));
        } else {
            QCOMPARE(main.topLeft(), mainTopLeft);
        }
        if (expected.startsWith(QLatin1String("right of main"))) {
            QCOMPARE(help.left(), main.right() + 1);
        } else if (expected == QLatin1String("left of main")) {
            QCOMPARE(help.right(), main.left() - 1);
        }
        if (expected.endsWith(QLatin1String("at screen top"))) {
            QCOMPARE(help.top(), screen.top());
        } else {
            QVERIFY2(qAbs(help.center().y() - main.center().y()) <= 1, "centred vertically on the main window");
        }
        QVERIFY(screen.contains(help));
    }

    // The main window's frame is 607 x 484, help's 516 x 495, and help narrows down to 397; each screen's
    // available area starts at its top-left corner. Centred main windows unless the row says otherwise.
    void placementOnScreens_data() {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QPoint>("mainAt");
        QTest::addColumn<QPoint>("mainMovedTo");
        QTest::addColumn<QPoint>("expected");
        QTest::addColumn<int>("width");

        const auto centred = [](const QRect &area) {
            return area.topLeft() + QPoint((area.width() - 607) / 2, (area.height() - 484) / 2);
        };
        const QRect full(0, 0, 1920, 1040), laptop(0, 0, 1280, 800), small(0, 0, 1024, 768), tiny(0, 0, 800, 600),
            wide(0, 0, 1366, 728), portrait(0, 0, 1080, 1920), second(1920, 0, 1280, 1024);
        QTest::newRow("1920 x 1040: right of it") << full << centred(full) << centred(full) << QPoint(1263, 273) << 516;
        QTest::newRow("1920 x 1040, at the right edge: left of it")
            << full << QPoint(1313, 278) << QPoint(1313, 278) << QPoint(797, 273) << 516;
        // Neither side has room: the main window moves the shorter way, the right side on a tie.
        QTest::newRow("1280 x 800: main window moved left")
            << laptop << centred(laptop) << QPoint(157, 158) << QPoint(764, 153) << 516;
        QTest::newRow("1280 x 800, a pixel right of centre: main window moved right")
            << laptop << centred(laptop) + QPoint(1, 0) << QPoint(516, 158) << QPoint(0, 153) << 516;
        QTest::newRow("1366 x 728: main window moved left")
            << wide << centred(wide) << QPoint(243, 122) << QPoint(850, 117) << 516;
        QTest::newRow("second screen, 1280 x 1024: main window moved left")
            << second << centred(second) << QPoint(2077, 270) << QPoint(2684, 265) << 516;
        // Not even then: help narrows to the room left beside the main window at the screen's edge.
        QTest::newRow("1024 x 768: narrowed") << small << centred(small) << QPoint(0, 142) << QPoint(607, 137) << 417;
        // Too narrow for both: where help covers least, at full width.
        QTest::newRow("800 x 600: covering, right of centre")
            << tiny << centred(tiny) << centred(tiny) << QPoint(284, 53) << 516;
        // A tall screen has room above or below.
        QTest::newRow("1080 x 1920: below it")
            << portrait << centred(portrait) << centred(portrait) << QPoint(281, 1202) << 516;
        QTest::newRow("1080 x 1920, low on the screen: above it")
            << portrait << QPoint(236, 1400) << QPoint(236, 1400) << QPoint(281, 905) << 516;
    }

    void placementOnScreens() {
        QFETCH(QRect, area);
        QFETCH(QPoint, mainAt);
        QFETCH(QPoint, mainMovedTo);
        QFETCH(QPoint, expected);
        QFETCH(int, width);
        const Arrangement arranged = arrangeBeside(QSize(516, 495), 397, QRect(mainAt, QSize(607, 484)), area);
        QCOMPARE(arranged.beside, mainMovedTo);
        QCOMPARE(arranged.place, expected);
        QCOMPARE(arranged.width, width);
        const QRect help(arranged.place, QSize(arranged.width, 495));
        QVERIFY(area.contains(help));
        QCOMPARE(arranged.covers, help.intersects(QRect(arranged.beside, QSize(607, 484))));
    }

    // On a screen too narrow for both at their places, help moves the main window aside, narrows where it
    // must, and puts the main window back when it closes, unless the person moved it meanwhile.
    void mainWindowMadeRoom() {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const int mainWidth = 350;
        QVERIFY(screen.width() - mainWidth < 516 + 20 && screen.width() - mainWidth > 420);
        Windows w(mainWidth);
        const QPoint centred(screen.center().x() - mainWidth / 2, screen.top() + 100);
        for (const bool movedByPerson : {false, true}) {
            w.Main.move(centred);
            const QPoint home = w.Main.geometry().topLeft();
            w.Help.ShowSection(1);
            const QRect main = w.Main.frameGeometry(), help = w.Help.frameGeometry();
            QVERIFY2(!help.intersects(main), "help stands beside the main window");
            QVERIFY(screen.contains(help) && screen.contains(main));
            QCOMPARE(help.width(), screen.width() - mainWidth);
            QCOMPARE(Pages(&w.Help)->width(), 299 - (516 - w.Help.width()));
            QCOMPARE(w.Help.mainWindowHome(), home);
            if (movedByPerson) {
                w.Main.move(main.topLeft() + QPoint(0, 10));
            }
            w.Help.close();
            QCOMPARE(w.Main.frameGeometry().topLeft(), movedByPerson ? main.topLeft() + QPoint(0, 10) : centred);
        }
        // With room again, help is as wide as designed.
        w.Main.resize(w.Main.width() - 150, w.Main.height());
        w.Main.move(screen.topLeft());
        w.Help.ShowSection(1);
        QCOMPARE(w.Help.width(), 516);
        QCOMPARE(Pages(&w.Help)->width(), 299);
    }

    void shownWindowDoesNotMove() {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        Windows w;
        w.Main.move(screen.topLeft() + QPoint(0, 100));
        w.Help.ShowSection(2);
        const QPoint first = w.Help.pos();

        // The person moves the main window while help is open; the next help button only switches the section.
        w.Main.move(screen.topLeft() + QPoint(40, 120));
        w.Help.ShowSection(5);
        QCOMPARE(w.Help.pos(), first);
        QCOMPARE(Pages(&w.Help)->currentWidget()->objectName(), QStringLiteral("ExecMode_TabSheet"));

        // Once closed, the next showing stands beside the main window where it is now.
        w.Help.close();
        w.Help.ShowSection(1);
        QCOMPARE(w.Help.frameGeometry().left(), w.Main.frameGeometry().right() + 1);

        // Shown again, with the main window where it was, the frame stands exactly where it stood.
        const QRect later = w.Help.frameGeometry();
        w.Help.close();
        w.Help.ShowSection(1);
        QCOMPARE(w.Help.frameGeometry(), later);
    }

    void usableWhileStepEditorIsOpen() {
        Windows w;
        TStepEdit_Form editor(&w.Main);
        connect(&editor, &TStepEdit_Form::helpRequested, &w.Help, &THelp_Form::ShowSection);
        editor.IsNew = true;
        w.Help.ShowSection(2); // already open beside the main window
        const QPoint place = w.Help.pos();

        // What the modal loop saw is compared once it has ended: a failed check inside it would return before
        // the editor is closed and leave exec() waiting.
        bool helpShown = false, editorOpen = false;
        QPoint placeMeanwhile;
        QString sectionAfterHelp, sectionAfterClick;
        QTimer::singleShot(0, &editor, [&] {
            editor.findChild<QPushButton *>(QStringLiteral("Help_Button"))->click();
            helpShown = w.Help.isVisible();
            placeMeanwhile = w.Help.pos();
            sectionAfterHelp = List(&w.Help)->currentItem()->text(0);

            // A click that goes through the window system, where modal blocking happens.
            QTreeWidget *list = List(&w.Help);
            const QPoint item = list->viewport()->mapTo(&w.Help, list->visualItemRect(list->topLevelItem(4)).center());
            QTest::mouseClick(w.Help.windowHandle(), Qt::LeftButton, {}, item);
            sectionAfterClick = List(&w.Help)->currentItem()->text(0);
            editorOpen = editor.isVisible();
            editor.reject();
        });
        QCOMPARE(editor.exec(), int(QDialog::Rejected));
        QVERIFY(helpShown);
        QCOMPARE(placeMeanwhile, place);
        QCOMPARE(sectionAfterHelp, SectionItems[3]);
        QCOMPARE(sectionAfterClick, SectionItems[4]);
        QVERIFY(editorOpen);

        // With the editor closed, help no longer belongs to it: it stays open where it stood, and the main
        // window, now without a modal window, takes clicks and keys again, as help does.
        QVERIFY(w.Help.isVisible());
        QCOMPARE(w.Help.pos(), place);
        QCOMPARE(w.Help.windowHandle()->transientParent(), nullptr);
        w.Help.ShowSection(1);
        QCOMPARE(w.Help.windowHandle()->transientParent(), nullptr);
    }
};

QTEST_MAIN(TstHelpForm)
#include "tst_helpform.moc"
