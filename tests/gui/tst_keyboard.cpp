// Keyboard use and what the windows tell about it: F1 opens the help of the page or dialog on screen,
// Ctrl+Enter confirms a value on the input page and nowhere else, every button has its key on its own
// page, the header links are reached with Tab and are links to a screen reader, the tooltips name the
// keys while screen readers still hear the captions, and every window carries the program's icon.

#include "gui/appinfo.h"
#include "gui/helpform.h"
#include "gui/stepeditform.h"
#include "mainwindowfixture.h"

#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <array>

namespace {

// The help pages the help buttons open.
const QString StartHelp = QStringLiteral("Start_TabSheet");
// These are object names of pages inside the help window's own stack, compared with what
// helpPage() returns.
const QString EditHelp = QStringLiteral("ScriptEdit_TabSheet");
const QString StepTypesHelp = QStringLiteral("StepTypes_TabSheet");
const QString RunHelp = QStringLiteral("ExecMode_TabSheet");

// The page of the section the help window shows, empty while it is hidden.
QString helpPage(const THelp_Form *help) {
    // This check comes first because a stack keeps a current page even while its window is hidden.
    // Without it, a key that opened nothing would still yield a page name.
    if (!help->isVisible()) {
        return QString();
    }
    return help->findChild<QStackedWidget *>(QStringLiteral("Help_PageControl"))->currentWidget()->objectName();
}

// What a screen reader hears for a control: its accessible name and description.
QString AccessibleText(QWidget *widget, QAccessible::Text kind) {
    // The interface belongs to Qt's accessibility cache and is not deleted here. A widget without
    // one gives an empty string, so a comparison with the expected name fails instead of crashing.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(kind) : QString();
}

} // namespace

// QtTest runs the private slots in order of declaration and feeds the rows of a slot named with
// _data to the slot of the same name. Each test builds a MainWindowFixture of its own, so windows,
// focus and recorded dialogs do not carry over; what the tests share is the pair of scenario files
// written at the start.
class TstKeyboard : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // An input step followed by two copy steps. Because the input step is at index 0, pressing
    // Start on this scenario leads straight to the input page.
    QString scenario;
    QString copies; // three copy steps

private slots:
    // Runs once before the other slots. If a check fails here, QtTest does not run the tests that
    // depend on these files.
    void initTestCase() {
        QVERIFY(dir.isValid());
        SetUpApplication(*qobject_cast<QApplication *>(QCoreApplication::instance()));
        scenario = dir.filePath(QStringLiteral("ввод.trellon"));
        // The order of the steps matters: step 0 fills %ИМЯ% and step 1 uses it, so a test that
        // types "Anna" can expect "Здравствуйте, Anna!" as the text of step 1.
        QVERIFY(WriteScenario(scenario, {makeStep(stInput, "Имя клиента", 0, "", "%ИМЯ%"),
                                         makeStep(stCopy, "Приветствие", 0, "Здравствуйте, %ИМЯ%!"),
                                         makeStep(stCopy, "Конец", 0, "конец")}));
        copies = dir.filePath(QStringLiteral("копии.trellon"));
        // There is no input step here, so Start stays on the run page. Each title is a single word
        // because buttonKeys() splits its expected order at the blanks.
        QVERIFY(WriteScenario(copies, {makeStep(stCopy, "Первый", 0, "1"), makeStep(stCopy, "Второй", 0, "2"),
                                       makeStep(stCopy, "Третий", 0, "3")}));
    }

    void helpKey_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("button"); // pressed to reach the page; empty for none
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("section");

        QTest::newRow("start page") << QStringList() << ""
                                    << "Start_TabSheet" << StartHelp;
        QTest::newRow("run page") << QStringList{scenario} << ""
                                  << "Task_TabSheet" << RunHelp;
        QTest::newRow("edit page") << QStringList{scenario} << "Edit_Button"
                                   << "EditTask_TabSheet" << EditHelp;
        // Start opens the input page as part of a run, so the expected section is the same one as
        // for the run page.
        QTest::newRow("input page, the run's help") << QStringList{scenario} << "StartStop_Button"
                                                    << "InputData_TabSheet" << RunHelp;
    }

    void helpKey() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, button);
        QFETCH(QString, page);
        QFETCH(QString, section);

        MainWindowFixture f(arguments);
        f.form->show();
        if (!button.isEmpty()) {
            // The names are plain ASCII. The temporary byte array lives until the call returns, so
            // the pointer handed to click() stays valid throughout it.
            f.click(button.toLatin1().constData());
        }
        QCOMPARE(f.page(), page);
        // The window must be active before the key is sent: QApplication::focusWidget() and window
        // shortcuts both depend on it.
        QVERIFY(Activate(f.form));

        // When no control holds the focus, the key goes to the form itself, so that the press
        // still reaches the window.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : f.form, Qt::Key_F1);
        QCOMPARE(helpPage(f.windows.Help_Form), section);
        // Help changes nothing in the main window: a value being typed stays where it is.
        QCOMPARE(f.page(), page);
        QVERIFY(f.dialogs.shown.isEmpty());
    }

    // The step editor is modal, so the click that opens it returns only after it is closed. The
    // work inside the editor is therefore done by a callback queued before the click, and the
    // results are compared afterwards.
    void helpKeyInStepEditor() {
        MainWindowFixture f({scenario});
        f.form->show();
        f.click("Edit_Button");
        // The callback stores what it saw in these locals instead of checking it on the spot. A
        // failed QCOMPARE inside the lambda would return from the lambda alone, before reject(),
        // and leave the modal editor open.
        QString editorName;
        QString section;
        bool stayedOpen = false;
        QString title;
        // A zero timer fires as soon as an event loop runs, here the loop of the modal editor.
        // Capturing by reference works because the locals outlive the click during which the
        // callback runs.
        QTimer::singleShot(0, f.form, [&] {
            auto *editor = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            // With no modal dialog there is nothing to close. The name then stays empty and the
            // first comparison after the click fails.
            if (!editor) {
                return;
            }
            editorName = editor->objectName();
            auto *field = editor->findChild<QLineEdit *>(QStringLiteral("Title_Edit"));
            field->setText(QStringLiteral("Набранное"));
            // If the editor cannot be activated the key is skipped but the editor is still closed
            // below, so the test fails on the empty section instead of waiting forever.
            if (Activate(editor)) {
                QTest::keyClick(field, Qt::Key_F1);
                section = helpPage(f.windows.Help_Form);
                stayedOpen = editor->isVisible();
                title = field->text();
            }
            editor->reject();
        });
        f.click("StepAdd_Button");
        QCOMPARE(editorName, QStringLiteral("StepEdit_Form"));
        QCOMPARE(section, StepTypesHelp);
        // The editor stays open with what was typed.
        QVERIFY(stayedOpen);
        QCOMPARE(title, QStringLiteral("Набранное"));
        // The scenario came with three steps. The editor was rejected, so the step being added
        // must not have reached the task.
        QCOMPARE(f.form->Task.Steps.size(), std::size_t(3));
    }

    // Key and modifiers travel as int, which needs no registration as a meta type; confirmKey()
    // casts them back to the Qt types.
    void confirmKey_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("confirms");

        QTest::newRow("Ctrl+Enter") << int(Qt::Key_Return) << int(Qt::ControlModifier) << true;
        // Qt reports the keypad's key as Key_Enter with KeypadModifier and the main one as
        // Key_Return. They are different keys to a shortcut, so each needs its own row.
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
        QCOMPARE(f.page(), QStringLiteral("InputData_TabSheet"));
        QVERIFY(Activate(f.form));
        auto *value = f.find<QPlainTextEdit>("VarInput_Memo");
        // The input page has to put the keyboard in the value field by itself. The test sets no
        // focus, so a page that opened with the focus elsewhere is caught here.
        QCOMPARE(QApplication::focusWidget(), value);
        QTest::keyClicks(value, QStringLiteral("Anna"));

        QTest::keyClick(value, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        if (confirms) {
            // Exactly what OK does: the value is stored and the next step runs with it.
            QCOMPARE(f.page(), QStringLiteral("Task_TabSheet"));
            // Step 0 was the input step, so a confirmed value moves the run to index 1. The text
            // checked next shows that the value was stored before that step was prepared: %ИМЯ%
            // has already become Anna.
            QCOMPARE(f.form->run().CurrentStep, 1);
            QCOMPARE(f.find<QPlainTextEdit>("Text_Memo")->toPlainText(), QStringLiteral("Здравствуйте, Anna!"));
        } else {
            QCOMPARE(f.page(), QStringLiteral("InputData_TabSheet"));
            // The added line break proves that the key reached the editor and was not just
            // swallowed. Shift+Enter inserts a line separator in a QPlainTextEdit, which
            // toPlainText() gives back as a newline, so both rows share one expected text.
            QCOMPARE(value->toPlainText(), QStringLiteral("Anna\n"));
            QCOMPARE(f.form->run().CurrentStep, 0);
        }
    }

    // The input page says beside OK that Ctrl+Enter confirms, where the eye is when the value is done: Enter
    // alone would add a line to it, and the line would go into the other program with the value.
    void confirmKeyNamedBesideOK() {
        MainWindowFixture f({scenario});
        f.form->show();
        f.click("StartStop_Button");
        QCOMPARE(f.page(), QStringLiteral("InputData_TabSheet"));
        auto *hint = f.find<QLabel>("VarInputHint_Label");
        QVERIFY(hint->isVisible());
        QCOMPARE(hint->text(), QStringLiteral("Ctrl+Enter — подтвердить"));
        const QRect ok = f.find<QWidget>("VarInputOK_Button")->geometry();
        // geometry() is relative to the parent widget, so this comparison and the next one mean
        // something only while the hint and the button have the same parent.
        QVERIFY(hint->geometry().right() < ok.left());
        QCOMPARE(hint->geometry().center().y(), ok.center().y());
        // A label cuts off text that is wider than itself without any error, so the text is
        // measured in the label's own font.
        QVERIFY(hint->fontMetrics().horizontalAdvance(hint->text()) <= hint->width());
    }

    // Esc and F5 leave the input page as Stop: the run stops and the value typed so far is not stored.
    void inputPageStopKeys_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Esc") << int(Qt::Key_Escape);
        QTest::newRow("F5") << int(Qt::Key_F5);
    }

    void inputPageStopKeys() {
        QFETCH(int, key);
        MainWindowFixture f({scenario});
        f.form->show();
        f.click("StartStop_Button");
        QVERIFY(Activate(f.form));
        auto *value = f.find<QPlainTextEdit>("VarInput_Memo");
        QTest::keyClicks(value, QStringLiteral("Anna"));
        // The key is sent to the value field, which holds the text being typed, so it has to get
        // past the editor to stop the run.
        QTest::keyClick(value, Qt::Key(key));
        QCOMPARE(f.page(), QStringLiteral("Task_TabSheet"));
        QVERIFY(!f.form->run().Running);
        // The only input step was never confirmed, so "Anna" must not show up among the variables.
        QVERIFY(f.form->run().Variables.empty());
        QCOMPARE(f.find<QAbstractButton>("StartStop_Button")->text(), QStringLiteral("Старт"));
    }

    void confirmKeyElsewhere_data() {
        QTest::addColumn<QStringList>("arguments");
        // A list rather than one name, because reaching the waiting run takes two presses: Start
        // opens the input page, and its OK moves the run on to step 1.
        QTest::addColumn<QStringList>("buttons"); // pressed in order before the key
        QTest::addColumn<QString>("page");

        QTest::newRow("start page") << QStringList() << QStringList() << "Start_TabSheet";
        QTest::newRow("run page, ready") << QStringList{scenario} << QStringList() << "Task_TabSheet";
        // After the input page was confirmed the run waits on a copy step; the input page's OK is hidden.
        QTest::newRow("run page, a run waiting")
            << QStringList{scenario}
            << QStringList{QStringLiteral("StartStop_Button"), QStringLiteral("VarInputOK_Button")} << "Task_TabSheet";
        QTest::newRow("edit page") << QStringList{scenario} << QStringList{QStringLiteral("Edit_Button")}
                                   << "EditTask_TabSheet";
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
        // The state is taken after the buttons and before the keys, since the rows start from
        // different steps. The variables are copied, so the later comparison is with the old set
        // and not with the live one.
        const std::int32_t step = f.form->run().CurrentStep;
        const auto variables = f.form->run().Variables;
        QVERIFY(Activate(f.form));

        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : f.form;
        // Both Enter keys can be tried in one run: neither may change anything, so the second
        // press meets the same state as the first.
        QTest::keyClick(target, Qt::Key_Return, Qt::ControlModifier);
        QTest::keyClick(target, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
        QCOMPARE(f.page(), page);
        QCOMPARE(f.form->run().CurrentStep, step);
        QCOMPARE(f.form->run().Variables.size(), variables.size());
        QVERIFY(f.dialogs.shown.isEmpty());
    }

    // Each button's key does what a click on it does, on the button's own page only.
    void buttonKeys_data() {
        // The outcome column is a small language that buttonKeys() reads by its first word:
        // "dialog KIND", "page NAME", "order TITLES", "step editor", or "step N" followed by
        // ready, running or stopped. A new form of outcome needs a branch there, otherwise it is
        // read as the last kind.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("before"); // buttons pressed first; "row N" selects a row of the edit list
        QTest::addColumn<QKeySequence>("key");
        QTest::addColumn<QString>("outcome");

        const QStringList none, open{copies};
        const QKeySequence ctrlS(Qt::CTRL | Qt::Key_S), ctrlShiftS(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
        QTest::newRow("start page, Ctrl+O") << none << none << QKeySequence(Qt::CTRL | Qt::Key_O) << "dialog open";
        QTest::newRow("start page, Ctrl+N")
            << none << none << QKeySequence(Qt::CTRL | Qt::Key_N) << "page EditTask_TabSheet";
        QTest::newRow("run page, Ctrl+O") << open << none << QKeySequence(Qt::CTRL | Qt::Key_O) << "dialog open";
        QTest::newRow("edit page, Ctrl+O") << open << QStringList{QStringLiteral("Edit_Button")}
                                           << QKeySequence(Qt::CTRL | Qt::Key_O) << "dialog open";
        QTest::newRow("run page, F5 starts") << open << none << QKeySequence(Qt::Key_F5) << "step 0 running";
        // The same key starts and stops. Stopping leaves the run at its step, so the index is
        // still 0 and only the state differs from the row before.
        QTest::newRow("run page, F5 stops")
            << open << QStringList{QStringLiteral("StartStop_Button")} << QKeySequence(Qt::Key_F5) << "step 0 stopped";
        QTest::newRow("run page, F6") << open << QStringList{QStringLiteral("StartStop_Button")}
                                      << QKeySequence(Qt::Key_F6) << "step 1 running";
        QTest::newRow("run page, Ctrl+E")
            << open << none << QKeySequence(Qt::CTRL | Qt::Key_E) << "page EditTask_TabSheet";
        QTest::newRow("edit page, F5") << open << QStringList{QStringLiteral("Edit_Button")} << QKeySequence(Qt::Key_F5)
                                       << "page Task_TabSheet";
        // A scenario just created has no file name, so saving it has to ask for one. That makes
        // the save dialog the visible proof that the key worked.
        QTest::newRow("edit page, Ctrl+S of a new scenario")
            << none << QStringList{QStringLiteral("Create_Button")} << ctrlS << "dialog save";
        QTest::newRow("edit page, Ctrl+Shift+S")
            << open << QStringList{QStringLiteral("Edit_Button")} << ctrlShiftS << "dialog save";
        QTest::newRow("edit page, Insert")
            << open << QStringList{QStringLiteral("Edit_Button")} << QKeySequence(Qt::Key_Insert) << "step editor";
        QTest::newRow("edit page, Delete asks")
            << open << QStringList{QStringLiteral("Edit_Button"), QStringLiteral("row 1")}
            << QKeySequence(Qt::Key_Delete) << "dialog yesno";
        // Row 0 is Первый; moved down it changes places with Второй, and Третий stays last.
        QTest::newRow("edit page, Ctrl+Down")
            << open << QStringList{QStringLiteral("Edit_Button"), QStringLiteral("row 0")}
            << QKeySequence(Qt::CTRL | Qt::Key_Down) << "order Второй Первый Третий";
        // Row 2 is Третий; moved up it changes places with Второй, and Первый stays first.
        QTest::newRow("edit page, Ctrl+Up")
            << open << QStringList{QStringLiteral("Edit_Button"), QStringLiteral("row 2")}
            << QKeySequence(Qt::CTRL | Qt::Key_Up) << "order Первый Третий Второй";
        QTest::newRow("edit page, Enter") << open << QStringList{QStringLiteral("Edit_Button"), QStringLiteral("row 0")}
                                          << QKeySequence(Qt::Key_Return) << "step editor";
        // Keys of other pages, and keys of buttons that are disabled, do nothing.
        QTest::newRow("start page, F5") << none << none << QKeySequence(Qt::Key_F5) << "page Start_TabSheet";
        // Two things are covered by this outcome: no save dialog appeared, and the run is still
        // untouched at its first step.
        QTest::newRow("run page, Ctrl+S") << open << none << ctrlS << "step 0 ready";
        QTest::newRow("run page, F6 before a start") << open << none << QKeySequence(Qt::Key_F6) << "step 0 ready";
        QTest::newRow("run page, Ctrl+E during a run") << open << QStringList{QStringLiteral("StartStop_Button")}
                                                       << QKeySequence(Qt::CTRL | Qt::Key_E) << "step 0 running";
        QTest::newRow("edit page, Delete with no step chosen")
            << open << QStringList{QStringLiteral("Edit_Button")} << QKeySequence(Qt::Key_Delete)
            << "order Первый Второй Третий";
    }

    void buttonKeys() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, before);
        QFETCH(QKeySequence, key);
        QFETCH(QString, outcome);

        MainWindowFixture f(arguments);
        f.form->show();
        for (const QString &step : before) {
            if (step.startsWith(QLatin1String("row "))) {
                // For "row 2" the text from position 4 on is "2", which becomes the row number.
                // The row has to be chosen before the key because keys such as Delete and Ctrl+Up
                // act on the selected step.
                f.find<TStepListBox>("EditSteps_ListBox")->setCurrentRow(step.mid(4).toInt());
            } else {
                f.click(step.toLatin1().constData());
            }
        }
        QVERIFY(Activate(f.form));
        QString editorName;
        // The editor is modal and would hold up keySequence() below, so a callback is queued
        // beforehand to note its name and close it.
        if (outcome == QLatin1String("step editor")) {
            QTimer::singleShot(0, f.form, [&] {
                if (auto *editor = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                    editorName = editor->objectName();
                    editor->reject();
                }
            });
        }
        QTest::keySequence(QApplication::focusWidget() ? QApplication::focusWidget() : f.form, key);

        QStringList kinds;
        for (const auto &shown : f.dialogs.shown) {
            kinds.append(shown.kind);
        }
        if (outcome.startsWith(QLatin1String("dialog "))) {
            // "dialog yesno" leaves "yesno" after position 7. Comparing whole lists also demands
            // that exactly one dialog was shown, so a key that fires twice fails.
            QCOMPARE(kinds, QStringList{outcome.mid(7)});
            return;
        }
        // From here on the outcomes are those without a dialog, so an unexpected question or
        // message fails the row, whatever else is right.
        QVERIFY(kinds.isEmpty());
        // This has to be tested before the final branch, because "step editor" and "step 0
        // running" start with the same word.
        if (outcome == QLatin1String("step editor")) {
            QCOMPARE(editorName, QStringLiteral("StepEdit_Form"));
        } else if (outcome.startsWith(QLatin1String("page "))) {
            QCOMPARE(f.page(), outcome.mid(5));
        } else if (outcome.startsWith(QLatin1String("order "))) {
            QCOMPARE(f.rows("EditSteps_ListBox"), outcome.mid(6).split(QLatin1Char(' ')));
        } else {
            QCOMPARE(f.page(), QStringLiteral("Task_TabSheet"));
            // "step 1 running" is cut at the blanks: field 1 gives the index 1, and the ending
            // gives the state.
            QCOMPARE(f.form->run().CurrentStep, outcome.section(QLatin1Char(' '), 1, 1).toInt());
            QCOMPARE(f.form->run().Running, outcome.endsWith(QLatin1String("running")));
            // This line tells "stopped" from "ready", which both have Running false: after a stop
            // Next stays enabled, while before the first start it is disabled.
            QCOMPARE(f.enabled("Next_Button"), !outcome.endsWith(QLatin1String("ready")));
        }
    }

    // The run page's list is no tab stop; Ctrl+G goes to it, the arrows choose a step, Enter goes there.
    void goToStep() {
        MainWindowFixture f({copies});
        f.form->show();
        f.click("StartStop_Button");
        QVERIFY(Activate(f.form));
        QTest::keySequence(QApplication::focusWidget() ? QApplication::focusWidget() : f.form,
                           QKeySequence(Qt::CTRL | Qt::Key_G));
        auto *list = f.find<TStepListBox>("ExecSteps_ListBox");
        QCOMPARE(QApplication::focusWidget(), list);
        // Two presses take the selection from row 0 to row 2, the last of the three steps.
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(f.form->run().CurrentStep, 0); // choosing is not going
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(f.form->run().CurrentStep, 2);
        // Index 2 is the last of three steps, so going there also brings up the notice about the
        // last step. A single entry shows that moving the selection caused no message of its own.
        QCOMPARE(f.dialogs.messages(), QStringList{QStringLiteral("Это последний шаг.")});
    }

    // The start page opens with the keyboard on its first command, also when it comes back after a scenario
    // that could not be opened: Space opens a scenario, not the help.
    void startPageFocus() {
        MainWindowFixture f({QStringLiteral("нет такого файла.trellon")});
        f.form->show();
        QVERIFY(Activate(f.form));
        QCOMPARE(f.page(), QStringLiteral("Start_TabSheet"));
        QCOMPARE(QApplication::focusWidget(), f.find<QWidget>("Open_Button"));
        // One answer is queued for the open dialog that Space is expected to bring up.
        f.dialogs.openPaths = {QString()};
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        // The last entry is the one to look at: the file that could not be opened has already left
        // its error message in the list.
        QCOMPARE(f.dialogs.shown.last().kind, QStringLiteral("open"));
        QVERIFY(!f.windows.Help_Form->isVisible());
    }

    // The header links: reached with Tab, followed with Space or Enter, and links to a screen reader,
    // which can follow them too.
    void headerLinks_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("address");
        QTest::newRow("site") << "Site_Label" << TrellonSiteAddress;
        QTest::newRow("credit") << "Credit_Label" << QtSiteAddress;
    }

    void headerLinks() {
        QFETCH(QString, label);
        QFETCH(QString, address);
        UrlRecorder recorder;
        // From here on https addresses go to the recorder's open slot and not to the browser, so
        // the test can count them. The handler is global to the process and is therefore taken off
        // again at the end.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
        MainWindowFixture f;
        f.form->show();
        QVERIFY(Activate(f.form));
        auto *link = f.find<QLabel>(label.toLatin1().constData());
        // The focus starts on a known control that is not the link, so the click can be shown to
        // leave it alone and Tab has a fixed starting point.
        f.find<QWidget>("StartHelp_Button")->setFocus();
        // A click follows the link and leaves the keyboard where it was, and the link as it looks.
        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), f.find<QWidget>("StartHelp_Button"));
        // The limit of ten presses turns a link that Tab cannot reach into a failed comparison
        // instead of an endless loop.
        for (int i = 0; i < 10 && QApplication::focusWidget() != link; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(QApplication::focusWidget(), link);
        QTest::keyClick(link, Qt::Key_Space);
        QTest::keyClick(link, Qt::Key_Return);

        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(link);
        QCOMPARE(accessible->role(), QAccessible::Link);
        QCOMPARE(accessible->text(QAccessible::Name), link->text());
        QVERIFY(accessible->state().focusable);
        QAccessibleActionInterface *actions = accessible->actionInterface();
        // The pointer is tested first because a control without actions returns null here, and the
        // press action must be offered before it is carried out.
        QVERIFY(actions && actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        actions->doAction(QAccessibleActionInterface::pressAction());
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        // Four entries for four ways to follow the link: the mouse click, Space, Enter and the
        // accessible press action. Fewer means that one way did nothing, more means that one
        // opened the address twice.
        QCOMPARE(recorder.urls, QList<QUrl>(4, QUrl(address)));
    }

    // A screen reader meets the main window as a window with its caption, not as a filler.
    void mainWindowRole() {
        MainWindowFixture f;
        f.form->show();
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(f.form);
        QCOMPARE(accessible->role(), QAccessible::Window);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Trellon"));
        // Having the right role is not enough: the window must still offer its controls as
        // children, or a screen reader would get no further than the caption.
        QVERIFY(accessible->childCount() > 0);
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
        // Each entry holds control, caption and tooltip in that order. StartStop_Button shows why
        // the two texts are kept apart: its caption names the present action, while its tooltip
        // names both.
        const QList<std::array<const char *, 3>> captioned = {
            {"Open_Button", "Открыть сценарий", "Открыть сценарий (Ctrl+O)"},
            {"Create_Button", "Создать сценарий", "Создать сценарий (Ctrl+N)"},
            {"StartStop_Button", "Старт", "Старт/Стоп (F5)"},
            {"Edit_Button", "Редактировать", "Редактировать (Ctrl+E)"},
            {"Next_Button", "Далее", "Далее (F6)"},
            {"Save_Button", "Сохранить", "Сохранить (Ctrl+S)"},
            {"SaveAs_Button", "Сохранить как", "Сохранить как (Ctrl+Shift+S)"}};
        for (const auto &[control, caption, tooltip] : captioned) {
            QTest::newRow(control) << "Main_Form" << control << caption << tooltip;
        }
        QTest::newRow("ExecSteps_ListBox") << "Main_Form"
                                           << "ExecSteps_ListBox"
                                           << "Шаги"
                                           << "Двойной щелчок или Enter: перейти к шагу (Ctrl+G)";
        QTest::newRow("VarInputOK_Button") << "Main_Form"
                                           << "VarInputOK_Button"
                                           << "OK"
                                           << "Подтвердить (Ctrl+Enter)";
        QTest::newRow("step editor Help_Button") << "StepEdit_Form"
                                                 << "Help_Button"
                                                 << "Справка"
                                                 << "Справка (F1)";
        const QList<std::array<const char *, 3>> pictures = {
            {"Run_Button", "Запуск", "Запуск (F5)"},
            {"StepAdd_Button", "Добавить", "Добавить (Insert)"},
            {"StepUp_Button", "Вверх", "Вверх (Ctrl+↑)"},
            {"StepDown_Button", "Вниз", "Вниз (Ctrl+↓)"},
            {"StepEdit_Button", "Редактировать", "Редактировать (Enter)"},
            {"StepDel_Button", "Удалить", "Удалить (Delete)"}};
        for (const auto &[control, hint, tooltip] : pictures) {
            QTest::newRow(control) << "Main_Form" << control << hint << tooltip;
        }
    }

    void tooltipsAndNames() {
        QFETCH(QString, window);
        QFETCH(QString, control);
        QFETCH(QString, name);
        QFETCH(QString, tooltip);

        MainWindowFixture f;
        // The editor's controls are looked up in the editor's own window. The cast gives both
        // branches of the conditional a common type, since the two forms are different classes.
        QWidget *owner =
            window == QLatin1String("StepEdit_Form") ? static_cast<QWidget *>(f.windows.StepEdit_Form) : f.form;
        auto *widget = owner->findChild<QWidget *>(control);
        QVERIFY(widget);
        QCOMPARE(widget->toolTip(), tooltip);
        QCOMPARE(AccessibleText(widget, QAccessible::Name), name);
        // The full tooltip is still offered as the description, so someone using a screen reader
        // can learn the key without hearing it in the name.
        QCOMPARE(AccessibleText(widget, QAccessible::Description), tooltip);
    }

    void windowIcons() {
        MainWindowFixture f;
        // The element type is spelled out because the three forms are of different classes and the
        // compiler could not deduce one from them.
        for (QWidget *window : std::initializer_list<QWidget *>{f.form, f.windows.StepEdit_Form, f.windows.Help_Form}) {
            QVERIFY2(!window->windowIcon().isNull(), qPrintable(window->objectName()));
            // An icon object can exist and still have nothing to draw, so a picture is also
            // requested at a concrete size. The message names the window, as the loop would
            // otherwise hide which one failed.
            QVERIFY2(!window->windowIcon().pixmap(32, 32).isNull(), qPrintable(window->objectName()));
        }
    }
};

// Generates main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstKeyboard)
#include "tst_keyboard.moc"
