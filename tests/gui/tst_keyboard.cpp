// Keyboard use and what the windows tell about it: F1 opens the help of the page or dialog on screen,
// Ctrl+Enter confirms a value on the input page and nowhere else, the tooltips name these keys while
// screen readers still hear the captions, and every window carries the program's icon.

#include "helpform.h"
#include "mainwindowfixture.h"
#include "stepeditform.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

namespace {

// Help section numbers, as the help buttons open them.
constexpr int StartHelp = 1;
constexpr int EditHelp = 2;
constexpr int StepTypesHelp = 3;
constexpr int RunHelp = 5;

// The section the help window shows, -1 while it is hidden.
int HelpSection(const THelp_Form *help) {
    if (!help->isVisible()) {
        return -1;
    }
    return help->findChild<QStackedWidget *>("Help_PageControl")->currentIndex();
}

// What a screen reader hears for a control: its accessible name and description.
QString AccessibleText(QWidget *widget, QAccessible::Text kind) {
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(kind) : QString();
}

// Gives a window the keyboard, as a click on it would; key presses reach only the active window.
bool Activate(QWidget *window) {
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

} // namespace

class TstKeyboard : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString scenario;

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        SetUpApplication(*qobject_cast<QApplication *>(QCoreApplication::instance()));
        scenario = dir.filePath("ввод.trellon");
        QVERIFY(WriteScenario(scenario, {MakeStep(stInput, "Имя клиента", "", 0, "%ИМЯ%"),
                                         MakeStep(stCopy, "Приветствие", "Здравствуйте, %ИМЯ%!"),
                                         MakeStep(stCopy, "Конец", "конец")}));
    }

    void helpKey_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("button"); // pressed to reach the page; empty for none
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("section");

        QTest::newRow("start page") << QStringList() << ""
                                    << "Start_TabSheet" << StartHelp;
        QTest::newRow("run page") << QStringList{scenario} << ""
                                  << "Task_TabSheet" << RunHelp;
        QTest::newRow("edit page") << QStringList{scenario} << "Edit_Button"
                                   << "EditTask_TabSheet" << EditHelp;
        QTest::newRow("input page, the run's help") << QStringList{scenario} << "StartStop_Button"
                                                    << "InputData_TabSheet" << RunHelp;
    }

    void helpKey() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, button);
        QFETCH(QString, page);
        QFETCH(int, section);

        MainWindowFixture f(arguments);
        f.form->show();
        if (!button.isEmpty()) {
            f.click(button.toLatin1().constData());
        }
        QCOMPARE(f.page(), page);
        QVERIFY(Activate(f.form));

        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : f.form, Qt::Key_F1);
        QCOMPARE(HelpSection(f.windows.Help_Form), section);
        // Help changes nothing in the main window: a value being typed stays where it is.
        QCOMPARE(f.page(), page);
        QVERIFY(f.dialogs.shown.isEmpty());
    }

    void helpKeyInStepEditor() {
        MainWindowFixture f({scenario});
        f.form->show();
        f.click("Edit_Button");
        QString editorName;
        int section = -1;
        bool stayedOpen = false;
        QString title;
        QTimer::singleShot(0, f.form, [&] {
            auto *editor = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!editor) {
                return;
            }
            editorName = editor->objectName();
            auto *field = editor->findChild<QLineEdit *>("Title_Edit");
            field->setText("Набранное");
            if (Activate(editor)) {
                QTest::keyClick(field, Qt::Key_F1);
                section = HelpSection(f.windows.Help_Form);
                stayedOpen = editor->isVisible();
                title = field->text();
            }
            editor->reject();
        });
        f.click("StepAdd_Button");
        QCOMPARE(editorName, QString("StepEdit_Form"));
        QCOMPARE(section, StepTypesHelp);
        // The editor stays open with what was typed.
        QVERIFY(stayedOpen);
        QCOMPARE(title, QString("Набранное"));
        QCOMPARE(f.form->Task.Steps.size(), std::size_t(3));
    }

    void confirmKey_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("confirms");

        QTest::newRow("Ctrl+Enter") << int(Qt::Key_Return) << int(Qt::ControlModifier) << true;
        QTest::newRow("Ctrl+Enter on the keypad")
            << int(Qt::Key_Enter) << int(Qt::ControlModifier | Qt::KeypadModifier) << true;
        QTest::newRow("Enter alone breaks the line") << int(Qt::Key_Return) << int(Qt::NoModifier) << false;
        QTest::newRow("Shift+Enter breaks the line") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << false;
    }

    void confirmKey() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, confirms);

        MainWindowFixture f({scenario});
        f.form->show();
        f.click("StartStop_Button");
        QCOMPARE(f.page(), QString("InputData_TabSheet"));
        QVERIFY(Activate(f.form));
        auto *value = f.find<QPlainTextEdit>("VarInput_Memo");
        QCOMPARE(QApplication::focusWidget(), value);
        QTest::keyClicks(value, "Anna");

        QTest::keyClick(value, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        if (confirms) {
            // Exactly what OK does: the value is stored and the next step runs with it.
            QCOMPARE(f.page(), QString("Task_TabSheet"));
            QCOMPARE(f.form->CurrentStep, 1);
            QCOMPARE(f.find<QPlainTextEdit>("Text_Memo")->toPlainText(), QString("Здравствуйте, Anna!"));
        } else {
            QCOMPARE(f.page(), QString("InputData_TabSheet"));
            QCOMPARE(value->toPlainText(), QString("Anna\n"));
            QCOMPARE(f.form->CurrentStep, 0);
        }
    }

    void confirmKeyElsewhere_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("buttons"); // pressed in order before the key
        QTest::addColumn<QString>("page");

        QTest::newRow("start page") << QStringList() << QStringList() << "Start_TabSheet";
        QTest::newRow("run page, ready") << QStringList{scenario} << QStringList() << "Task_TabSheet";
        // After the input page was confirmed the run waits on a copy step; the input page's OK is hidden.
        QTest::newRow("run page, a run waiting")
            << QStringList{scenario} << QStringList{"StartStop_Button", "VarInputOK_Button"} << "Task_TabSheet";
        QTest::newRow("edit page") << QStringList{scenario} << QStringList{"Edit_Button"} << "EditTask_TabSheet";
    }

    void confirmKeyElsewhere() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, buttons);
        QFETCH(QString, page);

        MainWindowFixture f(arguments);
        f.form->show();
        for (const QString &button : buttons) {
            f.click(button.toLatin1().constData());
        }
        QCOMPARE(f.page(), page);
        const std::int32_t step = f.form->CurrentStep;
        const auto variables = f.form->Variables;
        QVERIFY(Activate(f.form));

        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : f.form;
        QTest::keyClick(target, Qt::Key_Return, Qt::ControlModifier);
        QTest::keyClick(target, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
        QCOMPARE(f.page(), page);
        QCOMPARE(f.form->CurrentStep, step);
        QCOMPARE(f.form->Variables.size(), variables.size());
        QVERIFY(f.dialogs.shown.isEmpty());
    }

    // The tooltip names the key; the name a screen reader reads stays the caption, and a picture
    // button, which has no caption, is read by its hint.
    void tooltipsAndNames_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tooltip");

        for (const char *help : {"StartHelp_Button", "HelpExec_Button", "HelpEdit_Button"}) {
            QTest::newRow(help) << "Main_Form" << help << "Справка"
                                << "Справка (F1)";
        }
        QTest::newRow("VarInputOK_Button") << "Main_Form"
                                           << "VarInputOK_Button"
                                           << "OK"
                                           << "Подтвердить (Ctrl+Enter)";
        QTest::newRow("step editor Help_Button") << "StepEdit_Form"
                                                 << "Help_Button"
                                                 << "Справка"
                                                 << "Справка (F1)";
        const QList<QPair<const char *, const char *>> pictures = {
            {"Run_Button", "Запуск"},    {"StepAdd_Button", "Добавить"},       {"StepUp_Button", "Вверх"},
            {"StepDown_Button", "Вниз"}, {"StepEdit_Button", "Редактировать"}, {"StepDel_Button", "Удалить"}};
        for (const auto &[control, hint] : pictures) {
            QTest::newRow(control) << "Main_Form" << control << hint << hint;
        }
    }

    void tooltipsAndNames() {
        QFETCH(QString, window);
        QFETCH(QString, control);
        QFETCH(QString, name);
        QFETCH(QString, tooltip);

        MainWindowFixture f;
        QWidget *owner = window == "StepEdit_Form" ? static_cast<QWidget *>(f.windows.StepEdit_Form) : f.form;
        auto *button = owner->findChild<QAbstractButton *>(control);
        QVERIFY(button);
        QCOMPARE(button->toolTip(), tooltip);
        QCOMPARE(AccessibleText(button, QAccessible::Name), name);
        QCOMPARE(AccessibleText(button, QAccessible::Description), tooltip);
    }

    void windowIcons() {
        MainWindowFixture f;
        for (QWidget *window : std::initializer_list<QWidget *>{f.form, f.windows.StepEdit_Form, f.windows.Help_Form}) {
            QVERIFY2(!window->windowIcon().isNull(), qPrintable(window->objectName()));
            QVERIFY2(!window->windowIcon().pixmap(32, 32).isNull(), qPrintable(window->objectName()));
        }
    }
};

QTEST_MAIN(TstKeyboard)
#include "tst_keyboard.moc"
