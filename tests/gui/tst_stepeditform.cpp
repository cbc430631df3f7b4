/*
 * Drives the step editor dialog as a person would, with clicks, typed keys, paste and focus moves,
 * and checks its captions, its enabled controls, its closing result and the step it hands back. A
 * test loads a step with SetStep, sets IsNew, then shows the dialog and reaches its widgets
 * through Controls. Tests that need the modal loop go through ExecWith, which runs an action
 * inside exec() and reports how the dialog ended. GetStep then turns the fields back into a TStep
 * for comparison. IsNew has to be set before the dialog is shown, since the checks right after
 * showing depend on it.
 */
#include "gui/stepeditform.h"
#include "support/steps.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <functional>

namespace {

// The dialog's controls, found the way a test of the whole window finds them.
struct Controls {
    // Looks the controls up by object name, so renaming a widget in the dialog breaks these tests
    // even if nothing visible changes. findChild gives null for a name it doesn't find, and that
    // shows up only when a test uses the pointer.
    explicit Controls(QWidget *dialog)
        : Title(dialog->findChild<QLineEdit *>(QStringLiteral("Title_Edit"))),
          Delay(dialog->findChild<QLineEdit *>(QStringLiteral("Delay_Edit"))),
          VariableName(dialog->findChild<QLineEdit *>(QStringLiteral("VariableName_Edit"))),
          Text(dialog->findChild<QPlainTextEdit *>(QStringLiteral("Text_Memo"))),
          Ok(dialog->findChild<QPushButton *>(QStringLiteral("OK_Button"))),
          Cancel(dialog->findChild<QPushButton *>(QStringLiteral("Cancel_Button"))),
          Help(dialog->findChild<QPushButton *>(QStringLiteral("Help_Button"))) {
        // The radio buttons are collected from inside the group rather than by name, so a fourth
        // type added there would be picked up and would fail the count in windowDefinition.
        const auto group = dialog->findChild<QGroupBox *>(QStringLiteral("Type_Group"));
        Q_ASSERT(group);
        Types = group->findChildren<QRadioButton *>();
        // findChildren makes no promise about visual order, so the items are sorted by their
        // vertical position. Tests can then address a type by its place from the top.
        std::sort(Types.begin(), Types.end(), [](QRadioButton *a, QRadioButton *b) { return a->y() < b->y(); });
    }

    // The index of the checked radio item from the top, or -1.
    int CheckedType() const {
        for (int i = 0; i < Types.size(); ++i) {
            if (Types[i]->isChecked()) {
                return i;
            }
        }
        // No item is checked when the loaded step has a type code without a radio button, as in
        // typeWithoutItem.
        return -1;
    }

    // These pointers are borrowed from the dialog, which owns the widgets. A Controls object must
    // not be used after its dialog is destroyed, but it stays usable after the dialog is merely
    // closed.
    QLineEdit *Title;
    QLineEdit *Delay;
    QLineEdit *VariableName;
    QPlainTextEdit *Text;
    QPushButton *Ok;
    QPushButton *Cancel;
    QPushButton *Help;
    // The index from the top equals the step type code: 0 is stCopy, 1 is stDisplay and 2 is
    // stInput. Tests rely on this when they compare CheckedType() with a type or use a type as an
    // index here.
    QList<QRadioButton *> Types;
};

// Runs the dialog modally and acts on it once its modal loop is running; -1 when the step editor was not
// the active modal window.
int ExecWith(TStepEdit_Form &dialog, const std::function<void(QWidget *)> &action) {
    // Set from inside the timer's lambda by reference, which works because exec() below doesn't
    // return before the dialog has finished, so this local is still alive when the lambda runs.
    bool editorActive = false;
    // A zero timeout fires only once an event loop runs, so queuing it before exec() makes the
    // action run inside the dialog's own modal loop. With the dialog as context object, the call
    // is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, &dialog, [&dialog, &editorActive, action] {
        QWidget *modal = QApplication::activeModalWidget();
        // The action is skipped if some other window, or none, is modal, so that keys and clicks
        // never go to the wrong window.
        editorActive = modal && modal->objectName() == QStringLiteral("StepEdit_Form");
        if (editorActive) {
            action(modal);
        }
        // A failed check inside the action must not leave the test waiting on an open dialog.
        if (dialog.isVisible()) {
            // The -1 differs from both QDialog::Rejected (0) and QDialog::Accepted (1). A caller
            // that gets -1 therefore knows that the action itself didn't close the dialog.
            dialog.done(-1);
        }
    });
    const int result = dialog.exec();
    return editorActive ? result : -1;
}

} // namespace

// Each test builds its own dialog, so no state passes between tests or data rows except the system
// clipboard, which delayField overwrites.
class TstStepEditForm : public QObject {
    Q_OBJECT

private slots:
    void windowDefinition() {
        TStepEdit_Form dialog(nullptr);
        Controls c(&dialog);
        QCOMPARE(dialog.objectName(), QStringLiteral("StepEdit_Form"));
        // Equal minimum and maximum sizes are what make the window fixed. The caption checks below
        // depend on that, because the layout can't grow to make room for a longer text.
        QCOMPARE(dialog.minimumSize(), QSize(413, 389));
        QCOMPARE(dialog.maximumSize(), QSize(413, 389));
        QVERIFY(!(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(c.Types.size(), 3);
        QCOMPARE(c.Types[0]->text(), QStringLiteral("Копирование в буфер"));
        QCOMPARE(c.Types[1]->text(), QStringLiteral("Отображение"));
        QCOMPARE(c.Types[2]->text(), QStringLiteral("Ввод значения переменной"));
        // Enter in a field confirms; on a button it presses that button.
        QVERIFY(c.Ok->isDefault());
        // A focused autoDefault button takes over the role of default button. Without it, Enter on
        // Cancel would go to OK instead, which returnKey checks from the user's side.
        for (QPushButton *button : {c.Ok, c.Cancel, c.Help}) {
            QVERIFY2(button->autoDefault(), qPrintable(button->objectName()));
        }
        // Every caption shows whole in the fixed layout, whatever the desktop font.
        for (const QLabel *label : dialog.findChildren<QLabel *>()) {
            // sizeHint() is the width the text needs in the current font and width() is what the
            // layout gives it, so a caption is cut off as soon as the first exceeds the second.
            QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(label->objectName()));
        }
        for (const QRadioButton *item : c.Types) {
            QVERIFY2(item->sizeHint().width() <= item->width(), qPrintable(item->objectName()));
        }

        // Tab goes through the controls in the order the person reads them.
        const QStringList expected = {QStringLiteral("Copy_RadioButton"),  QStringLiteral("Display_RadioButton"),
                                      QStringLiteral("Input_RadioButton"), QStringLiteral("Title_Edit"),
                                      QStringLiteral("Delay_Edit"),        QStringLiteral("VariableName_Edit"),
                                      QStringLiteral("Text_Memo"),         QStringLiteral("OK_Button"),
                                      QStringLiteral("Cancel_Button"),     QStringLiteral("Help_Button")};
        QStringList chain;
        QWidget *w = c.Types[0];
        // The focus chain is a ring of all the dialog's widgets. The loop takes as many stops as
        // there are expected names, starting at the first radio button, and moves one widget on
        // after each stop.
        for (int i = 0; i < expected.size(); ++i, w = w->nextInFocusChain()) {
            // Labels, the group box and other widgets that Tab doesn't stop at are also in the
            // chain, so they are passed over before a name is recorded.
            while (!(w->focusPolicy() & Qt::TabFocus)) {
                w = w->nextInFocusChain();
            }
            chain << w->objectName();
        }
        QCOMPARE(chain, expected);
    }

    void modes_data() {
        QTest::addColumn<bool>("isNew");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("delay");
        QTest::addColumn<QString>("variableName");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");

        // The dialog was last loaded with a complete input step; create mode must not show any of it.
        QTest::newRow("create") << true << "Создание шага" << 0 << ""
                                << ""
                                << ""
                                << "" << false;
        // This row loads the same step as the create row and differs only in IsNew. All the
        // fields, the checked type and the enabled OK therefore come from SetStep, including the
        // duration and text that an input step has disabled.
        QTest::newRow("edit") << false << "Редактирование шага" << 2 << "Имя"
                              << "5"
                              << "ФИО"
                              << "Текст" << true;
    }

    void modes() {
        QFETCH(bool, isNew);
        QFETCH(QString, caption);
        QFETCH(int, type);
        QFETCH(QString, title);
        QFETCH(QString, delay);
        QFETCH(QString, variableName);
        QFETCH(QString, text);
        QFETCH(bool, ok);

        TStepEdit_Form dialog(nullptr);
        Controls c(&dialog);
        // The arguments run type, title, duration, text, variable name, so "Текст" is the text and
        // "ФИО" the variable name. The table's columns put the variable name before the text.
        dialog.SetStep(makeStep(stInput, "Имя", 5, "Текст", "ФИО"));
        dialog.IsNew = isNew;
        dialog.show();

        QCOMPARE(dialog.windowTitle(), caption);
        QCOMPARE(c.CheckedType(), type);
        QCOMPARE(c.Title->text(), title);
        QCOMPARE(c.Delay->text(), delay);
        QCOMPARE(c.VariableName->text(), variableName);
        QCOMPARE(c.Text->toPlainText(), text);
        QCOMPARE(c.Ok->isEnabled(), ok);
        // Duration and text belong to the copy and display types, the variable name to input, so
        // the two groups of fields are always enabled in opposition. In create mode the type is 0,
        // which makes the expected state that of a copy step.
        const bool input = type == stInput;
        QCOMPARE(c.Delay->isEnabled(), !input);
        QCOMPARE(c.Text->isEnabled(), !input);
        QCOMPARE(c.VariableName->isEnabled(), input);
    }

    void enabling_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("delay");
        QTest::addColumn<QString>("variableName");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");

        // A duration of 0 is a valid entry and differs from an empty one: "0" enables OK here,
        // while "" in the next row doesn't.
        QTest::newRow("copy complete") << 0 << "T"
                                       << "0"
                                       << ""
                                       << "x" << true;
        QTest::newRow("copy without duration") << 0 << "T"
                                               << ""
                                               << ""
                                               << "x" << false;
        QTest::newRow("copy without title") << 0 << ""
                                            << "3"
                                            << ""
                                            << "x" << false;
        // The variable name is filled here to show that it can't stand in for the missing text:
        // only the fields the chosen type uses count towards OK.
        QTest::newRow("copy without text") << 0 << "T"
                                           << "3"
                                           << "v"
                                           << "" << false;
        QTest::newRow("copy with leading zeros") << 0 << "T"
                                                 << "007"
                                                 << ""
                                                 << "x" << true;
        // Only emptiness is tested, with no trimming, so a single space is a sufficient title. The
        // rows with a line break as text and a blank variable name fix the same rule for the other
        // fields.
        QTest::newRow("copy with blank title") << 0 << " "
                                               << "1"
                                               << ""
                                               << "x" << true;
        QTest::newRow("copy with line break text") << 0 << "T"
                                                   << "1"
                                                   << ""
                                                   << "\n"
                                                   << true;
        QTest::newRow("display complete") << 1 << "T"
                                          << "12"
                                          << ""
                                          << "x" << true;
        // 2147483647 is the largest signed 32-bit value and is accepted. One more, in the next
        // row, still consists of digits only but disables OK, so the range is checked apart from
        // the characters.
        QTest::newRow("display largest duration") << 1 << "T"
                                                  << "2147483647"
                                                  << ""
                                                  << "x" << true;
        QTest::newRow("display duration too large") << 1 << "T"
                                                    << "2147483648"
                                                    << ""
                                                    << "x" << false;
        QTest::newRow("display without text") << 1 << "T"
                                              << "0"
                                              << ""
                                              << "" << false;
        QTest::newRow("input complete, no duration or text") << 2 << "T"
                                                             << ""
                                                             << "v"
                                                             << "" << true;
        QTest::newRow("input with blank variable name") << 2 << "T"
                                                        << ""
                                                        << " "
                                                        << "" << true;
        // The reverse of the copy row without text: a full duration and text don't help an input
        // step whose variable name is empty.
        QTest::newRow("input without variable name") << 2 << "T"
                                                     << "5"
                                                     << ""
                                                     << "x" << false;
        QTest::newRow("input without title") << 2 << ""
                                             << ""
                                             << "v"
                                             << "" << false;
    }

    void enabling() {
        QFETCH(int, type);
        QFETCH(QString, title);
        QFETCH(QString, delay);
        QFETCH(QString, variableName);
        QFETCH(QString, text);
        QFETCH(bool, ok);

        TStepEdit_Form dialog(nullptr);
        Controls c(&dialog);
        dialog.IsNew = true;
        dialog.show();
        // The type is picked before the fields are filled, so OK has to follow later text changes
        // too, not just the click. setText also works on a disabled field, which lets a row fill
        // fields its type doesn't use.
        c.Types[type]->click();
        c.Title->setText(title);
        c.Delay->setText(delay);
        c.VariableName->setText(variableName);
        c.Text->setPlainText(text);

        QCOMPARE(c.Ok->isEnabled(), ok);
        const bool input = type == stInput;
        QCOMPARE(c.Delay->isEnabled(), !input);
        QCOMPARE(c.Text->isEnabled(), !input);
        QCOMPARE(c.VariableName->isEnabled(), input);
        // The title and the Cancel and Help buttons stay usable whatever the type and however
        // incomplete the step is.
        QVERIFY(c.Title->isEnabled() && c.Cancel->isEnabled() && c.Help->isEnabled());
    }

    void switchingTypeKeepsContents() {
        TStepEdit_Form dialog(nullptr);
        Controls c(&dialog);
        dialog.IsNew = true;
        dialog.show();
        QTest::keyClicks(c.Title, QStringLiteral("Step"));
        QTest::keyClicks(c.Text, QStringLiteral("text"));
        QVERIFY(!c.Ok->isEnabled()); // no duration yet

        // Input needs no duration, so the step that was incomplete as a copy becomes complete once
        // a variable name is typed, with the duration still empty.
        c.Types[2]->click();
        QTest::keyClicks(c.VariableName, QStringLiteral("X"));
        QVERIFY(c.Ok->isEnabled());
        QVERIFY(!c.Text->isEnabled());
        QCOMPARE(c.Text->toPlainText(), QStringLiteral("text"));

        // Going back to copy makes the empty duration count again. OK must therefore be worked out
        // anew on each change of type, while the hidden-away values of disabled fields stay as
        // they were.
        c.Types[0]->click();
        QVERIFY(!c.Ok->isEnabled()); // the duration is still empty
        QVERIFY(!c.VariableName->isEnabled());
        QCOMPARE(c.VariableName->text(), QStringLiteral("X"));
        QTest::keyClicks(c.Delay, QStringLiteral("0"));
        QVERIFY(c.Ok->isEnabled());
    }

    void delayField_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("shown");

        QTest::newRow("typed digits") << "007"
                                      << ""
                                      << "007";
        // Typed characters are judged one at a time, so the bad ones fall out and the digits stay:
        // "1a-2 +3" leaves 1, 2 and 3.
        QTest::newRow("typed letters and signs dropped") << "1a-2 +3"
                                                         << ""
                                                         << "123";
        QTest::newRow("pasted digits") << ""
                                       << "45"
                                       << "45";
        QTest::newRow("pasted digits after typed") << "1"
                                                   << "23"
                                                   << "123";
        // Pasted text is taken or refused as a whole. "12a" leaves the field empty, whereas typing
        // the same three characters would leave "12".
        QTest::newRow("pasted digits then letter refused") << ""
                                                           << "12a"
                                                           << "";
        QTest::newRow("pasted hex refused") << ""
                                            << "0x1F"
                                            << "";
        QTest::newRow("pasted sign refused") << ""
                                             << "-5"
                                             << "";
        QTest::newRow("pasted blank refused") << ""
                                              << " 5"
                                              << "";
        // Unicode counts this character as a digit, yet the field takes only 0 to 9. A check built
        // on QChar::isDigit() would let it through.
        QTest::newRow("pasted non-ASCII digit refused") << "" << QString::fromUtf8("\u0663") << "";
    }

    void delayField() {
        QFETCH(QString, typed);
        QFETCH(QString, pasted);
        QFETCH(QString, shown);

        TStepEdit_Form dialog(nullptr);
        Controls c(&dialog);
        dialog.IsNew = true;
        dialog.show();
        QTest::keyClicks(c.Delay, typed);
        // An empty column means the row has no paste step, so the clipboard is left alone.
        // Otherwise the paste lands at the cursor, which is after whatever was typed: "1" and then
        // "23" give "123".
        if (!pasted.isEmpty()) {
            QApplication::clipboard()->setText(pasted);
            c.Delay->paste();
        }
        QCOMPARE(c.Delay->text(), shown);
    }

    void getStep_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("delay");
        QTest::addColumn<TStep>("expected");

        // Disabled fields keep their values: the step keeps them whatever its new type.
        QTest::newRow("copy to input keeps duration and text")
            << 2 << "5" << makeStep(stInput, "Заголовок", 5, "Текст\nвторая строка", "Имя");
        QTest::newRow("input to copy keeps variable name")
            << 0 << "5" << makeStep(stCopy, "Заголовок", 5, "Текст\nвторая строка", "Имя");
        QTest::newRow("display") << 1 << "5" << makeStep(stDisplay, "Заголовок", 5, "Текст\nвторая строка", "Имя");
        // Leading zeros are shown as typed but don't survive in the step, because the duration is
        // stored as a number: "007" becomes 7 and not an octal value.
        QTest::newRow("leading zeros") << 1 << "007"
                                       << makeStep(stDisplay, "Заголовок", 7, "Текст\nвторая строка", "Имя");
        QTest::newRow("largest duration")
            << 0 << "2147483647" << makeStep(stCopy, "Заголовок", 2147483647, "Текст\nвторая строка", "Имя");
        // A copy or display step couldn't be confirmed with this duration, but an input step can,
        // since its duration isn't checked. GetStep must therefore yield a defined value for it,
        // and for an empty field as well.
        QTest::newRow("duration too large is 0")
            << 2 << "2147483648" << makeStep(stInput, "Заголовок", 0, "Текст\nвторая строка", "Имя");
        QTest::newRow("empty duration is 0")
            << 2 << "" << makeStep(stInput, "Заголовок", 0, "Текст\nвторая строка", "Имя");
    }

    void getStep() {
        QFETCH(int, type);
        QFETCH(QString, delay);
        QFETCH(TStep, expected);

        TStepEdit_Form dialog(nullptr);
        Controls c(&dialog);
        // The loaded type always differs from the one clicked below: an input row starts as copy,
        // the others start as input. The result so depends on the click and not on the type that
        // was loaded.
        dialog.SetStep(makeStep(type == stInput ? stCopy : stInput, "Заголовок", 5, "Текст\nвторая строка", "Имя"));
        dialog.IsNew = false;
        dialog.show();
        c.Types[type]->click();
        c.Delay->setText(delay);

        // The target step holds old values that no expected step has in its title, duration, text
        // or variable name. If GetStep left one of those unwritten, the comparison would fail.
        TStep step = makeStep(stDisplay, "прежний", 99, "прежний", "прежний");
        dialog.GetStep(step);
        QCOMPARE(step, expected);
    }

    void unchangedTextKeepsItsLineBreaks() {
        // Scenario files written on Windows carry CR LF inside texts; the text field shows them as plain
        // line breaks. Confirming a step whose text was not touched must not rewrite them.
        TStepEdit_Form dialog(nullptr);
        Controls c(&dialog);
        // The text mixes CR LF with a lone CR, and the field turns both into LF. Reading the field
        // back would lose the difference, so GetStep has to return the loaded text itself.
        const TStep original = makeStep(stCopy, "Адрес", 0, "Улица\r\nДом\rКвартира", "");
        dialog.SetStep(original);
        dialog.IsNew = false;
        dialog.show();
        // Changing another field must not count as changing the text.
        c.Title->setText(QStringLiteral("Новый адрес"));

        TStep step;
        dialog.GetStep(step);
        QCOMPARE(step.Text, original.Text);

        // A text the person changed is taken as the field holds it.
        QTest::keyClicks(c.Text, QStringLiteral("!"));
        // After the edit the field's text is returned with plain line feeds. The comparison reads
        // the field rather than a fixed string, so it doesn't matter where the cursor put the
        // exclamation mark.
        dialog.GetStep(step);
        QCOMPARE(QString::fromStdString(step.Text), c.Text->toPlainText());
    }

    void typeWithoutItem() {
        // Only a file can carry such a type code; the dialog selects no item and cannot be confirmed
        // until the person picks a type.
        TStepEdit_Form dialog(nullptr);
        Controls c(&dialog);
        // A step with a known type is loaded first so that an item is checked. The second load
        // then has to clear that item, not just leave an untouched group empty.
        dialog.SetStep(makeStep(stDisplay, "Заголовок", 1, "Текст", "Имя"));
        dialog.SetStep(makeStep(7, "Заголовок", 1, "Текст", "Имя"));
        dialog.IsNew = false;
        dialog.show();
        QCOMPARE(c.CheckedType(), -1);
        QVERIFY(!c.Ok->isEnabled());
        TStep step;
        dialog.GetStep(step);
        // With no item checked, the loaded code 7 passes through GetStep unchanged, so reading
        // such a step doesn't turn it into another type.
        QCOMPARE(step.StepType, 7);

        c.Types[1]->click();
        QVERIFY(c.Ok->isEnabled());
        dialog.GetStep(step);
        QCOMPARE(step.StepType, std::int32_t(stDisplay));
    }

    void closing_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result");

        QTest::newRow("OK button") << "ok" << int(QDialog::Accepted);
        QTest::newRow("Cancel button") << "cancel" << int(QDialog::Rejected);
        QTest::newRow("Esc") << "escape" << int(QDialog::Rejected);
        QTest::newRow("close box") << "close" << int(QDialog::Rejected);
    }

    void closing() {
        QFETCH(QString, how);
        QFETCH(int, result);

        TStepEdit_Form dialog(nullptr);
        const TStep stored = makeStep(stCopy, "Заголовок", 3, "Текст", "");
        dialog.SetStep(stored);
        dialog.IsNew = false;
        const int answer = ExecWith(dialog, [how](QWidget *modal) {
            Controls c(modal);
            // The title is selected when the dialog opens, so typing straight away would replace
            // it. End drops the selection and puts the cursor last, and " 2" is then appended to
            // give "Заголовок 2".
            QTest::keyClick(c.Title, Qt::Key_End);
            QTest::keyClicks(c.Title, QStringLiteral(" 2"));
            if (how == QLatin1String("ok")) {
                QTest::mouseClick(c.Ok, Qt::LeftButton);
            } else if (how == QLatin1String("cancel")) {
                QTest::mouseClick(c.Cancel, Qt::LeftButton);
            } else if (how == QLatin1String("escape")) {
                QTest::keyClick(c.Title, Qt::Key_Escape);
            } else {
                modal->close();
            }
        });
        QCOMPARE(answer, result);
        QVERIFY(!dialog.isVisible());
        if (answer == QDialog::Accepted) {
            TStep step;
            // The fields can still be read after exec() has returned, because closing only hides
            // the dialog.
            dialog.GetStep(step);
            QCOMPARE(step.Title, std::string("Заголовок 2"));
        }
    }

    // Enter confirms from a single-line field or a type, only while the step is complete; in the text it
    // starts a new line, and on "Отмена" it cancels.
    void returnKey_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<int>("result"); // -1: the dialog stays open
        QTest::newRow("title") << "Title_Edit" << int(Qt::Key_Return) << true << int(QDialog::Accepted);
        QTest::newRow("duration, keypad Enter") << "Delay_Edit" << int(Qt::Key_Enter) << true << int(QDialog::Accepted);
        QTest::newRow("type") << "Display_RadioButton" << int(Qt::Key_Return) << true << int(QDialog::Accepted);
        // The step is incomplete because its text is empty, so OK is disabled and Enter must do
        // nothing.
        QTest::newRow("title, step incomplete") << "Title_Edit" << int(Qt::Key_Return) << false << -1;
        QTest::newRow("text") << "Text_Memo" << int(Qt::Key_Return) << true << -1;
        QTest::newRow("Отмена") << "Cancel_Button" << int(Qt::Key_Return) << true << int(QDialog::Rejected);
        QTest::newRow("variable name") << "VariableName_Edit" << int(Qt::Key_Return) << true << int(QDialog::Accepted);
    }

    void returnKey() {
        QFETCH(QString, field);
        QFETCH(int, key);
        QFETCH(bool, complete);
        QFETCH(int, result);
        TStepEdit_Form dialog(nullptr);
        // The variable name field is disabled for other types and couldn't take the focus, so its
        // row needs an input step.
        const std::int32_t type = field == QLatin1String("VariableName_Edit") ? stInput : stDisplay;
        dialog.SetStep(makeStep(type, "Заголовок", 3, complete ? "Текст" : "", "Имя"));
        dialog.IsNew = false;
        bool open = false;
        QString text;
        const int answer = ExecWith(dialog, [&](QWidget *modal) {
            auto *target = modal->findChild<QWidget *>(field);
            target->setFocus();
            QTest::keyClick(target, Qt::Key(key));
            // Recorded before ExecWith closes a dialog left open. Its return value alone couldn't
            // tell a dialog that stayed open from an action that never ran.
            open = modal->isVisible();
            text = Controls(modal).Text->toPlainText();
        });
        QCOMPARE(open, result == -1);
        if (result != -1) {
            QCOMPARE(answer, result);
        } else {
            // Enter adds one line break when pressed in the text and none in the title of an
            // incomplete step, so an Enter that doesn't confirm leaves no trace elsewhere.
            QCOMPARE(text.count(QLatin1Char('\n')), field == QLatin1String("Text_Memo") ? 1 : 0);
        }
    }

    // Each showing starts in the title, its text selected, also after a Cancel left the focus on "Отмена":
    // typing a title there must not press it.
    void focusStartsInTitle() {
        TStepEdit_Form dialog(nullptr);
        dialog.SetStep(makeStep(stCopy, "Заголовок", 3, "Текст", ""));
        dialog.IsNew = false;
        QStringList focused;
        const auto typeTitle = [&focused](QWidget *modal) {
            Controls c(modal);
            // Keys go to whichever widget has the focus, not straight to the title. If the focus
            // were still on Cancel, the space in "Step 1" would press it and close the dialog.
            QWidget *target = modal->focusWidget() ? modal->focusWidget() : modal;
            focused << target->objectName() + QLatin1Char('|') + c.Title->selectedText();
            QTest::keyClicks(target, QStringLiteral("Step 1"));
            QCOMPARE(c.Title->text(), QStringLiteral("Step 1"));
            c.Cancel->setFocus();
            QTest::keyClick(c.Cancel, Qt::Key_Space);
        };
        QCOMPARE(ExecWith(dialog, typeTitle), int(QDialog::Rejected));
        // The same dialog object is shown again, after the first run left the focus on Cancel. In
        // create mode the title is empty, so the second entry has no selected text after the bar.
        dialog.IsNew = true;
        QCOMPARE(ExecWith(dialog, typeTitle), int(QDialog::Rejected));
        QCOMPARE(focused, (QStringList{QStringLiteral("Title_Edit|Заголовок"), QStringLiteral("Title_Edit|")}));
    }

    // The keyboard comes into the type group on the checked item, wherever the last showing left the
    // focus, so that the arrow keys change the type from the one the step has.
    void keyboardLandsOnTheCheckedType() {
        TStepEdit_Form dialog(nullptr);
        QList<int> types;
        const auto arrowsFromTitle = [&types](QWidget *modal) {
            Controls c(modal);
            // The arrows move among the items only in the window that has the keyboard.
            modal->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(modal));
            // The title follows the type group in the tab order, so one step back enters the group
            // from its far end. Landing on the checked item there isn't a matter of position.
            QTest::keyClick(modal->focusWidget(), Qt::Key_Backtab);
            QVERIFY(c.Types.contains(modal->focusWidget()));
            QCOMPARE(modal->focusWidget(), c.Types[c.CheckedType()]);
            QTest::keyClick(modal->focusWidget(), Qt::Key_Up);
            types << c.CheckedType();
            QTest::keyClick(modal->focusWidget(), Qt::Key_Up);
            types << c.CheckedType();
            QTest::keyClick(modal->focusWidget(), Qt::Key_Down);
            types << c.CheckedType();
            // Forward, from the last control round to the first: the checked item too.
            c.Help->setFocus();
            QTest::keyClick(c.Help, Qt::Key_Tab);
            QCOMPARE(modal->focusWidget(), c.Types[c.CheckedType()]);
            QTest::keyClick(modal->focusWidget(), Qt::Key_Escape);
        };
        dialog.SetStep(makeStep(stInput, "Имя", 0, "", "%ИМЯ%"));
        dialog.IsNew = false;
        QCOMPARE(ExecWith(dialog, arrowsFromTitle), int(QDialog::Rejected));
        // From input (2), Up gives display (1), Up gives copy (0) and Down gives display again.
        QCOMPARE(types, (QList<int>{stDisplay, stCopy, stDisplay}));
        types.clear();
        dialog.SetStep(makeStep(stDisplay, "Текст", 0, "т", ""));
        QCOMPARE(ExecWith(dialog, arrowsFromTitle), int(QDialog::Rejected));
        // From display (1), Up gives copy (0). The second Up stays there because the arrows don't
        // wrap round at the top, and Down returns to display.
        QCOMPARE(types, (QList<int>{stCopy, stCopy, stDisplay}));
    }

    // The editor tells, below the text, what a name will do that the person may not mean; OK stays as
    // the data decide.
    void warnsAboutNames() {
        TStepEdit_Form dialog(nullptr);
        // The first step names a variable and the second uses that name in its text. Both contain
        // "ИМЯ", the name entered below, so one entry has to raise two separate warnings, with
        // steps numbered from 1.
        const std::vector<TStep> steps = {makeStep(stInput, "Имя", 0, "", "ИМЯ2"), makeStep(stCopy, "К", 0, "ИМЯ2")};
        dialog.setScenario(steps, steps.size());
        dialog.IsNew = true;
        QString shown;
        QString all;
        QString after;
        bool okEnabled = false;
        ExecWith(dialog, [&](QWidget *modal) {
            Controls c(modal);
            auto *warning = modal->findChild<QLabel *>(QStringLiteral("NameWarning_Label"));
            QVERIFY(warning->text().isEmpty());
            c.Types[stInput]->click();
            c.Title->insert(QStringLiteral("Имя"));
            c.VariableName->insert(QStringLiteral("ИМЯ"));
            shown = warning->text();
            all = warning->toolTip();
            okEnabled = c.Ok->isEnabled();
            // Percent signs on both sides keep the name from matching inside "ИМЯ2", so the
            // warning has to disappear as soon as the name is changed.
            c.VariableName->setText(QStringLiteral("%ИМЯ%"));
            after = warning->text();
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        QCOMPARE(all, QStringLiteral("«ИМЯ» есть и внутри имени «ИМЯ2» (шаг 1): лучше «%ИМЯ%»\n"
                                     "«ИМЯ» есть и внутри слова «ИМЯ2» (шаг 2): лучше «%ИМЯ%»"));
        // The label may show only the start of the full message in its tool tip. Its last
        // character is dropped before comparing, since a shortened text may end in an ellipsis;
        // what remains must be the beginning of the tool tip either way.
        QVERIFY2(!shown.isEmpty() && all.startsWith(shown.chopped(1)), qPrintable(shown));
        QVERIFY(okEnabled);
        QCOMPARE(after, QString());
    }

    void helpButtonAsksForStepTypes() {
        TStepEdit_Form dialog(nullptr);
        QSignalSpy help(&dialog, &TStepEdit_Form::helpRequested);
        dialog.IsNew = true;
        const int answer = ExecWith(dialog, [&help](QWidget *modal) {
            Controls c(modal);
            QTest::keyClicks(c.Title, QStringLiteral("Step"));
            QTest::mouseClick(c.Help, Qt::LeftButton);
            // These checks run while the dialog is open, so the signal has to arrive during the
            // click itself. Help must neither close the dialog nor disturb what was typed.
            QCOMPARE(help.count(), 1);
            QCOMPARE(help.at(0).at(0).toInt(), 3);
            QVERIFY(modal->isVisible());
            QCOMPARE(c.Title->text(), QStringLiteral("Step"));
            QTest::mouseClick(c.Cancel, Qt::LeftButton);
        });
        QCOMPARE(answer, int(QDialog::Rejected));
    }

    void centredOverParent() {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QWidget mainWindow;
        mainWindow.resize(500, 420);
        mainWindow.show();
        TStepEdit_Form dialog(&mainWindow);
        dialog.IsNew = true;

        // Centred each time it is shown, also after the main window moved (both places leave room for
        // the whole dialog on the screen, which would otherwise keep it inside).
        for (const QPoint offset : {QPoint(10, 10), QPoint(250, 150)}) {
            mainWindow.move(screen.topLeft() + offset);
            ExecWith(dialog, [&mainWindow](QWidget *modal) {
                const QPoint shift = modal->frameGeometry().center() - mainWindow.frameGeometry().center();
                // Frame rectangles are compared, so title bars and borders count. The centres are
                // whole pixels, and a difference of up to 2 in x and y together leaves room for
                // rounding.
                QVERIFY2(shift.manhattanLength() <= 2,
                         qPrintable(QStringLiteral("%1,%2").arg(shift.x()).arg(shift.y())));
                modal->close();
            });
        }
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc include after it is
// required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TstStepEditForm)
#include "tst_stepeditform.moc"
